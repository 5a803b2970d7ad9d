// The hand-built 7-mode storage hierarchy the navigation tests walk:
//
//   aggr0 (U0) > plex0 > rg0 > d1, d2
//                       rg1 > d3
//   aggr1 (U1) > plex1 > rg2 > d4, d5 (name only)
//                       rgP (name only, no disks)
//   s1                       a spare: a disk at the top level
//   rgO > dO                 a RAID group without a plex
//   plexO > rgX > dX         a plex without an aggregate
#pragma once

#include <string>

#include "inventory/diskaggr_support.h"

namespace nav_test {

inline AggregateInfo* new_aggregate(const std::string& name, const std::string& uuid) {
  auto* a = static_cast<AggregateInfo*>(wsicalloc(1, sizeof(AggregateInfo)));
  a->name = wsistrdup(name.c_str());
  a->uuid = wsistrdup(uuid.c_str());
  a->type = BRISM_AGGREGATE;
  return a;
}

inline void build_hierarchy(da_test::TreeBuilder& b) {
  using da_test::new_disk;
  using da_test::new_plex;
  using da_test::new_raid;
  DeviceNode* aggr0 = b.add(DEVICE_KIND_AGGREGATE, new_aggregate("aggr0", "U0"));
  DeviceNode* aggr1 = b.add(DEVICE_KIND_AGGREGATE, new_aggregate("aggr1", "U1"));
  DeviceNode* plex0 = b.add(DEVICE_KIND_PLEX, new_plex("plex0", {}, 1), aggr0);
  DeviceNode* plex1 = b.add(DEVICE_KIND_PLEX, new_plex("plex1", {}, 1), aggr1);
  DeviceNode* rg0 = b.add(DEVICE_KIND_RAID, new_raid("rg0", 0, 1), plex0);
  DeviceNode* rg1 = b.add(DEVICE_KIND_RAID, new_raid("rg1", 0, 1), plex0);
  DeviceNode* rg2 = b.add(DEVICE_KIND_RAID, new_raid("rg2", 0, 1), plex1);
  b.named(DEVICE_KIND_RAID, "rgP", plex1);
  b.add(DEVICE_KIND_DISK, new_disk("d1", "present"), rg0);
  b.add(DEVICE_KIND_DISK, new_disk("d2", "present"), rg0);
  b.add(DEVICE_KIND_DISK, new_disk("d3", "present"), rg1);
  b.add(DEVICE_KIND_DISK, new_disk("d4", "present"), rg2);
  b.named(DEVICE_KIND_DISK, "d5", rg2);
  b.add(DEVICE_KIND_DISK, new_disk("s1", "spare"));
  DeviceNode* rgO = b.add(DEVICE_KIND_RAID, new_raid("rgO", 0, 1));
  b.add(DEVICE_KIND_DISK, new_disk("dO", "present"), rgO);
  DeviceNode* plexO = b.add(DEVICE_KIND_PLEX, new_plex("plexO", {}, 1));
  DeviceNode* rgX = b.add(DEVICE_KIND_RAID, new_raid("rgX", 0, 1), plexO);
  b.add(DEVICE_KIND_DISK, new_disk("dX", "present"), rgX);
}

}  // namespace nav_test
