// Helpers of the incremental-update tests: a held cache with one entry per
// storage system of the fake, the IDs of the entry's visible nodes by
// kind, the entry's times, and the cached readers' records as fields.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inventory/vollun_util.h"
#include "support/cache_harness.h"
#include "support/fakefiler.h"
#include "time_seam_internal.h"
#include "wbembrismi/devicecacher.h"

namespace update_test {

using vollun_test::Status;
using wbr_test::Json;

// The IDs of the visible nodes of one kind, sorted; "*" marks a
// name-only placeholder.
inline std::vector<std::string> Ids(Filer* filer, int kind) {
  std::vector<std::string> ids;
  Status st;
  CachedFiler* entry = FilerCache_lockEntry(filer, st);
  if (entry == nullptr) return {"(no entry) " + st.message()};
  DeviceNodeList* list = FilerCache_getCurrentDevices(kind, entry);
  for (WSIList* p = DeviceNodeList_getFirst(list); p != nullptr; p = DeviceNodeList_getNext(list, p)) {
    DeviceNode* n = DeviceNodeList_getElement(p);
    ids.push_back(std::string(n->ID) + (n->type == DEVICE_NODE_NAMED ? "*" : ""));
  }
  FilerCache_releaseEntry(filer);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The IDs of the visible children of the node of that kind and ID, sorted.
inline std::vector<std::string> Children(Filer* filer, int kind, const std::string& id) {
  std::vector<std::string> ids;
  Status st;
  CachedFiler* entry = FilerCache_lockEntry(filer, st);
  if (entry == nullptr) return {"(no entry)"};
  DeviceNode* node = findDeviceNodeByID(id.c_str(), FilerCache_getCurrentDevices(kind, entry));
  if (node != nullptr && node->children != nullptr)
    for (WSIList* p = DeviceNodeList_getFirst(node->children); p != nullptr;
         p = DeviceNodeList_getNext(node->children, p))
      ids.push_back(DeviceNodeList_getElement(p)->ID);
  FilerCache_releaseEntry(filer);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Sets the entry's last-update time (under the cache lock).
inline void SetLastUpdate(Filer* filer, time_t when) {
  Status st;
  if (CachedFiler* entry = FilerCache_lockEntry(filer, st)) {
    entry->lastUpdateTime = when;
    FilerCache_releaseEntry(filer);
  }
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The names of a model list's objects under a field, sorted; only those
// keep() accepts.
template <class Keep>
std::vector<std::string> ModelNames(const Json& objects, const std::string& field, Keep&& keep) {
  std::vector<std::string> out;
  for (const Json& o : objects.items)
    if (keep(o)) out.push_back(o[field].as_string());
  return Sorted(out);
}
inline std::vector<std::string> ModelNames(const Json& objects, const std::string& field) {
  return ModelNames(objects, field, [](const Json&) { return true; });
}

// A held cache and the fake's waits scaled down for one test.
class HeldCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wbr::core::time_seam::install(0.001);
    cache_ = std::make_unique<wbr_test::HeldCache>();
  }
  void TearDown() override {
    cache_.reset();
    wbr::core::time_seam::uninstall();
  }
  std::unique_ptr<wbr_test::HeldCache> cache_;
};

}  // namespace update_test

namespace update_test {

// The fields of the record of the visible node of that kind and ID, read
// under the cache lock; {"absent": ...} when there is none.
template <class Record>
records_test::Fields NodeFields(Filer* filer, int kind, const std::string& id) {
  records_test::Fields out{{"absent", id}};
  Status st;
  CachedFiler* entry = FilerCache_lockEntry(filer, st);
  if (entry == nullptr) return {{"absent", st.message()}};
  DeviceNode* node = findDeviceNodeByID(id.c_str(), FilerCache_getCurrentDevices(kind, entry));
  if (node != nullptr && node->type == kind && node->data != nullptr)
    out = records_test::fields(static_cast<const Record*>(node->data));
  FilerCache_releaseEntry(filer);
  return out;
}

// The APIs the fake was sent since its log was cleared, in order.
inline std::vector<std::string> Apis(wbr_test::FakeFiler& ff) {
  std::vector<std::string> apis;
  for (const auto& r : ff.requests()) apis.push_back(r.api);
  return apis;
}

}  // namespace update_test
