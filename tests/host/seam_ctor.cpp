// Built only into wbembrismi_testseam, the shared library that test hosts
// load: installs the test clock from WBR_TEST_TIME_SCALE (a number >= 0:
// each wait of n seconds pauses n * scale real seconds) before the
// library's own constructor starts any thread.
#include <cstdlib>

#include "time_seam_internal.h"

namespace {

__attribute__((constructor(101))) void install_test_clock() noexcept {
  const char* text = std::getenv("WBR_TEST_TIME_SCALE");
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  double scale = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(scale >= 0)) return;
  wbr::core::time_seam::install(scale);
}

}  // namespace
