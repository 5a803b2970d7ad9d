// Parsing a large reply (10,000 volume records) into an element tree,
// against the XML library's bare push parse of the same bytes.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vq_xml_internal.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_xml.h"

namespace {

constexpr int kRecords = 10000;
constexpr int kChunk = 8192;  // the reply parser's read size

const std::string &LargeReply() {
  static const std::string reply = [] {
    std::string r =
        "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE quoril SYSTEM 'file:/etc/quoril_filer.dtd'>\n"
        "<quoril version='1.3' xmlns='http://www.quoril.com/filer/admin'>\n"
        "<results status=\"passed\">\n\t<volumes>\n";
    char rec[1024];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(rec, sizeof rec,
                    "\t\t<volume-info>\n"
                    "\t\t\t<name>vol_%05d</name>\n"
                    "\t\t\t<uuid>8c2b1c4e-0f6a-11e0-9d8f-00a098%06d</uuid>\n"
                    "\t\t\t<type>flex</type>\n"
                    "\t\t\t<containing-aggregate>aggr%d</containing-aggregate>\n"
                    "\t\t\t<size-total>%llu</size-total>\n"
                    "\t\t\t<size-used>%llu</size-used>\n"
                    "\t\t\t<size-available>%llu</size-available>\n"
                    "\t\t\t<percentage-used>%d</percentage-used>\n"
                    "\t\t\t<state>online</state>\n"
                    "\t\t\t<raid-status>raid_dp, sis &amp; guarantee</raid-status>\n"
                    "\t\t\t<files-total>%d</files-total>\n"
                    "\t\t\t<files-used>%d</files-used>\n"
                    "\t\t\t<snapshot-percent-reserved>5</snapshot-percent-reserved>\n"
                    "\t\t\t<space-reserve>volume</space-reserve>\n"
                    "\t\t</volume-info>\n",
                    i, i, i % 8, 107374182400ull + static_cast<unsigned long long>(i) * 4096,
                    5368709120ull + static_cast<unsigned long long>(i) * 512, 102005473280ull, i % 100,
                    3112959 + i, 101 + i);
      r += rec;
    }
    r += "\t</volumes>\n</results>\n</quoril>\n";
    return r;
  }();
  return reply;
}

struct Memory {
  const std::string *text;
  size_t at;
};

int MemoryReader(void *source, char *buffer, int size) {
  auto *m = static_cast<Memory *>(source);
  size_t n = std::min(static_cast<size_t>(size), m->text->size() - m->at);
  std::memcpy(buffer, m->text->data() + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}

void BM_ReplyTree(benchmark::State &state) {
  const std::string &reply = LargeReply();
  for (auto _ : state) {
    xml_parse_ctx *ctx = xml_create();
    Memory m{&reply, 0};
    wbr::vq::xml::ParseReply(ctx, static_cast<int>(reply.size()), MemoryReader, &m);
    if (ctx->error != nullptr || ctx->elemStack[0].elem == nullptr) state.SkipWithError("parse failed");
    state.PauseTiming();  // freeing is BM_ReplyTreeAndFree's
    xml_release(ctx);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(reply.size()) * state.iterations());
  state.counters["bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_ReplyTree)->Unit(benchmark::kMillisecond);

// The tree's whole life: build and free (the allocator merges the freed
// blocks during the next parse).
void BM_ReplyTreeAndFree(benchmark::State &state) {
  const std::string &reply = LargeReply();
  for (auto _ : state) {
    xml_parse_ctx *ctx = xml_create();
    Memory m{&reply, 0};
    wbr::vq::xml::ParseReply(ctx, static_cast<int>(reply.size()), MemoryReader, &m);
    xml_release(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(reply.size()) * state.iterations());
}
BENCHMARK(BM_ReplyTreeAndFree)->Unit(benchmark::kMillisecond);

void NoStart(void *, const xmlChar *, const xmlChar **) {}
void NoEnd(void *, const xmlChar *) {}
void NoCharacters(void *, const xmlChar *, int) {}

// The reference: the same push parse, same chunks, handlers that do nothing.
void BM_BarePushParse(benchmark::State &state) {
  const std::string &reply = LargeReply();
  xmlSAXHandler empty{};
  empty.startElement = NoStart;
  empty.endElement = NoEnd;
  empty.characters = NoCharacters;
  empty.cdataBlock = NoCharacters;
  empty.initialized = 1;
  xmlInitParser();
  for (auto _ : state) {
    const char *p = reply.data();
    size_t left = reply.size();
    size_t first = std::min(left, static_cast<size_t>(kChunk));
    xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&empty, nullptr, p, static_cast<int>(first), nullptr);
    p += first;
    left -= first;
    int rc = xmlParseChunk(parser, nullptr, 0, 0);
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
BENCHMARK(BM_BarePushParse)->Unit(benchmark::kMillisecond);

}  // namespace
