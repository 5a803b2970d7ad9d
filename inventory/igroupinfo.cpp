// Initiator-group and LUN-mapping records.
#include "wbembrismi/igroupinfo.h"

#include "igroupinfo_internal.h"
#include "records_internal.h"

namespace {

// Makes, deep-copies and frees the initiator-group records and their LUN mappings. The two
// member-pointer tables drive both copying and freeing, so a text field missing from its table
// would stay shared with the source after a copy and be skipped on free. A half-built copy sits in
// an Owner, which frees it on each early return.
constexpr char* MappedLUN::* kMappingTexts[] = {&MappedLUN::lunPath, &MappedLUN::igroupName};
constexpr char* IGroupInfo::* kGroupTexts[] = {&IGroupInfo::name, &IGroupInfo::elementName,
                                               &IGroupInfo::osType, &IGroupInfo::type,
                                               &IGroupInfo::uuid};

void freeMappings(WSIList* mappings) noexcept {
  WSIList_free(mappings, wbr::inv::free_as<MappedLUN, freeMappedLUN>);
}

}  // namespace

extern "C" MappedLUN* newMappedLUN(const char* lunPath, int32_t lunId, const char* igroupName) noexcept {
  if (lunPath == nullptr || igroupName == nullptr) return nullptr;
  // The casts only let borrowed strings fit the record type; source is never freed, and
  // copyMappedLUN duplicates both texts.
  const MappedLUN source{const_cast<char*>(lunPath), lunId, const_cast<char*>(igroupName)};
  return copyMappedLUN(&source);
}

extern "C" MappedLUN* copyMappedLUN(const MappedLUN* mapping) noexcept {
  if (mapping == nullptr) return nullptr;
  wbr::Owner<MappedLUN, freeMappedLUN> copy(wbr::inv::new_record<MappedLUN>());
  if (!copy) return nullptr;
  *copy = *mapping;
  // The assignment above made both records point at the same texts, so these pointers must be
  // replaced before the copy is ever freed.
  if (!wbr::inv::copy_texts(*copy, *mapping, kMappingTexts)) return nullptr;
  return copy.release();
}

extern "C" void freeMappedLUN(MappedLUN* mapping) noexcept {
  if (mapping == nullptr) return;
  wbr::inv::free_texts(*mapping, kMappingTexts);
  wsifree(mapping);
}

IGroupInfo* copyIGroupInfo(const IGroupInfo* group) noexcept {
  if (group == nullptr) return nullptr;
  wbr::Owner<IGroupInfo, freeIGroup> copy(wbr::inv::new_record<IGroupInfo>());
  if (!copy) return nullptr;
  *copy = *group;
  // Cleared before anything can fail: otherwise freeing a half-built copy would free the source's
  // lists as well.
  copy->initiators = nullptr;
  copy->mappedLUNs = nullptr;
  if (!wbr::inv::copy_texts(*copy, *group, kGroupTexts) ||
      !wbr::inv::copy_text_list(&copy->initiators, group->initiators) ||
      !wbr::inv::copy_record_list<MappedLUN, copyMappedLUN, freeMappedLUN>(&copy->mappedLUNs,
                                                                          group->mappedLUNs)) {
    return nullptr;
  }
  return copy.release();
}

extern "C" void freeIGroup(IGroupInfo* group) noexcept {
  if (group == nullptr) return;
  wbr::inv::free_texts(*group, kGroupTexts);
  wbr::inv::free_text_list(group->initiators);
  freeMappings(group->mappedLUNs);
  wsifree(group);
}

extern "C" void freeIGroupInfo(WSIList* groups) noexcept {
  WSIList_free(groups, wbr::inv::free_as<IGroupInfo, freeIGroup>);
}
