// Helpers for tests of the filer cache on the static core: Filer records,
// a running cache whose monitor is held back, the order of the cache list,
// a port where nothing listens. Only for binaries that link wbr_core.
//
//   wbr_test::HeldCache cache;                       // no dispatch happens
//   auto f = wbr_test::NewFiler("sys1", ff.http_port());
//   CachedFiler* e = FilerCache_lockEntry(f.get(), &status);
#pragma once

#include <string>
#include <vector>

#include "devicecacher_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace wbr_test {

using FilerPtr = wbr::Owner<Filer, freeFiler>;

// A Filer record as a provider makes one, with its own connection.
inline FilerPtr NewFiler(const std::string& id, int port, int cluster = 0, const std::string& user = "admin",
                         const std::string& password = "secret", const std::string& host = "127.0.0.1") {
  auto* f = static_cast<Filer*>(wsicalloc(1, sizeof(Filer)));
  f->systemId = wsistrdup(id.c_str());
  f->host = wsistrdup(host.c_str());
  f->user = wsistrdup(user.c_str());
  f->password = wsistrdup(password.c_str());
  f->port = port;
  f->serverType = cluster ? 4 : 0;
  f->clusterMode = cluster;
  f->connection = _createServerInfo(f->host, f->user, f->password, f->serverType, 0, port, __FILE__, __LINE__);
  return FilerPtr(f);
}

// The cache running for one test, its monitor held at the load gate so that
// nothing is dispatched; the destructor stops the cache and frees it.
class HeldCache {
 public:
  HeldCache() {
    wbr_cache::begin_load();
    FilerCache_initialize();
  }
  ~HeldCache() { FilerCache_terminate(); }
  HeldCache(const HeldCache&) = delete;
  HeldCache& operator=(const HeldCache&) = delete;
};

// System ids of the cache list, front first.
inline std::vector<std::string> CacheOrder() {
  std::vector<std::string> ids;
  BRISMStatus s = BRISM_STATUS_INIT;
  WSIList* list = lockCachedFilers(&s);
  if (list == nullptr) return ids;
  for (WSIList* p = WSIList_getFirst(list); p != nullptr; p = WSIList_getNext(p))
    ids.push_back(static_cast<CachedFiler*>(WSIList_getElement(p))->filer->systemId);
  unlockCachedFilers();
  return ids;
}

// A copy of the entry's flags and times, read under the cache lock.
struct EntryState {
  bool found = false;
  int online = 0, inProgress = 0, cachedOnce = 0;
  time_t lastUpdate = 0;
  uint64_t id = 0;
  std::string version;
};
inline EntryState ReadEntry(const std::string& systemId) {
  EntryState st;
  BRISMStatus s = BRISM_STATUS_INIT;
  WSIList* list = lockCachedFilers(&s);
  if (list == nullptr) return st;
  for (WSIList* p = WSIList_getFirst(list); p != nullptr; p = WSIList_getNext(p)) {
    auto* e = static_cast<CachedFiler*>(WSIList_getElement(p));
    if (!representsSameFiler(e->filer, systemId.c_str())) continue;
    st = {true, e->online, e->updateInProgress, e->cachedOnce, e->lastUpdateTime, e->entryId,
          e->filerData.versionText ? e->filerData.versionText : ""};
    break;
  }
  unlockCachedFilers();
  return st;
}

}  // namespace wbr_test
