// Under which local file system a share belongs, which cluster-mode
// shares enter the device tree, and the access-entry filter.
#include <strings.h>

#include <cstring>

#include "igroupinfo_kapi_internal.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/volumeinfo.h"

using wbr::inv::kapi::Text;

namespace {

// Cluster mode: the path is the mount path or lies below it.
bool isMountInJunction(const char* path, const char* mount) noexcept {
  // A share without a path counts as lying inside, whatever the mount is, so this test has to come
  // before the one on mount.
  if (path == nullptr) return true;
  if (mount == nullptr) return false;
  const size_t n = std::strlen(mount);
  // The character after the prefix must end a component: for the mount "/vol1", the path "/vol10"
  // matches five characters but goes on with '0' and is refused, while "/vol1/q" is accepted.
  // Equal prefixes mean that path has at least n characters, so path[n] can be read.
  return std::strncmp(path, mount, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// 7-mode: the volume a share path names, a new text; NULL with the status
// failed for "/vol/" without a volume name.
char* getVolumeNameFromMount(const char* path, const char* root, BRISMStatus* status) noexcept {
  constexpr char kPrefix[] = "/vol/";
  // A path outside "/vol/", such as "/etc", is taken to lie on the root volume.
  if (std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) {
    char* copy = wsistrdup(root);
    if (copy == nullptr) setBRISMStatusMemory(status);
    return copy;
  }
  const char* begin = path + sizeof kPrefix - 1;
  // Repeated slashes are skipped, so "/vol//v1/q" names "v1", while "/vol//" has no name and
  // fails.
  begin += std::strspn(begin, "/");
  const size_t length = std::strcspn(begin, "/");
  if (length == 0) {
    setBRISMStatus(status, 0, "Invalid mount format");
    return nullptr;
  }
  char* name = static_cast<char*>(wsicalloc(length + 1, 1));
  if (name == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  std::memcpy(name, begin, length);
  return name;
}

bool text_equal_icase(const char* a, const char* b) noexcept {
  // With a NULL on either side the pointers are equal only when both are NULL, so a missing text
  // matches just another missing one.
  if (a == nullptr || b == nullptr) return a == b;
  return strcasecmp(a, b) == 0;
}

}  // namespace

extern "C" {

int isShareInFileSystem(const ShareInfo* share, const LocalFSInfo* fs, Filer* filer, const char* rootVolumeName,
                        BRISMStatus* status) noexcept {
  if (share == nullptr || fs == nullptr || filer == nullptr) return 0;
  Text cached_root;
  // This lookup comes before the mode is considered, so without a root volume name the answer is 0
  // in cluster mode too. Its failure stays in own and does not reach the caller's status.
  if (rootVolumeName == nullptr) {
    BRISMStatus own = BRISM_STATUS_INIT;
    cached_root.reset(getRootVolumeName(&own, filer));
    clearBRISMStatus(&own);
    if (!cached_root) return 0;
    rootVolumeName = cached_root.get();
  }
  if (filer->clusterMode != 0) return isMountInJunction(share->path, fs->junctionPath) ? 1 : 0;
  // In 7-mode a share without a path belongs nowhere, the reverse of the cluster-mode rule.
  if (share->path == nullptr || fs->volume == nullptr || fs->volume->name == nullptr) return 0;
  Text volume(getVolumeNameFromMount(share->path, rootVolumeName, status));
  return volume && std::strcmp(volume.get(), fs->volume->name) == 0 ? 1 : 0;
}

// In 7-mode each share enters. In cluster mode those of a root volume stay out, as do shares on
// "/" or exactly on the volume's junction: with the junction "/data", a share on "/data" is
// refused and one on "/data/sub" enters.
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
    // User and domain must match within one entry. A filter for "bob" without a domain finds only
    // entries that have no domain either, not "DOM\bob".
    if (acl != nullptr && areUsernamesEqual(acl->userName, acl->domain, user, domain) == 1) return 1;
  }
  return 0;
}

}  // extern "C"
