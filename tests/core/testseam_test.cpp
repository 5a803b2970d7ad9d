// The shared library built for test hosts installs its test clock from
// WBR_TEST_TIME_SCALE at load: an hour's wait then returns at once.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "support/test_env.h"

namespace {

TEST(TestSeamLibrary, WaitsFollowTheScaleFromTheEnvironment) {
  wbr_test::TempDir dir;
  EXPECT_EQ(wbr_test::in_child([&] {
              setenv("PEGASUS_HOME", dir.path().c_str(), 1);
              setenv("QUORIL_DIR", dir.path().c_str(), 1);
              setenv("WBR_TEST_TIME_SCALE", "0", 1);
              alarm(120);  // a real wait would end the child with SIGALRM
              void* lib = dlopen(WBR_TESTSEAM_LIB, RTLD_NOW | RTLD_LOCAL);
              ASSERT_NE(lib, nullptr) << dlerror();
              auto wait = reinterpret_cast<int (*)(int)>(dlsym(lib, "waitSeconds"));
              ASSERT_NE(wait, nullptr);
              EXPECT_EQ(wait(3600), 0);
              // The test-only setter stays hidden.
              EXPECT_EQ(dlsym(lib, "_ZN3wbr4core9time_seam7installEd"), nullptr);
            }),
            0);
}

}  // namespace
