/* utils.h: small operating-system helpers.
 *
 * - File wrappers pass their arguments to the system call of the same name
 *   and return its result unchanged (utils_open passes the mode only with
 *   O_CREAT).
 * - utils_mkdir applies the mode with chmod after a successful mkdir, or
 *   after EEXIST when the path is a real directory (not a link to one);
 *   utils_mkdirp creates every missing parent the same way, so each gets
 *   the mode exactly whatever the file-creation mask.
 * - utils_gethostbyname keeps one host record and a 512-byte work buffer
 *   per thread; the result is valid in the calling thread until its next
 *   look-up. NULL when the name cannot be resolved.
 * - Address helpers take dotted IPv4 texts; values are in network byte
 *   order. Texts they return are malloc'd (free them with free).
 * - utils_get_interfaces and utils_parse_traphosts return new arrays of
 *   string tables (item destructor stab_delete): interfaces that are up and
 *   not loopback, with "address" and "netmask"; trap destinations with
 *   "host" and, when given, "port" and "community"
 *   ("community@host:port", "community@host", "host:port", "host").
 * - utils_close_sock closes the socket once; a failure is logged at WARN
 *   ("Error %d while closing socket") and returned (a retried close could
 *   close a descriptor another thread just opened).
 *
 * All calls are safe from any thread.
 */
#ifndef WBEMBRISMI_UTILS_H
#define WBEMBRISMI_UTILS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>
#include <time.h>

#include "wbembrismi/array.h"
#include "wbembrismi/export.h"
#include "wbembrismi/stab.h"

#ifdef __cplusplus
extern "C" {
#endif

struct stat;
struct stat64;
struct hostent;

/* Pass-through wrappers of the system calls of the same name. */
WBEMBRISMI_EXPORT char *utils_getcwd(char *buf, size_t size) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_stat(const char *path, struct stat *st) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_stat64(const char *path, struct stat64 *st) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_access(const char *path, int mode) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_rename(const char *from, const char *to) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_chdir(const char *path) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_remove(const char *path) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_unlink(const char *path) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_chmod(const char *path, mode_t mode) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_system(const char *command) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT FILE *utils_fopen(const char *path, const char *mode) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT FILE *utils_fopen64(const char *path, const char *mode) WBEMBRISMI_NOEXCEPT;
/* open(path, flags[, mode]); the mode is passed only when flags hold O_CREAT. */
WBEMBRISMI_EXPORT int utils_open(const char *path, int flags, mode_t mode) WBEMBRISMI_NOEXCEPT;

/* mkdir, then chmod to the mode (see above); mkdir's result. */
WBEMBRISMI_EXPORT int utils_mkdir(const char *path, mode_t mode) WBEMBRISMI_NOEXCEPT;
/* 0 when PATH is a directory or was made with all missing parents ("/" and
   "\\" separate); -1 with errno otherwise (EEXIST: not a directory). */
WBEMBRISMI_EXPORT int utils_mkdirp(const char *path, mode_t mode) WBEMBRISMI_NOEXCEPT;

/* The calling thread's host entry for NAME, or NULL. */
WBEMBRISMI_EXPORT struct hostent *utils_gethostbyname(const char *name) WBEMBRISMI_NOEXCEPT;

/* 1 when TEXT has exactly three "." and inet_addr accepts it (so
   255.255.255.255 is rejected), else 0. */
WBEMBRISMI_EXPORT int utils_isa_valid_ip_address(const char *text) WBEMBRISMI_NOEXCEPT;
/* ADDRESS AND MASK (network order); 0 when either is NULL, empty or bad. */
WBEMBRISMI_EXPORT uint32_t utils_get_network(const char *address, const char *mask) WBEMBRISMI_NOEXCEPT;
/* New dotted text of utils_get_network; NULL when it is 0. */
WBEMBRISMI_EXPORT char *utils_get_network_string(const char *address,
                                                 const char *mask) WBEMBRISMI_NOEXCEPT;
/* Prefix length of MASK (network order): 32 minus its trailing zero bits;
   a zero mask gives 32. */
WBEMBRISMI_EXPORT int utils_mask_to_bitcount(uint32_t mask) WBEMBRISMI_NOEXCEPT;
/* New dotted text of the mask with BITS leading ones; NULL outside 1..32. */
WBEMBRISMI_EXPORT char *utils_bitcount_to_mask(int bits) WBEMBRISMI_NOEXCEPT;

/* New array of interface tables; NULL on any failure (logged at ERROR). */
WBEMBRISMI_EXPORT array *utils_get_interfaces(void) WBEMBRISMI_NOEXCEPT;

/* The calling thread's errno. */
WBEMBRISMI_EXPORT int utils_get_sock_err(void) WBEMBRISMI_NOEXCEPT;
/* Closes SOCK once; close's result. */
WBEMBRISMI_EXPORT int utils_close_sock(int sock) WBEMBRISMI_NOEXCEPT;

/* New array of trap-destination tables from a comma-separated LIST; NULL
   for NULL/empty input, no entries, or out of memory. */
WBEMBRISMI_EXPORT array *utils_parse_traphosts(const char *list) WBEMBRISMI_NOEXCEPT;

/* New copy of TEXT where, for each key of TABLE in iteration order, every
   match of the key (extended, case-insensitive pattern) is replaced by its
   value; NULL when a replacement fails. */
WBEMBRISMI_EXPORT char *utils_substitute_strings(const char *text,
                                                 const stab *table) WBEMBRISMI_NOEXCEPT;

/* The billing cycle containing NOW (local time) that starts on CYCLE_DAY of
   a month (0 = last day of the month, -1 the day before, ...); with
   PREVIOUS the cycle before it. Fills whichever outputs are not NULL: start
   and end (local midnight of the first and last day) as times and as
   "%d %b" texts within their buffer sizes, and the number of days. */
WBEMBRISMI_EXPORT void utils_compute_billing_cycle(time_t now, int cycle_day, int previous,
                                                   char *start_text, size_t start_size,
                                                   char *end_text, size_t end_size,
                                                   time_t *start, time_t *end,
                                                   int *days) WBEMBRISMI_NOEXCEPT;

/* Writes COUNT bytes as upper-case hex pairs and a NUL into OUT
   (2 * COUNT + 1 bytes); returns COUNT. */
WBEMBRISMI_EXPORT int utils_hex(const void *bytes, int count, char *out) WBEMBRISMI_NOEXCEPT;

/* Time of day in microseconds. */
WBEMBRISMI_EXPORT int64_t utils_get_microseconds(void) WBEMBRISMI_NOEXCEPT;

/* Always 0. */
WBEMBRISMI_EXPORT int utils_is_win2k_terminal_services_client(void) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
