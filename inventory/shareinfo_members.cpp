// Which cluster-mode shares enter the device tree, and the access-entry
// filter of the share readers.
#include <strings.h>

#include <cstring>

#include "wbembrismi/brism_utils.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

namespace {

bool text_equal_icase(const char* a, const char* b) noexcept {
  if (a == nullptr || b == nullptr) return a == b;
  return strcasecmp(a, b) == 0;
}

}  // namespace

extern "C" {

int passesCModeShareFilter(Filer* filer, const ShareInfo* share, const VolumeInfo* volume) noexcept {
  if (filer == nullptr || share == nullptr || volume == nullptr) return 0;
  if (filer->clusterMode == 0) return 1;
  if (volume->isRoot != 0) return 0;
  if (share->path == nullptr) return 1;
  if (std::strcmp(share->path, "/") == 0) return 0;
  if (volume->junctionPath != nullptr && std::strcmp(share->path, volume->junctionPath) == 0) return 0;
  return 1;
}

int areUsernamesEqual(const char* user1, const char* domain1, const char* user2, const char* domain2) noexcept {
  return text_equal_icase(user1, user2) && text_equal_icase(domain1, domain2) ? 1 : 0;
}

int sharePassesUsernameFilter(const ShareInfo* share, const char* user, const char* domain) noexcept {
  if (user == nullptr && domain == nullptr) return 1;
  if (share == nullptr) return 0;
  for (WSIListNode* n = WSIList_getFirst(share->aclList); n != nullptr; n = WSIList_getNext(n)) {
    auto* acl = static_cast<const ACLInfo*>(WSIList_getElement(n));
    if (acl != nullptr && areUsernamesEqual(acl->userName, acl->domain, user, domain) == 1) return 1;
  }
  return 0;
}

}  // extern "C"
