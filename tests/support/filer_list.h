// Filer-list test data, made by the format's own rule rather than by the
// library: a record is the line's length in 4 little-endian bytes, then
// every byte of the line plus that length.
#pragma once

#include <stdint.h>

#include <string>

namespace wbr_test {

inline std::string filer_record(const std::string& line) {
  std::string out;
  uint32_t n = static_cast<uint32_t>(line.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
  for (char c : line) out += static_cast<char>(static_cast<unsigned char>(c) + n);
  return out;
}

}  // namespace wbr_test
