// A cached read of all 10,000 volumes of a cluster-mode system through the
// providers' reader (the entry locked, every node checked and filtered,
// each record copied), against a bare loop copying the same records out of
// the same tree. Freeing the copies is left out of both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "devicecontext_internal.h"
#include "support/cache_harness.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/snapshotinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

constexpr int kVolumes = 10000;

char* Text(const char* format, int i) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, i);
  return wsistrdup(buffer);
}

// A volume as a cluster-mode run caches it: its texts and two snapshots.
VolumeInfo* NewVolume(int i) {
  auto* v = static_cast<VolumeInfo*>(wsicalloc(1, sizeof(VolumeInfo)));
  v->name = Text("vol_%05d", i);
  v->uuid = Text("8c2b1c4e-0f6a-11e0-9d8f-00a098%06d", i);
  v->containingAggregate = Text("aggr%d", i % 8);
  v->volumeType = BRISM_VOLUME_FLEXIBLE;
  v->spaceGuarantee = wsistrdup("volume");
  v->online = 1;
  v->junctionPath = Text("/vol/vol_%05d", i);
  v->state = wsistrdup("online");
  v->raidStatus = wsistrdup("raid_dp");
  v->sizeTotal = 102005473280ull;
  v->sizeUsed = 5368709120ull;
  v->sizeAvailable = 96636764160ull;
  v->mirrorStatus = wsistrdup("unmirrored");
  v->snapshots = WSIList_new();
  for (int k = 0; k < 2; ++k) {
    auto* s = static_cast<SnapshotInfo*>(wsicalloc(1, sizeof(SnapshotInfo)));
    s->name = Text("hourly.%d", k);
    s->reserved1 = 1024;
    s->dependency = wsistrdup("");
    s->volume = wsistrdup(v->name);
    s->volumeProvenanceUUID = wsistrdup(v->uuid);
    WSIList_append(v->snapshots, s);
  }
  v->plexNames = WSIList_new();
  return v;
}

// One cache entry holding the volumes, for the whole run.
struct Cached {
  wbr_test::HeldCache cache;
  wbr_test::FilerPtr filer = wbr_test::NewFiler("bench", 1, 1);
  Cached() {
    BRISMStatus st = BRISM_STATUS_INIT;
    FilerCache_addEntry(filer.get(), 0, &st);
    CachedFiler* e = FilerCache_lockEntry(filer.get(), &st);
    for (int i = 0; i < kVolumes && e != nullptr; ++i) {
      VolumeInfo* v = NewVolume(i);
      addCompleteDeviceNode(DEVICE_KIND_VOLUME, v->name, nullptr, v, &e->devices, &st);
    }
    FilerCache_releaseEntry(filer.get());
    clearBRISMStatus(&st);
  }
};
Cached& Entry() {
  static Cached* cached = new Cached;  // lives to the end of the process
  return *cached;
}

void BM_CachedVolumeReadThroughReader(benchmark::State& state) {
  Cached& c = Entry();
  for (auto _ : state) {
    BRISMStatus st = BRISM_STATUS_INIT;
    WSIList* list = WSIList_new();
    getVolumeInfo(&st, c.filer.get(), nullptr, nullptr, nullptr, BRISM_VOLUME_ANY, 1, list);
    state.PauseTiming();
    if (checkStatus(&st) || WSIList_getLength(list) != kVolumes) state.SkipWithError("not every volume read");
    freeVolumeInfo(list);
    clearBRISMStatus(&st);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
BENCHMARK(BM_CachedVolumeReadThroughReader)->Unit(benchmark::kMillisecond);

// The reference: the tree's records copied in a plain loop.
void BM_CachedVolumeBareCopyLoop(benchmark::State& state) {
  Cached& c = Entry();
  BRISMStatus st = BRISM_STATUS_INIT;
  CachedFiler* e = FilerCache_lockEntry(c.filer.get(), &st);
  DeviceNodeList* nodes = e->devices.lists[DEVICE_KIND_VOLUME];
  for (auto _ : state) {
    WSIList* list = WSIList_new();
    for (WSIList* p = DeviceNodeList_getFirst(nodes); p != nullptr; p = DeviceNodeList_getNext(nodes, p))
      WSIList_append(list, copyVolumeInfo(static_cast<VolumeInfo*>(DeviceNodeList_getElement(p)->data)));
    state.PauseTiming();
    if (WSIList_getLength(list) != kVolumes) state.SkipWithError("not every volume copied");
    freeVolumeInfo(list);
    state.ResumeTiming();
  }
  FilerCache_releaseEntry(c.filer.get());
  state.SetItemsProcessed(state.iterations() * kVolumes);
}
BENCHMARK(BM_CachedVolumeBareCopyLoop)->Unit(benchmark::kMillisecond);

}  // namespace
