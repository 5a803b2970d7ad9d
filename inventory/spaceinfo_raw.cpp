// The nine raw reserve counters of a volume from a
// "perf-object-get-instances" reply.
#include <strings.h>

#include <cstring>
#include <limits>

#include "spaceinfo_internal.h"
#include "volumeinfo_internal.h"
#include "wbembrismi/spaceinfo.h"

namespace {

// Ties a counter's name to the field that receives it, so that store_reserve_counter needs no
// branch for each counter.
struct Counter {
  const char* name;
  uint64_t RawVolumeReserveInfo::* field;
  bool blocks;  // reported in blocks: stored times 8
};

// The names must agree with kRawReserveCounters, the list that is asked for: a name missing here
// is dropped without an error. The two percentages are stored unscaled.
constexpr Counter kCounters[] = {
    {"wv_fsinfo_blks_total", &RawVolumeReserveInfo::total, true},
    {"wv_fsinfo_blks_reserve", &RawVolumeReserveInfo::reserve, true},
    {"wv_fsinfo_blks_snap_reserve_pct", &RawVolumeReserveInfo::snapshotReservePercent, false},
    {"wv_fsinfo_blks_used", &RawVolumeReserveInfo::used, true},
    {"wv_fsinfo_blks_used_by_plane0", &RawVolumeReserveInfo::usedByPlane0, true},
    {"wv_fsinfo_blks_blks_rsrv_holes", &RawVolumeReserveInfo::reservedHoles, true},
    {"wv_fsinfo_blks_blks_rsrv_overwrite", &RawVolumeReserveInfo::reservedOverwrite, true},
    {"wv_fsinfo_blks_overwrite_slider_pct", &RawVolumeReserveInfo::overwriteSliderPercent, false},
    {"wvblk_snap_reserve", &RawVolumeReserveInfo::snapshotReserve, true},
};

}  // namespace

// A counter that comes twice overwrites its earlier value. info must not be NULL, as it is not
// checked here.
bool wbr::inv::space::store_reserve_counter(RawVolumeReserveInfo* info, const char* name, uint64_t value) noexcept {
  if (name == nullptr) return false;
  for (const Counter& c : kCounters) {
    if (std::strcmp(name, c.name) != 0) continue;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // 1000 blocks are stored as 8000, while a percentage of 20 stays 20. The limit is tested
    // before multiplying, since the product could wrap.
    if (c.blocks) value = value > kMax / 8 ? kMax : value * 8;
    info->*c.field = value;
    return true;
  }
  return false;
}

// Fills info from the instances whose name equals volumeName, ignoring case. Fields that the reply
// does not mention keep their values, so the caller should zero info first. A reply without the
// volume changes nothing and sets no error, and a failure midway leaves the fields stored so far.
extern "C" void setRAWVolumeReserveInfoKAPI(vq_elem* reply, const char* volumeName, RawVolumeReserveInfo* info,
                                            BRISMStatus* status) noexcept {
  if (volumeName == nullptr || info == nullptr || checkStatus(status)) return;
  vq_elem* instances = getChildElement(reply, "instances");
  if (instances == nullptr) {
    setBRISMStatus(status, 0, "Failed to performance instances");
    return;
  }
  // The callbacks only note the reason; it reaches the status once the walk is over.
  const char* failure = nullptr;
  bool walked = wbr::inv::each_child(instances, status, [&](vq_elem* instance) {
    const char* name = getStringElement(instance, "name");
    if (name == nullptr) {
      failure = "Failed to identify volume counters";
      return false;
    }
    // Returning true goes on to the next instance. The walk does not stop after a match either, so
    // a later instance of the same name overwrites the earlier values.
    if (strcasecmp(name, volumeName) != 0) return true;
    vq_elem* counters = getChildElement(instance, "counters");
    if (counters == nullptr) {
      failure = "Failed to identify resuting counters";
      return false;
    }
    bool ok = wbr::inv::each_child(counters, status, [&](vq_elem* counter) {
      // A counter without a name, or with an unknown one, is ignored: the false result is
      // deliberately not looked at.
      wbr::inv::space::store_reserve_counter(info, getStringElement(counter, "name"),
                                             getInt64Element(counter, "value", 0));
      return true;
    });
    if (!ok) failure = "Insufficient memory";
    return ok;
  });
  if (!walked) failure = "Insufficient memory";
  if (failure != nullptr) setBRISMStatus(status, 0, failure);
}
