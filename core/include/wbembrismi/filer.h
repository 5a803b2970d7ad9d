/* filer.h: the Filer record of one managed storage system, and the
 * filer-list file that registers them.
 *
 * A Filer owns its four texts and its connection (opened from the fields
 * when the record is made; a copy opens a new one), so copies can be used
 * on different threads at once; one record serves one thread at a time.
 * Providers fill the struct themselves and open the connection with
 * _createServerInfo (brismi.h); copyFiler copies, freeFiler frees.
 *
 * The filer-list file, DIR/cfilers.dat (DIR: $PEGASUS_HOME as it is, else
 * the parent of the working directory), with the backup cfilers.dat.back,
 * the name cfilers.dat.tmp offered to writers and cfilers.dat.err where a
 * corrupt file is moved. Records follow each other with nothing between:
 * a 4-byte little-endian length L, then L bytes: the line
 *   id:host:user:comtype:port:devicetype:password:filertype
 * (every ':' of the host written as '-'; fields 1 to 7 neither empty nor
 * holding ':'; comtype "1" is HTTPS, filertype "1" cluster mode) scrambled
 * by basicEncode. Lines the reader takes are at most 1023 bytes; a line of
 * printable ASCII up to 129 bytes always scrambles without a zero byte.
 * Providers write the file (basicEncode, writeFilerToDisk, the path
 * builders); the library rewrites it only to restore the backup.
 *
 * Failures go into the caller's BRISMStatus (brism_status.h); a function
 * that finds the status already failed does nothing. Recovery steps are
 * posted as warnings with source "Filer Data: ". Texts returned by the path
 * builders are freed with wsifree. No lock: callers must not let a read or
 * restore overlap a rewrite of the file.
 */
#ifndef WBEMBRISMI_FILER_H
#define WBEMBRISMI_FILER_H

#include <stdint.h>
#include <stdio.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct WSIList WSIList;
typedef struct VqServerInfo VqServerInfo;

typedef struct Filer {
  char *systemId;         /* the cache compares it ignoring case, the
                             pending lists and cloning locks exactly */
  char *host;
  char *user;
  char *password;
  int32_t transportType;  /* 0 HTTP, 1 HTTPS */
  int32_t port;           /* 0 or less: the API client's default port */
  int32_t serverType;     /* the API client's server type (vq_server.h) */
  int32_t clusterMode;    /* 1: the readers use their cluster-mode variants */
  VqServerInfo *connection;
} Filer;

/* ---- The record ---- */

/* New record with copies of the texts (a missing one stays missing), the
   same numbers and a new connection; NULL when anything fails. */
WBEMBRISMI_EXPORT Filer *copyFiler(const Filer *filer) WBEMBRISMI_NOEXCEPT;
/* Frees the texts, closes the connection and frees the record; NULL is
   ignored. */
WBEMBRISMI_EXPORT void freeFiler(Filer *filer) WBEMBRISMI_NOEXCEPT;
/* WSIList_free with freeFiler. */
WBEMBRISMI_EXPORT void freeFilers(WSIList *filers) WBEMBRISMI_NOEXCEPT;
/* 1 when the system ids are equal ignoring case (two missing ids are
   equal, one missing id is not); 0 also for a NULL record. */
WBEMBRISMI_EXPORT int areFilersSame(const Filer *a, const Filer *b) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int representsSameFiler(const Filer *filer, const char *systemId) WBEMBRISMI_NOEXCEPT;
/* *destination receives a new copy of text: 1; 0 when the copy fails or
   there is no destination; 1 with *destination untouched for a NULL text. */
WBEMBRISMI_EXPORT int copyMember(char **destination, const char *text) WBEMBRISMI_NOEXCEPT;
/* Chained copies: when ok is given and *ok is non-zero,
   *ok = copyMember(destination, text); otherwise nothing. */
WBEMBRISMI_EXPORT void copyStringEx(char **destination, const char *text, int *ok) WBEMBRISMI_NOEXCEPT;

/* ---- The filer-list file ---- */

/* New texts: the directory, and DIR/cfilers.dat, .back, .tmp, .err; NULL
   with the failure in the status ("Cannot get to current working
   directory.", "Insufficient memory", or a path of more than 4096 bytes). */
WBEMBRISMI_EXPORT char *buildDatFilePath(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *buildFilerDatPath(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *buildFilerBackPath(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *buildFilerTmpPath(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT char *buildFilerErrPath(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Scramble / unscramble a line in place (keyless: this hides nothing, so
   the files must be kept from other users). NULL is ignored. */
WBEMBRISMI_EXPORT void basicEncode(char *text) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void basicDecode(char *text) WBEMBRISMI_NOEXCEPT;
/* Appends one record holding the scrambled text; nothing for a NULL text.
   A text the reader would not read back as a line of eight fields (a byte
   scrambled to zero cut it short, or it is 1024 bytes or longer) is
   refused with a failure and nothing is written. */
WBEMBRISMI_EXPORT void writeFilerToDisk(BRISMStatus *status, FILE *file, const char *text) WBEMBRISMI_NOEXCEPT;
/* Reads one record into buffer (size bytes, zeroed by the caller) and
   terminates it. At the end of the file, also after 1 to 3 stray bytes,
   nothing is read and nothing set; a length that does not fit the buffer
   (or of 1024 or more) or a short read is a failure. */
WBEMBRISMI_EXPORT void readFilerFromDisk(BRISMStatus *status, FILE *file, char *buffer,
                                         int size) WBEMBRISMI_NOEXCEPT;
/* Appends one new Filer per record of cfilers.dat to the caller's list.
   No file: nothing, no failure. A corrupt record: the file moves to
   cfilers.dat.err, the backup becomes cfilers.dat (and is copied to a new
   backup), and reading starts again from it; the records of a restored
   file replace those read before the corruption. A corrupt file without a
   backup keeps the records read before the corruption, with no failure.
   When the restored file is corrupt too, cfilers.dat and cfilers.dat.back
   are removed (cfilers.dat.err keeps the first corrupt file) and the status
   fails with "Corrupt FILER_FILE AND FILER_BAK\n". */
WBEMBRISMI_EXPORT void getFilersFromDiskFile(BRISMStatus *status, WSIList *filers) WBEMBRISMI_NOEXCEPT;
/* Closes file (may be NULL), moves dat to err and back to dat, then
   copies dat to back (copyFilerDat). Clears the status first. */
WBEMBRISMI_EXPORT void prepareBackupRestore(BRISMStatus *status, FILE *file, const char *dat,
                                            const char *back, const char *err) WBEMBRISMI_NOEXCEPT;
/* Replaces target with a copy of source's records (mode 0600), whole or
   not at all: a crash leaves the old target or the new one. A source that
   cannot be opened: nothing, no failure. */
WBEMBRISMI_EXPORT void copyFilerDat(BRISMStatus *status, const char *source,
                                    const char *target) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
