// Disk records: the "disk-list-info" parser from fixture replies and
// against the 7-mode model, and the state change of the cache's update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskinfo_internal.h"
#include "inventory/igroupshare_support.h"
#include "inventory/record_fields.h"
#include "support/fakefiler.h"
#include "wbembrismi/diskinfo.h"

namespace {

using igs_test::Elem;
using igs_test::items;
using igs_test::passed;
using igs_test::Status;
using records_test::Fields;

using DiskList = wbr::Owner<WSIList, freeDiskInfo>;

// Wraps the entries in a passed result. An empty string still yields a disk-details element, so
// "empty disk-details" and "no disk-details" are two different inputs to the parser.
std::string disks_reply(const std::string& entries) {
  return passed("<disk-details>" + entries + "</disk-details>");
}

// Adds no field of its own, so a case tests a missing required tag simply by leaving it out of the
// string.
std::string disk(const std::string& fields) { return "<disk-detail-info>" + fields + "</disk-detail-info>"; }

// Carries a value for each field that the "every field" case lists. The physical space is 2^64-1,
// the largest unsigned 64-bit number, and the used space is 2^40, which does not fit in 32 bits.
// The two flags are spelled differently, "true" and "yes", and both must read as 1.
constexpr const char* kFullDisk =
    "<name>0b.17</name><raid-state>present</raid-state><physical-blocks>268435456</physical-blocks>"
    "<raid-type>dparity</raid-type><id>7</id><disk-uid>2000:0001</disk-uid><broken-details>none</broken-details>"
    "<firmware-revision>NA02</firmware-revision><disk-type>ATA</disk-type><bytes-per-sector>520</bytes-per-sector>"
    "<rpm>7200</rpm><physical-space>18446744073709551615</physical-space><used-space>1099511627776</used-space>"
    "<is-prefailed>true</is-prefailed><is-replacing>yes</is-replacing><vendor-id>QUORIL</vendor-id>"
    "<serial-number>QS1</serial-number><disk-model>QX1000-ATA</disk-model>";

// One row of ParsesEntries. The records and the failure text are separate expectations because a
// read that fails part way still leaves the earlier records in the list.
struct ParseCase {
  const char* name;
  std::string reply;
  // A disk name to keep, or nullptr to keep each entry.
  const char* filter;
  std::vector<Fields> disks;  // the fields each record must show, in order
  const char* failure;        // nullptr: the status stays ok
};

// Runs getDiskInfoKAPI over fixture replies and compares list, order and status. Numbers fail in
// different ways: physical-blocks of 2^64 is one too large and becomes 0, while an rpm of
// 99999999999 stops at 2147483647, the 32-bit maximum, and -512 bytes per sector keeps its sign.
// The name is tested against the filter before raid-state is required, so a skipped entry may lack
// it.
TEST(DiskInfoKapi, ParsesEntries) {
  const ParseCase cases[] = {
      {"every field",
       disks_reply(disk(kFullDisk)),
       nullptr,
       {{{"name", "0b.17"}, {"raidState", "present"}, {"physicalBlocks", "268435456"}, {"raidType", "dparity"},
         {"id", "7"}, {"diskUid", "2000:0001"}, {"brokenDetails", "none"}, {"firmwareRevision", "NA02"},
         {"diskType", "ATA"}, {"bytesPerSector", "520"}, {"rpm", "7200"},
         {"physicalSpace", "18446744073709551615"}, {"usedSpace", "1099511627776"}, {"isPrefailed", "1"},
         {"isReplacing", "1"}, {"vendorId", "QUORIL"}, {"serialNumber", "QS1"}, {"diskModel", "QX1000-ATA"}}},
       nullptr},
      {"only the required fields",
       disks_reply(disk("<name>0a.1</name><raid-state>SPARE</raid-state>")),
       nullptr,
       {{{"raidState", "SPARE"}, {"physicalBlocks", "0"}, {"raidType", "Empty"}, {"id", "Empty"},
         {"diskUid", "Empty"}, {"brokenDetails", "Empty"}, {"firmwareRevision", "Empty"}, {"diskType", "Empty"},
         {"bytesPerSector", "0"}, {"rpm", "0"}, {"physicalSpace", "0"}, {"usedSpace", "0"}, {"isPrefailed", "0"},
         {"isReplacing", "0"}, {"vendorId", "Empty"}, {"serialNumber", "Empty"}, {"diskModel", "Empty"}}},
       nullptr},
      {"numbers out of range or negative",
       disks_reply(disk("<name>0a.2</name><raid-state>broken</raid-state>"
                        "<physical-blocks>18446744073709551616</physical-blocks><physical-space>-5</physical-space>"
                        "<used-space>many</used-space><rpm>99999999999</rpm><bytes-per-sector>-512</bytes-per-sector>"
                        "<is-prefailed>no</is-prefailed><is-replacing>0</is-replacing>")),
       nullptr,
       {{{"physicalBlocks", "0"}, {"physicalSpace", "0"}, {"usedSpace", "0"}, {"rpm", "2147483647"},
         {"bytesPerSector", "-512"}, {"isPrefailed", "0"}, {"isReplacing", "0"}}},
       nullptr},
      {"no disk-details", passed("<disk-count>3</disk-count>"), nullptr, {}, nullptr},
      {"empty disk-details", disks_reply(""), nullptr, {}, nullptr},
      {"the filter compares ignoring case",
       disks_reply(disk("<name>0a.1</name><raid-state>spare</raid-state>") +
                   disk("<name>0A.2</name><raid-state>present</raid-state>")),
       "0a.2",
       {{{"name", "0A.2"}}},
       nullptr},
      {"an entry the filter skips needs no raid-state",
       disks_reply(disk("<name>0a.1</name>") + disk("<name>0a.2</name><raid-state>present</raid-state>")),
       "0a.2",
       {{{"name", "0a.2"}}},
       nullptr},
      {"an entry without a name ends the read",
       disks_reply(disk("<name>0a.1</name><raid-state>present</raid-state>") + disk("<raid-state>spare</raid-state>") +
                   disk("<name>0a.3</name><raid-state>present</raid-state>")),
       nullptr,
       {{{"name", "0a.1"}}},
       "'name' tag missing"},
      {"an entry without a raid-state ends the read",
       disks_reply(disk("<name>0a.1</name><raid-state>present</raid-state>") + disk("<name>0a.2</name>")),
       nullptr,
       {{{"name", "0a.1"}}},
       "'raid-state' tag missing"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Elem reply = igs_test::parse(c.reply);
    ASSERT_NE(reply, nullptr);
    // The owner frees the list and its records through freeDiskInfo when the row ends, so the
    // pointers taken from it below must not be freed or kept.
    DiskList list(WSIList_new());
    Status st;
    getDiskInfoKAPI(reply.get(), c.filter, list.get(), &st);
    // The status must be ok exactly when the row names no failure, so an unexpected error fails a
    // row even if its records match.
    EXPECT_EQ(st.ok(), c.failure == nullptr);
    if (c.failure != nullptr) {
      EXPECT_EQ(st.text(), c.failure);
    }
    std::vector<DiskInfo*> got = items<DiskInfo>(list.get());
    // Fatal on purpose: the loop indexes c.disks by the position in got, and a longer list would
    // read past its end.
    ASSERT_EQ(got.size(), c.disks.size());
    for (size_t i = 0; i < got.size(); ++i)
      records_test::expect_fields(records_test::fields(got[i]), c.disks[i], c.name);
  }
}

// The reply is a good one that would give one record, so an empty list can only come from the
// reader looking at the status before it parses.
TEST(DiskInfoKapi, DoesNothingOnAFailedStatus) {
  Elem reply = igs_test::parse(disks_reply(disk(kFullDisk)));
  DiskList list(WSIList_new());
  Status st;
  setBRISMStatus(&st, 0, "earlier");
  getDiskInfoKAPI(reply.get(), nullptr, list.get(), &st);
  EXPECT_EQ(WSIList_getLength(list.get()), 0u);
  // The earlier text must survive, so the caller still sees the first failure.
  EXPECT_EQ(st.text(), "earlier");
}

// Reads one record and changes its state twice, the second time from the record's own string.
TEST(DiskInfoKapi, ChangeDiskStateReplacesTheState) {
  Elem reply = igs_test::parse(disks_reply(disk(kFullDisk)));
  DiskList list(WSIList_new());
  Status st;
  getDiskInfoKAPI(reply.get(), nullptr, list.get(), &st);
  // The record still belongs to the list. With an empty list, at() throws here rather than handing
  // on a bad pointer.
  DiskInfo* d = items<DiskInfo>(list.get()).at(0);
  changeDiskState("reconstructing", d, &st);
  EXPECT_TRUE(st.ok());
  EXPECT_STREQ(d->raidState, "reconstructing");
  // Source and destination are the same string here. Freeing the old text before copying the new
  // one would read freed memory.
  changeDiskState(d->raidState, d, &st);  // its own text
  EXPECT_STREQ(d->raidState, "reconstructing");
}

// The dump's field of each disk record field, as the reply names it.
struct DumpField {
  const char* dump;
  const char* field;
};
// Pairs the tag name used by the model's dump with the name used by the record's field dump. A
// field missing from this table is not compared in the model tests.
constexpr DumpField kDiskFields[] = {
    {"name", "name"}, {"raid-state", "raidState"}, {"physical-blocks", "physicalBlocks"},
    {"raid-type", "raidType"}, {"id", "id"}, {"disk-uid", "diskUid"}, {"firmware-revision", "firmwareRevision"},
    {"disk-type", "diskType"}, {"bytes-per-sector", "bytesPerSector"}, {"rpm", "rpm"},
    {"physical-space", "physicalSpace"}, {"used-space", "usedSpace"}, {"is-prefailed", "isPrefailed"},
    {"is-replacing", "isReplacing"}, {"vendor-id", "vendorId"}, {"serial-number", "serialNumber"},
    {"disk-model", "diskModel"}, {"broken-details", "brokenDetails"},
};

// The record fields a model disk must show.
Fields model_disk_fields(const wbr_test::Json& d) {
  Fields want;
  for (const DumpField& f : kDiskFields) {
    const wbr_test::Json& v = d[f.dump];
    // Record dumps show flags as "1" and "0", so a JSON boolean has to be converted before the
    // general as_string case.
    if (v.kind == wbr_test::Json::Bool) want[f.field] = v.b ? "1" : "0";
    else if (v.is_null()) want[f.field] = "Empty";
    else want[f.field] = v.as_string();
  }
  return want;
}

// One fake system serves the whole suite, since the tests only read from it.
class DiskInfoModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    igs_test::start_client();
    // Asks for six spares and two broken disks, which the tests below count on.
    ff_ = new wbr_test::FakeFiler(wbr_test::model_options("7", {{"spares", "6"}, {"broken", "2"}}));
  }
  static void TearDownTestSuite() {
    delete ff_;
    ff_ = nullptr;
  }
  static inline wbr_test::FakeFiler* ff_ = nullptr;
};

// Fetches the full disk list and compares record i with model disk i, so the parser must keep the
// order of the reply as well as the values.
TEST_F(DiskInfoModel, RecordsEqualTheModel) {
  igs_test::FakeFilerRecord filer(*ff_, 0);
  wbr_test::Json model = ff_->model();
  Elem reply = igs_test::fetch(filer.connection(), "disk-list-info");
  // Checked before parsing, so a failed fetch is reported as such and not as a list of the wrong
  // length.
  ASSERT_EQ(checkResultStatus(reply.get()), 1);
  DiskList list(WSIList_new());
  Status st;
  getDiskInfoKAPI(reply.get(), nullptr, list.get(), &st);
  ASSERT_TRUE(st.ok()) << st.text();
  std::vector<DiskInfo*> got = items<DiskInfo>(list.get());
  ASSERT_EQ(got.size(), model["disks"].size());
  // Six spares and two broken disks make eight, so more than eight means that disks of other kinds
  // were compared too.
  ASSERT_GT(got.size(), 8u);
  for (size_t i = 0; i < got.size(); ++i) {
    const wbr_test::Json& d = model["disks"][i];
    records_test::expect_fields(records_test::fields(got[i]), model_disk_fields(d), d["name"].as_string());
  }
}

// Asks for one broken disk by name, both in the request and as the parser's filter, so the single
// record shows that the two agree, not which of them did the selecting.
TEST_F(DiskInfoModel, OneDiskByName) {
  igs_test::FakeFilerRecord filer(*ff_, 0);
  wbr_test::Json model = ff_->model();
  // Refers into the local model, which must therefore outlive it. The dereference relies on the
  // fixture having asked for broken disks.
  const wbr_test::Json& broken = *model["disks"].find("raid-state", "broken");
  const std::string name = broken["name"].as_string();
  Elem reply = igs_test::fetch(filer.connection(), "disk-list-info", {{"disk", name}});
  DiskList list(WSIList_new());
  Status st;
  getDiskInfoKAPI(reply.get(), name.c_str(), list.get(), &st);
  ASSERT_TRUE(st.ok()) << st.text();
  ASSERT_EQ(WSIList_getLength(list.get()), 1u);
  records_test::expect_fields(records_test::fields(items<DiskInfo>(list.get())[0]), model_disk_fields(broken), name);
}

}  // namespace
