// Helpers of the system-facts tests: a status record that clears itself,
// texts of lists, and a suite that talks to one fake storage system.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/wsilist.h"

namespace wbr_facts_test {

using Names = std::vector<std::string>;

inline std::string str(const char* s) { return s != nullptr ? s : "(null)"; }

struct Status {
  BRISMStatus s = BRISM_STATUS_INIT;
  ~Status() { clearBRISMStatus(&s); }
  BRISMStatus* operator&() { return &s; }
  bool ok() const { return s.ok != 0; }
  std::string text() const { return str(s.message); }
};

// f(element) of every element of the list, in order.
template <class T, class F>
Names listed(WSIList* list, F f) {
  Names out;
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n))
    out.push_back(f(static_cast<T*>(WSIList_getElement(n))));
  return out;
}

inline Names texts(WSIList* list) {
  return listed<char>(list, [](char* t) { return str(t); });
}

// One fake storage system for the whole suite; waits of the retrying
// invocation take no real time.
class FakeSuite : public ::testing::Test {
 protected:
  static void StartFake(const wbr_test::FakeFilerOptions& options = wbr_test::FakeFilerOptions()) {
    char buf[256];
    ASSERT_EQ(startBRISMI(buf, sizeof buf), 1) << buf;
    wbr::core::time_seam::install(0);
    ff_ = std::make_unique<wbr_test::FakeFiler>(options);
  }
  static void TearDownTestSuite() {
    ff_.reset();
    wbr::core::time_seam::uninstall();
  }
  static inline std::unique_ptr<wbr_test::FakeFiler> ff_;
};

}  // namespace wbr_facts_test
