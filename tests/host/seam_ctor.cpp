// Built only into wbembrismi_testseam, the shared library that test hosts
// load: installs the test clock from WBR_TEST_TIME_SCALE (a number >= 0:
// each wait of n seconds pauses n * scale real seconds) before the
// library's own constructor starts any thread; and names the cache-ready
// object from WBR_TEST_SHM_NAME, so that tests running at once do not share
// the real one.
#include <cstdlib>
#include <cstring>

#include "devicecacher_internal.h"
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

__attribute__((constructor(101))) void name_ready_object() noexcept {
  const char* name = std::getenv("WBR_TEST_SHM_NAME");
  // A copy: the environment may change; a plain buffer: no destructor runs
  // before the library's own stop.
  static char kept[256];
  if (name == nullptr || *name != '/' || std::strlen(name) >= sizeof kept) return;
  std::strcpy(kept, name);
  wbr_cache::set_ready_signal_name(kept);
}

// Last of all at unload: the record of waits would be lost with the
// library.
__attribute__((destructor(101))) void drop_wait_record() noexcept { wbr::core::time_seam::clear_waits(); }

}  // namespace
