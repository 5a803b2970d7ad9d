// Raw reserve counters of a volume and the space figures computed from
// them.
#include <cstring>
#include <limits>

#include "spaceinfo_internal.h"
#include "wbembrismi/spaceinfo.h"

namespace wbr::inv::space {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Counters come from the storage system: a difference that would wrap, or
// a sum past 64 bits, would turn into a size the system never has.
uint64_t minus(uint64_t a, uint64_t b) noexcept { return a > b ? a - b : 0; }
uint64_t plus(uint64_t a, uint64_t b) noexcept { return a > kMax - b ? kMax : a + b; }
uint64_t percent(uint64_t p) noexcept { return p > 100 ? 100 : p; }

// floor(o * share / 100) for share <= 100, without a 128-bit product.
uint64_t share_of(uint64_t o, uint64_t share) noexcept { return o / 100 * share + o % 100 * share / 100; }

bool is(const char* text, const char* word) noexcept { return text != nullptr && std::strcmp(text, word) == 0; }

}  // namespace

Figures figures(const RawVolumeReserveInfo& r, int reservationEnabled, const char* guarantee) noexcept {
  const uint64_t x = minus(minus(r.total, r.reserve), r.snapshotReserve);
  const uint64_t w = minus(r.used, r.usedByPlane0);
  const uint64_t c = minus(w, r.snapshotReserve);
  const uint64_t f = share_of(r.reservedOverwrite, 100 - percent(r.overwriteSliderPercent));
  uint64_t k = plus(plus(plus(f, r.usedByPlane0), c), r.reservedHoles);
  if (k > x) k = x;
  uint64_t size = 0;
  if (reservationEnabled == 0 || is(guarantee, "none"))
    size = minus(plus(w, k), r.reservedHoles);
  else if (is(guarantee, "volume"))
    size = minus(r.total, r.reserve);
  else if (is(guarantee, "file"))
    size = plus(w, k);
  return Figures{{0, f, 0, r.snapshotReserve, w, size, x - k, r.total, percent(r.snapshotReservePercent)}};
}

}  // namespace wbr::inv::space

extern "C" {

void zeroRawVolumeReserveInfo(RawVolumeReserveInfo* info) noexcept {
  if (info != nullptr) *info = RawVolumeReserveInfo{};
}

void GetFlexVolumeReserveInfo(const RawVolumeReserveInfo* info, int spaceReservationEnabled,
                              const char* spaceGuarantee, uint64_t* unused1, uint64_t* overwriteReserve,
                              uint64_t* unused3, uint64_t* snapshotReserve, uint64_t* used, uint64_t* size,
                              uint64_t* available, uint64_t* total, uint64_t* snapshotReservePercent) noexcept {
  const RawVolumeReserveInfo none{};
  const auto f = wbr::inv::space::figures(info != nullptr ? *info : none, spaceReservationEnabled, spaceGuarantee);
  uint64_t* outs[] = {unused1, overwriteReserve, unused3, snapshotReserve, used,
                      size,    available,        total,   snapshotReservePercent};
  for (int i = 0; i < 9; ++i)
    if (outs[i] != nullptr) *outs[i] = f.out[i];
}

}  // extern "C"
