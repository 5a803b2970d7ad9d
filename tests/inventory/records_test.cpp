// The inventory's records: deep copies that keep absent fields absent,
// whole frees, the constructors' fixed texts and the records' small pure
// helpers.
#include <gtest/gtest.h>

#include <string>

#include "inventory/records_cases.h"

#include "dirinfo_internal.h"
#include "filerlimits_internal.h"
#include "wbembrismi/filer.h"
#include "shareinfo_internal.h"

namespace {

using records_test::fill;

// Owns one text from the library and returns it with wsifree. As a temporary inside an expectation
// it lives until the comparison is done, so p is still valid there. A copy would free the same
// block twice, so use it as a temporary or as a plain local.
struct Text {
  char* p;
  explicit Text(char* text) : p(text) {}
  ~Text() { wsifree(p); }
};

// Runs over the shared case table; a record type without a copy function is passed over. Filled
// and sparse records take the same steps, so absent fields are compared as well as present ones,
// and a null source must give a null copy.
TEST(Records, CopiesAreDeepAndKeepAbsentFieldsAbsent) {
  for (const auto& c : records_test::record_cases()) {
    if (!c.copy) continue;
    for (bool full : {true, false}) {
      SCOPED_TRACE(c.name + (full ? " filled" : " sparse"));
      void* source = c.make(full);
      void* copy = c.copy(source);
      ASSERT_NE(copy, nullptr);
      c.compare(source, copy);
      c.free(source);  // the copy must not need anything of it
      c.free(copy);
    }
    EXPECT_EQ(c.copy(nullptr), nullptr) << c.name;
  }
}

// Has no expectation of its own: a bad free shows as a crash or in a memory checker. The list form
// takes over the records appended to it, so they are not freed again here. A null record, an empty
// list and a null list must be accepted too.
TEST(Records, FreeCallsFreeEveryOwnedBlock) {
  for (const auto& c : records_test::record_cases()) {
    SCOPED_TRACE(c.name);
    c.free(c.make(true));
    c.free(c.make(false));
    c.free(nullptr);
    if (!c.free_list) continue;
    WSIList* list = WSIList_new();
    WSIList_append(list, c.make(true));
    WSIList_append(list, c.make(false));
    c.free_list(list);
    c.free_list(WSIList_new());
    c.free_list(nullptr);
  }
}

TEST(Records, PlaceholdersHoldTheirFixedTexts) {
  // One status serves the constructors that take one, the call without a filer included. It is
  // read at the end of the test, where 0 shows that building placeholders left no error in it.
  BRISMStatus status = BRISM_STATUS_INIT;
  char id[] = "7";
  char host[] = "storage1";
  Filer filer{};
  filer.systemId = id;
  filer.host = host;
  filer.port = 443;
  BRISMSysInfo* info = getBRISMSysInfoEmpty(&filer, &status);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->valid, 0u);
  for (const char* text : {info->model, info->revision, info->name, info->serialNumber, info->prodType}) {
    EXPECT_STREQ(text, "unknown");
  }
  EXPECT_STREQ(info->systemId, "7");
  // The pointers must differ because the record frees its own text: a pointer to the array here,
  // which lives on the stack, would make that free invalid.
  EXPECT_NE(info->systemId, id);
  EXPECT_STREQ(info->host, "storage1");
  EXPECT_EQ(info->port, 443);
  freeBRISMSysInfo(info);
  info = getBRISMSysInfoEmpty(nullptr, &status);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->systemId, nullptr);
  EXPECT_STREQ(info->model, "unknown");
  freeBRISMSysInfo(info);

  CFStatus* cf = getCFStatusEmpty(&status);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->enabled, 0u);
  EXPECT_STREQ(cf->state, "ERROR");
  freeCFStatus(cf);

  cf = newCFStatus(1, nullptr);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->enabled, 1u);
  EXPECT_STREQ(cf->state, "Unknown");
  freeCFStatus(cf);

  CIFSServerInfo* cifs = newCIFSServerInfo(&status);
  ASSERT_NE(cifs, nullptr);
  EXPECT_EQ(cifs->status, nullptr);
  EXPECT_EQ(cifs->isSmb2Enabled, 0);
  freeCIFSServerInfo(cifs);

  Battery* battery = newBattery(7);
  ASSERT_NE(battery, nullptr);
  EXPECT_STREQ(battery->name, "NVRAM Battery");
  EXPECT_STREQ(battery->description, "Current NVRAM Battery Status");
  EXPECT_EQ(battery->status, 7);
  freeBattery(battery);

  // The flag picks the id text and is also kept in the nested volume, whose name stays null. The
  // copy is thus made from a nearly empty record, and it must still bring its own volume with the
  // same flag.
  for (int fixtor : {1, 0}) {
    LocalFSInfo* fs = createDefaultLocalFSInfo(fixtor);
    ASSERT_NE(fs, nullptr);
    EXPECT_STREQ(fs->fileSystemId, fixtor ? "fixtor" : "no-fixtor");
    EXPECT_EQ(fs->qtreeName, nullptr);
    EXPECT_EQ(fs->absolutePath, nullptr);
    ASSERT_NE(fs->volume, nullptr);
    EXPECT_EQ(fs->volume->isFixtor, fixtor);
    EXPECT_EQ(fs->volume->name, nullptr);
    LocalFSInfo* copy = copyLocalFSInfo(fs);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->volume->isFixtor, fixtor);
    freeLocalFSInfo(copy);
    freeLocalFSInfo(fs);
  }
  EXPECT_EQ(checkStatus(&status), 0);
  clearBRISMStatus(&status);
}

TEST(Records, ConstructorsCopyTheirArguments) {
  char path[] = "/vol/vol1/lun0";
  MappedLUN* m = newMappedLUN(path, 3, "ig1");
  ASSERT_NE(m, nullptr);
  // Changing the caller's buffer after the call shows that lunPath is a copy: with a shared
  // pointer it would now read "xvol/vol1/lun0".
  path[0] = 'x';
  EXPECT_STREQ(m->lunPath, "/vol/vol1/lun0");
  EXPECT_EQ(m->lunId, 3);
  EXPECT_STREQ(m->igroupName, "ig1");
  freeMappedLUN(m);
  EXPECT_EQ(newMappedLUN(nullptr, 0, "ig1"), nullptr);
  EXPECT_EQ(newMappedLUN("/vol/v/l", 0, nullptr), nullptr);

  ShareInfo* share = newShareInfo("data", nullptr, BRISM_SHARE_CIFS);
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->path, nullptr);
  EXPECT_EQ(share->type, BRISM_SHARE_CIFS);
  ASSERT_NE(share->aclList, nullptr);
  EXPECT_TRUE(WSIList_isEmpty(share->aclList));
  freeShareInfo(share);
  EXPECT_EQ(newShareInfo(nullptr, "/", BRISM_SHARE_NFS), nullptr);

  // addShare answers 1 when it appended a share and 0 when it did not. One refused call lacks a
  // text, the other the list; the length of 1 confirms that the former left nothing behind.
  WSIList* shares = WSIList_new();
  EXPECT_EQ(addShare(BRISM_SHARE_NFS, "/vol/vol1", "/vol/vol1", shares), 1);
  EXPECT_EQ(addShare(BRISM_SHARE_NFS, "/", nullptr, shares), 0);
  EXPECT_EQ(addShare(BRISM_SHARE_NFS, "/", "x", nullptr), 0);
  ASSERT_EQ(WSIList_getLength(shares), 1u);
  auto* added = static_cast<ShareInfo*>(WSIList_getFirstElement(shares, 0, nullptr));
  EXPECT_STREQ(added->name, "/vol/vol1");
  EXPECT_EQ(added->type, BRISM_SHARE_NFS);
  WSIList_free(shares, [](void* s) { freeShareInfo(static_cast<ShareInfo*>(s)); });

  QuotaInfo* q = newQuotaInfo("/vol/v/q", "v", "q", "100", "40", "-", "3", "tree", "90", "-");
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q->quotaTarget, "/vol/v/q");
  EXPECT_STREQ(q->softFileLimit, "-");
  freeQuotaInfo(q);
  EXPECT_EQ(newQuotaInfo("t", "v", "q", "1", "1", "1", "1", "tree", "1", nullptr), nullptr);

  // The MAC address becomes the WWN form by losing its colons and going to upper case, so six
  // pairs give twelve digits. The numbers after the netmask are 0, 2, 0, 0: the lone 2 makes a
  // swap of the two states visible.
  IPInfo* ip = newIPInfo("e0a", "10.0.0.1", "00:a0:98:0b:0c:0d", "255.0.0.0", 0, 2, 0, 0, "data", 1, 0, 1, 0);
  ASSERT_NE(ip, nullptr);
  EXPECT_STREQ(ip->wwn, "00A0980B0C0D");
  EXPECT_EQ(ip->administrativeState, 2) << "administrative state comes before the operational one";
  EXPECT_EQ(ip->operationalState, 0);
  EXPECT_EQ(ip->servesFCP, 1);
  IPInfo* ipCopy = copyIPInfo(ip);
  ASSERT_NE(ipCopy, nullptr);
  EXPECT_STREQ(ipCopy->wwn, "00A0980B0C0D");
  freeIPInfo(ipCopy);
  freeIPInfo(ip);
  ip = newIPInfo("e0a", nullptr, nullptr, nullptr, 0, 0, 2, 1, "data", 0, 0, 0, 0);
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(ip->wwn, nullptr) << "no MAC address, no WWN form";
  freeIPInfo(ip);
}

TEST(Records, AccessWordsMapToRights) {
  const struct {
    const char* word;
    int32_t right;  // -1: no entry
  } cases[] = {
      {"No Access", 0}, {"---", 0}, {"NO_ACCESS", 0},   {"Read", 1},          {"r-x", 1},
      {"read", 1},      {"Change", 2}, {"rwx", 2},      {"FULL CONTROL", 3},  {"full_control", 3},
      {"write", -1},    {"", -1},   {"Full  Control", -1},
  };
  // Right 0 is a real right, so success is tested with >= 0 and not with nonzero: "---" must build
  // a record with right 0, while "write" gives -1 and no record. The doubled space in "Full
  // Control" is not collapsed, so that word has no entry.
  for (const auto& c : cases) {
    EXPECT_EQ(mapAceStringToEnum(c.word), c.right) << c.word;
    ACLInfo* acl = newACLInfo("Administrators", "BUILTIN", c.word);
    EXPECT_EQ(acl != nullptr, c.right >= 0) << c.word;
    if (acl != nullptr) {
      EXPECT_EQ(acl->accessRight, c.right) << c.word;
      EXPECT_STREQ(acl->userName, "Administrators");
      EXPECT_STREQ(acl->domain, "BUILTIN");
    }
    freeACLInfo(acl);
  }
  EXPECT_EQ(mapAceStringToEnum(nullptr), -1);
  ACLInfo* acl = newACLInfoHelper("everyone", nullptr, BRISM_ACE_READ);
  ASSERT_NE(acl, nullptr);
  EXPECT_EQ(acl->domain, nullptr);
  freeACLInfo(acl);
}

// One volume serves the whole table, and the rows change its junction path. For qtree q1 on /data
// the absolute path is /vol/vol1/q1, the junction path /data/q1 and the id U:q1. The root file
// system does not use the volume's junction: both its paths read /vol/vol1, even when /data is
// set.
TEST(Records, LocalFileSystemsOfAVolume) {
  VolumeInfo* volume = fill<VolumeInfo>(false);
  volume->name = wsistrdup("vol1");
  volume->uuid = wsistrdup("U");
  const struct {
    const char* name;
    const char* junction;  // the volume's
    const char* qtree;
    const char* absolute;  // NULL: no record
    const char* fsJunction;
    const char* id;
  } cases[] = {
      {"root without junction", nullptr, nullptr, "/vol/vol1", "/vol/vol1", "U:"},
      {"root with junction", "/data", nullptr, "/vol/vol1", "/vol/vol1", "U:"},
      {"qtree", "/data", "q1", "/vol/vol1/q1", "/data/q1", "U:q1"},
      {"qtree with leading slash", "/data", "/q1", "/vol/vol1/q1", "/data//q1", "U:/q1"},
      {"qtree without junction", nullptr, "q1", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    wsifree(volume->junctionPath);
    volume->junctionPath = c.junction != nullptr ? wsistrdup(c.junction) : nullptr;
    // A leading slash in the qtree is absorbed in the absolute path but kept in the other texts,
    // which gives /data//q1 and U:/q1. A qtree on a volume without a junction path gives no
    // record.
    LocalFSInfo* fs = newLocalFSInfo(c.qtree, volume);
    if (c.absolute == nullptr) {
      EXPECT_EQ(fs, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(fs, nullptr) << c.name;
    EXPECT_STREQ(fs->absolutePath, c.absolute) << c.name;
    EXPECT_STREQ(fs->junctionPath, c.fsJunction) << c.name;
    EXPECT_STREQ(fs->fileSystemId, c.id) << c.name;
    EXPECT_STREQ(fs->qtreeName, c.qtree) << c.name;
    ASSERT_NE(fs->volume, nullptr);
    EXPECT_NE(fs->volume, volume) << c.name << ": the volume is a copy";
    EXPECT_STREQ(fs->volume->name, "vol1");
    freeLocalFSInfo(fs);
  }
  EXPECT_EQ(newLocalFSInfo(nullptr, nullptr), nullptr);
  // After the free the pointer must be cleared, both to stand for a missing uuid and to keep
  // freeVolume from releasing the same block again.
  wsifree(volume->uuid);
  volume->uuid = nullptr;
  EXPECT_EQ(newLocalFSInfo(nullptr, volume), nullptr) << "a volume without uuid";
  freeVolume(volume);
}

TEST(Records, FileSystemIDs) {
  EXPECT_STREQ(Text(encodeFileSystemID("U", "q1")).p, "U:q1");
  EXPECT_STREQ(Text(encodeFileSystemID("U", nullptr)).p, "U:");
  EXPECT_STREQ(Text(encodeFileSystemID(nullptr, nullptr)).p, ":");

  const struct {
    const char* id;
    const char* uuid;   // NULL: not written
    const char* qtree;  // NULL: not written
  } cases[] = {
      {"U:q1/sub", "U", "q1/sub"}, {"U:", "U", nullptr}, {"no colon", nullptr, nullptr},
      {"::U:q:r", "U", "q:r"},     {"::", nullptr, nullptr}, {"", nullptr, nullptr},
  };
  // Leading colons are skipped, the next colon ends the uuid, and the rest is the qtree with its
  // own colons: "::U:q:r" gives U and q:r. Both outputs start as null because a missing part is
  // left unwritten.
  for (const auto& c : cases) {
    std::string text = c.id;
    char* uuid = nullptr;
    char* qtree = nullptr;
    decodeLocalFSName(text.data(), &uuid, &qtree);
    EXPECT_STREQ(uuid, c.uuid) << c.id;
    EXPECT_STREQ(qtree, c.qtree) << c.id;
  }
  std::string text = "U:q1";
  char* qtree = nullptr;
  decodeLocalFSName(text.data(), nullptr, &qtree);
  EXPECT_STREQ(qtree, "q1");
  decodeLocalFSName(nullptr, &qtree, &qtree);
}

TEST(Records, WWNForm) {
  const struct {
    const char* text;
    const char* wwn;
  } cases[] = {
      {"50:0a:09:81:86:f7:c7:b6", "500A098186F7C7B6"},
      {"20:00:00:a0:98:11:22:33\nmore text", "200000A098112233"},
      {"ab cd", "ABCD"},
      {"a-b", "A-B"},
      {"\tz", "\tZ"},
      {"", ""},
  };
  // Colons and spaces are dropped, letters go to upper case and a newline ends the text; the dash
  // and the tab stay. "ab cd" becomes "ABCD". An empty text gives an empty one, whereas null gives
  // null.
  for (const auto& c : cases) EXPECT_STREQ(Text(getWWNfromMACAddress(c.text)).p, c.wwn) << c.text;
  EXPECT_EQ(getWWNfromMACAddress(nullptr), nullptr);
}

// A yank hands the text over and clears the field, so a second yank gives null. The Text locals
// free their blocks after freeVolume has run; a field left set would be freed twice.
TEST(Records, YankedFieldsBelongToTheCaller) {
  VolumeInfo* volume = fill<VolumeInfo>(true);
  Text name(yankVolumeName(volume));
  Text uuid(yankVolumeUUID(volume));
  Text state(yankVolumeState(volume));
  Text raid(yankVolumeRAIDStatus(volume));
  EXPECT_STREQ(name.p, "name");
  EXPECT_STREQ(uuid.p, "uuid");
  EXPECT_STREQ(state.p, "state");
  EXPECT_STREQ(raid.p, "raidStatus");
  EXPECT_EQ(volume->name, nullptr);
  EXPECT_EQ(yankVolumeName(volume), nullptr);
  freeVolume(volume);
  EXPECT_EQ(yankVolumeState(nullptr), nullptr);

  AggregateInfo* aggregate = fill<AggregateInfo>(true);
  // The copy must be taken while the aggregate still has its list, because the yank removes it.
  // Both lists are read after freeAggregate, which shows that neither depends on the record.
  WSIList* copied = copyAggregateExtentStatus(aggregate);
  WSIList* yanked = yankAggregateExtentStatus(aggregate);
  EXPECT_EQ(aggregate->extentStatuses, nullptr);
  EXPECT_EQ(copyAggregateExtentStatus(aggregate), nullptr);
  freeAggregate(aggregate);
  for (WSIList* l : {copied, yanked}) {
    ASSERT_EQ(WSIList_getLength(l), 2u);
    EXPECT_EQ(*static_cast<uint16_t*>(WSIList_getFirstElement(l, 0, nullptr)), 2);
    WSIList_free(l, wsifree);
  }
  EXPECT_EQ(yankAggregateExtentStatus(nullptr), nullptr);
}

TEST(Records, NamesInListsIgnoreCase) {
  WSIList* volumes = WSIList_new();
  VolumeInfo* v = fill<VolumeInfo>(false);
  v->name = wsistrdup("Vol1");
  WSIList_append(volumes, v);
  WSIList_append(volumes, fill<VolumeInfo>(false));  // a volume without name
  EXPECT_EQ(isVolumeNamePresent(volumes, "VOL1"), 1);
  EXPECT_EQ(isVolumeNamePresent(volumes, "vol2"), 0);
  EXPECT_EQ(isVolumeNamePresent(volumes, nullptr), 0);
  EXPECT_EQ(isVolumeNamePresent(nullptr, "vol1"), 0);
  freeVolumeInfo(volumes);

  WSIList* luns = WSIList_new();
  LunInfo* lun = fill<LunInfo>(false);
  lun->path = wsistrdup("/vol/vol1/Lun0");
  WSIList_append(luns, lun);
  EXPECT_EQ(isLUNNamePresent(luns, "/VOL/vol1/lun0"), 1);
  EXPECT_EQ(isLUNNamePresent(luns, "/vol/vol1/lun"), 0);
  freeLunInfo(luns);
}

TEST(Records, ConstantSets) {
  const struct {
    const char* const* set;
    std::vector<std::string> words;
  } sets[] = {
      {gPresentIncludeFilter, {"present"}},
      {gSpareIncludeFilter, {"spare"}},
      {gOtherExcludeFilter, {"present", "spare"}},
      {gChangingIncludeFilter, {"zeroing", "copy", "reconstructing", "pending"}},
  };
  for (const auto& s : sets) {
    std::vector<std::string> words;
    for (const char* const* w = s.set; *w != nullptr; ++w) words.emplace_back(*w);
    EXPECT_EQ(words, s.words);
  }
  const struct {
    const uint16_t* set;
    std::vector<uint16_t> codes;
  } aces[] = {
      {gAceNoAccess, {8, 9, 11, 12, 13}},
      {gAceRead, {5, 7}},
      {gAceChange, {2, 3, 5, 6, 7}},
      {gAceFullControl, {2, 3, 5, 6, 7, 14}},
  };
  // Element 0 is the number of codes and not a code itself: gAceRead starts with 2, followed by 5
  // and 7. A change to a set must keep that count in step.
  for (const auto& a : aces) EXPECT_EQ(std::vector<uint16_t>(a.set + 1, a.set + 1 + a.set[0]), a.codes);
}

TEST(Records, ZeroedReserveCounters) {
  RawVolumeReserveInfo* info = fill<RawVolumeReserveInfo>(true);
  zeroRawVolumeReserveInfo(info);
  const RawVolumeReserveInfo zero{};
  EXPECT_EQ(std::memcmp(info, &zero, sizeof zero), 0);  // nine uint64_t, no padding
  wsifree(info);
  zeroRawVolumeReserveInfo(nullptr);
}

}  // namespace
