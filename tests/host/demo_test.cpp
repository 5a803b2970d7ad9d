// `make demo` on the test build of the library: per storage system, the
// 7-mode one and the cluster-mode one, the count of every object kind from
// the cache, the trees' kinds not empty.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

// The command's output and exit status.
std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {"popen failed", -1};
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The count the demo printed for one kind of one system ("" when absent).
std::string Count(const std::string& out, const std::string& id, const std::string& kind) {
  const size_t at = out.find(id + ": every object kind from the cache");
  if (at == std::string::npos) return "";
  const size_t end = out.find(": every object kind from the cache", at + id.size() + 1);
  const std::string section = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::smatch m;
  return std::regex_search(section, m, std::regex("\n  " + kind + " +([0-9]+)\n")) ? m[1].str() : "";
}

bool Some(const std::string& count) { return !count.empty() && count != "0"; }

TEST(Demo, PrintsEveryKindOfBothSystemsFromTheCache) {
  auto [out, status] = Shell("DEMO_LIB='" WBR_TESTSEAM_LIB "' DEMO_SHM=auto WBR_TEST_TIME_SCALE=0.01 bash '" WBR_SOURCE_DIR
                             "/scripts/run-demo.sh' '" WBR_BINARY_DIR "' 2>&1");
  ASSERT_EQ(status, 0) << out;
  for (const char* kind : {"disks", "aggregates", "volumes", "luns", "igroups", "localfs", "shares", "snapshots",
                           "plexes", "raid groups"})
    EXPECT_TRUE(Some(Count(out, "sys7", kind))) << "sys7 " << kind << "\n" << out;
  for (const char* kind : {"volumes", "luns", "igroups", "localfs", "shares", "quotas", "snapshots"}) {
    EXPECT_TRUE(Some(Count(out, "sysc", kind))) << "sysc " << kind << "\n" << out;
  }
  for (const char* kind : {"disks", "aggregates"}) EXPECT_EQ(Count(out, "sysc", kind), "0") << "sysc " << kind;
  EXPECT_TRUE(Some(Count(out, "sysc", "ipinfo"))) << out;
}

}  // namespace
