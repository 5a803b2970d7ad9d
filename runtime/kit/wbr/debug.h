// Debug gates: a group's ("GROUP", "debug") test point switches its debug
// lines on. A test point that fires with value 0 keeps them off, so a file
// can name the point without turning the lines on. errno is kept.
#pragma once

#include "wbembrismi/testpoint.h"
#include "wbr/errno_saver.h"

namespace wbr {

inline bool DebugOn(const char* group) noexcept {
  ErrnoSaver keep;
  return testpoint_hitn(0, "%s", "debug", __FILE__, __LINE__, group) != 0;
}

}  // namespace wbr
