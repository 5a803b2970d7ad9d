// Child processes, with real programs: sh, cat, printf, env, sleep.
#include "wbembrismi/proc.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/test_env.h"
#include "wbembrismi/array.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"

using wbr_test::in_child;

namespace {

// array_delete wants an array; results may be NULL.
void drop(array* a) {
  if (a != nullptr) array_delete(a);
}

class Proc : public wbr_test::LogCapture {};

// A null array gives an empty list, the same as an array without lines. The strings are copies and
// stay valid after the array is deleted.
std::vector<std::string> lines_of(array* a) {
  std::vector<std::string> v;
  for (int i = 0; a != nullptr && i < array_size(a); ++i)
    v.emplace_back(static_cast<const char*>(array_get(a, i)));
  return v;
}

// Returns when every holder of the write end has closed it, which for a child normally means its
// exit. The descriptor stays open and is the caller's to close.
std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Reaps pid without blocking for ever: proc_cleanup until it reports the end
// (bounded; the children here end by themselves).
int cleanup_until_reaped(pid_t pid) {
  // 2000 rounds of 5 ms bound the wait at about ten seconds.
  for (int i = 0; i < 2000; ++i) {
    int r = proc_cleanup(pid);
    // 2 means that the child still runs; 1 and 0 end the loop.
    if (r != 2) return r;
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return 2;
}

// A SIGPIPE can be pending only while it is blocked, so this detects one that was held back and
// never taken off again.
bool sigpipe_pending() {
  sigset_t set;
  sigemptyset(&set);
  sigpending(&set);
  return sigismember(&set, SIGPIPE) == 1;
}

}  // namespace

TEST_F(Proc, SystemReturnsTheExitCode) {
  const char* three[] = {"sh", "-c", "exit 3", nullptr};
  EXPECT_EQ(proc_system(three), 3);
  const char* ok[] = {"true", nullptr};
  EXPECT_EQ(proc_system(ok), 0);
  const char* killed[] = {"sh", "-c", "kill -9 $$", nullptr};
  // A child ended by a signal has no exit code, so the result is -1, as for missing arguments.
  EXPECT_EQ(proc_system(killed), -1);
  EXPECT_EQ(proc_system(nullptr), -1);
}

TEST_F(Proc, SystemOfAMissingProgram) {
  const char* missing[] = {"wbr-no-such-program", nullptr};
  // The search for the program fails in the child, which then exits with 255; the parent sees that
  // as an ordinary exit code.
  EXPECT_EQ(proc_system(missing), 255);
  EXPECT_TRUE(logged("ERROR]: [")) << log();
  EXPECT_TRUE(logged("proc_system of wbr-no-such-program failed in exec\n")) << log();
  EXPECT_TRUE(logged("execvp(wbr-no-such-program) failed in pid ")) << log();
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  EXPECT_TRUE(logged("; PATH is [" + path + "]\n")) << log();
}

TEST_F(Proc, FailedExecRunsNoExitHandlers) {
  // A child that ran the host's exit handlers could hang on locks it
  // inherited; this one would leave a mark in the file.
  std::string mark = dir.file("mark");
  // An exit handler is a plain function and cannot capture, so it reaches the file name through a
  // static pointer.
  static std::string* mark_path;
  mark_path = &mark;
  // A registered exit handler cannot be taken back, so it is set in a child and not in the test
  // program.
  EXPECT_EQ(in_child([] {
              atexit([] { wbr_test::write_file(*mark_path, "ran"); });
              const char* missing[] = {"wbr-no-such-program", nullptr};
              EXPECT_EQ(proc_system(missing), 255);
              // The mark would exist by now if the failed child had left through exit.
              EXPECT_EQ(access(mark_path->c_str(), F_OK), -1);
              int out = -1;
              // The same check for proc_pipe, which starts its child by another call.
              pid_t pid = proc_pipe(missing, nullptr, &out, nullptr, 0);
              ASSERT_GT(pid, 0);
              close(out);
              int code = 0;
              EXPECT_EQ(proc_wait(pid, &code), 0);
              EXPECT_EQ(access(mark_path->c_str(), F_OK), -1);
              // Leaves without running the handler here either, and passes any failed expectation
              // on as exit status 1.
              _exit(::testing::Test::HasFailure() ? 1 : 0);
            }),
            0);
}

TEST_F(Proc, MysystemKeepsLineFeeds) {
  // printf receives a backslash and an n and turns them into a line feed, so the output is one
  // complete line and a rest without an ending.
  const char* args[] = {"a\\nb", nullptr};
  // Neither an exit code nor the -1 for failure, so a status that was never stored would stand
  // out.
  int status = -2;
  array* lines = proc_mysystem("printf", 1, args, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lines_of(lines), (std::vector<std::string>{"a\n", "b"}));
  drop(lines);

  const char* quiet[] = {"-c", "echo err >&2; exit 4", nullptr};
  lines = proc_mysystem("sh", 2, quiet, &status);
  EXPECT_EQ(status, 4);
  EXPECT_TRUE(lines_of(lines).empty());  // standard error is dropped
  drop(lines);
}

TEST_F(Proc, ExecCollectsBothStreamsAndAppends) {
  const char* args[] = {"-c", "echo one; echo two >&2; printf three", nullptr};
  // The lines are heap strings, so the array is given free as the routine for its items.
  array* out = array_new(free);
  array_append(out, strdup("kept\n"));
  // Starts as null, so the call has to create this array, while it appends to the one in out.
  array* err = nullptr;
  EXPECT_EQ(proc_mysystem_exec("sh", 2, args, nullptr, &out, &err), 0);
  EXPECT_EQ(lines_of(out), (std::vector<std::string>{"kept\n", "one\n", "three"}));
  EXPECT_EQ(lines_of(err), (std::vector<std::string>{"two\n"}));
  drop(out);
  drop(err);
}

TEST_F(Proc, ExecOfAMissingProgramExplainsOnStandardError) {
  array *out = nullptr, *err = nullptr;
  EXPECT_EQ(proc_mysystem_exec("wbr-no-such-program", 0, nullptr, "ignored", &out, &err), 255);
  EXPECT_TRUE(lines_of(out).empty());
  // The explanation arrives like any output of the program, cut at its line feed; the second part
  // has none.
  EXPECT_EQ(lines_of(err),
            (std::vector<std::string>{"Execution of 'wbr-no-such-program' failed.\n",
                                      "Reason: No such file or directory."}));
  EXPECT_TRUE(logged("proc_pipe exec wbr-no-such-program failed: No such file or directory"))
      << log();
  EXPECT_TRUE(logged("DEBUG]: [")) << log();
  EXPECT_TRUE(logged("proc_pipe child wbr-no-such-program, pid ")) << log();
  drop(out);
  drop(err);
}

TEST_F(Proc, OneMebibyteThroughCat) {
  std::string input;
  // One mebibyte is more than a pipe usually holds. If the parent wrote all of it before reading,
  // cat would block on its full output and neither side could go on.
  for (int i = 0; input.size() < (1u << 20); ++i) input += "line " + std::to_string(i) + "\n";
  int status = -2;
  array* lines = proc_mysystem_pipe("cat", 0, nullptr, input.c_str(), &status);
  EXPECT_EQ(status, 0);
  std::string joined;
  // Joining the lines must give back every byte, wherever the reads happened to split them.
  for (const auto& l : lines_of(lines)) joined += l;
  EXPECT_EQ(joined, input);
  drop(lines);
}

TEST_F(Proc, LargeStandardErrorBeforeStandardOutput) {
  // More than a pipe holds goes to standard error before standard output is
  // closed: both are read together, so neither side waits for the other.
  const char* args[] = {"-c", "{ head -c 300000 /dev/zero | tr '\\0' x; echo; } >&2; echo out",
                        nullptr};
  array *out = nullptr, *err = nullptr;
  EXPECT_EQ(proc_mysystem_exec("sh", 2, args, nullptr, &out, &err), 0);
  EXPECT_EQ(lines_of(out), (std::vector<std::string>{"out\n"}));
  auto e = lines_of(err);
  // The 300000 characters and their line feed must come back as one line, however many reads it
  // took.
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0] == std::string(300000, 'x') + "\n") << e[0].size();
  drop(out);
  drop(err);
}

TEST_F(Proc, ChildThatExitsBeforeReadingItsInput) {
  // The write fails with EPIPE; the caller gets no SIGPIPE and the child's
  // output and status still come back.
  std::string input(1 << 20, 'z');
  const char* args[] = {"-c", "echo gone; exit 5", nullptr};
  // Checked first, so that a signal found pending afterwards could only come from this call.
  ASSERT_FALSE(sigpipe_pending());
  int status = -2;
  array* lines = proc_mysystem_pipe("sh", 2, args, input.c_str(), &status);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(lines_of(lines), (std::vector<std::string>{"gone\n"}));
  EXPECT_FALSE(sigpipe_pending());
  EXPECT_TRUE(logged("error while writing to pipe: Broken pipe")) << log();
  drop(lines);
}

TEST_F(Proc, PipeWithoutInputGivesEndOfFile) {
  const char* cat[] = {"cat", nullptr};
  int out = -1, err = -1;
  // The null in place of an input descriptor gives the child an input that is already at its end,
  // so cat stops by itself and both reads return.
  pid_t pid = proc_pipe(cat, nullptr, &out, &err, 0);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(read_all(out), "");
  EXPECT_EQ(read_all(err), "");
  close(out);
  close(err);
  int code = -1;
  EXPECT_EQ(proc_wait(pid, &code), 0);
  EXPECT_EQ(code, 0);
}

TEST_F(Proc, PipeEndsAreCloseOnExec) {
  const char* cat[] = {"cat", nullptr};
  int in = -1, out = -1, err = -1;
  pid_t pid = proc_pipe(cat, &in, &out, &err, 0);
  ASSERT_GT(pid, 0);
  // Without the flag, another child started in the meantime would inherit these ends, and cat
  // would not see the end of its input while that child held one open.
  for (int fd : {in, out, err}) EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ASSERT_EQ(write(in, "ping\n", 5), 5);
  // Must come before the read: cat ends only at the end of its input, and read_all waits for cat
  // to end.
  close(in);
  EXPECT_EQ(read_all(out), "ping\n");
  close(out);
  close(err);
  EXPECT_EQ(proc_wait(pid, nullptr), 0);
}

TEST_F(Proc, HostWithStandardDescriptorsClosed) {
  // Daemons run with 0, 1 and 2 closed: new pipe ends then get those numbers
  // and must not overwrite one another in the child.
  EXPECT_EQ(in_child([] {
              // Keeps a way to report trouble, since descriptors 0, 1 and 2 are closed next.
              int keep = dup(1);
              close(0);
              close(1);
              close(2);
              int status = -2;
              array* lines = proc_mysystem_pipe("cat", 0, nullptr, "hello\nworld\n", &status);
              // Results are gathered in a flag and not in expectations, because gtest has no open
              // output to print to here.
              bool ok = status == 0 && lines_of(lines) == std::vector<std::string>{"hello\n",
                                                                                  "world\n"};
              drop(lines);
              const char* err_args[] = {"-c", "echo e >&2", nullptr};
              array *out = nullptr, *err = nullptr;
              ok = ok && proc_mysystem_exec("sh", 2, err_args, nullptr, &out, &err) == 0 &&
                   lines_of(err) == std::vector<std::string>{"e\n"} && lines_of(out).empty();
              drop(out);
              drop(err);
              if (!ok && write(keep, "mismatch\n", 9) < 0) _exit(3);
              // Ends at once with the outcome as exit status, which in_child hands to the
              // expectation outside.
              _exit(ok ? 0 : 1);
            }),
            0);
}

TEST_F(Proc, EnvironmentReplacesTheWholeEnvironment) {
  stab* env = stab_new("WBR_ONE", "1", "WBR_TWO", "two words", nullptr);
  const char* prog[] = {"/usr/bin/env", nullptr};
  int out = -1;
  pid_t pid = proc_pipe_env(prog, env, nullptr, &out, nullptr, 0);
  ASSERT_GT(pid, 0);
  std::string text = read_all(out);
  close(out);
  EXPECT_EQ(proc_wait(pid, nullptr), 0);
  std::string want;
  // The expected text is built from the same table by the same routine, so it has the order in
  // which the child prints its variables.
  char** entries = proc_stab_to_env(env);
  ASSERT_NE(entries, nullptr);
  for (char** p = entries; *p; ++p) want += std::string(*p) + "\n";
  proc_free_env(entries);
  EXPECT_EQ(text, want);
  EXPECT_NE(want.find("WBR_TWO=two words\n"), std::string::npos);

  // With an environment the path is used as given: no PATH search.
  const char* relative[] = {"env", nullptr};
  int err = -1, e = -1;
  pid = proc_pipe_env_with_security(relative, env, nullptr, nullptr, &err, 0, 0, 0, &e);
  ASSERT_GT(pid, 0);
  // Creating the pipes and the process succeeded, so no error number is stored. The failed start
  // shows only in the child's standard error and its exit code 255.
  EXPECT_EQ(e, 0);
  EXPECT_EQ(read_all(err), "Execution of 'env' failed.\nReason: No such file or directory.");
  close(err);
  int code = 0;
  EXPECT_EQ(proc_wait(pid, &code), 0);
  EXPECT_EQ(code, 255);
  stab_delete(env);
}

TEST_F(Proc, StabToEnvFollowsIterationOrder) {
  stab* t = stab_new("A", "1", "b", "", "c", "x=y", nullptr);
  char** env = proc_stab_to_env(t);
  ASSERT_NE(env, nullptr);
  hash_iter it;
  int i = 0;
  // An empty value gives "b=", and an equals sign within a value stays as it is: "c=x=y".
  for (const char* k = stab_first(t, &it); k; k = stab_next(t, &it), ++i)
    EXPECT_EQ(std::string(env[i]), std::string(k) + "=" + stab_get(t, k));
  EXPECT_EQ(i, 3);
  EXPECT_EQ(env[3], nullptr);
  proc_free_env(env);
  stab_delete(t);
  // No table gives an empty list, which is not the same as the null returned on failure.
  env = proc_stab_to_env(nullptr);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env[0], nullptr);
  proc_free_env(env);
  proc_free_env(nullptr);
}

TEST_F(Proc, PipeCreationFailureStoresTheErrorNumber) {
  // Closing descriptors and lowering the limit would upset the test program, so a child does it.
  EXPECT_EQ(in_child([this] {
              struct rlimit old;
              ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
              // Room for one more descriptor: the log file, but not a pipe.
              struct rlimit lim = {4, old.rlim_max};
              // With 3 and up closed and a limit of 4, only descriptor 3 is free. The log file can
              // have it, but a pipe needs two and fails with EMFILE.
              for (int fd = 3; fd < 1024; ++fd) close(fd);
              ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
              const char* cat[] = {"cat", nullptr};
              int in = -1, e = 0;
              EXPECT_EQ(proc_pipe_env_with_security(cat, nullptr, &in, nullptr, nullptr, 0, 0, 0,
                                                    &e),
                        0);
              EXPECT_EQ(e, EMFILE);
              // The caller's variable is left as it was, so there is no descriptor to close.
              EXPECT_EQ(in, -1);
              ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
              EXPECT_TRUE(logged("proc_pipe create stdin failed: Too many open files")) << log();
            }),
            0);
}

TEST_F(Proc, CleanupWaitAndIsRunning) {
  const char* cat[] = {"cat", nullptr};
  int in = -1;
  pid_t pid = proc_pipe(cat, &in, nullptr, nullptr, 0);
  ASSERT_GT(pid, 0);
  // cat is waiting for input, so it still runs and there is nothing to reap.
  EXPECT_EQ(proc_cleanup(pid), 2);
  EXPECT_TRUE(proc_isrunning(pid));
  close(in);  // cat ends
  EXPECT_EQ(cleanup_until_reaped(pid), 1);
  // The child was reaped by the call before, so its number no longer belongs to a child of this
  // process.
  EXPECT_EQ(proc_cleanup(pid), 0);
  EXPECT_EQ(proc_wait(pid, nullptr), -1);  // nothing left to wait for
  EXPECT_TRUE(proc_isrunning(1));          // another user's process
  EXPECT_TRUE(proc_isrunning(proc_getpid()));
  EXPECT_EQ(proc_getpid(), getpid());
}

TEST_F(Proc, KillEndsAChild) {
  const char* sleeper[] = {"sleep", "300", nullptr};
  int in = -1;
  pid_t pid = proc_pipe(sleeper, &in, nullptr, nullptr, 0);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(proc_kill(pid), 1);
  // The wait also reaps the child. Without that, its number would stay in use and the second kill
  // below could still find it.
  EXPECT_EQ(proc_wait(pid, nullptr), -1);  // ended by a signal
  close(in);
  EXPECT_EQ(proc_kill(pid), 0);
  EXPECT_TRUE(logged("Unable to kill process " + std::to_string(pid))) << log();
  // Ids that would name whole process groups are refused.
  EXPECT_EQ(proc_kill(0), 0);
  EXPECT_EQ(proc_kill(-1), 0);
}

TEST_F(Proc, KillLogsUnderTheDebugTestPoint) {
  std::string points = dir.file("points");
  wbr_test::write_file(points, "testpoint -m proc -n debug -e 1 -r 1\n");
  // Test points and the environment variable that names their file apply to the whole process, so
  // both are set in a child.
  EXPECT_EQ(in_child([&] {
              setenv("QUORIL_TESTPOINTS", points.c_str(), 1);
              // Comes after the variable is set, which tells it where to find the file.
              testpoint_start("proc_test", 0);
              const char* sleeper[] = {"sleep", "300", nullptr};
              int in = -1;
              pid_t pid = proc_pipe(sleeper, &in, nullptr, nullptr, 0);
              ASSERT_GT(pid, 0);
              EXPECT_EQ(proc_kill(pid), 1);
              proc_wait(pid, nullptr);
              close(in);
              EXPECT_TRUE(logged("proc_kill: pid=" + std::to_string(pid) + "\n", "run"))
                  << log("run");
              testpoint_stop();
            }),
            0);
}

TEST_F(Proc, SpawnDetaches) {
  std::string out = dir.file("spawned");
  // Set to a value here, so that the empty one in the output can only come from proc_spawn.
  setenv("DISPLAY", ":9", 1);
  // The script writes three things: DISPLAY in brackets, the fifth field of its stat entry, which
  // is the process group, and the number of bytes it could read from its input.
  std::string script = "printf '[%s] ' \"$DISPLAY\" > " + out +
                       "; cut -d' ' -f5 /proc/$$/stat >> " + out +
                       "; wc -c >> " + out + "; echo to-null";
  const char* args[] = {"sh", "-c", script.c_str(), nullptr};
  pid_t pid = proc_spawn(args);
  unsetenv("DISPLAY");
  ASSERT_GT(pid, 0);
  int code = -1;
  ASSERT_EQ(proc_wait(pid, &code), 0);
  EXPECT_EQ(code, 0);
  // Empty DISPLAY, its own process group, input from /dev/null.
  EXPECT_EQ(wbr_test::read_file(out), "[] " + std::to_string(pid) + "\n0\n");
}

TEST_F(Proc, SpawnOfAMissingProgram) {
  const char* missing[] = {"wbr-no-such-program", nullptr};
  pid_t pid = proc_spawn2(missing, 0, 0);
  // The process itself was created, so the caller gets its number. That the program is missing
  // shows only in the log and the exit code.
  ASSERT_GT(pid, 0);
  int code = 0;
  EXPECT_EQ(proc_wait(pid, &code), 0);
  EXPECT_EQ(code, 255);
  EXPECT_TRUE(logged("proc_spawn of wbr-no-such-program failed in exec\n")) << log();
  EXPECT_TRUE(logged("execvp(wbr-no-such-program) failed in pid " + std::to_string(pid))) << log();
  // Without arguments nothing is started, and 0 stands for no process.
  EXPECT_EQ(proc_spawn(nullptr), 0);
}
