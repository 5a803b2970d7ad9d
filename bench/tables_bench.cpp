// String tables and hash tables against std::unordered_map on the same keys:
// filling a table and looking every key up, at the sizes the library sees
// (tens of attributes or headers) and beyond.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wbembrismi/hash.h"
#include "wbembrismi/stab.h"

namespace {

// Attribute-like keys: lower-case letters and '-', 4 to 20 characters,
// the same for every run.
const std::vector<std::string> &keys(size_t n) {
  static std::unordered_map<size_t, std::vector<std::string>> cache;
  auto &v = cache[n];
  if (v.empty()) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> len(4, 20), ch(0, 26);
    std::unordered_map<std::string, bool> seen;
    while (v.size() < n) {
      std::string k;
      for (int i = len(rng); i > 0; --i) {
        int c = ch(rng);
        k += c == 26 ? '-' : static_cast<char>('a' + c);
      }
      if (seen.emplace(k, true).second) v.push_back(k);
    }
  }
  return v;
}

constexpr const char *kValue = "value-text";

void Args(benchmark::internal::Benchmark *b) { b->Arg(8)->Arg(32)->Arg(128)->Arg(1024); }

void BM_StabAdd(benchmark::State &state) {
  const auto &k = keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    stab *t = stab_new(nullptr);
    for (const auto &key : k) stab_add(t, key.c_str(), kValue);
    benchmark::DoNotOptimize(t);
    stab_delete(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StabAdd)->Apply(Args);

void BM_MapAdd(benchmark::State &state) {
  const auto &k = keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> m;
    for (const auto &key : k) m[key] = kValue;
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapAdd)->Apply(Args);

void BM_StabGet(benchmark::State &state) {
  const auto &k = keys(static_cast<size_t>(state.range(0)));
  stab *t = stab_new(nullptr);
  for (const auto &key : k) stab_add(t, key.c_str(), kValue);
  for (auto _ : state)
    for (const auto &key : k) benchmark::DoNotOptimize(stab_get(t, key.c_str()));
  stab_delete(t);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StabGet)->Apply(Args);

void BM_MapGet(benchmark::State &state) {
  const auto &k = keys(static_cast<size_t>(state.range(0)));
  std::unordered_map<std::string, std::string> m;
  for (const auto &key : k) m[key] = kValue;
  for (auto _ : state)
    for (const auto &key : k) benchmark::DoNotOptimize(m.find(key));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapGet)->Apply(Args);

// The intrusive table stores caller-owned items and allocates nothing per
// add; the map is keyed by views of the same texts.
struct Item {
  const char *key;
  hash_link link;
};

std::vector<Item> items_for(const std::vector<std::string> &k) {
  std::vector<Item> items;
  for (const auto &key : k) items.push_back(Item{key.c_str(), {}});
  return items;
}

void BM_HashAdd(benchmark::State &state) {
  const auto &k = keys(static_cast<size_t>(state.range(0)));
  std::vector<Item> items = items_for(k);
  for (auto _ : state) {
    hash *t = hash_new(0, offsetof(Item, link), nullptr, nullptr, nullptr);
    for (auto &it : items) hash_add(t, it.key, &it);
    benchmark::DoNotOptimize(t);
    hash_delete(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashAdd)->Apply(Args);

void BM_MapViewAdd(benchmark::State &state) {
  const auto &k = keys(static_cast<size_t>(state.range(0)));
  std::vector<Item> items = items_for(k);
  for (auto _ : state) {
    std::unordered_map<std::string_view, Item *> m;
    for (auto &it : items) m.emplace(it.key, &it);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapViewAdd)->Apply(Args);

void BM_HashGet(benchmark::State &state) {
  const auto &k = keys(static_cast<size_t>(state.range(0)));
  std::vector<Item> items = items_for(k);
  hash *t = hash_new(0, offsetof(Item, link), nullptr, nullptr, nullptr);
  for (auto &it : items) hash_add(t, it.key, &it);
  for (auto _ : state)
    for (const auto &key : k) benchmark::DoNotOptimize(hash_get(t, key.c_str()));
  hash_delete(t);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashGet)->Apply(Args);

void BM_MapViewGet(benchmark::State &state) {
  const auto &k = keys(static_cast<size_t>(state.range(0)));
  std::vector<Item> items = items_for(k);
  std::unordered_map<std::string_view, Item *> m;
  for (auto &it : items) m.emplace(it.key, &it);
  for (auto _ : state)
    for (const auto &key : k) benchmark::DoNotOptimize(m.find(key));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapViewGet)->Apply(Args);

}  // namespace
