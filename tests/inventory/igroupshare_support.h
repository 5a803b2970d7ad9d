// Shared pieces of the initiator-group and share tests: a status record
// that frees itself, a Filer record pointed at a fake storage system, and
// small list and reply helpers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "time_seam_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace igs_test {

inline std::string str(const char* s) { return s != nullptr ? s : "(null)"; }

struct Status {
  BRISMStatus s = BRISM_STATUS_INIT;
  Status() = default;
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ~Status() { clearBRISMStatus(&s); }
  BRISMStatus* operator&() { return &s; }
  bool ok() const { return s.ok != 0; }
  std::string text() const { return str(s.message); }
};

// The texts of a list of texts, in order.
inline std::vector<std::string> texts(WSIList* list) {
  std::vector<std::string> out;
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n))
    out.push_back(str(static_cast<const char*>(WSIList_getElement(n))));
  return out;
}

template <class T>
std::vector<T*> items(WSIList* list) {
  std::vector<T*> out;
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n))
    out.push_back(static_cast<T*>(WSIList_getElement(n)));
  return out;
}

// List element free functions of the share and mapping records.
inline void free_share(void* p) { freeShareInfo(static_cast<ShareInfo*>(p)); }
inline void free_mapping(void* p) { freeMappedLUN(static_cast<MappedLUN*>(p)); }

inline std::string passed(const std::string& body) { return "<results status='passed'>" + body + "</results>"; }

using Elem = wbr::Owner<vq_elem, freeElement>;

// The reply to API (with string children name -> value) over connection.
inline Elem fetch(VqServerInfo* connection, const std::string& api,
                  const std::vector<std::pair<std::string, std::string>>& args = {}) {
  Elem request(createElement(api.c_str()));
  for (const auto& [name, value] : args) addStringElement(request.get(), name.c_str(), value.c_str());
  return Elem(invokeServerElement(connection, request.get()));
}

inline Elem parse(const std::string& xml) { return Elem(getElemFromRawXMLInput(xml.c_str())); }

// A Filer record of a fake storage system, with its own connection.
class FakeFilerRecord {
 public:
  FakeFilerRecord(const wbr_test::FakeSystem& ff, int cluster) {
    filer_.systemId = wsistrdup("sys1");
    filer_.host = wsistrdup("127.0.0.1");
    filer_.user = wsistrdup(ff.user().c_str());
    filer_.password = wsistrdup(ff.password().c_str());
    filer_.port = ff.http_port();
    filer_.clusterMode = cluster;
    filer_.connection = createServerInfo(filer_.host, filer_.user, filer_.password, 0, 0, filer_.port);
  }
  ~FakeFilerRecord() {
    destroyServerInfo(filer_.connection);
    for (char* t : {filer_.systemId, filer_.host, filer_.user, filer_.password}) wsifree(t);
  }
  FakeFilerRecord(const FakeFilerRecord&) = delete;
  FakeFilerRecord& operator=(const FakeFilerRecord&) = delete;
  Filer* get() { return &filer_; }
  VqServerInfo* connection() { return filer_.connection; }

 private:
  Filer filer_{};
};

// For readers that talk to a storage system: the API client started, and
// the core's waits (retries) on the test clock, so none takes a second.
inline void start_client() {
  char buf[256];
  ASSERT_EQ(startBRISMI(buf, sizeof buf), 1) << buf;
  wbr::core::time_seam::install(0);
}

}  // namespace igs_test
