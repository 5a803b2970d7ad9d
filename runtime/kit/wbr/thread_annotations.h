// Clang thread-safety annotations. They are no-ops for g++; the clang build
// of `make test` compiles with -Wthread-safety -Werror so a member read
// without its lock, or a function called without the lock it requires,
// fails the build.
#pragma once

#if defined(__clang__)
#define WBR_TSA(x) __attribute__((x))
#else
#define WBR_TSA(x)
#endif

#define WBR_CAPABILITY(x) WBR_TSA(capability(x))
#define WBR_SCOPED_CAPABILITY WBR_TSA(scoped_lockable)
#define WBR_GUARDED_BY(x) WBR_TSA(guarded_by(x))
#define WBR_PT_GUARDED_BY(x) WBR_TSA(pt_guarded_by(x))
#define WBR_ACQUIRED_BEFORE(...) WBR_TSA(acquired_before(__VA_ARGS__))
#define WBR_ACQUIRED_AFTER(...) WBR_TSA(acquired_after(__VA_ARGS__))
#define WBR_REQUIRES(...) WBR_TSA(requires_capability(__VA_ARGS__))
#define WBR_ACQUIRE(...) WBR_TSA(acquire_capability(__VA_ARGS__))
#define WBR_RELEASE(...) WBR_TSA(release_capability(__VA_ARGS__))
#define WBR_TRY_ACQUIRE(...) WBR_TSA(try_acquire_capability(__VA_ARGS__))
#define WBR_EXCLUDES(...) WBR_TSA(locks_excluded(__VA_ARGS__))
#define WBR_ASSERT_CAPABILITY(x) WBR_TSA(assert_capability(x))
#define WBR_RETURN_CAPABILITY(x) WBR_TSA(lock_returned(x))
#define WBR_NO_THREAD_SAFETY_ANALYSIS WBR_TSA(no_thread_safety_analysis)
