// Helpers of the volume, LUN and snapshot tests: replies from fixture
// text, a hand-made bulk fetch record, Filer records and a test suite's
// fake storage system, golden request texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apiclient/invoke_util.h"
#include "inventory/record_fields.h"
#include "kapiblaster_internal.h"
#include "support/fakefiler.h"
#include "support/test_env.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/kapi.h"
#include "wbr/owner.h"

namespace vollun_test {

using ElemPtr = wbr::Owner<vq_elem, freeElement>;
using FilerPtr = wbr::Owner<Filer, freeFiler>;
template <class T, void (*Free)(T*)>
using Own = wbr::Owner<T, Free>;

inline std::string fixture_path(const std::string& name) {
  return std::string(WBR_SOURCE_DIR) + "/tests/data/inventory/" + name;
}
// The text of a fixture file under tests/data/inventory.
inline std::string fixture(const std::string& name) { return wbr_test::read_file(fixture_path(name)); }

// The element tree of a fixture text (a "results" element, or a record).
inline ElemPtr parse(const std::string& xml) {
  ElemPtr e(getElemFromRawXMLInput(xml.c_str()));
  EXPECT_NE(e, nullptr) << "fixture does not parse: " << xml;
  return e;
}

// A status record freed at the end of the scope.
struct Status {
  BRISMStatus s = BRISM_STATUS_INIT;
  ~Status() { clearBRISMStatus(&s); }
  operator BRISMStatus*() { return &s; }
  bool ok() const { return s.ok != 0; }
  std::string message() const { return s.message != nullptr ? s.message : ""; }
};

// The elements of a WSIList.
template <class T>
std::vector<T*> items(WSIList* list) {
  std::vector<T*> out;
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n))
    out.push_back(static_cast<T*>(WSIList_getElement(n)));
  return out;
}

// A bulk fetch record over fixture replies; the fan-out lists are the
// test's to set and are freed with it.
struct Kapi7 {
  FilerKAPIInfo info{};
  Kapi7() = default;
  Kapi7(const Kapi7&) = delete;
  Kapi7& operator=(const Kapi7&) = delete;
  ~Kapi7() {
    for (KAPIResult* slot : {&info.volumes, &info.rawVolumeReserve, &info.luns, &info.lunStats})
      freeElement(slot->reply);
    for (WSIList* l : {info.volumeFanOut, info.lunFanOut, info.rawReserveFanOut}) KAPIBlast_free(l);
    wsifree(info.rootVolumeName);
  }
  void set(KAPIResult* slot, const std::string& xml) {
    freeElement(slot->reply);
    slot->reply = getElemFromRawXMLInput(xml.c_str());
  }
  // A fan-out's holder of the object; the list is made on first use.
  KAPIResultHolder* holder(WSIList** fanOut, const char* name, const std::string& reply = "") {
    if (*fanOut == nullptr) *fanOut = WSIList_new();
    KAPIResultHolder* h = newKAPIResultHolder(name);
    if (!reply.empty()) h->reply = getElemFromRawXMLInput(reply.c_str());
    WSIList_append(*fanOut, h);
    return h;
  }
  void version(int major, int minor) {
    info.versionKnown = 1;
    info.majorVersion = major;
    info.minorVersion = minor;
  }
};

// A Filer record for a system of the fake, with its own connection.
inline FilerPtr fake_filer(int port, int cluster = 0, const std::string& id = "sys1") {
  auto* f = static_cast<Filer*>(wsicalloc(1, sizeof(Filer)));
  f->systemId = wsistrdup(id.c_str());
  f->host = wsistrdup("127.0.0.1");
  f->user = wsistrdup("admin");
  f->password = wsistrdup("secret");
  f->port = port;
  f->serverType = cluster ? 4 : 0;
  f->clusterMode = cluster;
  f->connection = _createServerInfo(f->host, f->user, f->password, f->serverType, 0, port, __FILE__, __LINE__);
  return FilerPtr(f);
}

// Golden request texts in tests/data/inventory/requests; WBR_UPDATE_GOLDEN=1
// rewrites them from what the readers send now.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(WBR_SOURCE_DIR) + "/tests/data/inventory/requests/" + name + ".xml";
  const char* update = std::getenv("WBR_UPDATE_GOLDEN");
  if (update != nullptr && std::strcmp(update, "1") == 0) {
    wbr_test::write_file(path, actual);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path << " is missing (WBR_UPDATE_GOLDEN=1 writes it)";
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(actual, golden.str()) << name;
}

// The API client's log lines go to a directory of the test binary's own.
inline ::testing::Environment* const log_env =
    ::testing::AddGlobalTestEnvironment(new invoke_test::LogDirEnvironment);

// One fake storage system for a whole test suite, serving fixture
// directories (the cluster-mode fixtures by default), and a cluster-mode
// Filer record for it in every test.
class FakeSuite : public ::testing::Test {
 protected:
  static void start(const std::vector<std::string>& dirs) {
    wbr_test::FakeFilerOptions options;
    options.fixture_dirs = dirs;
    ff_ = new wbr_test::FakeFiler(options);
  }
  static void SetUpTestSuite() { start({fixture_path("cluster")}); }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  void SetUp() override {
    ff_->reset();
    filer_ = fake_filer(ff_->http_port(), 1);
  }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
  FilerPtr filer_;
};

}  // namespace vollun_test
