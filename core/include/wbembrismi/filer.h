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

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* The record's and the file's calls follow with their implementation. */

#ifdef __cplusplus
}
#endif

#endif
