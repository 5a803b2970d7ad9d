// Base64 (RFC 4648 alphabet, "=" padding) and the re-entrant option parser.
#include "wbembrismi/base64.h"

#include <cstring>

#include "text_internal.h"

namespace {

// A character's place here is its 6-bit value, so the order is part of the format: 'A' is 0, 'a'
// is 26, '/' is 63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kNotInAlphabet = 0xff;

// Inverse of kAlphabet, built at compile time. It has an entry for every byte value, so any input
// byte can index it without a range check; '=' and the terminating NUL map to kNotInAlphabet.
struct DecodeTable {
  unsigned char value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kNotInAlphabet;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};
constexpr DecodeTable kDecode;

// Counts the leading characters that carry data. The first '=', line break, space or NUL ends the
// run, so "TWFu\nTWFu" counts as 4. Sizing and decoding both use this count and therefore agree.
std::size_t alphabet_run(const char* text) noexcept {
  std::size_t k = 0;
  while (kDecode.value[static_cast<unsigned char>(text[k])] != kNotInAlphabet) ++k;
  return k;
}

}  // namespace

extern "C" {

// Counts the terminator: 4 bytes need two groups, (4 + 2) / 3 * 4 + 1 = 9.
size_t base64_encode_len(size_t n) noexcept { return (n + 2) / 3 * 4 + 1; }

size_t base64_encode_binary(char* out, const void* bytes, size_t count) noexcept {
  const auto* in = static_cast<const unsigned char*>(bytes);
  char* o = out;
  for (; count >= 3; count -= 3, in += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5,
    // 46 and so "TWFu".
    unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  // The missing low bits are zero and '=' fills the group: "M" becomes "TQ==", "Ma" becomes
  // "TWE=".
  if (count > 0) {
    unsigned v = unsigned{in[0]} << 16;
    if (count == 2) v |= unsigned{in[1]} << 8;
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = count == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  *o = '\0';
  // The count includes the NUL, so it equals base64_encode_len of the original count.
  return static_cast<size_t>(o - out) + 1;
}

char* base64_encode(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  std::size_t n = std::strlen(text);
  // Refuses lengths whose encoded size would wrap size_t and yield too small a buffer.
  if (n > (static_cast<std::size_t>(-1) - 3) / 4 * 3) return nullptr;
  auto* out = static_cast<char*>(wbr::text::alloc(base64_encode_len(n)));
  if (out != nullptr) base64_encode_binary(out, text, n);
  return out;
}

size_t base64_decode_len(const char* text) noexcept {
  if (text == nullptr) return 1;
  std::size_t k = alphabet_run(text);
  // An upper bound that rounds up to whole groups: "TQ==" has a run of 2 and gets 4 bytes, though
  // it decodes to one. The extra byte holds the NUL that base64_decode adds.
  return 3 * ((k + 3) / 4) + 1;
}

// Returns the number of bytes written and adds no terminator.
size_t base64_decode_binary(void* out, const char* text) noexcept {
  if (text == nullptr) return 0;
  auto* o = static_cast<unsigned char*>(out);
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  std::size_t k = alphabet_run(text);
  for (; k >= 4; k -= 4, in += 4) {
    unsigned v = (unsigned{kDecode.value[in[0]]} << 18) | (unsigned{kDecode.value[in[1]]} << 12) |
                 (unsigned{kDecode.value[in[2]]} << 6) | kDecode.value[in[3]];
    *o++ = static_cast<unsigned char>(v >> 16);
    *o++ = static_cast<unsigned char>(v >> 8);
    *o++ = static_cast<unsigned char>(v);
  }
  // A final single character carries fewer than 8 bits: nothing.
  if (k >= 2) {
    // Two characters give one byte, three give two; the spare low bits are dropped. "TQ" makes
    // 0x4D0000, whose top byte is 'M'.
    unsigned v = (unsigned{kDecode.value[in[0]]} << 18) | (unsigned{kDecode.value[in[1]]} << 12);
    if (k == 3) v |= unsigned{kDecode.value[in[2]]} << 6;
    *o++ = static_cast<unsigned char>(v >> 16);
    if (k == 3) *o++ = static_cast<unsigned char>(v >> 8);
  }
  return static_cast<size_t>(o - static_cast<unsigned char*>(out));
}

char* base64_decode(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  auto* out = static_cast<char*>(wbr::text::alloc(base64_decode_len(text)));
  // The data may itself contain NUL bytes; a caller that needs the true length uses
  // base64_decode_binary.
  if (out != nullptr) out[base64_decode_binary(out, text)] = '\0';
  return out;
}

getopt_state* getopt_init(getopt_state* state) noexcept {
  if (state == nullptr) return nullptr;
  state->magic = GETOPT_STATE_MAGIC;
  // Index 1 skips the '-' within a word, and optind 1 skips the program name.
  state->position = 1;
  state->flag = 1;
  state->optind = 1;
  state->optopt = 0;
  state->optarg = nullptr;
  return state;
}

// Returns one option per call. All progress lives in the record, so separate parses can interleave
// as long as each has its own.
int qorl_getopt(int argc, char* const argv[], const char* options, getopt_state* state) noexcept {
  if (state == nullptr || argv == nullptr || options == nullptr) return -1;
  if (state->magic != GETOPT_STATE_MAGIC) getopt_init(state);
  state->optarg = nullptr;
  if (state->optind < 1) state->optind = 1;
  if (state->optind >= argc || argv[state->optind] == nullptr) return -1;
  char* arg = argv[state->optind];
  // A position past the argument's end (a record reused on new words)
  // starts the argument again.
  if (state->position < 1 || static_cast<std::size_t>(state->position) >= std::strlen(arg)) state->position = 1;
  if (state->position == 1) {
    // An operand or a lone "-" ends the parse with optind still on it, while "--" is stepped over
    // first.
    if ((arg[0] != '-' && arg[0] != '+') || arg[1] == '\0') return -1;
    if (std::strcmp(arg, "--") == 0) {
      ++state->optind;
      return -1;
    }
    if (arg[0] == '+') {
      state->optarg = arg + 1;
      ++state->optind;
      return '+';
    }
  }
  char c = arg[state->position];
  state->optopt = static_cast<unsigned char>(c);
  // ':' is only a marker in options, so "-:" must not match it and is reported as '?'.
  const char* spec = c != ':' ? std::strchr(options, c) : nullptr;
  if (spec != nullptr && spec[1] == ':') {
    // Takes an argument: the rest of this word, else the next word.
    const char* rest = arg + state->position + 1;
    // The word is used up either way. With "o:", "-ofile" advances optind by one and "-o file" by
    // two.
    state->position = 1;
    ++state->optind;
    if (*rest != '\0') {
      state->optarg = const_cast<char*>(rest);
    } else if (state->optind < argc && argv[state->optind] != nullptr) {
      state->optarg = argv[state->optind++];
    } else {
      // The argument is missing; optopt still tells which option wanted it.
      return '?';
    }
    return static_cast<unsigned char>(c);
  }
  // Steps through bundled letters: for "-ab" the first call leaves position at 2, and the second
  // reaches the NUL and moves on to the next word. Unknown letters advance too, so the parse
  // cannot stall.
  if (arg[++state->position] == '\0') {
    ++state->optind;
    state->position = 1;
  }
  return spec != nullptr ? static_cast<unsigned char>(c) : '?';
}

}  // extern "C"
