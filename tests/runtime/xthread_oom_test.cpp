/*
 * Makes each xthread constructor fail at its handle allocation and checks the null result together
 * with the log line that names the handle type. The work is done in a child process, so the
 * redirected log and the armed failure do not touch other tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/alloc_seam.h"
#include "support/test_env.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/xthread.h"

namespace {

void* nothing(void*) { return nullptr; }

// Each constructor gives NULL when its handle cannot be allocated and
// reports the handle type in the application log.
TEST(XthreadOom, ConstructorsReportTheirHandleType) {
  wbr_test::TempDir dir;
  std::string log = dir.file("application.log");
  EXPECT_EQ(wbr_test::in_child([&] {
              syslog_force_directory((dir.path() + "/").c_str());
              syslog_echo_to_console(0);
              struct Case {
                const char* type;
                bool (*make)();
              };
              const Case cases[] = {
                  {"xthread_mutex_s", [] { return xthread_mutex_new() == nullptr; }},
                  {"xthread_rmutex_s", [] { return xthread_rmutex_new() == nullptr; }},
                  {"xthread_s", [] { return xthread_create(nothing, nullptr) == nullptr; }},
                  {"xthread_s", [] { return xthread_self() == nullptr; }},
                  {"xthread_cond_s", [] { return xthread_cond_new() == nullptr; }},
                  {"xthread_local_s", [] { return xthread_local_new(nullptr) == nullptr; }},
              };
              // Run the one-time set-up first, so the failing allocation is
              // the handle's.
              xthread_mutex_delete(xthread_mutex_new());
              for (const auto& c : cases) {
                // A countdown of 0 hits the very next allocation, so it is armed directly before
                // the constructor and nothing else can use the failure up.
                wbr_test::alloc_fail_after(0);
                EXPECT_TRUE(c.make()) << c.type;
                // Shows that the null came from the injected failure and not from some other
                // refusal.
                EXPECT_TRUE(wbr_test::alloc_failed()) << c.type;
                // Needed when the failure did not fire, since otherwise reading the log below
                // would run into it.
                wbr_test::alloc_disarm();
                std::string text = wbr_test::read_file(log);
                EXPECT_NE(text.find(std::string("Error: Unable to allocate memory for ") + c.type + "."),
                          std::string::npos)
                    << c.type << "\n" << text;
              }
            }),
            0);
}

}  // namespace
