// RC4 (ARC4) stream cipher of the encrypted string children.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wbr::vq {

struct Rc4 {
  uint8_t s[256];
  uint8_t i;
  uint8_t j;
};

// Key schedule over a key of key_len bytes (1 to 256).
void Rc4Init(Rc4 *state, const uint8_t *key, size_t key_len) noexcept;
// out[n] = in[n] XOR the next key-stream byte; in and out may be the same.
void Rc4Apply(Rc4 *state, const uint8_t *in, uint8_t *out, size_t n) noexcept;

}  // namespace wbr::vq
