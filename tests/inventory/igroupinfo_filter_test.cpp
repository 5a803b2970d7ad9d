// The filter of the cached initiator-group readers, word by word, and the
// two small filter helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "igroupinfo_internal.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

// A group of the given fields; an initiator list of the given names (none
// at all when empty) and one mapped LUN path when given.
IGroupInfo* group(const char* name, const char* uuid, const char* type, const char* os,
                  std::vector<const char*> initiators, const char* lun = nullptr) {
  // Zeroed memory matters here: without a lun argument mappedLUNs stays null, which is the case
  // behind the "path word, no mapped LUNs" row.
  auto* g = static_cast<IGroupInfo*>(wsicalloc(1, sizeof(IGroupInfo)));
  g->name = wsistrdup(name);
  g->elementName = wsistrdup(name);
  g->uuid = wsistrdup(uuid);
  g->type = wsistrdup(type);
  g->osType = wsistrdup(os);
  // The list object is created even when no names are given, so the group ig_e has an empty list
  // and not a null one.
  g->initiators = WSIList_new();
  for (const char* i : initiators) WSIList_append(g->initiators, wsistrdup(i));
  if (lun != nullptr) {
    g->mappedLUNs = WSIList_new();
    WSIList_append(g->mappedLUNs, newMappedLUN(lun, 0, name));
  }
  return g;
}

// Each group stands for one special case: seven has no uuid, cluster has one, mixed carries the
// type and OS values that match everything, and empty has no initiators.
TEST(IGroupFilter, EveryWordInItsOwnWay) {
  IGroupInfo* seven = group("ig_a", nullptr, "iscsi", "alphaos", {"iqn.A"}, "/vol/v/l0");
  IGroupInfo* cluster = group("ig_c", "uuid-1", "fcp", "betaos", {"21:00"});
  IGroupInfo* mixed = group("ig_m", "uuid-2", "mixed", "DEFAULT", {"iqn.m"});
  IGroupInfo* empty = group("ig_e", "uuid-3", "iscsi", "alphaos", {});
  struct Row {
    const char* name;
    const IGroupInfo* group;
    const char* IGroupInfoFilter::*word;  // the one word set, NULL for none
    const char* value;
    bool passes;
  };
  // Name, uuid, protocol and OS are compared without regard to case, while LUN path and initiator
  // must match exactly. A group without initiators fails even when no word is set, which is why
  // the cached walk leaves such groups out.
  const Row rows[] = {
      {"no words", seven, nullptr, nullptr, true},
      {"name ignores case", seven, &IGroupInfoFilter::igroupName, "IG_A", true},
      {"other name", seven, &IGroupInfoFilter::igroupName, "ig_b", false},
      {"7-mode group passes any uuid", seven, &IGroupInfoFilter::igroupUUID, "uuid-9", true},
      {"cluster group, its uuid in other case", cluster, &IGroupInfoFilter::igroupUUID, "UUID-1", true},
      {"cluster group, another uuid", cluster, &IGroupInfoFilter::igroupUUID, "uuid-9", false},
      {"protocol ignores case", cluster, &IGroupInfoFilter::protocolType, "FCP", true},
      {"other protocol", cluster, &IGroupInfoFilter::protocolType, "iscsi", false},
      {"mixed passes any protocol", mixed, &IGroupInfoFilter::protocolType, "fcp", true},
      {"OS ignores case", cluster, &IGroupInfoFilter::osType, "Betaos", true},
      {"other OS", cluster, &IGroupInfoFilter::osType, "alphaos", false},
      {"DEFAULT passes any OS", mixed, &IGroupInfoFilter::osType, "deltaos", true},
      {"mapped LUN path", seven, &IGroupInfoFilter::mappedLunPath, "/vol/v/l0", true},
      {"mapped LUN path, other case", seven, &IGroupInfoFilter::mappedLunPath, "/vol/V/l0", false},
      {"path word, no mapped LUNs", cluster, &IGroupInfoFilter::mappedLunPath, "/vol/v/l0", false},
      {"initiator", seven, &IGroupInfoFilter::initiatorName, "iqn.A", true},
      {"initiator, other case", seven, &IGroupInfoFilter::initiatorName, "iqn.a", false},
      {"no initiators, no words", empty, nullptr, nullptr, false},
      {"no initiators, initiator word", empty, &IGroupInfoFilter::initiatorName, "iqn.A", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IGroupInfoFilter filter{};
    // A null member pointer must not be applied, so rows without a word test the filter with every
    // field null.
    if (r.word != nullptr) filter.*r.word = r.value;
    EXPECT_EQ(groupPassesFilter(r.group, filter), r.passes ? 1 : 0);
  }
  // The rows share these groups, so they are freed only after the loop. The loop uses EXPECT,
  // which does not return early, so this line is reached even after a mismatch.
  for (IGroupInfo* g : {seven, cluster, mixed, empty}) freeIGroup(g);
}

TEST(IGroupFilter, OSAndNameOrUUIDHelpers) {
  // The wanted OS comes first and the group's OS second. A null wanted OS passes, but a null group
  // OS fails against a wanted one. "Default" passes only as the group's value here, in any case.
  EXPECT_EQ(passesOSFilter(nullptr, "alphaos"), 1);
  EXPECT_EQ(passesOSFilter("ALPHAOS", "alphaos"), 1);
  EXPECT_EQ(passesOSFilter("alphaos", "betaos"), 0);
  EXPECT_EQ(passesOSFilter("alphaos", "Default"), 1);
  EXPECT_EQ(passesOSFilter("alphaos", nullptr), 0);

  // A zeroed Filer has clusterMode 0, so the text goes into the name word; with clusterMode 1 it
  // goes into the uuid word.
  Filer filer{};
  IGroupInfoFilter f{};
  populateGroupNameOrUUIDFilter(&filer, &f, "text");
  EXPECT_STREQ(f.igroupName, "text");
  EXPECT_EQ(f.igroupUUID, nullptr);
  // A fresh filter, because the name left in f would defeat the check that cluster mode leaves
  // igroupName null.
  IGroupInfoFilter c{};
  filer.clusterMode = 1;
  populateGroupNameOrUUIDFilter(&filer, &c, "text");
  EXPECT_STREQ(c.igroupUUID, "text");
  EXPECT_EQ(c.igroupName, nullptr);
  // No expectation follows; the call just has to return when given a null filter.
  populateGroupNameOrUUIDFilter(&filer, nullptr, "text");  // nothing to fill
}

}  // namespace
