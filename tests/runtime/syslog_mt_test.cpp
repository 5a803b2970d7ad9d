// Logging from many threads: lines stay whole, settings read unlocked race
// with nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"
#include "wbembrismi/path.h"
#include "wbembrismi/syslog.h"

using wbr_test::read_file;
using wbr_test::TempDir;

namespace {

// A text that ends in a line feed gives no extra empty entry, and a last line cut short before its
// line feed is still returned, so the pattern check sees it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(LogThreads, LinesNeverMix) {
  TempDir dir;
  syslog_force_directory((dir.path() + "/").c_str());
  syslog_echo_to_console(0);
  constexpr int kThreads = 8, kLines = 300;
  std::string filler(700, 'f');  // longer than the stack buffer: the heap path too
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &filler] {
      for (int i = 0; i < kLines; ++i) {
        // Even rounds write a short line and odd ones a long line, so both kinds meet in the same
        // application.log.
        if (i % 2 == 0) qorl_log(LOG_ERR, "thread %d line %d", t, i);
        else qorl_applog(nullptr, LOG_INFO, "thread %d line %d %s", t, i, filler.c_str());
      }
    });
  }
  for (auto& th : threads) th.join();
  // The filler must be exactly 700 characters when present, so a line cut short or mixed with
  // another fails to match.
  std::regex line("[A-Z][a-z]{2} [0-9]{2} [0-9:]{8} \\[application:(ERROR| INFO)\\]: "
                  "\\[[0-9]+:0x[0-9a-f]+\\]: thread ([0-9]) line ([0-9]+)( f{700})?");
  std::set<std::string> seen;
  for (const std::string& l : lines_of(read_file(dir.file("application.log")))) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l.substr(0, 200);
    seen.insert(m[2].str() + "/" + m[3].str());
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST(LogThreads, RotationUnderConcurrentWriters) {
  TempDir dir;
  syslog_force_directory((dir.path() + "/").c_str());
  constexpr int kThreads = 6, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // One record is 25 bytes with its line feed, so about 160 fill a 4000-byte file. The 6 * 400
      // records come to 60,000 bytes and force many rotations.
      for (int i = 0; i < kLines; ++i) qorl_customlog("busy", 4000, 3, "writer %d record %04d end", t, i);
    });
  }
  for (auto& th : threads) th.join();
  // Writers rotating at the same moment may drop a copy, but every line
  // that survives is whole, and no file grows far past the limit.
  std::regex line("writer [0-9] record [0-9]{4} end");
  for (const char* name : {"busy.log", "busy-0.log", "busy-1.log", "busy-2.log"}) {
    std::string text = read_file(dir.file(name));
    // The slack is 6 * 64 = 384 bytes: a writer that saw the file below the limit may still append
    // its line after others have done so.
    EXPECT_LT(text.size(), 4000u + kThreads * 64u) << name;
    for (const std::string& l : lines_of(text)) EXPECT_TRUE(std::regex_match(l, line)) << name << ": " << l;
  }
  // With three copies the numbers end at 2, even when rotations collide.
  EXPECT_EQ(access(dir.file("busy-3.log").c_str(), F_OK), -1);
}

TEST(LogThreads, SettingsChangeWhileOthersWrite) {
  TempDir dir;
  syslog_force_directory((dir.path() + "/").c_str());
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) qorl_log(LOG_ERR, "w %d", i);
  });
  for (int i = 0; i < 200; ++i) {
    syslog_set_file_permissions(i % 2 ? 0600 : 0644);
    syslog_echo_to_console(0);
    (void)path_to(PATH_DIR_LOG);
  }
  // The writer must be done before the mode is put back. No line is written after that, so the
  // file keeps the mode of an earlier write, and either value is right.
  writer.join();
  syslog_set_file_permissions(0644);
  struct stat st;
  ASSERT_EQ(stat(dir.file("application.log").c_str(), &st), 0);
  EXPECT_TRUE((st.st_mode & 07777) == 0600 || (st.st_mode & 07777) == 0644);
}
