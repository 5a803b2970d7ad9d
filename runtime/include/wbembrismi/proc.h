/* proc.h: child processes.
 *
 * Argument vectors are NULL-terminated arrays of texts whose first entry is
 * the program, found through PATH (execvp) unless an environment is given
 * (then the path is used as given, execve). Every start flushes all
 * standard streams first. Descriptors handed out are close-on-exec.
 *
 * A child that cannot run its program leaves with exit code 255, without
 * running exit handlers or allocating; the parent logs the failure, and for
 * the pipe forms writes "Execution of '%s' failed.\nReason: %s." to the
 * child's standard-error pipe.
 *
 * The collecting forms write the input and read standard output and error
 * together, so neither side blocks on a full pipe, and a child that exits
 * without reading its input does not raise SIGPIPE in the caller. Lines
 * keep their line feeds; arrays hold malloc'd texts (item destructor free).
 *
 * The "ignored" arguments are accepted for compatibility and unused. No
 * shared state: every call is safe from any thread.
 */
#ifndef WBEMBRISMI_PROC_H
#define WBEMBRISMI_PROC_H

#include <sys/types.h>

#include "wbembrismi/array.h"
#include "wbembrismi/export.h"
#include "wbembrismi/stab.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs ARGV and waits: its exit code (0..255); -1 when fork fails or the
   child ended by a signal. */
WBEMBRISMI_EXPORT int proc_system(const char *const *argv) WBEMBRISMI_NOEXCEPT;

/* proc_pipe_env without an environment. */
WBEMBRISMI_EXPORT pid_t proc_pipe(const char *const *argv, int *in_fd, int *out_fd, int *err_fd,
                                  int ignored) WBEMBRISMI_NOEXCEPT;
/* Starts ARGV with three pipes; the write end of its input and the read
   ends of its output and error go out through the pointers (each closed
   when its pointer is NULL). ENV (may be NULL) is the child's whole
   environment. The child's id, 0 on failure. */
WBEMBRISMI_EXPORT pid_t proc_pipe_env(const char *const *argv, const stab *env, int *in_fd,
                                      int *out_fd, int *err_fd, int ignored) WBEMBRISMI_NOEXCEPT;
/* proc_pipe_env that also stores the error number of a failure in *ERR
   (may be NULL). */
WBEMBRISMI_EXPORT pid_t proc_pipe_env_with_security(const char *const *argv, const stab *env,
                                                    int *in_fd, int *out_fd, int *err_fd,
                                                    int ignored, int ignored2, int ignored3,
                                                    int *err) WBEMBRISMI_NOEXCEPT;

/* proc_mysystem_pipe with no input. */
WBEMBRISMI_EXPORT array *proc_mysystem(const char *command, int argc, const char *const *args,
                                       int *status) WBEMBRISMI_NOEXCEPT;
/* Runs COMMAND with ARGC arguments ARGS (without the program), feeding it
   INPUT (may be NULL): new array of its standard-output lines (NULL out of
   memory); the exit status (-1 by default) through STATUS (may be NULL).
   Standard-error lines are dropped. */
WBEMBRISMI_EXPORT array *proc_mysystem_pipe(const char *command, int argc,
                                            const char *const *args, const char *input,
                                            int *status) WBEMBRISMI_NOEXCEPT;
/* As proc_mysystem_pipe, appending the output and error lines to *OUT_LINES
   and *ERR_LINES (each made when NULL; both deleted and set to NULL out of
   memory). The exit status; -1 when the child could not be run or ended by
   a signal. */
WBEMBRISMI_EXPORT int proc_mysystem_exec(const char *command, int argc, const char *const *args,
                                         const char *input, array **out_lines,
                                         array **err_lines) WBEMBRISMI_NOEXCEPT;

/* proc_spawn2 with standard input from /dev/null. */
WBEMBRISMI_EXPORT pid_t proc_spawn(const char *const *argv) WBEMBRISMI_NOEXCEPT;
/* Starts ARGV detached (own process group, no controlling terminal, empty
   DISPLAY, output to /dev/null; input too with DETACH_INPUT) and returns
   its id at once, 0 when fork fails. Reap it with proc_cleanup/proc_wait. */
WBEMBRISMI_EXPORT pid_t proc_spawn2(const char *const *argv, int detach_input,
                                    int ignored) WBEMBRISMI_NOEXCEPT;

/* Waits for child PID: 0 with its exit code in *CODE (may be NULL); -1
   when it ended by a signal or cannot be waited for. */
WBEMBRISMI_EXPORT int proc_wait(pid_t pid, int *code) WBEMBRISMI_NOEXCEPT;
/* Reaps child PID without waiting: 1 reaped, 2 still running, 0 error. */
WBEMBRISMI_EXPORT int proc_cleanup(pid_t pid) WBEMBRISMI_NOEXCEPT;
/* Nonzero while process PID exists (also one of another user). */
WBEMBRISMI_EXPORT int proc_isrunning(pid_t pid) WBEMBRISMI_NOEXCEPT;
/* Sends SIGTERM: 1 on success, 0 on failure. */
WBEMBRISMI_EXPORT int proc_kill(pid_t pid) WBEMBRISMI_NOEXCEPT;
/* The calling process's id. */
WBEMBRISMI_EXPORT pid_t proc_getpid(void) WBEMBRISMI_NOEXCEPT;

/* New NULL-terminated array of "key=value" texts of TABLE in iteration
   order (NULL out of memory; an entry that cannot be made is left out).
   Free with proc_free_env. */
WBEMBRISMI_EXPORT char **proc_stab_to_env(const stab *table) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void proc_free_env(char **env) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
