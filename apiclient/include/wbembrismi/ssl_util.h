/* Process-wide set-up of the TLS library.

   Before the first TLS context is made, the TLS library must be initialised
   once per process: its SSL and error-string tables and algorithms loaded,
   its random generator stirred, and a lock table and thread-id function
   handed to it for hosts that use the library from many threads.
   ssl_util_init() does all of that exactly once, whichever thread asks
   first; concurrent first callers wait for the one set-up and later calls
   only report its outcome. A failed set-up is not retried: ssl_util_init()
   keeps returning 0 for the life of the process, so that no TLS context is
   ever made without it. Nothing here is undone: the lock table and the
   callbacks stay until the process ends, and the TLS library's global
   clean-up is never called (other code in the host may share it).

   With OpenSSL 3 the library locks itself; the lock table and the callbacks
   are kept in their historical shape (one lock, callbacks accepted and
   ignored by the TLS library). The extra seed material is only mixed in;
   the TLS library keeps seeding itself from the operating system. */
#ifndef WBEMBRISMI_SSL_UTIL_H
#define WBEMBRISMI_SSL_UTIL_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the one-time set-up once per process. 1 when the TLS library is
   ready for use, 0 when its set-up failed (then for good). Thread-safe. */
WBEMBRISMI_EXPORT int ssl_util_init(void) WBEMBRISMI_NOEXCEPT;

/* Locking callback in the TLS library's historical form: with the lock bit
   (1) set in mode, locks entry n of the lock table, otherwise unlocks it.
   n outside the table is ignored. */
WBEMBRISMI_EXPORT void ssl_util_lock_callback(int mode, int n, const char *file,
                                              int line) WBEMBRISMI_NOEXCEPT;

/* Thread-id callback: the calling thread's id as the log lines show it
   (xthread_id). */
WBEMBRISMI_EXPORT unsigned long ssl_util_thread_id_callback(void) WBEMBRISMI_NOEXCEPT;

/* Thin forwards to the TLS library calls of the same names (the last to the
   no-configuration form of adding all algorithms). All but
   CRYPTO_num_locks_func assert that the one-time set-up has begun
   (assertion text "ssl_util_initizalized"). */
WBEMBRISMI_EXPORT int CRYPTO_num_locks_func(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void CRYPTO_set_locking_callback_func(
    void (*func)(int mode, int n, const char *file, int line)) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void CRYPTO_set_id_callback_func(unsigned long (*func)(void))
    WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int SSL_library_init_func(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void SSL_load_error_strings_func(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void SSL_add_all_algorithms_func(void) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
