// Allocation failures anywhere in an invocation: each one gives a failed
// results element with its reason (or NULL with ENOMEM when not even that
// can be made), the caller's request comes back unchanged, nothing leaks
// (the sanitizer build checks), and a passed result is always complete.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

#include "invoke_util.h"
#include "support/alloc_seam.h"
#include "support/fakefiler.h"
#include "support/script_peer.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_invoke.h"
#include "wbembrismi/vq_results.h"

namespace {

using invoke_test::Elem;
using invoke_test::Handle;
using wbr_test::FakeFiler;

::testing::Environment *const log_env = ::testing::AddGlobalTestEnvironment(new invoke_test::LogDirEnvironment);

class InvokeOom : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff_ = new FakeFiler(); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }

  // Runs the invocation with each allocation failing in turn; returns the
  // reasons of the failed results seen.  normal: the reason of the result
  // without any failure, when that result is itself a failure.
  static std::set<std::string> each_failure(VqServerInfo *s, const std::string &normal = "") {
    Elem request(vq_elem_new("system-get-version"));
    vq_child_add_string(request.get(), "verbose", "true");
    std::string before = invoke_test::encode(request.get());
    // Once-per-process set-ups (TLS) happen before any failure is injected.
    Elem warm(vq_server_invoke_elem(s, request.get()));
    std::set<std::string> reasons;
    long runs = wbr_test::alloc_each([&](bool) {
      vq_elem *r = vq_server_invoke_elem(s, request.get());
      bool fired = wbr_test::alloc_failed();
      int saved = errno;
      wbr_test::alloc_disarm();
      if (r == nullptr) {
        EXPECT_TRUE(fired);
        EXPECT_EQ(saved, ENOMEM);
      } else if (vq_results_status(r)) {
        EXPECT_NE(vq_child_get_string(r, "version"), nullptr);
      } else {
        EXPECT_TRUE(fired || invoke_test::reason_of(r) == normal) << invoke_test::reason_of(r);
        EXPECT_GT(vq_results_errno(r), 0);
        reasons.insert(invoke_test::reason_of(r));
      }
      vq_elem_free(r);
      EXPECT_EQ(invoke_test::encode(request.get()), before);
    });
    EXPECT_GT(runs, 10);
    EXPECT_LT(runs, 10000);
    return reasons;
  }

  static FakeFiler *ff_;
};

FakeFiler *InvokeOom::ff_ = nullptr;

TEST_F(InvokeOom, Http) {
  Handle s = invoke_test::http_handle(*ff_);
  auto reasons = each_failure(s.get());
  for (const char *want : {"Unknown", "Unable to allocate memory for password.", "Unable to allocate memory for username.",
                           "Can't connect to host (err=12)."})
    EXPECT_EQ(reasons.count(want), 1u) << want;
}

TEST_F(InvokeOom, HttpsWithVerification) {
  Handle s = invoke_test::https_handle(*ff_);
  auto reasons = each_failure(s.get());
  EXPECT_EQ(reasons.count("Unknown"), 1u);
}

TEST_F(InvokeOom, KeepAlive) {
  Handle s = invoke_test::http_handle(*ff_);
  vq_server_set_server_type(s.get(), VQ_SERVER_TYPE_PMX);
  vq_server_set_keep_alive(s.get(), 1);
  each_failure(s.get());
}

TEST_F(InvokeOom, Xtq) {
  Handle s = invoke_test::xtq_handle(*ff_);
  auto reasons = each_failure(s.get());
  for (const char *want : {"XTQ - Can't encode request", "XTQ - Can't allocate request XML buffer",
                           "XTQ - Call succeeded, but can't allocate reply XML buffer"})
    EXPECT_EQ(reasons.count(want), 1u) << want;
}

TEST_F(InvokeOom, DebugStyles) {
  wbr_test::CaptureFd out(1);
  Handle s = invoke_test::http_handle(*ff_);
  vq_server_set_debugstyle(s.get(), 1);
  auto reasons = each_failure(s.get(), "debugging bypassed xml parsing");
  EXPECT_EQ(reasons.count("Unable to allocate memory"), 1u);
  Handle x = invoke_test::xtq_handle(*ff_);
  vq_server_set_debugstyle(x.get(), 1);
  reasons = each_failure(x.get(), "XTQ - Call succeeded, but reply was consumed by debugging code");
  EXPECT_EQ(reasons.count("XTQ - Call succeeded, but can't allocate debugging parsing bypass buffer"), 1u);
}

TEST_F(InvokeOom, InvokeWithPairs) {
  Handle s = invoke_test::http_handle(*ff_);
  std::set<std::string> reasons;
  wbr_test::alloc_each([&](bool) {
    vq_elem *r = vq_server_invoke(s.get(), "volume-list-info", "volume", "vol0", nullptr);
    wbr_test::alloc_disarm();
    if (r != nullptr && !vq_results_status(r)) reasons.insert(invoke_test::reason_of(r));
    vq_elem_free(r);
  });
  EXPECT_EQ(reasons.count("Unable to allocate memory for a request parameter."), 1u);
}

TEST(InvokeOomContext, ApiContext) {
  wbr_test::alloc_each([](bool) {
    vq_apicontext *c = vq_apicontext_new(1, "api");
    if (wbr_test::alloc_failed()) {
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(errno, ENOMEM);
    } else {
      EXPECT_NE(c, nullptr);
    }
    wbr_test::alloc_disarm();
    vq_apicontext_free(c);
  });
}

}  // namespace
