// Shared by the bulk-fetch and worker-pool tests: a Filer pointed at the
// fake storage system, list replies made in memory, the fixture directory
// of a small 7-mode system.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/kapiblaster.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace kapi_test {

using ElemPtr = wbr::Owner<vq_elem, freeElement>;
using FilerPtr = wbr::Owner<Filer, freeFiler>;
using HolderList = wbr::Owner<WSIList, KAPIBlast_free>;

inline std::string FixtureDir() { return std::string(WBR_SOURCE_DIR) + "/tests/core/data/kapi7"; }

inline wbr_test::FakeFilerOptions SevenMode() {
  wbr_test::FakeFilerOptions o;
  o.fixture_dirs.push_back(FixtureDir());
  return o;
}

inline FilerPtr MakeFiler(const wbr_test::FakeFiler& ff) {
  auto* f = static_cast<Filer*>(wsicalloc(1, sizeof(Filer)));
  f->systemId = wsistrdup("sys7");
  f->host = wsistrdup("127.0.0.1");
  f->user = wsistrdup(ff.user().c_str());
  f->password = wsistrdup(ff.password().c_str());
  f->port = ff.http_port();
  f->connection = _createServerInfo(f->host, f->user, f->password, 0, 0, f->port, __FILE__, __LINE__);
  return FilerPtr(f);
}

// A status record freed at the end of the scope.
struct Status {
  BRISMStatus s = BRISM_STATUS_INIT;
  ~Status() { clearBRISMStatus(&s); }
  BRISMStatus* get() { return &s; }
  bool ok() const { return !checkStatus(&s); }
  std::string text() const { return s.message ? s.message : ""; }
};

inline ElemPtr Parse(const std::string& xml) {
  ElemPtr e(getElemFromRawXMLInput(xml.c_str()));
  EXPECT_TRUE(e) << xml;
  return e;
}

// A passed reply listing entries under listTag, each with nameTag = name.
inline ElemPtr ListReply(const std::string& listTag, const std::string& entryTag,
                         const std::string& nameTag, const std::vector<std::string>& names,
                         const std::string& extra = "") {
  std::string xml = "<results status=\"passed\"><" + listTag + ">";
  for (const auto& n : names)
    xml += "<" + entryTag + "><" + nameTag + ">" + n + "</" + nameTag + ">" + extra + "</" + entryTag + ">";
  return Parse(xml + "</" + listTag + "></results>");
}

inline std::vector<std::string> LunPaths(int n, const std::string& volume = "v") {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("/vol/" + volume + "/lun" + std::to_string(i));
  return out;
}

inline std::vector<KAPIResultHolder*> Holders(WSIList* list) {
  std::vector<KAPIResultHolder*> out;
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n))
    out.push_back(static_cast<KAPIResultHolder*>(WSIList_getElement(n)));
  return out;
}

inline std::vector<std::string> Names(WSIList* list) {
  std::vector<std::string> out;
  for (auto* h : Holders(list)) out.emplace_back(h->name);
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The values of one request child over the fake's requests of an API.
inline std::vector<std::string> Asked(wbr_test::FakeFiler& ff, const std::string& api,
                                      const std::string& child) {
  std::vector<std::string> out;
  for (const auto& r : ff.requests(api)) out.push_back(r.arg(child));
  std::sort(out.begin(), out.end());
  return out;
}

// A failed reply for requests of api whose child has that value, for ever.
inline void FailFor(wbr_test::FakeFiler& ff, const std::string& api, const std::string& child,
                    const std::string& value, int err) {
  ff.add_script("{\"api\":" + wbr_test::json_quote(api) + ",\"match\":{" + wbr_test::json_quote(child) +
                ":" + wbr_test::json_quote(value) + "},\"steps\":[{\"errno\":" + std::to_string(err) +
                ",\"reason\":\"scripted\"}],\"hold\":true,\"prepend\":true}");
}

}  // namespace kapi_test
