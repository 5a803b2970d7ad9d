// Encrypted string children: RC4 under a 16-character key, written as
// lower-case hex.
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq_crypt_internal.h"
#include "vq_elem_internal.h"
#include "wbembrismi/vq_elem.h"

extern "C" {
// Provided by the host; no built-in value.
char vq_default_key[17] = {0};
const char vq_hexchars[17] = "0123456789abcdef";
}

namespace wbr::vq {

void Rc4Init(Rc4 *state, const uint8_t *key, size_t key_len) noexcept {
  for (int n = 0; n < 256; ++n) state->s[n] = static_cast<uint8_t>(n);
  uint8_t j = 0;
  for (size_t n = 0; n < 256; ++n) {
    j = static_cast<uint8_t>(j + state->s[n] + key[n % key_len]);
    uint8_t t = state->s[n];
    state->s[n] = state->s[j];
    state->s[j] = t;
  }
  state->i = 0;
  state->j = 0;
}

void Rc4Apply(Rc4 *state, const uint8_t *in, uint8_t *out, size_t n) noexcept {
  uint8_t i = state->i, j = state->j;
  uint8_t *s = state->s;
  for (size_t k = 0; k < n; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    uint8_t t = s[i];
    s[i] = s[j];
    s[j] = t;
    out[k] = in[k] ^ s[static_cast<uint8_t>(s[i] + s[j])];
  }
  state->i = i;
  state->j = j;
}

}  // namespace wbr::vq

namespace {

constexpr size_t kKeyLength = 16;

// The key to use, or NULL (errno EINVAL) when there is none of the right
// length: a default key that the host has not provided never falls back
// to an empty or zero key.
const char *UsableKey(const char *key) noexcept {
  if (key == nullptr) {
    key = vq_default_key;
    if (strnlen(key, sizeof vq_default_key) != kKeyLength) {
      errno = EINVAL;
      return nullptr;
    }
    return key;
  }
  size_t keyleng = std::strlen(key);
  assert(keyleng==16);
  if (keyleng != kKeyLength) {
    errno = EINVAL;
    return nullptr;
  }
  return key;
}

void Crypt(const char *key, const uint8_t *in, uint8_t *out, size_t n) noexcept {
  wbr::vq::Rc4 state;
  wbr::vq::Rc4Init(&state, reinterpret_cast<const uint8_t *>(key), kKeyLength);
  wbr::vq::Rc4Apply(&state, in, out, n);
  explicit_bzero(&state, sizeof state);  // the state reveals the key
}

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" {

int vq_encrypt_basic(const char *key, const unsigned char *input, unsigned char *output, size_t length) noexcept {
  if ((input == nullptr || output == nullptr) && length > 0) {
    errno = EINVAL;
    return 0;
  }
  if ((key = UsableKey(key)) == nullptr) return 0;
  Crypt(key, input, output, length);
  return 1;
}

vq_elem *vq_child_add_string_encrypted(vq_elem *parent, const char *name, const char *text,
                                       const char *key) noexcept {
  if (parent == nullptr || name == nullptr || text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if ((key = UsableKey(key)) == nullptr) return nullptr;
  size_t n = std::strlen(text);
  // One buffer: the encrypted bytes in the first n, their hex after them
  // (a size that would wrap is refused, as on a 32-bit target it can).
  auto *buf = n <= (SIZE_MAX - 1) / 3 ? static_cast<uint8_t *>(std::malloc(3 * n + 1)) : nullptr;
  if (buf == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  Crypt(key, reinterpret_cast<const uint8_t *>(text), buf, n);
  char *hex = reinterpret_cast<char *>(buf + n);
  for (size_t k = 0; k < n; ++k) {
    hex[2 * k] = vq_hexchars[buf[k] >> 4];
    hex[2 * k + 1] = vq_hexchars[buf[k] & 0xf];
  }
  hex[2 * n] = '\0';
  vq_elem *child = vq_elem_new(name);
  if (child != nullptr && !vq_elem_set_content(child, hex)) {
    vq_elem_free(child);
    child = nullptr;
  }
  std::free(buf);
  if (child == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return vq_child_add(parent, child);
}

char *vq_child_get_string_encrypted(const vq_elem *elem, const char *name, const char *key) noexcept {
  if (elem == nullptr || name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const vq_elem *child = vq_elem_child(elem, name);
  if (child == nullptr) return nullptr;
  if ((key = UsableKey(key)) == nullptr) return nullptr;
  const char *hex = child->content != nullptr ? child->content : "";
  size_t n = std::strlen(hex) / 2;  // a trailing odd digit is ignored
  auto *out = static_cast<uint8_t *>(std::malloc(n + 1));
  if (out == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  for (size_t k = 0; k < n; ++k) {
    int hi = HexValue(hex[2 * k]), lo = HexValue(hex[2 * k + 1]);
    if (hi < 0 || lo < 0) {
      std::free(out);
      errno = EINVAL;
      return nullptr;
    }
    out[k] = static_cast<uint8_t>(hi << 4 | lo);
  }
  Crypt(key, out, out, n);
  out[n] = '\0';
  return reinterpret_cast<char *>(out);
}

}  // extern "C"
