// A test fixture whose log files go to a temporary directory of its own,
// with the terminal echo off, and readers of what was logged there.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/test_env.h"
#include "wbembrismi/syslog.h"

namespace wbr_test {

class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    syslog_force_directory((dir.path() + "/").c_str());
    syslog_echo_to_console(0);
  }
  std::string log(const std::string& name = "application") const {
    return read_file(dir.file(name + ".log"));
  }
  bool logged(const std::string& text, const std::string& name = "application") const {
    return log(name).find(text) != std::string::npos;
  }
  // The library-wide out-of-memory report naming WHAT.
  bool reported(const std::string& what) const {
    return logged("Error: Unable to allocate memory for " + what + ".");
  }
  TempDir dir;
};

}  // namespace wbr_test
