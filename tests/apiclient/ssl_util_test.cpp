// The TLS set-up on a system whose seed files are missing.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shttpc_internal.h"
#include "support/test_env.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/ssl_util.h"

namespace {

constexpr int kSkip = 77;

bool write_text(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A private mount namespace (a user namespace too when not privileged),
// so that mounts made here never reach the rest of the system.
bool private_mounts() {
  if (unshare(CLONE_NEWNS) != 0) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    write_text("/proc/self/setgroups", "deny");
    if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST(SslUtil, SetUpCompletesWithoutTheSeedFiles) {
  int st = wbr_test::in_child([] {
    // An empty /etc: no hosts, group or resolv.conf to feed the generator.
    if (!private_mounts() || mount("none", "/etc", "tmpfs", 0, nullptr) != 0) _exit(kSkip);
    ASSERT_NE(access("/etc/resolv.conf", F_OK), 0);
    ASSERT_NE(access("/etc/hosts", F_OK), 0);
    EXPECT_EQ(ssl_util_init(), 1);
    EXPECT_EQ(wbr::net::ssl_util_setup_runs(), 1);
    shttpc* c = shttpc_new(SHTTPC_TYPE_TLS, 1000);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(wbr::net::initialize_ctx(c), 0);
    EXPECT_NE(c->ctx, nullptr);
    shttpc_delete(c);
  });
  if (st == kSkip) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(st, 0);
}

}  // namespace
