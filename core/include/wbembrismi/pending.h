/* pending.h: the pending-creation lists and the per-system cloning locks,
 * three process-wide registries through which providers coordinate their
 * own requests.
 *
 * Pending lists: per storage system (its system id, compared exactly), the
 * names of the volumes or LUNs a provider is creating. add answers 1 when
 * the name is recorded now and 0 when it was already recorded or the call
 * failed; delete answers 1 when it removed the name. A name already pending
 * (or not pending on delete) is no failure. Each list has a lock of its own,
 * held only inside these calls.
 *
 * Cloning locks: one lock per storage system, taken with _lockCloningMutex
 * and released by the same thread with _unlockCloningMutex; a thread never
 * takes one it holds. A system without a lock gets one on first use.
 * Adding, deleting, locking and unlocking may run on any threads at once: a
 * lock deleted while held or waited for lives until its last user is done.
 *
 * Failures go into the caller's BRISMStatus (brism_status.h). The add and
 * delete calls do nothing and answer 0 when the status is NULL or already
 * failed, and fail cleanly after the terminate calls. The library builds
 * the registries at load (the cloning locks from the filer-list file,
 * filer.h) and frees them at unload; the calls here are the providers'.
 */
#ifndef WBEMBRISMI_PENDING_H
#define WBEMBRISMI_PENDING_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;

WBEMBRISMI_EXPORT void initializePendingVolumeList(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void terminatePendingVolumeList(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int addPendingVolume(const Filer *filer, const char *name, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int deletePendingVolume(const Filer *filer, const char *name, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

WBEMBRISMI_EXPORT void initializePendingLUNList(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void terminatePendingLUNList(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int addPendingLUN(const Filer *filer, const char *name, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int deletePendingLUN(const Filer *filer, const char *name, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

/* Makes the cloning list (when there is none) and adds a lock for every
   system of the filer-list file, in file order. */
WBEMBRISMI_EXPORT void initializeCloningMutexList(BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Frees every lock and the list; a later initialize makes a new one. */
WBEMBRISMI_EXPORT void terminateCloningMutexList(void) WBEMBRISMI_NOEXCEPT;
/* 1 when the system has a lock afterwards, 0 on failure. */
WBEMBRISMI_EXPORT int addCloningMutexNode(const Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Removes the system's lock; 1 unless the removal failed (also 1 when the
   system had none). */
WBEMBRISMI_EXPORT int deleteCloningMutexNode(const Filer *filer, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Blocks until the calling thread holds the system's lock. caller is a
   text of the provider's, posted as a debug message. A failure brought in
   by the status is posted as a warning and cleared before a lock failure
   is recorded. */
WBEMBRISMI_EXPORT void _lockCloningMutex(const Filer *filer, BRISMStatus *status, const char *caller) WBEMBRISMI_NOEXCEPT;
/* Releases the lock the calling thread holds; a system without a lock:
   nothing. */
WBEMBRISMI_EXPORT void _unlockCloningMutex(const Filer *filer, BRISMStatus *status, const char *caller) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
