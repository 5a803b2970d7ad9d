/*
 * Serves bytes, integers and doubles from one process-wide ISAAC generator. A call that draws or
 * stirs first seeds it from the time of day through the once-control, then takes g_mu. Draws
 * consume the 1024-byte result block through a byte cursor, and a cursor at 0 means the block is
 * spent, so the next draw runs a pass first. The seeding function takes g_mu itself, so
 * ensure_seeded has to run before the caller locks it.
 */
#include "wbembrismi/quoril_rand.h"

#include <pthread.h>
#include <sys/time.h>

#include <cstring>
#include <mutex>

#include "quoril_rand_internal.h"
#include "wbembrismi/xthread.h"

namespace {

constexpr int kWords = 256;
constexpr int kBytes = kWords * 4;

struct State {
  uint32_t mm[kWords];
  uint32_t rsl[kWords];
  uint32_t aa, bb, cc;
  int count;  // byte cursor into rsl
  uint64_t passes;
};

State quoril_rand_state;
// The shared state is guarded so that concurrent draws never index past the
// result block; the seeding itself goes through the once-control.
std::mutex g_mu;
pthread_once_t quoril_rand_once = PTHREAD_ONCE_INIT;

void quoril_rand_ISAAC(State& s) {
  s.cc++;
  s.bb += s.cc;
  for (int i = 0; i < kWords; ++i) {
    uint32_t x = s.mm[i];
    switch (i & 3) {
      case 0: s.aa ^= s.aa << 13; break;
      case 1: s.aa ^= s.aa >> 6; break;
      case 2: s.aa ^= s.aa << 2; break;
      case 3: s.aa ^= s.aa >> 16; break;
    }
    // The index picks the word half a table away: i = 200 gives 328 & 255 = 72. In the second half
    // of the loop that word has already been rewritten by this pass.
    s.aa += s.mm[(i + 128) & 0xff];
    uint32_t y = s.mm[(x >> 2) & 0xff] + s.aa + s.bb;
    s.mm[i] = y;
    s.bb = s.mm[(y >> 10) & 0xff] + x;
    s.rsl[i] = s.bb;
  }
  s.passes++;
}

#define MIX(a, b, c, d, e, f, g, h) \
  do {                              \
    a ^= b << 11; d += a; b += c;   \
    b ^= c >> 2;  e += b; c += d;   \
    c ^= d << 8;  f += c; d += e;   \
    d ^= e >> 16; g += d; e += f;   \
    e ^= f << 10; h += e; f += g;   \
    f ^= g >> 4;  a += f; g += h;   \
    g ^= h << 8;  b += g; h += a;   \
    h ^= a >> 9;  c += h; a += b;   \
  } while (0)

// ISAAC's standard initialisation from the seed in rsl; the cursor is left
// at 0 so the first draw runs the first pass.
void isaac_init(State& s) {
  uint32_t a, b, c, d, e, f, g, h;
  a = b = c = d = e = f = g = h = 0x9e3779b9u;
  s.aa = s.bb = s.cc = 0;
  for (int i = 0; i < 4; ++i) MIX(a, b, c, d, e, f, g, h);
  // The first pass spreads the seed words over mm. The second mixes mm into itself, so that a late
  // seed word also reaches the early words of mm.
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t* src = pass == 0 ? s.rsl : s.mm;
    for (int i = 0; i < kWords; i += 8) {
      a += src[i]; b += src[i + 1]; c += src[i + 2]; d += src[i + 3];
      e += src[i + 4]; f += src[i + 5]; g += src[i + 6]; h += src[i + 7];
      MIX(a, b, c, d, e, f, g, h);
      s.mm[i] = a; s.mm[i + 1] = b; s.mm[i + 2] = c; s.mm[i + 3] = d;
      s.mm[i + 4] = e; s.mm[i + 5] = f; s.mm[i + 6] = g; s.mm[i + 7] = h;
    }
  }
  s.count = 0;
  s.passes = 0;
}

void quoril_rand_one_time_init() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  std::lock_guard<std::mutex> lock(g_mu);
  std::memset(quoril_rand_state.rsl, 0, sizeof quoril_rand_state.rsl);
  quoril_rand_state.rsl[0] = static_cast<uint32_t>(tv.tv_sec);
  quoril_rand_state.rsl[1] = static_cast<uint32_t>(tv.tv_usec);
  isaac_init(quoril_rand_state);
}

void ensure_seeded() { xthread_once(&quoril_rand_once, quoril_rand_one_time_init); }

// The result block read as bytes in memory order, least significant first.
unsigned char result_byte(const State& s, int cursor) {
  // Cursor 5 means word 1, byte 1, so rsl[1] is shifted right by 8. Shifting keeps the byte order
  // the same on every host.
  return static_cast<unsigned char>(s.rsl[cursor >> 2] >> (8 * (cursor & 3)));
}

int draw_locked(unsigned char* out, int len) {
  for (int i = 0; i < len; ++i) {
    if (quoril_rand_state.count % kBytes == 0) quoril_rand_ISAAC(quoril_rand_state);
    out[i] = result_byte(quoril_rand_state, quoril_rand_state.count);
    quoril_rand_state.count = (quoril_rand_state.count + 1) % kBytes;
  }
  return quoril_rand_state.count;
}

uint64_t draw_u64() {
  unsigned char b[8];
  quoril_rand_bytes(b, 8);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

}  // namespace

extern "C" int quoril_rand_bytes(void* buf, int len) noexcept {
  ensure_seeded();
  std::lock_guard<std::mutex> lock(g_mu);
  if (buf == nullptr || len <= 0) return quoril_rand_state.count;
  return draw_locked(static_cast<unsigned char*>(buf), len);
}

extern "C" int quoril_rand_add(const void* buf, int len) noexcept {
  ensure_seeded();
  std::lock_guard<std::mutex> lock(g_mu);
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  for (int i = 0; p != nullptr && i < len; ++i) {
    // Input beyond 1024 bytes wraps onto the start of mm. The pass run after byte 1023 stirs the
    // table first, so later bytes do not simply XOR over earlier ones.
    int at = i % kBytes;
    quoril_rand_state.mm[at >> 2] ^= static_cast<uint32_t>(p[i]) << (8 * (at & 3));
    if (at == kBytes - 1) quoril_rand_ISAAC(quoril_rand_state);
  }
  // Drops what remains of the result block, so the next draw runs a pass over the changed mm. Null
  // or empty input has this effect too.
  quoril_rand_state.count = 0;
  return len;
}

extern "C" uint32_t quoril_rand_getu(void) noexcept {
  unsigned char b[4];
  quoril_rand_bytes(b, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

extern "C" uint64_t quoril_rand_getlu(void) noexcept { return draw_u64(); }

extern "C" double quoril_rand_getd(void) noexcept {
  // 53 bits fit a double exactly, so the result stays below 1.0.
  return static_cast<double>(draw_u64() >> 11) * 0x1p-53;
}

namespace wbr::rand {
void seed_for_test(const uint32_t* words, size_t n) {
  // Without this, the first draw after the test seeding would run the once-control and replace
  // these words with the time.
  ensure_seeded();
  std::lock_guard<std::mutex> lock(g_mu);
  std::memset(quoril_rand_state.rsl, 0, sizeof quoril_rand_state.rsl);
  // Words past the 256th are ignored, and missing ones stay zero.
  for (size_t i = 0; i < n && i < kWords; ++i) quoril_rand_state.rsl[i] = words[i];
  isaac_init(quoril_rand_state);
}
uint64_t passes_for_test() {
  std::lock_guard<std::mutex> lock(g_mu);
  return quoril_rand_state.passes;
}
}  // namespace wbr::rand
