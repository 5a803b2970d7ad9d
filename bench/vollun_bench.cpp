// Cluster-mode volume records: a "volume-get-iter" reply of 10,000 volumes
// parsed into an element tree and then into VolumeInfo records, against the
// XML library's bare push parse of the same bytes; and the heap bytes a
// cached volume and a cached LUN record hold.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "volumeinfo_internal.h"
#include "vq_xml_internal.h"
#include "wbembrismi/vq_xml.h"

namespace {

constexpr int kVolumes = 10000;
constexpr int kChunk = 8192;  // the reply parser's read size

// One page of every volume, with the fields the reader asks for.
const std::string& VolumeReply() {
  static const std::string reply = [] {
    std::string r =
        "<?xml version='1.0' encoding='UTF-8' ?>\n"
        "<quoril version=\"1.3\" xmlns=\"http://www.quoril.com/filer/admin\"><results status=\"passed\">"
        "<attributes-list>";
    char rec[2048];
    for (int i = 0; i < kVolumes; ++i) {
      std::snprintf(
          rec, sizeof rec,
          "<volume-attributes><volume-id-attributes><name>vol_%05d</name>"
          "<containing-aggregate-name>aggr%d</containing-aggregate-name>"
          "<instance-uuid>8c2b1c4e-0f6a-11e0-9d8f-00a098%06d</instance-uuid>"
          "<junction-path>/vol/vol_%05d</junction-path><type>rw</type></volume-id-attributes>"
          "<volume-space-attributes><space-guarantee>volume</space-guarantee><size>107374182400</size>"
          "<size-total>%llu</size-total><size-used>%llu</size-used><size-available>%llu</size-available>"
          "<percentage-snapshot-reserve>5</percentage-snapshot-reserve></volume-space-attributes>"
          "<volume-state-attributes><state>online</state><is-vserver-root>false</is-vserver-root>"
          "<is-unrecoverable>false</is-unrecoverable></volume-state-attributes>"
          "<volume-mirror-attributes><is-data-protection-mirror>false</is-data-protection-mirror>"
          "<is-load-sharing-mirror>false</is-load-sharing-mirror><is-move-mirror>false</is-move-mirror>"
          "<mirror-transfer-in-progress>false</mirror-transfer-in-progress></volume-mirror-attributes>"
          "</volume-attributes>",
          i, i % 8, i, i, 102005473280ull + static_cast<unsigned long long>(i) * 4096,
          5368709120ull + static_cast<unsigned long long>(i) * 512, 96636764160ull);
      r += rec;
    }
    r += "</attributes-list><num-records>10000</num-records></results></quoril>\n";
    return r;
  }();
  return reply;
}

struct Memory {
  const std::string* text;
  size_t at;
};

int MemoryReader(void* source, char* buffer, int size) {
  auto* m = static_cast<Memory*>(source);
  size_t n = std::min(static_cast<size_t>(size), m->text->size() - m->at);
  std::memcpy(buffer, m->text->data() + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}

// The reply's "results" element, from the parse context's root.
vq_elem* Results(xml_parse_ctx* ctx) {
  vq_elem* root = ctx->elemStack[0].elem;
  if (root != nullptr && std::strcmp(vq_elem_get_name(root), "results") != 0) root = vq_elem_child(root, "results");
  return root;
}

void Records(vq_elem* results, WSIList* list, BRISMStatus* status) {
  wbr::inv::each_child(getChildElement(results, "attributes-list"), status, [&](vq_elem* record) {
    addOneVolumeCMode(record, list, status);
    return true;
  });
}

// The reply parser's tree, then the records, as the reader makes them.
void BM_VolumeGetIterRecords(benchmark::State& state) {
  const std::string& reply = VolumeReply();
  for (auto _ : state) {
    xml_parse_ctx* ctx = xml_create();
    Memory m{&reply, 0};
    wbr::vq::xml::ParseReply(ctx, static_cast<int>(reply.size()), MemoryReader, &m);
    WSIList* list = WSIList_new();
    BRISMStatus status = BRISM_STATUS_INIT;
    Records(Results(ctx), list, &status);
    if (checkStatus(&status) || WSIList_getLength(list) != kVolumes) state.SkipWithError("records not made");
    state.PauseTiming();
    freeVolumeInfo(list);
    xml_release(ctx);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(reply.size()) * state.iterations());
}
BENCHMARK(BM_VolumeGetIterRecords)->Unit(benchmark::kMillisecond);

// The tree alone: what the records add is the difference.
void BM_VolumeGetIterTree(benchmark::State& state) {
  const std::string& reply = VolumeReply();
  for (auto _ : state) {
    xml_parse_ctx* ctx = xml_create();
    Memory m{&reply, 0};
    wbr::vq::xml::ParseReply(ctx, static_cast<int>(reply.size()), MemoryReader, &m);
    if (Results(ctx) == nullptr) state.SkipWithError("parse failed");
    state.PauseTiming();
    xml_release(ctx);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(reply.size()) * state.iterations());
}
BENCHMARK(BM_VolumeGetIterTree)->Unit(benchmark::kMillisecond);

void NoStart(void*, const xmlChar*, const xmlChar**) {}
void NoEnd(void*, const xmlChar*) {}
void NoCharacters(void*, const xmlChar*, int) {}

// The reference: the same push parse, same chunks, handlers that do nothing.
void BM_VolumeGetIterBarePushParse(benchmark::State& state) {
  const std::string& reply = VolumeReply();
  xmlSAXHandler empty{};
  empty.startElement = NoStart;
  empty.endElement = NoEnd;
  empty.characters = NoCharacters;
  empty.cdataBlock = NoCharacters;
  empty.initialized = 1;
  xmlInitParser();
  for (auto _ : state) {
    const char* p = reply.data();
    size_t left = reply.size();
    size_t first = std::min(left, static_cast<size_t>(kChunk));
    xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&empty, nullptr, p, static_cast<int>(first), nullptr);
    p += first;
    left -= first;
    int rc = 0;
    while (left > 0) {
      size_t n = std::min(left, static_cast<size_t>(kChunk));
      rc |= xmlParseChunk(parser, p, static_cast<int>(n), 0);
      p += n;
      left -= n;
    }
    rc |= xmlParseChunk(parser, nullptr, 0, 1);
    if (rc != 0) state.SkipWithError("bare parse failed");
    xmlFreeParserCtxt(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(reply.size()) * state.iterations());
}
BENCHMARK(BM_VolumeGetIterBarePushParse)->Unit(benchmark::kMillisecond);

// Heap bytes in use, as the allocator counts them (block overheads
// included).
size_t HeapInUse() { return mallinfo2().uordblks; }

// Heap bytes per record of n records built by make into a list kept alive
// (the list's own nodes counted), reported as a counter.
template <class Make, class Free>
void PerRecord(benchmark::State& state, const char* counter, Make make, Free free_list) {
  constexpr int n = 10000;
  double bytes = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    WSIList* list = make(n);
    size_t after = HeapInUse();
    bytes = static_cast<double>(after - before) / n;
    free_list(list);
  }
  state.counters[counter] = bytes;
}

// The reply's tree, kept for the memory benchmarks.
vq_elem* VolumeResults() {
  static xml_parse_ctx* ctx = [] {
    xml_parse_ctx* c = xml_create();
    Memory m{&VolumeReply(), 0};
    wbr::vq::xml::ParseReply(c, static_cast<int>(m.text->size()), MemoryReader, &m);
    return c;
  }();
  return Results(ctx);
}

// A cluster-mode volume as the reader makes it (no snapshots).
void BM_MemoryPerCachedVolume(benchmark::State& state) {
  vq_elem* results = VolumeResults();
  PerRecord(state, "bytes_per_volume", [&](int) {
    WSIList* list = WSIList_new();
    BRISMStatus status = BRISM_STATUS_INIT;
    Records(results, list, &status);
    return list;
  }, freeVolumeInfo);
}
BENCHMARK(BM_MemoryPerCachedVolume)->Iterations(1);

// The same with two snapshots each, as the tree build leaves them.
void BM_MemoryPerCachedVolumeWithTwoSnapshots(benchmark::State& state) {
  vq_elem* results = VolumeResults();
  vq_elem* snapshot = getElemFromRawXMLInput(
      "<snapshot-info><name>hourly.0</name><access-time>1356566400</access-time><busy>false</busy>"
      "<cumulative-total>2790400</cumulative-total><dependency></dependency><volume>vol_00000</volume>"
      "<volume-provenance-uuid>8c2b1c4e-0f6a-11e0-9d8f-00a098000000</volume-provenance-uuid></snapshot-info>");
  PerRecord(state, "bytes_per_volume", [&](int) {
    WSIList* list = WSIList_new();
    BRISMStatus status = BRISM_STATUS_INIT;
    Records(results, list, &status);
    for (WSIListNode* p = WSIList_getFirst(list); p != nullptr; p = WSIList_getNext(p)) {
      auto* v = static_cast<VolumeInfo*>(WSIList_getElement(p));
      addOneSnapshot(&status, snapshot, v->name, v->snapshots);
      addOneSnapshot(&status, snapshot, v->name, v->snapshots);
    }
    return list;
  }, freeVolumeInfo);
  freeElement(snapshot);
}
BENCHMARK(BM_MemoryPerCachedVolumeWithTwoSnapshots)->Iterations(1);

// A cluster-mode LUN with the facts of its volume.
void BM_MemoryPerCachedLun(benchmark::State& state) {
  vq_elem* record = getElemFromRawXMLInput(
      "<lun-info><path>/vol/vol_00001/lun_00001</path><serial-number>8oYotXiuiezU</serial-number>"
      "<uuid>3920bc4d-d1b5-48fb-8d75-db35798a6b02</uuid><mapped>true</mapped><online>true</online>"
      "<read-only>false</read-only><size>12884901888</size><size-used>8246337208</size-used>"
      "<block-size>512</block-size><is-space-reservation-enabled>true</is-space-reservation-enabled></lun-info>");
  VolumeInfo volume{};
  volume.state = const_cast<char*>("online");
  volume.raidStatus = const_cast<char*>("raid_dp");
  PerRecord(state, "bytes_per_lun", [&](int n) {
    WSIList* list = WSIList_new();
    BRISMStatus status = BRISM_STATUS_INIT;
    for (int i = 0; i < n; ++i) getLunInfoCModeResults(record, list, &status);
    for (WSIListNode* p = WSIList_getFirst(list); p != nullptr; p = WSIList_getNext(p))
      addVolumeInfoToLUNCMode(&volume, static_cast<LunInfo*>(WSIList_getElement(p)), &status);
    return list;
  }, freeLunInfo);
  freeElement(record);
}
BENCHMARK(BM_MemoryPerCachedLun)->Iterations(1);

}  // namespace
