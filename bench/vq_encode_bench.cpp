// Encoding a large request: 10,000 child records of a few typed fields.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"

namespace {

constexpr int kRecords = 10000;

vq_elem *LargeRequest() {
  vq_elem *root = vq_elem_new("lun-map-list-info");
  vq_attr_set(root, "version", "1.3");
  vq_elem *list = vq_child_add(root, vq_elem_new("initiator-groups"));
  char name[64];
  for (int i = 0; i < kRecords; ++i) {
    vq_elem *rec = vq_child_add(list, vq_elem_new_const_name("initiator-group-info"));
    std::snprintf(name, sizeof name, "ig_%05d & <host-%d>", i, i % 97);
    vq_child_const_add_string(rec, "initiator-group-name", name);
    vq_child_const_add_uint64(rec, "lun-id", 1000000000ull + static_cast<unsigned long long>(i));
    vq_child_const_add_bool(rec, "is-online", i % 2);
    vq_child_const_add_int(rec, "ostype", i % 7);
    vq_child_const_add_string(rec, "path", "/vol/vol0/lun_with_a_longer_path_name");
  }
  return root;
}

void BM_EncodeCompact(benchmark::State &state) {
  vq_elem *request = LargeRequest();
  size_t bytes = 0;
  for (auto _ : state) {
    char *text = vq_elem_encode(request, -1, "ns:");
    benchmark::DoNotOptimize(text);
    bytes = std::char_traits<char>::length(text);
    vq_free(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes);
  vq_elem_free(request);
}
BENCHMARK(BM_EncodeCompact)->Unit(benchmark::kMillisecond);

void BM_EncodeIndented(benchmark::State &state) {
  vq_elem *request = LargeRequest();
  size_t bytes = 0;
  for (auto _ : state) {
    char *text = vq_elem_sprintf(request);
    benchmark::DoNotOptimize(text);
    bytes = std::char_traits<char>::length(text);
    vq_free(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  vq_elem_free(request);
}
BENCHMARK(BM_EncodeIndented)->Unit(benchmark::kMillisecond);

void BM_BuildAndEncode(benchmark::State &state) {
  for (auto _ : state) {
    vq_elem *request = LargeRequest();
    char *text = vq_elem_encode(request, -1, "");
    benchmark::DoNotOptimize(text);
    vq_free(text);
    vq_elem_free(request);
  }
}
BENCHMARK(BM_BuildAndEncode)->Unit(benchmark::kMillisecond);

}  // namespace
