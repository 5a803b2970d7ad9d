// The bulk fetch of the fake's 7-mode model: every list holds the model's
// objects and every fan-out the model's per-object facts, with the facts in
// the lists and with the facts asked object by object (release 8.2.1, so
// the raw reserve counters come per volume too).
#include <set>

#include "bg_thread_internal.h"
#include "kapi_internal.h"
#include "kapi_test_util.h"
#include "time_seam_internal.h"
#include "wbembrismi/kapi.h"

namespace {

using namespace kapi_test;
using InfoPtr = wbr::Owner<FilerKAPIInfo, freeFilerKAPIInfo>;
using wbr_test::Json;

// Gathers one field from each child of the list. A child without the field adds an empty string
// and is not skipped, so the comparison with the model fails instead of hiding it. The result is
// sorted because the order of the reply does not matter here.
std::vector<std::string> ListNames(vq_elem* list, const char* nameTag) {
  std::vector<std::string> out;
  vq_iterator* it = createIterator(list);
  for (vq_elem* e = getNextElement(it); e != nullptr; e = getNextElement(it)) {
    const char* n = getStringElement(e, nameTag);
    out.emplace_back(n ? n : "");
  }
  releaseIterator(it);
  std::sort(out.begin(), out.end());
  return out;
}

// The model's side of the comparison, sorted in the same way as ListNames() so that the two can be
// compared directly.
std::vector<std::string> ModelNames(const Json& objects, const char* field) {
  std::vector<std::string> out;
  for (const Json& o : objects.items) out.push_back(o[field].as_string());
  std::sort(out.begin(), out.end());
  return out;
}

// The counter of one instance in a "perf-object-get-instances" reply.
std::string Counter(vq_elem* reply, const std::string& instance, const char* counter) {
  // Finds the instance by name and then the counter among its children. The result is an empty
  // string if either is absent, which cannot equal a real count from the model.
  vq_iterator* it = createIterator(getChildElement(reply, "instances"));
  std::string value;
  for (vq_elem* e = getNextElement(it); e != nullptr; e = getNextElement(it)) {
    // A missing name is read as empty text, because comparing a string with a null pointer is
    // undefined. The skip comes before the inner iterator is made, so there is nothing to release
    // on this path.
    if (instance != (getStringElement(e, "name") ? getStringElement(e, "name") : "")) continue;
    vq_iterator* c = createIterator(getChildElement(e, "counters"));
    for (vq_elem* d = getNextElement(c); d != nullptr; d = getNextElement(c))
      if (std::string(getStringElement(d, "name") ? getStringElement(d, "name") : "") == counter)
        value = getStringElement(d, "value") ? getStringElement(d, "value") : "";
    releaseIterator(c);
  }
  releaseIterator(it);
  return value;
}

// Both rows must end with the same facts, reached by different routes: read from the bulk lists,
// or asked for each object and gathered in fan-outs. perObject says which of the optional fan-outs
// must exist.
TEST(BulkFetchModel, ListsAndFanOutsHoldTheModel) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> keys;
    bool perObject;
  } rows[] = {
      {"facts in the lists", {}, false},
      {"facts per object", {{"lun_facts_inline", "0"}, {"snap_reserve_inline", "0"}, {"release", "8.2.1"}}, true},
  };
  wbr::core::time_seam::install(0.001);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row has its own fake, entry and fetched info, so results of the first row cannot stand
    // in for requests of the second. The info is declared last and therefore released first, while
    // the connection it was fetched through still exists.
    wbr_test::FakeFiler ff(wbr_test::model_options("7", row.keys));
    FilerPtr filer = MakeFiler(ff);
    Status st;
    InfoPtr info(newFilerKAPIStackInfo(filer.get(), filer->connection, 20, &continueAlwaysFn, st.get()));
    ASSERT_TRUE(info) << st.text();
    Json model = ff.model();

    EXPECT_EQ(ListNames(info->aggregates.listElement, "name"), ModelNames(model["aggregates"], "name"));
    EXPECT_EQ(ListNames(info->disks.listElement, "name"), ModelNames(model["disks"], "name"));
    std::vector<std::string> volumes = ModelNames(model["volumes"], "name");
    EXPECT_EQ(ListNames(info->volumes.listElement, "name"), volumes);
    EXPECT_EQ(ListNames(info->luns.listElement, "path"), ModelNames(model["luns"], "path"));
    EXPECT_EQ(ListNames(info->igroups.listElement, "initiator-group-name"),
              ModelNames(model["igroups"], "initiator-group-name"));
    EXPECT_STREQ(info->rootVolumeName, "vol0");
    // Offline and restricted volumes fail their snapshot requests with a
    // plain error: they are kept without a list.
    EXPECT_EQ(Names(info->volumeFanOut), volumes);
    // The LUN fan-out is there only if the facts were asked object by object; with the facts in
    // the lists it stays null.
    EXPECT_EQ(info->lunFanOut != nullptr, row.perObject);

    for (const Json& lun : model["luns"].items) {
      std::string path = lun["path"].as_string();
      SCOPED_TRACE(path);
      if (row.perObject) {
        // Found by path, and checked before use because a LUN that was left out gives null.
        KAPIResultHolder* h = KAPIBlast_findResultByName(path.c_str(), info->lunFanOut);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(KAPIBlast_getLUNSerialNumber(h), lun["serial-number"].as_string());
        EXPECT_EQ(KAPIBlast_getReservationInfoEnabled(h), lun["is-space-reservation-enabled"].as_bool() ? 1 : 0);
      }
      // Unlike the serial number and the reservation, the initiator group maps come from a fan-out
      // in both rows.
      KAPIResultHolder* maps = KAPIBlast_findResultByName(path.c_str(), info->igroupFanOut);
      ASSERT_NE(maps, nullptr);
      std::vector<std::string> groups;
      for (const Json& g : lun["initiator-groups"].items) groups.push_back(g.as_string());
      std::sort(groups.begin(), groups.end());
      // The getter is used here for the reply about a LUN's groups, and further down for a
      // volume's counters, so it is not limited to snapshot replies.
      EXPECT_EQ(ListNames(getChildElement(KAPIBlast_getVolumeSnapshots(maps), "initiator-groups"),
                          "initiator-group-name"),
                groups);
    }

    EXPECT_EQ(info->rawReserveFanOut != nullptr, row.perObject);
    for (const Json& vol : model["volumes"].items) {
      std::string name = vol["name"].as_string();
      // With the facts in the lists, one reply holds the counters of all volumes. Per object, each
      // volume has its own reply, found by the volume's name. Counter() picks the instance by name
      // in both cases.
      vq_elem* reply = info->rawVolumeReserve.reply;
      if (row.perObject) reply = KAPIBlast_getVolumeSnapshots(KAPIBlast_findResultByName(name.c_str(), info->rawReserveFanOut));
      EXPECT_EQ(Counter(reply, name, "wv_fsinfo_blks_total"), vol["counters"]["wv_fsinfo_blks_total"].as_string())
          << name;
    }
  }
  wbr::core::time_seam::uninstall();
  // Background work must end within the time given, so that none of it runs on into a later test.
  EXPECT_TRUE(wbr::core::bg::wait_for_all(60000));
}

}  // namespace
