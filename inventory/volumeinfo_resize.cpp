// Resizing a flexible volume ("volume-size"), and growing the volume of a
// LUN far enough for the LUN to reach a wanted size.
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "volumeinfo_internal.h"
#include "volumeinfo_resize_internal.h"
#include "wbembrismi/devicecacher.h"

using wbr::inv::ElemPtr;
using wbr::inv::TextPtr;

namespace {

// Works out how large a flexible volume must be and sends the new size to the storage system.
// growLUNFlexibleVolume looks up the LUN and its volume, getVolumeSizeNeeded computes the size,
// and changeFlexibleVolumeSize formats and sends it, then updates the cache. The steps pass errors
// on through one BRISMStatus. Found records, texts and elements are held by owners, so an early
// return frees what was obtained.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The test is arranged so that it cannot wrap itself: with b = 5, any a above kMax - 5 gives kMax.
uint64_t plus(uint64_t a, uint64_t b) noexcept { return a > kMax - b ? kMax : a + b; }

using LunPtr = wbr::Owner<LunInfo, freeLun>;
using VolumePtr = wbr::Owner<VolumeInfo, freeVolume>;

constexpr char kNoSize[] = "VolumeInfo: Failed to add 'size' parameter to flexible volume size modification API.";
constexpr char kNoVolume[] = "VolumeInfo: Failed to add 'volume' parameter to flexible volume size modification API.";

}  // namespace

// With a LUN of 100, a target of 200, 150 available and a total of 1000, the growth of 100 becomes
// g = 106, u = 212 + 20 = 232, w = 15 * 9 = 135, and the result is 1000 + 97 = 1097.
uint64_t getVolumeSizeNeeded(uint64_t lunSize, uint64_t target, uint64_t available, uint64_t total) noexcept {
  // Also keeps the unsigned subtraction below from wrapping.
  if (target <= lunSize) return 0;
  // A double at or past 2^64 has no unsigned 64-bit value.
  const double grown = static_cast<double>(target - lunSize) * 1.06;
  const uint64_t g = grown >= 18446744073709551616.0 ? kMax : static_cast<uint64_t>(grown);
  // getOffsetSize(g, 2, 2, 0), kept from wrapping.
  const uint64_t u = g > kMax / 2 ? kMax : plus(2 * g, 2 * (g / 10));
  const uint64_t w = getOffsetSize(available, 0, 9, 0);
  return u > w ? plus(total, u - w) : 0;
}

extern "C" {

// Gives c times x plus f tenths of x plus h. The tenth is cut to an integer first, so x = 105, c =
// 1, f = 2, h = 0 gives 105 + 10 * 2 = 125.
uint64_t getOffsetSize(uint64_t x, uint64_t c, uint64_t f, uint64_t h) noexcept { return x * c + x / 10 * f + h; }

// Counts in tenths to stay with integers: 120 with c = 1, f = 2, h = 0 gives 1200 / 12 = 100.
// Rounding makes it approximate: 125 gives 104, though 105 led to 125.
uint64_t getInverseOffsetSize(uint64_t x, uint64_t c, uint64_t f, uint64_t h) noexcept {
  const uint64_t divisor = 10 * c + f;
  return divisor == 0 ? 0 : (x - h) * 10 / divisor;
}

// Picks the largest unit of which size holds more than 100, so the unit added costs under one
// percent: 150 GiB becomes "151g", while exactly 100 GiB becomes "102401m". The caller owns the
// returned text.
char* getFlexibleVolumeSizeString(uint64_t size, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  struct Unit {
    uint64_t bytes;
    char letter;
  } static constexpr kUnits[] = {{uint64_t{1} << 40, 't'}, {uint64_t{1} << 30, 'g'},
                                 {uint64_t{1} << 20, 'm'}, {uint64_t{1} << 10, 'k'}};
  char text[512];
  const Unit* unit = nullptr;
  for (const Unit& u : kUnits) {
    if (size / u.bytes > 100) {
      unit = &u;
      break;
    }
  }
  // The whole unit added rounds up whatever the remainder.
  const int n = unit != nullptr
                    ? std::snprintf(text, sizeof text, "%" PRIu64 "%c", size / unit->bytes + 1, unit->letter)
                    : std::snprintf(text, sizeof text, "%" PRIu64, size + 1);
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
    setBRISMStatus(status, 0, "VolumeInfo:: Failed to format size.");
    return nullptr;
  }
  char* copy = wsistrdup(text);
  if (copy == nullptr) setBRISMStatus(status, 0, "Insufficient memory");
  return copy;
}

void changeFlexibleVolumeSize(void*, VolumeInfo* volume, Filer* filer, uint64_t newSize,
                              BRISMStatus* status) noexcept {
  if (checkStatus(status) || filer == nullptr) return;
  ElemPtr request(createElement("volume-size"));
  if (!request) {
    setBRISMStatus(status, 0, "VolumeInfo: Failed to create 'volume-size' API.");
    return;
  }
  TextPtr size(getFlexibleVolumeSizeString(newSize, status));
  if (!size) return;
  const char* name = volume != nullptr ? volume->name : nullptr;
  if (addStringElement(request.get(), "new-size", size.get()) == nullptr) {
    setBRISMStatus(status, 0, kNoSize);
    return;
  }
  if (addStringElement(request.get(), "volume", name) == nullptr) {
    setBRISMStatus(status, 0, kNoVolume);
    return;
  }
  ElemPtr reply(invokeServerElement(filer->connection, request.get()));
  if (checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), filer->connection);
    return;
  }
  // The volume has its new size: a cache that cannot follow re-caches the
  // system, which the caller need not hear about.
  BRISMStatus cache = BRISM_STATUS_INIT;
  FilerCache_modifyVolume(filer, name, &cache);
  clearBRISMStatus(&cache);
}

// Returns 5 only when no LUN is found for the path; other outcomes, success included, return 4, so
// the caller has to read status to tell them apart.
int growLUNFlexibleVolume(void* unused, Filer* filer, const char* lunPath, int growthType, uint64_t size,
                          BRISMStatus* status) noexcept {
  if (checkStatus(status)) return 4;
  LunInfoFilter filter{};
  filter.path = lunPath;
  LunPtr lun(findLunInfo(status, filer, &filter));
  if (checkStatus(status)) return 4;
  if (!lun) {
    setBRISMStatus(status, 0, "VolumeInfo:: Lun does not exist");
    return 5;
  }
  TextPtr name(getVolumeNameFromLUNPath(lun->path, status));
  if (!name) return 4;
  VolumePtr volume(findVolume(filer, nullptr, name.get(), BRISM_VOLUME_ANY, status));
  if (checkStatus(status)) return 4;
  if (!volume) {
    setBRISMStatus(status, 0, "VolumeInfo:: Volume does not exist");
    return 4;
  }
  // Growth type 2 doubles the LUN and ignores size; other types take size as the wanted total, not
  // as an increment.
  const uint64_t target = growthType == 2 ? plus(lun->size, lun->size) : size;
  const uint64_t needed = getVolumeSizeNeeded(lun->size, target, volume->sizeAvailable, volume->sizeTotal);
  if (needed != 0) changeFlexibleVolumeSize(unused, volume.get(), filer, needed, status);
  return 4;
}

}  // extern "C"
