// Access entries of shares, share lookups in a list, and file share IDs.
#include <cstring>

#include "igroupinfo_kapi_internal.h"
#include "records_internal.h"
#include "shareinfo_internal.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/shareinfo.h"

using wbr::inv::kapi::Text;

namespace {

// Handles single shares and their text forms. parseACLUserName splits an account name, and
// addACLToShareInfo turns the two parts and an access word into an entry on a share's list;
// findShareInfoInList finds the record such an entry belongs to. encodeFileShareID builds an ID
// from protocol, path and name, and decodeFileShareID takes it apart again by cutting the decoded
// text in place and handing out pointers into it.
constexpr const char* kNoProtocol = "Unable to isolate share protocol in 'InstanceID'";

// A copy of [begin, end), NULL for an empty part; *failed on no memory.
char* copy_part(const char* begin, const char* end, bool* failed) noexcept {
  if (begin == end) return nullptr;
  const size_t n = static_cast<size_t>(end - begin);
  char* copy = static_cast<char*>(wsicalloc(n + 1, 1));
  if (copy == nullptr) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(copy, begin, n);
  return copy;
}

// The last ":(" in text, or NULL.
char* last_open(char* text) noexcept {
  char* found = nullptr;
  // Searching on from p + 1 keeps an earlier ":(" inside the path: "/a:(b:(c)" is split before
  // "c)", leaving the path "/a:(b".
  for (char* p = std::strstr(text, ":("); p != nullptr; p = std::strstr(p + 1, ":(")) found = p;
  return found;
}

}  // namespace

extern "C" {

// "DOM\bob" gives the domain "DOM" and the user "bob"; plain "bob" gives a NULL domain. The
// outputs are cleared first and set only after both copies succeeded, so a failed call hands out
// nothing. The caller owns the two texts.
void parseACLUserName(const char* qualifiedName, char** user, char** domain, BRISMStatus* status) noexcept {
  if (user != nullptr) *user = nullptr;
  if (domain != nullptr) *domain = nullptr;
  if (qualifiedName == nullptr) {
    setBRISMStatus(status, 0, "Invalid parameters");
    return;
  }
  if (std::strchr(qualifiedName, ':') != nullptr) {
    setBRISMStatus(status, 0, "Invalid username");
    return;
  }
  const char* end = qualifiedName + std::strlen(qualifiedName);
  // The first backslash splits, so any later one stays part of the user.
  const char* slash = std::strchr(qualifiedName, '\\');
  const char* user_begin = slash != nullptr ? slash + 1 : qualifiedName;
  bool failed = false;
  Text user_copy(user != nullptr ? copy_part(user_begin, end, &failed) : nullptr);
  Text domain_copy(domain != nullptr && slash != nullptr ? copy_part(qualifiedName, slash, &failed) : nullptr);
  if (failed) {
    setBRISMStatusMemory(status);
    return;
  }
  if (user != nullptr) *user = user_copy.release();
  if (domain != nullptr) *domain = domain_copy.release();
}

void addACLToShareInfo(ShareInfo* share, const char* user, const char* domain, const char* accessWord,
                       BRISMStatus* status) noexcept {
  const int32_t right = mapAceStringToEnum(accessWord);
  // An unknown access word adds nothing and sets no failure. A status that has already failed
  // stops the call as well.
  if (share == nullptr || right < 0 || checkStatus(status)) return;
  ACLInfo* acl = newACLInfoHelper(user, domain, right);
  if (acl == nullptr) {
    setBRISMStatusMemory(status);
    return;
  }
  // The list is made with the first entry. Until the append below the entry belongs to no list, so
  // it must be freed here when the list cannot be made.
  if (share->aclList == nullptr && (share->aclList = WSIList_new()) == nullptr) {
    freeACLInfo(acl);
    setBRISMStatusMemory(status);
    return;
  }
  wbr::inv::kapi::append_or_free<ACLInfo, freeACLInfo>(share->aclList, acl, status);
}

// Names are compared with case and the first match wins. The result still belongs to the list.
ShareInfo* findShareInfoInList(WSIList* shares, const char* name) noexcept {
  if (shares == nullptr || name == nullptr) return nullptr;
  for (WSIListNode* n = WSIList_getFirst(shares); n != nullptr; n = WSIList_getNext(n)) {
    auto* share = static_cast<ShareInfo*>(WSIList_getElement(n));
    if (share != nullptr && share->name != nullptr && std::strcmp(share->name, name) == 0) return share;
  }
  return nullptr;
}

// Only the first letter decides, which lets decodeFileShareID pass the whole
// "protocol:path:(name)" text without cutting it first.
int32_t getShareTypeFromProtocol(const char* protocol) noexcept {
  if (protocol == nullptr) return 0;
  if (protocol[0] == 'c' || protocol[0] == 'C') return BRISM_SHARE_CIFS;
  if (protocol[0] == 'n' || protocol[0] == 'N') return BRISM_SHARE_NFS;
  return 0;
}

char* encodeFileShareID(const Filer* filer, const ShareInfo* share) noexcept {
  if (share == nullptr || share->name == nullptr) return nullptr;
  const char* protocol = share->type == BRISM_SHARE_CIFS ? "cifs" : share->type == BRISM_SHARE_NFS ? "nfs" : nullptr;
  if (protocol == nullptr) return nullptr;
  // A CIFS share "home" on "/vol/v1" becomes "cifs:/vol/v1:(home)".
  Text name(wbr::inv::concat({protocol, ":", share->path, ":(", share->name, ")"}));
  return name ? encodeInstanceID(filer, name.get()) : nullptr;
}

void decodeFileShareID(char* fileShareID, char** systemId, char** /*reserved*/, int32_t* type, char** path,
                       char** name, BRISMStatus* status) noexcept {
  if (systemId != nullptr) *systemId = nullptr;
  if (type != nullptr) *type = 0;
  if (path != nullptr) *path = nullptr;
  if (name != nullptr) *name = nullptr;
  char* id = nullptr;
  char* rest = nullptr;
  decodeInstanceID(status, fileShareID, &id, &rest);
  if (checkStatus(status) || rest == nullptr) return;
  char* colon = std::strchr(rest, ':');
  const int32_t protocol = getShareTypeFromProtocol(rest);
  // The text must start with a known protocol letter and hold a second colon after the protocol's
  // own, since the name part begins with ":(".
  if (colon == nullptr || colon == rest || protocol == 0 || std::strchr(colon + 1, ':') == nullptr) {
    setBRISMStatus(status, 0, kNoProtocol);
    return;
  }
  char* open = last_open(colon + 1);
  // A name part without "(": nothing to hand out, and not a failure.
  if (open == nullptr) return;
  char* name_begin = open + 2;
  const size_t name_length = std::strlen(name_begin);
  // The length still counts the closing ")", so 2 stands for a name of one character and an empty
  // name is refused.
  if (name_length < 2 || name_begin[name_length - 1] != ')') {
    setBRISMStatus(status, 0, kNoProtocol);
    return;
  }
  *colon = '\0';
  *open = '\0';
  // The cuts are made only after the checks above have passed. "cifs:/vol/v1:(home)" now reads as
  // "cifs", "/vol/v1" and "home"; path and name point into that text and last no longer than it
  // does.
  name_begin[name_length - 1] = '\0';
  if (systemId != nullptr) *systemId = id;
  if (type != nullptr) *type = protocol;
  if (path != nullptr) *path = colon + 1;
  if (name != nullptr) *name = name_begin;
}

}  // extern "C"
