// The cached initiator-group readers over a hand-built cache entry: the
// walk with its placeholder warning, copies, the name word's first match,
// the uuid lookup and its message, and an entry that cannot be locked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicecontext_internal.h"
#include "igroupshare_support.h"
#include "support/cache_harness.h"
#include "support/message_capture.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/igroupinfo.h"

namespace {

using igs_test::items;
using igs_test::Status;
using igs_test::str;
using igs_test::texts;

// Every string is a separate wsistrdup copy and the record itself is zeroed heap memory. The
// fixture hands each record to addCompleteDeviceNode and never frees it afterwards. Each group
// also gets one mapped LUN, /vol/v/l0 with id 3, so a path filter matches all of them.
IGroupInfo* group(const char* name, const char* uuid, std::vector<const char*> initiators) {
  auto* g = static_cast<IGroupInfo*>(wsicalloc(1, sizeof(IGroupInfo)));
  g->name = wsistrdup(name);
  g->elementName = wsistrdup(name);
  g->uuid = wsistrdup(uuid);
  g->type = wsistrdup("iscsi");
  g->osType = wsistrdup("alphaos");
  // Created even when no initiators are given, so ig_empty carries an empty list, not a null one.
  g->initiators = WSIList_new();
  for (const char* i : initiators) WSIList_append(g->initiators, wsistrdup(i));
  g->mappedLUNs = WSIList_new();
  WSIList_append(g->mappedLUNs, newMappedLUN("/vol/v/l0", 3, name));
  return g;
}

std::vector<std::string> names(WSIList* groups) {
  std::vector<std::string> out;
  for (IGroupInfo* g : items<IGroupInfo>(groups)) out.push_back(str(g->name));
  return out;
}

class IGroupCached : public ::testing::Test {
 protected:
  void SetUp() override {
    filer_ = wbr_test::NewFiler("sys1", 1, 1);
    // One status serves the lock and all six adds; it is checked once, at the end.
    Status st;
    CachedFiler* entry = FilerCache_lockEntry(filer_.get(), &st);
    ASSERT_NE(entry, nullptr) << st.text();
    FilerDevices* d = &entry->devices;
    addCompleteDeviceNode(DEVICE_KIND_IGROUP, "ig_a", nullptr, group("ig_a", "u-a", {"iqn.a"}), d, &st);
    // A name with no record behind it is a placeholder. Two of them are added so that the walk can
    // prove it warns once, not once per node.
    addNamedDeviceNode(DEVICE_KIND_IGROUP, "ig_half", nullptr, d, &st);
    // IG_B goes in before ig_b, which differs only in case. This order decides which of the two a
    // first match returns.
    addCompleteDeviceNode(DEVICE_KIND_IGROUP, "IG_B", nullptr, group("IG_B", "u-b1", {"iqn.b"}), d, &st);
    addNamedDeviceNode(DEVICE_KIND_IGROUP, "ig_half2", nullptr, d, &st);
    addCompleteDeviceNode(DEVICE_KIND_IGROUP, "ig_b", nullptr, group("ig_b", "u-b2", {"iqn.b"}), d, &st);
    addCompleteDeviceNode(DEVICE_KIND_IGROUP, "ig_empty", nullptr, group("ig_empty", "u-e", {}), d, &st);
    // Released before the assertion below, because a failing ASSERT returns from SetUp at once and
    // would leave the entry locked.
    FilerCache_releaseEntry(filer_.get());
    ASSERT_TRUE(st.ok()) << st.text();
  }
  // Declared before filer_, so the cache is constructed first and destroyed last, and it already
  // exists when SetUp locks the entry.
  wbr_test::HeldCache cache_;
  wbr_test::FilerPtr filer_;
};

TEST_F(IGroupCached, WalkCopiesAndWarnsOnce) {
  wbr_test::MessageCapture cap;
  Status st;
  WSIList* groups = getIGroupInfo(filer_.get(), nullptr, &st);
  ASSERT_NE(groups, nullptr) << st.text();
  EXPECT_EQ(names(groups), (std::vector<std::string>{"ig_a", "IG_B", "ig_b"}));  // no group without initiators
  EXPECT_EQ(cap.warnings("IGroupInfo:"), std::vector<std::string>{"One or more nodes not populated correctly."});
  // Points into the returned list, so it must not be used after freeIGroupInfo.
  IGroupInfo* a = items<IGroupInfo>(groups)[0];
  EXPECT_EQ(texts(a->initiators), std::vector<std::string>{"iqn.a"});
  ASSERT_EQ(WSIList_getLength(a->mappedLUNs), 1u);
  EXPECT_EQ(items<MappedLUN>(a->mappedLUNs)[0]->lunId, 3);
  freeIGroupInfo(groups);

  // The cache still holds its own records.
  Status again;
  groups = getIGroupInfo(filer_.get(), nullptr, &again);
  EXPECT_EQ(names(groups), (std::vector<std::string>{"ig_a", "IG_B", "ig_b"}));
  freeIGroupInfo(groups);
}

TEST_F(IGroupCached, FilterWordsOverTheCache) {
  struct Row {
    const char* name;
    // A pointer to member lets one loop set a different filter word for each row.
    const char* IGroupInfoFilter::*word;
    const char* value;
    std::vector<std::string> want;
  };
  // The name ig_b stops at IG_B, the first match without regard to case, while the initiator iqn.b
  // collects both groups. U-B2 finds the uuid u-b2, so case does not matter there either.
  const Row rows[] = {
      {"name word: first match only", &IGroupInfoFilter::igroupName, "ig_b", {"IG_B"}},
      {"uuid word", &IGroupInfoFilter::igroupUUID, "U-B2", {"ig_b"}},
      {"initiator word", &IGroupInfoFilter::initiatorName, "iqn.b", {"IG_B", "ig_b"}},
      {"mapped LUN word", &IGroupInfoFilter::mappedLunPath, "/vol/v/l0", {"ig_a", "IG_B", "ig_b"}},
      {"name of the group without initiators", &IGroupInfoFilter::igroupName, "ig_empty", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IGroupInfoFilter f{};
    f.*r.word = r.value;
    Status st;
    WSIList* groups = getIGroupInfo(filer_.get(), &f, &st);
    // A filter that matches nothing yields an empty list, not null, as the ig_empty row requires.
    ASSERT_NE(groups, nullptr) << st.text();
    EXPECT_EQ(names(groups), r.want);
    freeIGroupInfo(groups);
  }
  IGroupInfoFilter none{};
  none.igroupName = "ig_none";
  Status st;
  // No match gives null with the status still ok, so callers must not take null alone for an
  // error.
  EXPECT_EQ(findIGroupInfo(filer_.get(), &none, &st), nullptr);
  EXPECT_TRUE(st.ok());
  IGroupInfoFilter b{};
  b.initiatorName = "iqn.b";
  // Both IG_B and ig_b hold iqn.b; the earlier node wins. The result is a single record, hence
  // freeIGroup and not freeIGroupInfo.
  IGroupInfo* first = findIGroupInfo(filer_.get(), &b, &st);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(str(first->name), "IG_B");
  freeIGroup(first);
}

TEST_F(IGroupCached, NameFromUUID) {
  Status st;
  char* name = getIGroupNameFromUUID(filer_.get(), "u-b1", "unused", &st);
  EXPECT_EQ(str(name), "IG_B");
  wsifree(name);

  Status missing;
  // The percent signs must come out unchanged, so the caller's text has to be treated as data and
  // not as a format.
  EXPECT_EQ(getIGroupNameFromUUID(filer_.get(), "u-none", "SPC %s%n of host", &missing), nullptr);
  EXPECT_EQ(missing.text(), "SPC %s%n of host : SPC not present in the cache.");

  Status longer;
  const std::string text(600, 'x');
  EXPECT_EQ(getIGroupNameFromUUID(filer_.get(), "u-none", text.c_str(), &longer), nullptr);
  // The 600 characters are cut to 511, which leaves no room for the usual ending of the message.
  EXPECT_EQ(longer.text(), std::string(511, 'x'));
}

// A plain TEST without the fixture, so no HeldCache exists. Here the list is null and the status
// fails, unlike the empty list of a filter without matches.
TEST(IGroupCachedStopped, NoCacheNoList) {
  auto filer = wbr_test::NewFiler("sys1", 1, 1);
  Status st;
  EXPECT_EQ(getIGroupInfo(filer.get(), nullptr, &st), nullptr);
  EXPECT_FALSE(st.ok());
}

}  // namespace
