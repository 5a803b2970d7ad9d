/* Test points: named hooks in the library's code paths that a tester
   switches on at run time with small text files.

   A hit names a group (formatted from a printf format and arguments, at
   most 63 characters) and a point, and passes a default; when a loaded
   test point matches and fires, the hit returns that test point's value
   instead.  Nothing is loaded until a host calls testpoint_start, and while
   nothing is loaded a hit costs one flag test and takes no lock.

   Files are read from QUORIL_TESTPOINTS when set, else from
   "$HOME/.testpoints", "<log dir>testpoints.txt", "<bin dir>testpoints.txt"
   and "testpoints.txt" in the working directory.  A line
     testpoint -m GROUP-REGEX -n NAME -e EVERY -r VALUE [-s START] [-v|-q] [-p PROGRAM]
   defines one test point (at most 64 in all). */
#ifndef WBEMBRISMI_TESTPOINT_H
#define WBEMBRISMI_TESTPOINT_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the test-point files (once until testpoint_stop) and, when RELOAD
   is non-zero, starts a thread that reloads them when they change. */
WBEMBRISMI_EXPORT void testpoint_start(const char *program, int reload) WBEMBRISMI_NOEXCEPT;
/* Stops the reload thread and unloads everything; 1 when the state was
   torn down, 0 when it could not be (not started, or the lock failed). */
WBEMBRISMI_EXPORT int testpoint_stop(void) WBEMBRISMI_NOEXCEPT;

/* Hits: the value of the last test point that fired, in the function's
   type, else DEFAULT.  FILE and LINE appear only in verbose log lines. */
WBEMBRISMI_EXPORT int64_t testpoint_hitl(int64_t def, const char *group_format, const char *name,
                                         const char *file, int line, ...) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 2, 6)));
WBEMBRISMI_EXPORT int testpoint_hitn(int def, const char *group_format, const char *name,
                                     const char *file, int line, ...) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 2, 6)));
WBEMBRISMI_EXPORT double testpoint_hitd(double def, const char *group_format, const char *name,
                                        const char *file, int line, ...) WBEMBRISMI_NOEXCEPT
    __attribute__((format(printf, 2, 6)));
WBEMBRISMI_EXPORT intptr_t testpoint_hitp(intptr_t def, const char *group_format,
                                          const char *name, const char *file, int line, ...)
    WBEMBRISMI_NOEXCEPT __attribute__((format(printf, 2, 6)));
/* The value text is owned by the test point and stays valid until
   testpoint_stop. */
WBEMBRISMI_EXPORT const char *testpoint_hits(const char *def, const char *group_format,
                                             const char *name, const char *file, int line, ...)
    WBEMBRISMI_NOEXCEPT __attribute__((format(printf, 2, 6)));
/* A new copy of the chosen text (free with pool_free(pool_default(), p)),
   NULL when the chosen text is NULL. */
WBEMBRISMI_EXPORT char *testpoint_hitsc(const char *def, const char *group_format,
                                        const char *name, const char *file, int line, ...)
    WBEMBRISMI_NOEXCEPT __attribute__((format(printf, 2, 6)));

/* Hits with a literal group and the caller's source position. */
#define TESTPOINT_HITL(def, group, name) testpoint_hitl((def), "%s", (name), __FILE__, __LINE__, (group))
#define TESTPOINT_HITN(def, group, name) testpoint_hitn((def), "%s", (name), __FILE__, __LINE__, (group))
#define TESTPOINT_HITD(def, group, name) testpoint_hitd((def), "%s", (name), __FILE__, __LINE__, (group))
#define TESTPOINT_HITP(def, group, name) testpoint_hitp((def), "%s", (name), __FILE__, __LINE__, (group))
#define TESTPOINT_HITS(def, group, name) testpoint_hits((def), "%s", (name), __FILE__, __LINE__, (group))

#ifdef __cplusplus
}
#endif

#endif
