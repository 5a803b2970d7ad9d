// Share and access-entry records, the access words and the code sets.
#include "wbembrismi/shareinfo.h"

#include <strings.h>

#include "records_internal.h"
#include "shareinfo_internal.h"

extern "C" {
// In each of these four arrays the first element is the number of codes that follow: here 5, then
// the five codes 8, 9, 11, 12 and 13. Adding or removing a code means changing that count too.
const uint16_t gAceNoAccess[] = {5, 8, 9, 11, 12, 13};
const uint16_t gAceRead[] = {2, 5, 7};
const uint16_t gAceChange[] = {5, 2, 3, 5, 6, 7};
const uint16_t gAceFullControl[] = {6, 2, 3, 5, 6, 7, 14};
}

namespace {

// The owned texts of each record type, used by both its copy and its free; a new text member has
// to be listed here.
constexpr char* ACLInfo::* kAclTexts[] = {&ACLInfo::userName, &ACLInfo::domain};
constexpr char* ShareInfo::* kShareTexts[] = {&ShareInfo::name, &ShareInfo::path};

struct AceWord {
  const char* word;
  int32_t right;
};
// Several spellings lead to the same right, for instance "Change" and "rwx". Matching ignores case
// but needs the whole word.
constexpr AceWord kAceWords[] = {
    {"No Access", BRISM_ACE_NO_ACCESS}, {"---", BRISM_ACE_NO_ACCESS},  {"no_access", BRISM_ACE_NO_ACCESS},
    {"Read", BRISM_ACE_READ},           {"r-x", BRISM_ACE_READ},       {"Change", BRISM_ACE_CHANGE},
    {"rwx", BRISM_ACE_CHANGE},          {"Full Control", BRISM_ACE_FULL_CONTROL},
    {"full_control", BRISM_ACE_FULL_CONTROL}};

}  // namespace

// Answers -1 for null or an unlisted word; newACLInfo depends on valid rights not being negative.
int32_t mapAceStringToEnum(const char* word) noexcept {
  if (word == nullptr) return -1;
  for (const AceWord& w : kAceWords) {
    if (strcasecmp(word, w.word) == 0) return w.right;
  }
  return -1;
}

extern "C" ACLInfo* newACLInfoHelper(const char* user, const char* domain, int32_t accessRight) noexcept {
  // A temporary record that merely borrows the caller's texts. The casts only satisfy the member
  // types, as copyACLInfo reads the source and duplicates both texts.
  const ACLInfo source{const_cast<char*>(user), const_cast<char*>(domain), accessRight};
  return copyACLInfo(&source);
}

extern "C" ACLInfo* newACLInfo(const char* user, const char* domain, const char* accessWord) noexcept {
  const int32_t right = mapAceStringToEnum(accessWord);
  // An unknown access word gives null before anything is allocated, so null does not always mean
  // lack of memory.
  return right < 0 ? nullptr : newACLInfoHelper(user, domain, right);
}

extern "C" ACLInfo* copyACLInfo(const ACLInfo* acl) noexcept {
  if (acl == nullptr) return nullptr;
  wbr::Owner<ACLInfo, freeACLInfo> copy(wbr::inv::new_record<ACLInfo>());
  if (!copy) return nullptr;
  *copy = *acl;
  if (!wbr::inv::copy_texts(*copy, *acl, kAclTexts)) return nullptr;
  return copy.release();
}

extern "C" void freeACLInfo(ACLInfo* acl) noexcept {
  if (acl == nullptr) return;
  wbr::inv::free_texts(*acl, kAclTexts);
  wsifree(acl);
}

extern "C" ShareInfo* newShareInfo(const char* name, const char* path, int32_t type) noexcept {
  if (name == nullptr) return nullptr;
  wbr::Owner<ShareInfo, freeShareInfo> share(wbr::inv::new_record<ShareInfo>());
  // The name is required and the path may be absent, but the access list is always created, so a
  // new share has an empty list and not a null one. Any failing step lets the owner free what was
  // built so far.
  if (!share || (share->name = wsistrdup(name)) == nullptr ||
      (path != nullptr && (share->path = wsistrdup(path)) == nullptr) ||
      (share->aclList = WSIList_new()) == nullptr) {
    return nullptr;
  }
  share->type = type;
  return share.release();
}

extern "C" int addShare(int32_t type, const char* path, const char* name, WSIList* shares) noexcept {
  if (shares == nullptr) return 0;
  ShareInfo* share = newShareInfo(name, path, type);
  if (share == nullptr) return 0;
  // The list takes over the share only if the append succeeds; otherwise it is still ours to free.
  if (!WSIList_append(shares, share)) {
    freeShareInfo(share);
    return 0;
  }
  return 1;
}

extern "C" ShareInfo* copyShareInfo(const ShareInfo* share) noexcept {
  if (share == nullptr) return nullptr;
  wbr::Owner<ShareInfo, freeShareInfo> copy(wbr::inv::new_record<ShareInfo>());
  if (!copy) return nullptr;
  *copy = *share;
  // Must precede copy_texts: if that failed with the bitwise pointer still in place, freeing the
  // half-built copy would free the source's access list.
  copy->aclList = nullptr;
  if (!wbr::inv::copy_texts(*copy, *share, kShareTexts) ||
      !wbr::inv::copy_record_list<ACLInfo, copyACLInfo, freeACLInfo>(&copy->aclList, share->aclList)) {
    return nullptr;
  }
  return copy.release();
}

extern "C" void freeShareInfo(ShareInfo* share) noexcept {
  if (share == nullptr) return;
  wbr::inv::free_texts(*share, kShareTexts);
  // Frees the access entries along with the list, each through freeACLInfo.
  WSIList_free(share->aclList, wbr::inv::free_as<ACLInfo, freeACLInfo>);
  wsifree(share);
}
