// Space figures from the raw reserve counters, and the performance counter
// reads against the fake storage system: scripted replies for the shapes
// and the arithmetic, the 7-mode model for the counters a volume has.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "inventory/vollun_util.h"
#include "spaceinfo_internal.h"
#include "wbembrismi/spaceinfo.h"

namespace {

using vollun_test::Status;

// Sums are expected to stop at this value instead of wrapping round, while a text one larger reads
// as 0 in ATOLL: the two overflow rules differ.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The nine outputs of the space figures, in argument order.
using Outs = std::vector<uint64_t>;

// The guarantee is handed on as it is, so a row may pass nullptr. The nine pointers go in argument
// order, which makes index 5 the size and index 7 the total in the checks below.
Outs figures(const RawVolumeReserveInfo& r, int enabled, const char* guarantee) {
  Outs o(9, 77);  // any output left untouched shows as 77
  GetFlexVolumeReserveInfo(&r, enabled, guarantee, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8]);
  return o;
}

// total, reserve, snapshot reserve percent, used, used by plane 0, holes,
// overwrite, slider percent, snapshot reserve (all already x 8).
RawVolumeReserveInfo counters(uint64_t t, uint64_t r, uint64_t pct, uint64_t u, uint64_t p, uint64_t h, uint64_t o,
                              uint64_t l, uint64_t s) {
  // The values are matched to the fields by position, so the parameters must stay in the field
  // order of RawVolumeReserveInfo. They share one type: a swapped pair would still compile and
  // just feed the wrong counter.
  return RawVolumeReserveInfo{t, r, pct, u, p, h, o, l, s};
}

// The expected rows work out in steps. W is used less plane 0, X is total less reserve and
// snapshot reserve, C is W less snapshot reserve, and F is the overwrite share left after the
// slider percent. K is C + F + reserve + holes, cut to X. A difference below 0 counts as 0.
TEST(SpaceFigures, FromStoredCounters) {
  // Traced: W = 600 - 100 = 500, X = 1000 - 100 - 50 = 850, C = 500 - 50 = 450, F = 200 x 50 / 100
  // = 100 and K = 450 + 100 + 100 + 10 = 660. A "file" size is then 500 + 660 = 1160, and the
  // seventh output is 850 - 660 = 190.
  const RawVolumeReserveInfo base = counters(1000, 100, 5, 600, 100, 10, 200, 50, 50);
  // The change is made to a copy, so base stays the same for the rows that follow.
  auto with = [&](auto change) {
    RawVolumeReserveInfo r = base;
    change(r);
    return r;
  };
  // In the cut row F is 2000, and K would be 450 + 2000 + 100 + 10 = 2560; held at 850 it gives a
  // "none" size of 500 + 850 - 10 = 1340. In the rounding row 199 x 50 / 100 = 99.5 counts as 99,
  // so K falls to 659 and the size to 1159.
  struct Row {
    const char* name;
    RawVolumeReserveInfo raw;
    int enabled;
    const char* guarantee;
    Outs expected;  // 0, F, 0, S, W, size, X - K, T, percent
  } rows[] = {
      {"file: W + K", base, 1, "file", {0, 100, 0, 50, 500, 1160, 190, 1000, 5}},
      {"none: W + K - H", base, 1, "none", {0, 100, 0, 50, 500, 1150, 190, 1000, 5}},
      {"reservation off whatever the text", base, 0, "file", {0, 100, 0, 50, 500, 1150, 190, 1000, 5}},
      {"volume: T - R", base, 1, "volume", {0, 100, 0, 50, 500, 900, 190, 1000, 5}},
      {"W not above S: C is 0", with([](auto& r) { r.used = 120; }), 1, "file", {0, 100, 0, 50, 20, 230, 640, 1000, 5}},
      {"F rounds down", with([](auto& r) { r.reservedOverwrite = 199; }), 1, "file",
       {0, 99, 0, 50, 500, 1159, 191, 1000, 5}},
      {"K above X is cut to X", with([](auto& r) { r.overwriteSliderPercent = 0, r.reservedOverwrite = 2000; }), 1,
       "none", {0, 2000, 0, 50, 500, 1340, 0, 1000, 5}},
      {"unknown guarantee: size 0", base, 1, "thin", {0, 100, 0, 50, 500, 0, 190, 1000, 5}},
      {"no guarantee: size 0", base, 1, nullptr, {0, 100, 0, 50, 500, 0, 190, 1000, 5}},
      {"guarantee compared exactly", base, 1, "File", {0, 100, 0, 50, 500, 0, 190, 1000, 5}},
      {"percentages above 100 count as 100",
       with([](auto& r) { r.overwriteSliderPercent = 150, r.snapshotReservePercent = 250; }), 1, "file",
       {0, 0, 0, 50, 500, 1060, 290, 1000, 100}},
      {"differences below 0 give 0", counters(100, 200, 0, 10, 20, 5, 0, 0, 50), 1, "none",
       {0, 0, 0, 50, 0, 0, 0, 100, 0}},
      {"reserve above total: volume size 0", counters(100, 200, 0, 10, 20, 5, 0, 0, 50), 1, "volume",
       {0, 0, 0, 50, 0, 0, 0, 100, 0}},
      {"sums stop at the largest value", counters(kMax, 0, 0, kMax, 0, 0, kMax, 0, 0), 1, "file",
       {0, kMax, 0, 0, kMax, kMax, 0, kMax, 0}},
      {"all zero", RawVolumeReserveInfo{}, 1, "file", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // The nine outputs are compared as one list, so a side effect on a figure the row is not about
  // fails as well.
  for (const Row& row : rows) EXPECT_EQ(figures(row.raw, row.enabled, row.guarantee), row.expected) << row.name;
}

// A caller may want a single figure. The size must still come out at 500 + 660 = 1160 although the
// steps before it have no output to go to, so an output cannot double as working storage for a
// later step.
TEST(SpaceFigures, OutputsMayBeNull) {
  const RawVolumeReserveInfo r = counters(1000, 100, 5, 600, 100, 10, 200, 50, 50);
  uint64_t size = 0;
  GetFlexVolumeReserveInfo(&r, 1, "file", nullptr, nullptr, nullptr, nullptr, nullptr, &size, nullptr, nullptr,
                           nullptr);
  EXPECT_EQ(size, 1160u);
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so "7
// blocks" gives 7. A sign is refused, even a plus, and a number past 64 bits gives 0, not the
// largest value. A caller cannot tell a real 0 from a text that could not be read.
TEST(Atoll, DecimalTexts) {
  struct Row {
    const char* text;
    uint64_t expected;
  } rows[] = {
      {"12345", 12345},
      {"  42", 42},
      {"7 blocks", 7},
      {"18446744073709551615", kMax},
      {"18446744073709551616", 0},
      {"-5", 0},
      {"+5", 0},
      {"", 0},
      {"abc", 0},
      {nullptr, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ATOLL(row.text), row.expected) << (row.text ? row.text : "(null)");
}

// The list is read to its end, so the later READ_OPS wins and the answer is 7, not 5. The counter
// without a name is passed over with the status still ok, whereas GetVolumeReserveInfo reports one
// as a failure in BadReplies.
TEST(PerfCounterValue, LastMatchIgnoringCase) {
  // Both parsed trees are held here until the test ends, because the rows keep raw pointers into
  // them.
  auto data = vollun_test::parse(
      "<instance-data><name>vol1</name><counters>"
      "<counter-data><name>read_ops</name><value>5</value></counter-data>"
      "<counter-data><value>9</value></counter-data>"
      "<counter-data><name>READ_OPS</name><value>7</value></counter-data>"
      "<counter-data><name>write_ops</name><value>x</value></counter-data>"
      "</counters></instance-data>");
  auto bare = vollun_test::parse("<instance-data><name>vol1</name></instance-data>");
  struct Row {
    const char* name;
    vq_elem* element;
    const char* counter;
    uint64_t expected;
  } rows[] = {
      {"last of that name, ignoring case", data.get(), "read_ops", 7},
      {"a value that is no number", data.get(), "write_ops", 0},
      {"no such counter", data.get(), "cpu_busy", 0},
      {"no counters", bare.get(), "read_ops", 0},
      {"no element", nullptr, "read_ops", 0},
  };
  for (const Row& row : rows) {
    Status status;
    EXPECT_EQ(getPerfCounterValue(row.element, row.counter, status), row.expected) << row.name;
    // A missing element, list or counter is an answer here and not a failure: 0 comes back with an
    // ok status.
    EXPECT_TRUE(status.ok()) << row.name;
  }
}

// A "perf-object-get-instances" reply with one instance per list of
// counters; a counter is "NAME=VALUE", "NAME" (no value) or "=VALUE" (no
// name).
std::string perf_reply(const std::vector<std::vector<std::string>>& instances, const std::string& timestamp = "") {
  std::string xml = "<results status=\"passed\">";
  // Without a timestamp the element is left out, not sent empty. CounterReads relies on this to
  // show that the caller's timestamp is then left alone.
  if (!timestamp.empty()) xml += "<timestamp>" + timestamp + "</timestamp>";
  xml += "<instances>";
  for (const auto& counters : instances) {
    xml += "<instance-data><name>i</name><counters>";
    for (const std::string& c : counters) {
      // The text is split at the first '='. Without one, eq is npos: the whole text becomes the
      // name and no value element is written. With eq at 0 the name element is left out, so "=5"
      // gives a counter that holds just a value.
      const size_t eq = c.find('=');
      xml += "<counter-data>";
      if (eq != 0) xml += "<name>" + c.substr(0, eq) + "</name>";
      if (eq != std::string::npos) xml += "<value>" + c.substr(eq + 1) + "</value>";
      xml += "</counter-data>";
    }
    xml += "</counters></instance-data>";
  }
  return xml + "</instances></results>";
}

// These are counts before scaling. The reader multiplies them by 8 except for the two percentages,
// so 125 becomes 1000 while the slider's 20 stays 20. Total less reserve, (125 - 12) x 8 = 904, is
// the size expected from this reply.
const std::vector<std::string> kReserve = {
    "wv_fsinfo_blks_total=125",         "wv_fsinfo_blks_reserve=12",
    "wv_fsinfo_blks_used=75",           "wv_fsinfo_blks_used_by_plane0=12",
    "wv_fsinfo_blks_blks_rsrv_holes=1", "wv_fsinfo_blks_blks_rsrv_overwrite=25",
    "wv_fsinfo_blks_overwrite_slider_pct=20", "wvblk_snap_reserve=6",
    "wv_fsinfo_blks_snap_reserve_pct=5"};

// A scripted reply stays in force until it is replaced, so one call of reply serves the four kinds
// in EntitySpaceByKind. The request log is not emptied by reading it, so loops that count requests
// clear it on each turn.
class Perf : public vollun_test::FakeSuite {
 protected:
  static void SetUpTestSuite() { start({}); }
  void reply(const std::string& xml) { ff_->set_reply("perf-object-get-instances", xml); }
  std::vector<wbr_test::FakeRequest> sent() { return ff_->requests("perf-object-get-instances"); }
};

TEST_F(Perf, LiveFiguresFromOneInstance) {
  // A second instance is not read.
  reply(perf_reply({kReserve, {"wv_fsinfo_blks_total=9999"}}));
  // Starting at 77 shows that the outputs expected to be 0 are really written. The seventh output
  // comes from K = 456 + 160 + 96 + 8 = 720, which leaves 856 - 720 = 136.
  Outs o(9, 77);
  Status status;
  EXPECT_EQ(GetVolumeReserveInfo(filer_.get(), "volume", "vol1", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6],
                                 &o[7], &o[8], status),
            1);
  ASSERT_TRUE(status.ok()) << status.message();
  // Stored x 8 but the percentages: T 1000, R 96, U 600, P 96, H 8, O 200,
  // L 20, S 48, so X 856, W 504, C 456, F 160, K 720; the size is T - R
  // whatever the guarantee.
  EXPECT_EQ(o, (Outs{0, 160, 0, 48, 504, 904, 136, 1000, 5}));
  auto reqs = sent();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].arg("objectname"), "volume");
  EXPECT_EQ(reqs[0].arg("instance"), "vol1");
  // The request names the counters it wants, the first two side by side in this order. A change in
  // how they are listed fails here even if the figures stay right.
  EXPECT_NE(reqs[0].body.find("<counter>wv_fsinfo_blks_total</counter><counter>wv_fsinfo_blks_reserve</counter>"),
            std::string::npos)
      << reqs[0].body;
}

TEST_F(Perf, EntitySpaceByKind) {
  reply(perf_reply({kReserve}));
  // Two spellings of the kind lead to the aggregate object, and a null kind is read as a volume.
  struct Row {
    const char* kind;
    const char* object;
  } rows[] = {{"aggr", "aggregate"}, {"BRISM_aggregate", "aggregate"}, {"volume", "volume"}, {nullptr, "volume"}};
  for (const Row& row : rows) {
    ff_->clear_log();
    uint64_t size = 1;
    Status status;
    EXPECT_EQ(getEntitySpaceData(filer_.get(), "x1", row.kind, &size, status), 1) << row.object;
    EXPECT_EQ(size, 904u) << row.object;
    auto reqs = sent();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].arg("objectname"), row.object);
  }
  // A failed read still writes the size: 1 becomes 0, along with a result of 0.
  // GetVolumeReserveInfo differs, as its total keeps the caller's value when the read is refused.
  ff_->fail_times("perf-object-get-instances", 13040, "No such instance");
  uint64_t size = 1;
  Status status;
  EXPECT_EQ(getEntitySpaceData(filer_.get(), "gone", "aggr", &size, status), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(status.message(), "Filer return: No such instance - With storage system 127.0.0.1.");
}

// The reads treat the caller's value in two ways. perfGetCounter adds to it, with names compared
// by exact case: 1 + (3 + 4) x 8 = 57, READ_OPS left out. The reads for one object replace it with
// the last match, unscaled, so the latency row gives 4. If nothing matches they leave it alone and
// still return 1.
TEST_F(Perf, CounterReads) {
  using Read = std::function<int(BRISMStatus*, uint64_t*, uint64_t*)>;
  Filer* f = filer_.get();
  struct Row {
    const char* name;
    std::string reply;
    Read call;
    uint64_t value, timestamp;  // after the call, both starting at 1
    const char* object;
    const char* instance;  // "" none sent
    const char* counter;   // "" none sent
  } rows[] = {
      {"total adds value x 8 of every match", perf_reply({{"read_ops=3", "READ_OPS=50", "read_ops=4"}}, "1356566400"),
       [f](BRISMStatus* s, uint64_t* v, uint64_t* t) { return perfGetCounter(f, "lun", "read_ops", v, t, s); }, 57,
       1356566400, "lun", "", "read_ops"},
      {"lun with a suffix: last match as reported", perf_reply({{"avg_latency=3", "avg_latency=4"}}),
       [f](BRISMStatus* s, uint64_t* v, uint64_t* t) {
         return perfGetObjectInstanceLUN(f, "/vol/data/lunA", "0", "avg_latency", v, t, s);
       },
       4, 1, "lun", "/vol/data/lunA-0", "avg_latency"},
      {"lun without a suffix", perf_reply({{"read_ops=8"}}, "17"),
       [f](BRISMStatus* s, uint64_t* v, uint64_t* t) {
         return perfGetObjectInstanceLUN(f, "/vol/data/lunA", nullptr, "read_ops", v, t, s);
       },
       8, 17, "lun", "/vol/data/lunA", "read_ops"},
      {"aggregate", perf_reply({{"user_reads=11"}}),
       [f](BRISMStatus* s, uint64_t* v, uint64_t* t) {
         return perfGetObjectInstanceAGGR(f, "aggr0", "user_reads", v, t, s);
       },
       11, 1, "aggregate", "aggr0", "user_reads"},
      {"volume, no such counter: value untouched", perf_reply({{"other=11"}}),
       [f](BRISMStatus* s, uint64_t* v, uint64_t* t) {
         return perfGetObjectInstanceVOL(f, "vol1", "read_ops", v, t, s);
       },
       1, 1, "volume", "vol1", "read_ops"},
      {"disk, timestamp that is no number", perf_reply({{"disk_busy=90"}}, "soon"),
       [f](BRISMStatus* s, uint64_t* v, uint64_t* t) {
         return perfGetObjectInstanceDisk(f, "0a.16", "disk_busy", v, t, s);
       },
       90, 0, "disk", "0a.16", "disk_busy"},
  };
  for (const Row& row : rows) {
    reply(row.reply);
    ff_->clear_log();
    // Both start at 1 to tell "not written" from "written as 0": a reply without a timestamp
    // leaves 1, and the timestamp "soon" gives 0.
    uint64_t value = 1, timestamp = 1;
    Status status;
    EXPECT_EQ(row.call(status, &value, &timestamp), 1) << row.name;
    EXPECT_TRUE(status.ok()) << row.name << ": " << status.message();
    EXPECT_EQ(value, row.value) << row.name;
    EXPECT_EQ(timestamp, row.timestamp) << row.name;
    auto reqs = sent();
    ASSERT_EQ(reqs.size(), 1u) << row.name;
    EXPECT_EQ(reqs[0].arg("objectname"), row.object) << row.name;
    EXPECT_EQ(reqs[0].arg("instance"), row.instance) << row.name;
    EXPECT_EQ(reqs[0].arg("counter"), row.counter) << row.name;
  }
}

// One call adds (5 + 6) x 8 = 88, as FCP_OPS differs in case. The total is not reset between
// calls, so two calls reach 176; a caller that wants a fresh total must set it to 0 first.
TEST_F(Perf, TotalsAddUpAcrossCalls) {
  reply(perf_reply({{"fcp_ops=5", "fcp_ops=6", "FCP_OPS=100", "fcp_read_data=7", "fcp_write_data=8",
                     "fcp_partner_read_ops=9", "fcp_partner_write_ops=10", "fcp_other=1"}}));
  uint64_t total = 0;
  for (int i = 0; i < 2; ++i) {
    Status status;
    EXPECT_EQ(perfGetCounter(filer_.get(), "fcp", "fcp_ops", &total, nullptr, status), 1);
  }
  EXPECT_EQ(total, 2u * 8 * 11);
  // The FC totals are zeroed first and add values as reported.
  uint64_t o[5] = {1, 1, 1, 1, 1};
  // The last read of this test uses the same status, and would send nothing if the FC read had
  // left it failed.
  Status status;
  ff_->clear_log();
  EXPECT_EQ(getFCTargetPortInfo(filer_.get(), &o[0], &o[1], &o[2], &o[3], &o[4], status), 1);
  EXPECT_EQ(std::vector<uint64_t>(o, o + 5), (std::vector<uint64_t>{11, 7, 8, 9, 10}));
  auto reqs = sent();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].arg("objectname"), "fcp");
  // The FC read asks for the object without naming instances or counters and picks its five out of
  // the reply, so fcp_other is met and ignored.
  EXPECT_EQ(reqs[0].body.find("<instances>"), std::string::npos) << reqs[0].body;
  EXPECT_EQ(reqs[0].body.find("<counters>"), std::string::npos) << reqs[0].body;
  // Sums that would pass 64 bits stop at the largest value.
  reply(perf_reply({{"fcp_ops=18446744073709551615", "fcp_ops=1"}}));
  // From 0, the first value times 8 already passes 64 bits. The 8 added by the second must not
  // turn the held maximum into a small number.
  total = 0;
  EXPECT_EQ(perfGetCounter(filer_.get(), "fcp", "fcp_ops", &total, nullptr, status), 1);
  EXPECT_EQ(total, kMax);
}

// A null counter name ends the call before a request is made. The result is 0 but the status stays
// ok, so a caller that looks at the status alone would take the untouched value for an answer.
TEST_F(Perf, NoCounterNameSendsNothing) {
  uint64_t value = 1;
  Status status;
  EXPECT_EQ(perfGetObjectInstanceVOL(filer_.get(), "vol1", nullptr, &value, nullptr, status), 0);
  EXPECT_EQ(perfGetObjectInstanceLUN(filer_.get(), "/vol/v/l", "0", nullptr, &value, nullptr, status), 0);
  EXPECT_TRUE(status.ok());
  EXPECT_TRUE(sent().empty());
}

// If the reply is refused or lacks a level, the result is 0 and the total stays at 77. If a
// counter in the list is incomplete, reading stops there: the total of 2 is already stored as 16,
// the later 3 is not reached, and the result is 1 with a failed status. Callers need both the
// result and the status.
TEST_F(Perf, BadReplies) {
  struct Row {
    const char* name;
    std::string reply;
    int result;         // of GetVolumeReserveInfo
    uint64_t total;     // its output 8, starting at 77
    std::string error;  // the status's message
  } rows[] = {
      {"refused", "<results status=\"failed\" reason=\"quoril perf is busy\" errno=\"13040\"/>", 0, 77,
       "Filer return: BRISM perf is busy - With storage system 127.0.0.1."},
      {"no instances", "<results status=\"passed\"/>", 0, 77, "No 'instances' returned in 'perfGetCounter"},
      {"no instance-data", "<results status=\"passed\"><instances/></results>", 0, 77,
       "no 'instance-data' returned in 'perfGetCounter"},
      {"no counters",
       "<results status=\"passed\"><instances><instance-data><name>v</name></instance-data></instances></results>", 0,
       77, "No 'counters' returned in 'perfGetCounter'"},
      // The reply was read: the figures hold the counters before the bad one.
      {"a counter without a name", perf_reply({{"wv_fsinfo_blks_total=2", "=5", "wv_fsinfo_blks_total=3"}}), 1, 16,
       "counter name not populated"},
      {"a counter without a value", perf_reply({{"wv_fsinfo_blks_total=2", "wv_fsinfo_blks_reserve"}}), 1, 16,
       "counter value not populated"},
  };
  for (const Row& row : rows) {
    reply(row.reply);
    Outs o(9, 77);
    Status status;
    EXPECT_EQ(GetVolumeReserveInfo(filer_.get(), "volume", "v", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6],
                                   &o[7], &o[8], status),
              row.result)
        << row.name;
    EXPECT_EQ(o[7], row.total) << row.name;
    // Messages are compared whole. In the refused row the first word of the reason comes out as
    // BRISM, so a reason is not passed on unchanged.
    EXPECT_EQ(status.message(), row.error) << row.name;
  }
}

TEST_F(Perf, FailedStatusSendsNothing) {
  Status status;
  // The 0 passed here does not make the status a good one: it still stops the four reads below,
  // which return 0 and keep the earlier message.
  setBRISMStatus(status, 0, "earlier");
  uint64_t v = 1, o[5];
  EXPECT_EQ(perfGetCounter(filer_.get(), "lun", "read_ops", &v, nullptr, status), 0);
  EXPECT_EQ(perfGetObjectInstanceVOL(filer_.get(), "vol1", "read_ops", &v, nullptr, status), 0);
  EXPECT_EQ(getFCTargetPortInfo(filer_.get(), &o[0], &o[1], &o[2], &o[3], &o[4], status), 0);
  EXPECT_EQ(getEntitySpaceData(filer_.get(), "aggr0", "aggr", &v, status), 0);
  EXPECT_EQ(status.message(), "earlier");
  EXPECT_TRUE(sent().empty());
}

// The live figures of a model volume equal those computed from its
// counters as the dump reports them.
TEST(PerfModel, VolumeCountersOfTheModel) {
  // The fake system is declared before the filer that talks to it, so the filer is destroyed
  // first.
  wbr_test::FakeFiler ff(wbr_test::model_options("7"));
  const wbr_test::Json model = ff.model();
  auto filer = vollun_test::fake_filer(ff.http_port());
  int checked = 0;
  for (const wbr_test::Json& v : model["volumes"].items) {
    const wbr_test::Json& c = v["counters"];
    if (c.is_null() || v["state"].as_string() != "online") continue;
    RawVolumeReserveInfo raw{};
    // Counters are stored by name, so their order in the dump does not matter. Since raw starts
    // zeroed, one that the dump lacks counts as 0.
    for (const auto& [name, value] : c.members) wbr::inv::space::store_reserve_counter(&raw, name.c_str(), value.as_uint());
    // The guarantee is fixed at "volume" because the live read gives total less reserve as the
    // size, whatever the volume's own guarantee.
    Outs expected = figures(raw, 1, "volume");
    Outs o(9, 77);
    Status status;
    ASSERT_EQ(GetVolumeReserveInfo(filer.get(), "volume", v["name"].as_string().c_str(), &o[0], &o[1], &o[2], &o[3],
                                   &o[4], &o[5], &o[6], &o[7], &o[8], status),
              1)
        << v["name"].as_string() << ": " << status.message();
    EXPECT_EQ(o, expected) << v["name"].as_string();
    // This ties the factor of 8 to the dump's own number; the two computed lists above could share
    // a mistake in scale.
    EXPECT_EQ(o[7], c["wv_fsinfo_blks_total"].as_uint() * 8) << v["name"].as_string();
    ++checked;
  }
  // Without this the test would pass if the loop skipped the volumes. At least four must have been
  // compared.
  EXPECT_GT(checked, 3);
}

}  // namespace
