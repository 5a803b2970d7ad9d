/* xthread.h: thin wrappers over POSIX threads.
 *
 * Five kinds of handle, each a default-pool block whose first member is the
 * POSIX object itself (so &h->xm_mutex, or the handle cast, can go wherever
 * the POSIX call wants the object): normal mutex, recursive mutex, thread,
 * condition variable and thread-local slot; plus a once-control call and
 * the calling thread's numeric id.
 *
 * Results: 0 success, 1 failure, 2 time-out (timed wait only). Unlock,
 * signal and broadcast return the system's error code unchanged. Handle
 * arguments must not be NULL (checked by assertions). Creation returns NULL
 * on failure: out of memory is reported through qorl_log_no_memory with the
 * handle's type name; a failed thread start logs "failed to create thread
 * (%d)" and a failed condition set-up "failed to create condition variable
 * (%d)" at ERROR.
 *
 * Mutexes, recursive mutexes and slots need the process-wide one-time set-up
 * of the two mutex attribute sets; when it fails they log "xthread_init
 * failed\n" at ERROR and return NULL. After xthread_atexit they return NULL
 * the same way.
 *
 * Condition variables run on the monotonic clock; time-outs are relative,
 * in milliseconds.
 *
 * Every call is safe from any thread; the handles add no locking of their
 * own.
 */
#ifndef WBEMBRISMI_XTHREAD_H
#define WBEMBRISMI_XTHREAD_H

#include <pthread.h>
#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mutex with the normal (non-recursive) attribute set. */
typedef struct xthread_mutex_s {
  pthread_mutex_t xm_mutex;
} xthread_mutex_s;

/* Mutex with the recursive attribute set. */
typedef struct xthread_rmutex_s {
  pthread_mutex_t xr_mutex;
} xthread_rmutex_s;

/* A thread. Made by xthread_create (joinable) or xthread_self; ended by a
   successful xthread_join or by xthread_detach. A handle from xthread_self
   is freed by its caller with pool_free(pool_default(), h). */
typedef struct xthread_s {
  pthread_t xt_thread;
} xthread_s;

/* Condition variable (monotonic clock). */
typedef struct xthread_cond_s {
  pthread_cond_t xc_cond;
} xthread_cond_s;

typedef void (*xthread_local_destructor_fn)(void *value);

/* Thread-specific data key; the destructor (may be NULL) runs on each
   thread's non-null value when that thread exits. */
typedef struct xthread_local_s {
  pthread_key_t xl_key;
  xthread_local_destructor_fn xl_destructor;
} xthread_local_s;

typedef void *(*xthread_start_fn)(void *arg);

/* pthread_once(once, func); its code (asserts "0 != once && 0 != func"). */
WBEMBRISMI_EXPORT int xthread_once(pthread_once_t *once, void (*func)(void)) WBEMBRISMI_NOEXCEPT;

/* The calling thread's kernel thread id (gettid): the same value in log
   lines and in the TLS library's thread-id callback. */
WBEMBRISMI_EXPORT unsigned long xthread_id(void) WBEMBRISMI_NOEXCEPT;

/* Normal mutexes ("0 != mutex"). lock/trylock: 0 locked, 1 failure (trylock:
   also busy). unlock: the POSIX code. */
WBEMBRISMI_EXPORT xthread_mutex_s *xthread_mutex_new(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void xthread_mutex_delete(xthread_mutex_s *mutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_mutex_lock(xthread_mutex_s *mutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_mutex_trylock(xthread_mutex_s *mutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_mutex_unlock(xthread_mutex_s *mutex) WBEMBRISMI_NOEXCEPT;

/* Recursive mutexes ("0 != rmutex"); same results. */
WBEMBRISMI_EXPORT xthread_rmutex_s *xthread_rmutex_new(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void xthread_rmutex_delete(xthread_rmutex_s *rmutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_rmutex_lock(xthread_rmutex_s *rmutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_rmutex_trylock(xthread_rmutex_s *rmutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_rmutex_unlock(xthread_rmutex_s *rmutex) WBEMBRISMI_NOEXCEPT;

/* Threads. create ("0 != func"): a new joinable thread with default
   attributes running func(arg), or NULL. detach ("0 != thread"): detaches
   and frees the handle. join ("0 != thread"): 0 joined, the thread's result
   stored through result (may be NULL) and the handle freed; 1 failure, the
   handle kept. self: a new handle for the calling thread, or NULL. */
WBEMBRISMI_EXPORT xthread_s *xthread_create(xthread_start_fn func, void *arg) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void xthread_detach(xthread_s *thread) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_join(xthread_s *thread, void **result) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT xthread_s *xthread_self(void) WBEMBRISMI_NOEXCEPT;

/* Condition variables ("0 != cv"; waits "0 != cv && 0 != mutex"). wait:
   0 woken, 1 failure. timedwait: 0 woken, 2 time-out, 1 other failure.
   signal/broadcast: the POSIX code. */
WBEMBRISMI_EXPORT xthread_cond_s *xthread_cond_new(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void xthread_cond_delete(xthread_cond_s *cv) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_cond_wait(xthread_cond_s *cv, xthread_mutex_s *mutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_cond_timedwait(xthread_cond_s *cv, xthread_mutex_s *mutex,
                                             uint32_t timeout_ms) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_cond_signal(xthread_cond_s *cv) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_cond_broadcast(xthread_cond_s *cv) WBEMBRISMI_NOEXCEPT;

/* Thread-local slots ("0 != key"). set: 0 set, 1 failure. get: the calling
   thread's value, NULL when it set none. */
WBEMBRISMI_EXPORT xthread_local_s *xthread_local_new(xthread_local_destructor_fn destructor)
    WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void xthread_local_delete(xthread_local_s *key) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int xthread_local_set(xthread_local_s *key, void *value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void *xthread_local_get(xthread_local_s *key) WBEMBRISMI_NOEXCEPT;

/* Destroys the two mutex attribute sets (the host's unload call runs it);
   later mutex, recursive mutex and slot creation fails cleanly. */
WBEMBRISMI_EXPORT void xthread_atexit(void) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
