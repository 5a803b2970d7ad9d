// Start-up and shutdown of the API client, and the host's entry points.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <libxml/parser.h>

#include "wbembrismi/path.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/xthread.h"

namespace {

// Callers serialise start-up and shutdown; the atomic only keeps readers
// of vq_is_started on other threads free of a data race.
std::atomic<int> in_use{0};

}  // namespace

extern "C" {

void xml_global_init(void) noexcept { xmlInitParser(); }

// The XML library's clean-up stays with the host: other code in the
// process may still use the library after this one is unloaded.
void xml_global_free(void) noexcept {}

void vq_xml_global_init(void) noexcept {
  std::fputs("xml_global_init called\n", stderr);
  xml_global_init();
}

void vq_xml_global_free(void) noexcept {
  std::fputs("xml_global_free called\n", stderr);
  xml_global_free();
}

int vq_startup(char *buffer, int size) noexcept {
  if (buffer == nullptr) {
    errno = EINVAL;
    return 0;
  }
  if (in_use.load()) {
    if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", VQ_STARTUP_IN_USE);
    return 0;
  }
  in_use.store(1);
  path_init(nullptr);
  xml_global_init();
  return 1;
}

int vq_startup_without_qorladmin(char *buffer, int size) noexcept { return vq_startup(buffer, size); }

int vq_is_started(void) noexcept { return in_use.load(); }

void vq_shutdown(void) noexcept {
  if (!in_use.load()) return;
  xml_global_free();
  in_use.store(0);
}

void app_init(void) noexcept {}

void app_fini(void) noexcept {
  xthread_atexit();
  pool_shutdown();
  vq_shutdown();
}

}  // extern "C"
