/* Thread wrappers of the storage-access core and the inventory: detached
   threads, default mutexes, a timed condition wait and waitSeconds, the
   one sleep of the core.

   Handles, mutexes and conditions are the caller's POSIX objects.  Mutexes
   made by wsi_mutex_create have default attributes: not recursive, no
   error checking; a thread never locks a mutex it holds.  Results are 0 or
   the platform's error code unchanged (ETIMEDOUT for a timed wait that
   reached its deadline).

   Threads made by wsi_thread_create are detached and never joined: a
   caller that must know when one ends arranges that itself.
   wsi_thread_kill on a thread that has already ended is undefined.

   waitSeconds blocks only its caller and takes no shared lock, so it may
   be called while holding other locks.  It waits the whole time (early
   wake-ups wait again) on the monotonic clock, and returns at once once
   the library's unload has begun. */
#ifndef WBEMBRISMI_WSI_THREAD_H
#define WBEMBRISMI_WSI_THREAD_H

#include <pthread.h>
#include <time.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts start(arg) on a new detached thread; *thread receives its id. */
WBEMBRISMI_EXPORT int wsi_thread_create(pthread_t *thread, void *(*start)(void *), void *arg) WBEMBRISMI_NOEXCEPT;
/* Requests cancellation of *thread. */
WBEMBRISMI_EXPORT int wsi_thread_kill(pthread_t *thread) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int wsi_mutex_create(pthread_mutex_t *mutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int wsi_mutex_destroy(pthread_mutex_t *mutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int wsi_mutex_lock(pthread_mutex_t *mutex) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int wsi_mutex_unlock(pthread_mutex_t *mutex) WBEMBRISMI_NOEXCEPT;
/* Waits on the condition with the mutex held until the absolute deadline
   (on the condition's clock: the wall clock for a default condition). */
WBEMBRISMI_EXPORT int wsi_cond_timedwait(pthread_cond_t *condition, pthread_mutex_t *mutex,
                                         const struct timespec *deadline) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int wsi_cond_signal(pthread_cond_t *condition) WBEMBRISMI_NOEXCEPT;
/* Blocks for that many seconds (0 or fewer: returns at once); 0. */
WBEMBRISMI_EXPORT int waitSeconds(int seconds) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
