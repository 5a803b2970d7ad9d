/*
 * Works out from a JSON dump of the model which records a reader should return, and compares them
 * with what was read. The functions of model7 and modelC turn the dump into maps from a record's
 * key to its fields as text; expect_records() brings the read records to the same form with
 * flatten() and compares field by field. Roll-ups climb from disks through raid_of(), plex_of()
 * and aggregate_fields() to volume_fields() and on to the LUNs, so a change in a lower step moves
 * the expectations built on it. The expectations depend on the dump and the arguments alone, so
 * calls may come in any order.
 */
#include "support/model_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <vector>

namespace wbr_test {

namespace {

// Walks the value depth first and writes one text per leaf, named by its path. A member
// "snapshots" holding [{"name":"x"}] gives "snapshots" = "1" and "snapshots[0].name" = "x". An
// empty object writes nothing.
void flatten_into(const Json& v, const std::string& name, Fields* out) {
  switch (v.kind) {
    // The same text that text() gives for a missing member, so a null in a record equals an
    // absence in the model.
    case Json::Null: (*out)[name] = "(null)"; break;
    case Json::Object:
      // At the top the name is empty and the key stands alone, without a leading dot.
      for (const auto& [key, member] : v.members) flatten_into(member, name.empty() ? key : name + "." + key, out);
      break;
    case Json::Array: {
      // An empty list reads as an empty text, whatever it would hold.
      const bool records = !v.items.empty() && v.items[0].kind == Json::Object;
      // The first item decides for the whole list. Plain values are joined into one field, so
      // ["a","b"] reads "a,b" and their order matters in the comparison.
      if (!records) {
        std::string joined;
        for (size_t i = 0; i < v.items.size(); ++i) joined += (i ? "," : "") + v.items[i].as_string();
        (*out)[name] = joined;
        break;
      }
      (*out)[name] = std::to_string(v.items.size());
      for (size_t i = 0; i < v.items.size(); ++i) flatten_into(v.items[i], name + "[" + std::to_string(i) + "]", out);
      break;
    }
    default: (*out)[name] = v.as_string();
  }
}

// A member of a model object as a record field: its text, or the fallback
// when it is missing or null; booleans as 1 or 0.
std::string text(const Json& o, const std::string& key, const std::string& fallback = "(null)") {
  const Json* v = o.get(key);
  if (v == nullptr || v->is_null()) return fallback;
  if (v->kind == Json::Bool) return v->b ? "1" : "0";
  return v->as_string();
}
// Unlike text(), this gives "1" or "0" even for a missing or null member, which takes dflt.
std::string flag(const Json& o, const std::string& key, bool dflt = false) {
  const Json* v = o.get(key);
  return (v == nullptr || v->is_null() ? dflt : v->as_bool()) ? "1" : "0";
}
uint64_t number(const Json& o, const std::string& key) { return o[key].as_uint(); }
bool same_nocase(std::string a, std::string b) {
  std::transform(a.begin(), a.end(), a.begin(), ::tolower);
  std::transform(b.begin(), b.end(), b.begin(), ::tolower);
  return a == b;
}
std::string join(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
  return s;
}
// The pointers lead into the list, so the dump must outlive them. Matches keep the list's order,
// on which the indices in names such as "snapshots[0]" rest. A missing member compares as
// "(null)".
std::vector<const Json*> where(const Json& list, const std::string& key, const std::string& value) {
  std::vector<const Json*> out;
  for (const Json& o : list.items)
    if (text(o, key) == value) out.push_back(&o);
  return out;
}
// The length of a list of records as flatten() gives it (an empty list
// reads as an empty text, like an empty list of texts).
std::string count_of(size_t n) { return n == 0 ? std::string() : std::to_string(n); }
// A field already present under the prefixed name is overwritten.
void put_prefixed(Fields* to, const std::string& prefix, const Fields& from) {
  for (const auto& [k, v] : from) (*to)[prefix + k] = v;
}

// The storage hierarchy's roll-ups.
struct Raid {
  // These starting values are what a group without disks reports: extent 2, health 5 and zero for
  // the sums.
  uint16_t extent = 2, health = 5, parity = 0, disks = 0;
  uint64_t total = 0, data = 0;
};
// Adds up the disks that name this group. The counts and block sums take in each of them whatever
// its state; the state affects only extent and health.
Raid raid_of(const Json& dump, const std::string& name) {
  static const std::map<std::string, uint16_t> words = {{"reconstructing", 11}, {"zeroing", 10}, {"spare", 13},
                                                        {"pending", 14},        {"broken", 3},   {"other", 3}};
  Raid r;
  for (const Json* d : where(dump["disks"], "raid-group", name)) {
    const std::string type = text(*d, "raid-type", "");
    // Both kinds count, so a group with one parity and one dparity disk has parity 2.
    if (same_nocase(type, "parity") || same_nocase(type, "dparity")) ++r.parity;
    r.total += number(*d, "physical-blocks");
    if (same_nocase(type, "data")) r.data += number(*d, "physical-blocks");
    ++r.disks;
    const std::string state = text(*d, "raid-state", "");
    // The first disk whose state is in the table fixes the extent, and later disks no longer
    // change it. The sums above must stay before this line, or the disks skipped here would be
    // left out of them.
    if (r.extent != 2 || same_nocase(state, "present")) continue;
    // A state other than "present" is enough for health 10, even a missing one or one the table
    // lacks. In that case extent stays 2 and a later disk can still set it: "present", "unlisted",
    // "broken" ends with extent 3.
    r.health = 10;
    for (const auto& [word, code] : words)
      if (same_nocase(state, word)) r.extent = code;
  }
  return r;
}

// The defaults are those of a plex without RAID groups, apart from its extent, which plex_of()
// sets.
struct Plex {
  std::vector<uint16_t> extents;
  std::vector<std::string> groups;
  uint16_t min_parity = 0, health = 10;
  uint64_t total = 0, data = 0;
};
// Combines the plex's RAID groups: block sums are added, extents collected without repeats, and
// the parity is that of the weakest group.
Plex plex_of(const Json& dump, const std::string& name) {
  Plex p;
  std::vector<const Json*> groups = where(dump["raid-groups"], "plex", name);
  // A plex without groups reports the single extent 10 and health 10, with zero blocks and parity.
  if (groups.empty()) {
    p.extents = {10};
    return p;
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::string g = text(*groups[i], "name");
    Raid r = raid_of(dump, g);
    p.groups.push_back(g);
    // Each code is kept once, in the order of first appearance: groups with extents 2, 3 and 2
    // give "2,3". Sorting them would change the expected text.
    if (std::find(p.extents.begin(), p.extents.end(), r.extent) == p.extents.end()) p.extents.push_back(r.extent);
    // The first group sets the minimum; starting from the default 0 would hold it at 0. Parities 2
    // and 1 give 1.
    p.min_parity = i == 0 ? r.parity : std::min(p.min_parity, r.parity);
    p.total += r.total;
    p.data += r.data;
  }
  // Health follows from parity alone. One group without a parity disk makes it 10, while the disk
  // states tracked in raid_of() show up in the extents instead.
  p.health = p.min_parity > 0 ? 5 : 10;
  return p;
}

// Gives the codes in the form flatten() gives a list of numbers, such as "2,10".
std::string codes(const std::vector<uint16_t>& v) {
  std::vector<std::string> s;
  for (uint16_t c : v) s.push_back(std::to_string(c));
  return join(s);
}

// Builds the record in two parts: members copied from the model, then values rolled up over the
// aggregate's plexes. The type is "1" if the model's type starts with a lower-case 'a' and "2"
// otherwise, also when it is missing.
Fields aggregate_fields(const Json& dump, const Json& a) {
  const std::string name = text(a, "name");
  std::vector<const Json*> plexes = where(dump["plexes"], "aggregate", name);
  Fields f = {{"name", name},
              {"uuid", text(a, "uuid")},
              {"mirrorStatus", text(a, "mirror-status")},
              {"sizeUsed", text(a, "size-used", "0")},
              {"sizeTotal", text(a, "size-total", "0")},
              {"sizeAvailable", text(a, "size-available", "0")},
              {"diskCount", text(a, "disk-count", "0")},
              {"type", text(a, "type", "").rfind('a', 0) == 0 ? "1" : "2"},
              {"state", text(a, "state", "Empty")},
              {"plexCount", std::to_string(plexes.size())}};
  // The status text is cut at its commas into lower-case words, and each flag below asks for a
  // whole word. "raid_dp,growing" is cut at 7, giving "raid_dp" and then "growing". Blanks are not
  // trimmed, so they would keep a word from matching.
  std::set<std::string> status;
  std::string rs = text(a, "raid-status", "");
  // The bound includes the size itself, so an empty text or one ending in a comma yields an empty
  // word, which matches no flag. The loop ends at the last piece, where no comma follows.
  for (size_t at = 0; at <= rs.size();) {
    size_t comma = rs.find(',', at);
    std::string piece = rs.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    std::transform(piece.begin(), piece.end(), piece.begin(), ::tolower);
    status.insert(piece);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  for (const auto& [field, word] : std::map<std::string, std::string>{{"raid4", "raid4"},
                                                                      {"raid0", "raid0"},
                                                                      {"raidDp", "raid_dp"},
                                                                      {"reconstruct", "reconstruct"},
                                                                      {"growing", "growing"},
                                                                      {"initializing", "initializing"}})
    f[field] = status.count(word) ? "1" : "0";
  // Without plexes these starting values stand: health 5, zero sums and an empty list of extents.
  std::vector<uint16_t> union_of;
  uint16_t parity = 0, groups = 0, health = 5;
  uint64_t total = 0, data = 0;
  bool plexes_online = true;
  for (const Json* pj : plexes) {
    Plex p = plex_of(dump, text(*pj, "name"));
    for (uint16_t c : p.extents)
      if (std::find(union_of.begin(), union_of.end(), c) == union_of.end()) union_of.push_back(c);
    // Parity and total blocks add up over the plexes, while the group count and the data blocks
    // are those of the last plex. Two plexes with parity 2, 120 blocks and 100 data blocks each
    // give parityCount 4, totalBlocks 240 and dataBlocks 100.
    parity = static_cast<uint16_t>(parity + p.min_parity);
    total += p.total;
    groups = static_cast<uint16_t>(p.groups.size());
    data = p.data;
    // One plex with health 10 is enough, and a later plex does not take it back.
    if (p.health == 10) health = 10;
    plexes_online = plexes_online && (*pj)["is-online"].as_bool();
  }
  const std::string state = text(a, "state", "");
  // The plexes' extents appear only for an online aggregate; the other states have one fixed code,
  // and a state that is missing or not named here gives "1".
  if (same_nocase(state, "online")) f["extentStatuses"] = codes(union_of);
  else if (same_nocase(state, "failed")) f["extentStatuses"] = "3";
  else if (same_nocase(state, "partial") || same_nocase(state, "restricted") || same_nocase(state, "offline"))
    f["extentStatuses"] = "0";
  else if (same_nocase(state, "creating")) f["extentStatuses"] = "10";
  else f["extentStatuses"] = "1";
  f["parityCount"] = std::to_string(parity);
  f["raidGroupCount"] = std::to_string(groups);
  f["totalBlocks"] = std::to_string(total);
  f["dataBlocks"] = std::to_string(data);
  f["healthState"] = std::to_string(health);
  // The condition joins both tests before the choice: the aggregate's own flag, which counts as
  // set when missing, and the is-online of each of its plexes.
  f["online"] = flag(a, "is-online", true) == "1" && plexes_online ? "1" : "0";
  return f;
}

// A volume that names no aggregate is looked up under its own name. The result points into the
// dump and is null when no aggregate matches, which volume_fields() handles.
const Json* aggregate_of(const Json& dump, const Json& v) {
  const Json* in = v.get("containing-aggregate");
  return dump["aggregates"].find("name", in != nullptr && !in->is_null() ? in->as_string() : text(v, "name"));
}

// The release of the model: (major, minor).
std::pair<int, int> release_of(const Json& dump) {
  // atoi stops at the first character that is not a digit, so "8.1.2" gives 8 from the whole text
  // and 1 from "1.2". A dump without a release counts as 7.3.
  const std::string r = text(dump["keys"], "release", "7.3.6");
  return {std::atoi(r.c_str()), std::atoi(r.substr(r.find('.') + 1).c_str())};
}

// The volume's name comes from the caller. The provenance is "(null)" here, and volume_fields_c()
// replaces it with the snapshot's own.
Fields snapshot_fields(const Json& s, const std::string& volume) {
  return {{"name", text(s, "name")},
          {"reserved1", "1024"},
          {"reserved2", "0"},
          {"accessTime", text(s, "access-time", "0")},
          {"busy", flag(s, "busy")},
          {"cumulativePercentageOfTotalBlocks", text(s, "cumulative-percentage-of-total-blocks", "0")},
          {"cumulativePercentageOfUsedBlocks", text(s, "cumulative-percentage-of-used-blocks", "0")},
          {"percentageOfTotalBlocks", text(s, "percentage-of-total-blocks", "0")},
          {"percentageOfUsedBlocks", text(s, "percentage-of-used-blocks", "0")},
          {"cumulativeTotal", text(s, "cumulative-total", "0")},
          {"dependency", text(s, "dependency")},
          {"volume", volume},
          {"volumeProvenanceUUID", "(null)"}};
}

// Combines the volume's members with the roll-up of its aggregate. luns() and local_file_systems()
// take their volume fields from here, so a change shows in their records too.
Fields volume_fields(const Json& dump, const Json& v) {
  const std::string name = text(v, "name");
  const Json* aggregate = aggregate_of(dump, v);
  // Without an aggregate the map is empty, and containingAggregate and redundancy both read
  // "(none)".
  const Fields agg = aggregate != nullptr ? aggregate_fields(dump, *aggregate) : Fields();
  // A type that does not start with 'f', or is missing, counts as traditional. Such a volume reads
  // as space-reserved with the guarantee "volume", whatever its own members say.
  const bool trad = text(v, "type", "").rfind('f', 0) != 0;
  const std::string state = text(v, "state", "Empty");
  const auto [major, minor] = release_of(dump);
  // Only the exact state "offline" makes online "0"; a restricted volume reads "1". The snapshot
  // reserve is the model's own only in the state "online". Otherwise the release decides: 8.1
  // gives "5", while 8.0 and 7.3 give "20".
  Fields f = {{"uuid", text(v, "uuid", "Empty")},
              {"name", name},
              {"containingAggregate", aggregate != nullptr ? text(*aggregate, "name") : "(none)"},
              {"volumeType", trad ? "2" : "1"},
              {"isRoot", same_nocase(name, text(dump["system"], "root-volume", "")) ? "1" : "0"},
              {"spaceReservationEnabled", trad ? "1" : flag(v, "space-reserve-enabled")},
              {"spaceGuarantee", trad ? "volume" : text(v, "space-reserve", "none")},
              {"online", state == "offline" ? "0" : "1"},
              {"isFixtor", flag(v, "is-fixtor")},
              {"junctionPath", "(null)"},
              {"clusterModeType", "0"},
              {"state", state},
              {"raidStatus", text(v, "raid-status", "Empty")},
              {"filesTotal", text(v, "files-total", "0")},
              {"sizeUsed", text(v, "size-used", "0")},
              {"sizeTotal", text(v, "size-total", "0")},
              {"sizeAvailable", text(v, "size-available", "0")},
              {"plexCount", text(v, "plex-count", "1")},
              {"redundancy", agg.count("parityCount") ? agg.at("parityCount") : "(none)"},
              {"snapshotReservePercent", state == "online" ? text(v, "snapshot-percent-reserved", "0")
                                         : major == 8 && minor >= 1 ? "5"
                                                                    : "20"},
              {"mirrorStatus", text(v, "mirror-status", "Empty")},
              {"unrecoverable", flag(v, "is-unrecoverable")}};
  std::vector<std::string> plexes;
  for (const Json& p : v["plexes"].items) plexes.push_back(p.as_string());
  f["plexNames"] = join(plexes);
  // The counters as the record keeps them: the percentages as reported,
  // the others times 8.
  const Json& c = v["counters"];
  // The flag tells whether the counter is multiplied: a wv_fsinfo_blks_used of 100 is expected as
  // 800, an overwrite slider of 100 stays 100.
  const std::map<std::string, std::pair<std::string, bool>> counters = {
      {"total", {"wv_fsinfo_blks_total", true}},
      {"reserve", {"wv_fsinfo_blks_reserve", true}},
      {"snapshotReservePercent", {"wv_fsinfo_blks_snap_reserve_pct", false}},
      {"used", {"wv_fsinfo_blks_used", true}},
      {"usedByPlane0", {"wv_fsinfo_blks_used_by_plane0", true}},
      {"reservedHoles", {"wv_fsinfo_blks_blks_rsrv_holes", true}},
      {"reservedOverwrite", {"wv_fsinfo_blks_blks_rsrv_overwrite", true}},
      {"overwriteSliderPercent", {"wv_fsinfo_blks_overwrite_slider_pct", false}},
      {"snapshotReserve", {"wvblk_snap_reserve", true}}};
  for (const auto& [field, source] : counters)
    f["rawReserve." + field] = std::to_string(c[source.first].as_uint() * (source.second ? 8 : 1));
  std::vector<const Json*> snaps;
  // In other states snaps stays empty and the snapshots field reads as an empty text, although the
  // dump may hold snapshots of the volume.
  if (state == "online") snaps = where(dump["snapshots"], "volume", name);
  f["snapshots"] = count_of(snaps.size());
  for (size_t i = 0; i < snaps.size(); ++i)
    put_prefixed(&f, "snapshots[" + std::to_string(i) + "].", snapshot_fields(*snaps[i], name));
  return f;
}

// The WWN form of a name: up to its first line feed, without ':' and
// blanks, lower-case letters in capitals.
std::string wwn(const std::string& name) {
  // Without a line feed find gives npos and substr takes the whole name. "50:0a:09" becomes
  // "500A09".
  std::string out;
  for (char c : name.substr(0, name.find('\n')))
    if (c != ':' && c != ' ') out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

// Splits "DOMAIN\user" at its first backslash; an empty part is absent.
std::pair<std::string, std::string> split_user(const std::string& qualified) {
  // The result is user first, then domain: "EXAMPLE\bob" gives {"bob", "EXAMPLE"}, and "bob" gives
  // {"bob", "(null)"}.
  size_t slash = qualified.find('\\');
  if (slash == std::string::npos) return {qualified, "(null)"};
  std::string domain = qualified.substr(0, slash), user = qualified.substr(slash + 1);
  return {user.empty() ? "(null)" : user, domain.empty() ? "(null)" : domain};
}

// Case does not matter. A word outside the table gives -1, on which the share functions leave the
// ACL entry out.
int access_right(const std::string& word) {
  static const std::map<std::string, int> rights = {
      {"no access", 0}, {"---", 0},   {"no_access", 0}, {"read", 1},         {"r-x", 1},
      {"change", 2},    {"rwx", 2},   {"full control", 3}, {"full_control", 3}};
  std::string w = word;
  std::transform(w.begin(), w.end(), w.begin(), ::tolower);
  auto it = rights.find(w);
  return it == rights.end() ? -1 : it->second;
}

// Groups with initiators and their mappings by path; the modes differ in
// the alias and the uuid they read.
Expected igroup_records(const Json& dump, bool cluster) {
  // Serves both modes, so that the rules for initiators and mappings stay the same. A 7-mode group
  // takes its alias from element-name, or its own name if that is missing, and has no uuid; a
  // cluster group uses its name and reads the uuid.
  Expected e;
  for (const Json& g : dump["igroups"].items) {
    const std::string name = text(g, "initiator-group-name");
    std::vector<std::string> initiators;
    for (const Json& i : g["initiators"].items) initiators.push_back(i.as_string());
    if (initiators.empty()) continue;  // a group without initiators is never listed
    Fields f = {{"name", name},
                {"elementName", cluster ? name : text(g, "element-name", name)},
                {"osType", text(g, "initiator-group-os-type")},
                {"type", text(g, "initiator-group-type")},
                {"uuid", cluster ? text(g, "initiator-group-uuid") : "(null)"},
                {"aluaEnabled", flag(g, "initiator-group-alua-enabled")},
                {"initiators", join(initiators)}};
    std::vector<const Json*> maps = where(dump["lun-maps"], "initiator-group", name);
    // The mappings are compared by index, so they need a fixed order; sorting by path makes their
    // order in the dump irrelevant. Paths compare as text.
    std::sort(maps.begin(), maps.end(), [](const Json* a, const Json* b) { return text(*a, "path") < text(*b, "path"); });
    f["mappedLUNs"] = count_of(maps.size());
    for (size_t i = 0; i < maps.size(); ++i)
      put_prefixed(&f, "mappedLUNs[" + std::to_string(i) + "].",
                   {{"lunPath", text(*maps[i], "path")}, {"lunId", text(*maps[i], "lun-id", "-1")}, {"igroupName", name}});
    // Keyed by name, so a later group of the same name replaces an earlier one.
    e[name] = f;
  }
  return e;
}

}  // namespace

// The empty prefix makes the record's own members plain names such as "name".
Fields flatten(const Json& record) {
  Fields f;
  flatten_into(record, "", &f);
  return f;
}

// The field name is captured by copy, so the returned function does not depend on the argument's
// lifetime. Records lacking the field share the key "(null)" and would be reported as read twice.
KeyOf key_field(const std::string& field) {
  return [field](const Json& r) { return text(r, field); };
}

// Checks both directions: what was read must be in the model with equal fields, and what is in the
// model must have been read. The loop goes on after a mismatch, so one run reports them together.
void expect_records(const Records& records, const Expected& expected, const KeyOf& key, const std::string& kind,
                    const std::function<Fields(Fields)>& normalize) {
  // A fatal failure returns from this function only; the calling test goes on unless it checks for
  // it.
  ASSERT_TRUE(records.ok) << kind << ": the reader gave " << records.what;
  std::set<std::string> seen;
  for (const Json& r : records.items.items) {
    const std::string k = key(r);
    // insert() gives false in its second part for a key seen before. The repeated record is still
    // compared below.
    EXPECT_TRUE(seen.insert(k).second) << kind << " " << k << " was read twice";
    auto it = expected.find(k);
    if (it == expected.end()) {
      ADD_FAILURE() << kind << " " << k << " was read but is not in the model";
      continue;
    }
    // normalize changes the read side alone, so the expected fields must already have the
    // normalized form, for example the order sort_list() gives. An empty function means no change.
    Fields actual = normalize ? normalize(flatten(r)) : flatten(r);
    // The walk follows the expected fields, so a field that the record has beyond them is not an
    // error.
    for (const auto& [field, value] : it->second) {
      auto a = actual.find(field);
      if (a == actual.end())
        ADD_FAILURE() << kind << " " << k << ": no field " << field;
      else
        EXPECT_EQ(a->second, value) << kind << " " << k << ": field " << field;
    }
  }
  for (const auto& [k, fields] : expected)
    EXPECT_TRUE(seen.count(k)) << kind << " " << k << " is in the model but was not read";
}

// Asks the fake storage system for its regular reply to the call and cuts out the entry of one
// LUN. without_lun() makes the same change on the side of the model.
std::string reply_without_lun(FakeFiler& ff, const std::string& api, const std::string& element,
                              const std::string& path) {
  std::string body = ff.post("<" + api + "/>").body;
  const std::string open = "<" + element + ">", close = "</" + element + ">";
  // The lookahead before each character stops the match at the entry's closing tag. Without it, a
  // match could begin in an earlier entry and take out everything up to the wanted path. The path
  // goes in as a pattern, and '.' does not match line breaks, so an entry has to stand on one
  // line.
  std::regex entry(open + "(?:(?!" + close + ").)*<path>" + path + "</path>(?:(?!" + close + ").)*" + close);
  std::string cut = std::regex_replace(body, entry, "");
  // If nothing matched, the reply would be the full one and the test would prove nothing, so this
  // fails it.
  EXPECT_NE(cut, body) << api << ": no entry for " << path;
  // Drops what comes before the root element.
  return cut.substr(cut.find("<quoril"));
}

// The dump is passed by value, so the caller's stays whole. The LUN leaves both lists, because
// igroup_records() would otherwise still expect its mapping.
Json without_lun(Json dump, const std::string& path) {
  for (auto& [name, list] : dump.members) {
    if (name != "luns" && name != "lun-maps") continue;
    auto& items = list.items;
    items.erase(std::remove_if(items.begin(), items.end(), [&](const Json& l) { return l["path"].as_string() == path; }),
                items.end());
  }
  return dump;
}

// Puts the records of one flattened list in the order of one of their fields, for lists whose
// order is not part of the comparison. It gathers the fields by index, sorts the groups and
// numbers them anew; other fields pass through unchanged.
Fields sort_list(const Fields& fields, const std::string& list, const std::string& by) {
  auto n = fields.find(list);
  // A missing or null list has nothing to sort.
  if (n == fields.end() || n->second == "(null)") return fields;
  // An empty list reads "", which strtoul turns into 0.
  const size_t count = std::strtoul(n->second.c_str(), nullptr, 10);
  std::vector<Fields> items(count);
  Fields out;
  const std::string prefix = list + "[";
  for (const auto& [k, v] : fields) {
    if (k.rfind(prefix, 0) != 0) {
      out[k] = v;
      continue;
    }
    // In "snapshots[12].name" the number after the prefix is 12, and two characters past the start
    // of "]." begins "name". The index has to be below the count in the list's own field, as
    // flatten() makes it.
    size_t close = k.find(']');
    items[std::strtoul(k.c_str() + prefix.size(), nullptr, 10)][k.substr(close + 2)] = v;
  }
  // The comparison is by text, so "10" comes before "9". at() throws if an item lacks the field.
  // Equal items keep their order.
  std::stable_sort(items.begin(), items.end(), [&](const Fields& a, const Fields& b) { return a.at(by) < b.at(by); });
  for (size_t i = 0; i < items.size(); ++i)
    put_prefixed(&out, list + "[" + std::to_string(i) + "].", items[i]);
  return out;
}

namespace model7 {

// The fallback depends on the field: "(null)" for the name and the state, "0" for numbers and
// "Empty" for the other texts. They differ on purpose of the comparison, since a record shows a
// missing member in exactly one of these ways.
Expected disks(const Json& dump) {
  Expected e;
  for (const Json& d : dump["disks"].items)
    e[text(d, "name")] = {{"name", text(d, "name")},
                          {"raidState", text(d, "raid-state")},
                          {"physicalBlocks", text(d, "physical-blocks", "0")},
                          {"raidType", text(d, "raid-type", "Empty")},
                          {"id", text(d, "id", "Empty")},
                          {"diskUid", text(d, "disk-uid", "Empty")},
                          {"brokenDetails", text(d, "broken-details", "Empty")},
                          {"firmwareRevision", text(d, "firmware-revision", "Empty")},
                          {"diskType", text(d, "disk-type", "Empty")},
                          {"bytesPerSector", text(d, "bytes-per-sector", "0")},
                          {"rpm", text(d, "rpm", "0")},
                          {"physicalSpace", text(d, "physical-space", "0")},
                          {"usedSpace", text(d, "used-space", "0")},
                          {"isPrefailed", flag(d, "is-prefailed")},
                          {"isReplacing", flag(d, "is-replacing")},
                          {"vendorId", text(d, "vendor-id", "Empty")},
                          {"serialNumber", text(d, "serial-number", "Empty")},
                          {"diskModel", text(d, "disk-model", "Empty")}};
  return e;
}

// Uses the same raid_of() as the plexes and aggregates, so the three levels agree on one set of
// disks.
Expected raid_groups(const Json& dump) {
  Expected e;
  for (const Json& g : dump["raid-groups"].items) {
    const std::string name = text(g, "name");
    Raid r = raid_of(dump, name);
    e[name] = {{"name", name},
               {"extentStatus", std::to_string(r.extent)},
               {"parityDiskCount", std::to_string(r.parity)},
               {"diskCount", std::to_string(r.disks)},
               {"totalBlocks", std::to_string(r.total)},
               {"dataBlocks", std::to_string(r.data)},
               {"healthState", std::to_string(r.health)}};
  }
  return e;
}

// The group names keep the order of the dump, and the count is taken from the same list.
Expected plexes(const Json& dump) {
  Expected e;
  for (const Json& pj : dump["plexes"].items) {
    const std::string name = text(pj, "name");
    Plex p = plex_of(dump, name);
    e[name] = {{"name", name},
               {"extentStatuses", codes(p.extents)},
               {"raidGroupNames", join(p.groups)},
               {"minimumParityCount", std::to_string(p.min_parity)},
               {"raidGroupCount", std::to_string(p.groups.size())},
               {"totalBlocks", std::to_string(p.total)},
               {"dataBlocks", std::to_string(p.data)},
               {"healthState", std::to_string(p.health)}};
  }
  return e;
}

Expected aggregates(const Json& dump) {
  Expected e;
  for (const Json& a : dump["aggregates"].items) e[text(a, "name")] = aggregate_fields(dump, a);
  return e;
}

Expected volumes(const Json& dump) {
  Expected e;
  for (const Json& v : dump["volumes"].items) e[text(v, "name")] = volume_fields(dump, v);
  return e;
}

// A LUN's record repeats several fields of its volume, so they are taken from volume_fields()
// rather than read again.
Expected luns(const Json& dump) {
  Expected e;
  for (const Json& l : dump["luns"].items) {
    const Json* v = dump["volumes"].find("name", text(l, "volume"));
    // A LUN whose volume is not in the dump is not expected.
    if (v == nullptr) continue;
    const Fields vol = volume_fields(dump, *v);
    if (vol.at("online") != "1") continue;  // the reader lists LUNs of online volumes
    // A missing flag counts as reserved here, unlike in modelC. Reserved LUNs have the delta
    // reservation "50"; the others take the volume's snapshot reserve, so an online volume with 20
    // percent gives "20".
    const std::string reserve = text(l, "is-space-reservation-enabled", "1");
    const uint64_t used = number(l, "size-used");
    e[text(l, "path")] = {{"path", text(l, "path")},
                          {"serialNumber", text(l, "serial-number")},
                          {"uuid", text(l, "uuid")},
                          {"mapped", flag(l, "mapped")},
                          {"online", flag(l, "online")},
                          {"readOnly", flag(l, "read-only")},
                          {"size", text(l, "size", "0")},
                          {"occupiedSize", std::to_string(used)},
                          {"blockSize", text(l, "block-size", "1")},
                          {"backingSnapshot", text(l, "backing-snapshot")},
                          {"spaceReservationEnabled", reserve},
                          {"volumeIsRoot", vol.at("isRoot")},
                          {"deltaReservation", reserve == "1" ? "50" : vol.at("snapshotReservePercent")},
                          {"volumeState", vol.at("state")},
                          {"volumeRAIDStatus", vol.at("raidStatus")},
                          {"redundancy", vol.at("redundancy")},
                          {"plexCount", vol.at("plexCount")}};
  }
  return e;
}

Expected igroups(const Json& dump) { return igroup_records(dump, false); }

// CIFS shares (type 1) and NFS exports (type 2) go into one map, the shares under their name and
// the exports under their path.
Expected shares(const Json& dump) {
  Expected e;
  for (const Json& s : dump["cifs-shares"].items) {
    Fields f = {{"type", "1"}, {"name", text(s, "share-name")}, {"path", text(s, "mount-point")}};
    // Counts the entries kept, so the indices have no gaps: the permissions "read", "unlisted" and
    // "change" give entries 0 and 1 and a list length of 2.
    int n = 0;
    for (const Json& a : s["acl"].items) {
      const int right = access_right(text(a, "permission", ""));
      if (right < 0) continue;
      const auto [user, domain] = split_user(text(a, "user-or-group", ""));
      put_prefixed(&f, "aclList[" + std::to_string(n++) + "].",
                   {{"userName", user}, {"domain", domain}, {"accessRight", std::to_string(right)}});
    }
    f["aclList"] = count_of(static_cast<size_t>(n));
    e[text(s, "share-name")] = f;
  }
  for (const Json& x : dump["nfs-exports"].items) {
    const std::string path = text(x, "pathname", "/");
    // An export has no name of its own, so its path serves as key, name and path, and its ACL is
    // an empty list.
    e[path] = {{"type", "2"}, {"name", path}, {"path", path}, {"aclList", ""}};
  }
  return e;
}

// Each volume is one file system here, without a qtree. The id still has the colon that separates
// the uuid from a qtree name, with nothing after it. The volume's fields are nested under
// "volume.".
Expected local_file_systems(const Json& dump) {
  Expected e;
  for (const Json& v : dump["volumes"].items) {
    const std::string path = "/vol/" + text(v, "name");
    Fields f = {{"qtreeName", "(null)"},
                {"junctionPath", path},
                {"absolutePath", path},
                {"fileSystemId", text(v, "uuid", "Empty") + ":"}};
    put_prefixed(&f, "volume.", volume_fields(dump, v));
    e[path] = f;
  }
  return e;
}

Expected snapshots(const Json& dump) {
  Expected e;
  for (const Json& s : dump["snapshots"].items) {
    const Json* v = dump["volumes"].find("name", text(s, "volume"));
    if (v == nullptr || text(*v, "state") != "online") continue;
    // Snapshot names can repeat from volume to volume, so the key joins both names, as in
    // "vol1/nightly".
    e[text(s, "volume") + "/" + text(s, "name")] = snapshot_fields(s, text(s, "volume"));
  }
  return e;
}

// The map holds one record, keyed by the system id. The port comes from the caller, because the
// dump does not give it.
Expected sysinfo(const Json& dump, int port) {
  const Json& sys = dump["system"];
  std::string revision = text(sys, "system-revision", "Empty");
  // Trims blanks and tabs at both ends. On a text of blanks alone the first erase removes
  // everything, and in the second npos + 1 is 0, which is valid on an empty text.
  revision.erase(0, revision.find_first_not_of(" \t"));
  revision.erase(revision.find_last_not_of(" \t") + 1);
  return {{text(sys, "system-id"),
           {{"valid", "1"},
            {"model", text(sys, "system-model", "Empty")},
            {"systemId", text(sys, "system-id", "Empty")},
            {"revision", revision},
            {"name", text(sys, "system-name", "Empty")},
            {"serialNumber", text(sys, "system-serial-number", "Empty")},
            {"host", "127.0.0.1"},
            {"port", std::to_string(port)},
            {"prodType", text(sys, "prod-type", "Empty")}}}};
}

Expected interfaces(const Json& dump) {
  Expected e;
  for (const Json& i : dump["interfaces"].items) {
    const std::string name = text(i, "interface-name");
    const std::string mac = text(i, "mac-address");
    // A 7-mode interface serves every protocol unless its name holds 'M'.
    const std::string serves = name.find('M') == std::string::npos ? "1" : "0";
    // noMedia depends on whether the mediatype member exists, not on its value. An interface
    // without is-enabled counts as enabled.
    e[name] = {{"name", name},
               {"address", text(i, "address")},
               {"macAddress", mac},
               {"netmask", text(i, "netmask")},
               {"wwn", mac == "(null)" ? mac : wwn(mac)},
               {"noMedia", i.get("mediatype") == nullptr ? "1" : "0"},
               {"operationalState", "2"},
               {"administrativeState", flag(i, "is-enabled", true) == "1" ? "2" : "0"},
               {"addressFamily", "0"},
               {"role", text(i, "port-role", "data")},
               {"servesISCSI", serves},
               {"servesCIFS", serves},
               {"servesFCP", serves},
               {"servesNFS", serves}};
  }
  return e;
}

// The numbers are taken as the dump writes them, whereas modelC reads the port address as
// hexadecimal.
Expected fc_ports(const Json& dump, const std::string& systemId) {
  Expected e;
  for (const Json& p : dump["fc-ports"].items)
    e[text(p, "adapter")] = {{"name", text(p, "adapter")},
                             {"nodeName", text(p, "node-name")},
                             {"portAddress", text(p, "port-address", "0")},
                             {"portId", text(p, "port-id", "0")},
                             {"packetSize", text(p, "packet-size", "0")},
                             {"dataLinkRate", text(p, "data-link-rate", "0")},
                             {"portWWN", wwn(text(p, "port-name"))},
                             {"state", text(p, "state")},
                             {"systemName", "BRISM:" + systemId}};
  return e;
}

Expected portals(const Json& dump) {
  Expected e;
  // The SNMP portal table names each row's group tag; a later row wins.
  std::map<std::string, std::string> index;
  for (const auto& [oid, value] : dump["snmp"].members) {
    const std::string rows = ".1.3.6.1.3.9999.1.4.1.1.2.1.";
    // What follows the prefix in the OID is the portal index and the value is the group tag: a row
    // ending in "3" with the value "1000" maps tag "1000" to index "3". A portal whose tag has no
    // row gets "0".
    if (oid.rfind(rows, 0) == 0) index[value.as_string()] = oid.substr(rows.size());
  }
  for (const Json& p : dump["iscsi-portals"].items) {
    const std::string tag = text(p, "tpgroup-tag", "0");
    e[text(p, "interface-name")] = {{"interfaceName", text(p, "interface-name")},
                                    {"portalGroupTag", tag},
                                    {"ipAddress", text(p, "ip-address")},
                                    {"ipPort", text(p, "ip-port", "0")},
                                    {"nodeName", text(dump["system"], "iscsi-node-name")},
                                    {"reserved", "0"},
                                    {"portalIndex", index.count(tag) ? index[tag] : "0"},
                                    {"interfaceNames", text(p, "interface-name")}};
  }
  return e;
}

// Only the status comes from the dump; the other fields are constants.
Fields cifs(const Json& dump) {
  return {{"status", text(dump["system"], "cifs-status")}, {"authStyle", "(null)"}, {"cifsServer", "(null)"},
          {"domainWorkgroup", "(null)"}, {"isSmb2Enabled", "0"},  {"isSmb3Enabled", "0"}};
}

Fields failover(const Json& dump) {
  return {{"enabled", flag(dump["system"], "cf-enabled")}, {"state", text(dump["system"], "cf-state")}};
}

std::string licenses(const Json& dump) {
  std::vector<std::string> names;
  // A joined text is compared, so the services keep the order of the dump.
  for (const Json& l : dump["licenses"].items)
    if (l["status"].as_bool()) names.push_back(text(l, "service"));
  return join(names);
}

}  // namespace model7

namespace {

// The cluster-mode volumes the tree holds: every one but the vserver's root.
std::vector<const Json*> cached_volumes(const Json& dump) {
  // The pointers lead into the dump and are valid as long as it is.
  std::vector<const Json*> out;
  for (const Json& v : dump["volumes"].items)
    if (!v["is-vserver-root"].as_bool()) out.push_back(&v);
  return out;
}
// Gives null for the vserver's root as well as for an unknown name, so quotas and LUNs on either
// are not expected. Case does not matter.
const Json* cached_volume(const Json& dump, const std::string& name) {
  for (const Json* v : cached_volumes(dump))
    if (same_nocase(text(*v, "name"), name)) return v;
  return nullptr;
}

// A cluster-mode volume record; `available` its available size (the tree's
// volume has the shared quota trees' rest taken off, the copy a local file
// system holds was made before).
Fields volume_fields_c(const Json& dump, const Json& v, const std::string& available) {
  const std::string name = text(v, "name");
  const std::string guarantee = text(v, "space-guarantee");
  // A type that is missing or not listed gives "0", the same as "rw".
  static const std::map<std::string, std::string> types = {
      {"rw", "0"}, {"ls", "1"}, {"dp", "2"}, {"dc", "3"}, {"tmp", "4"}};
  const std::string type = text(v, "type", "");
  std::string mirror = "(null)";
  // The presence of is-move-mirror decides whether the mirror state is known. Without that member
  // the field is "(null)"; with it, one true flag of the four gives "mirrored" and none gives
  // "Empty".
  if (v.get("is-move-mirror") != nullptr) {
    bool any = false;
    for (const char* k :
         {"is-data-protection-mirror", "is-load-sharing-mirror", "is-move-mirror", "mirror-transfer-in-progress"})
      any = any || v[k].as_bool();
    mirror = any ? "mirrored" : "Empty";
  }
  // Here only the exact state "online" gives "1", while volume_fields() takes any state but
  // "offline". Aggregate and RAID fields are constants, because no roll-up from disks is made for
  // these volumes.
  Fields f = {{"uuid", text(v, "instance-uuid", "Empty")},
              {"name", name},
              {"containingAggregate", text(v, "containing-aggregate-name", "Empty")},
              {"volumeType", "1"},
              {"isRoot", "0"},
              {"spaceReservationEnabled", guarantee != "(null)" && guarantee != "none" ? "1" : "0"},
              {"spaceGuarantee", text(v, "space-guarantee", "Empty")},
              {"online", text(v, "state") == "online" ? "1" : "0"},
              {"isFixtor", "0"},
              {"junctionPath", text(v, "junction-path")},
              {"clusterModeType", types.count(type) ? types.at(type) : "0"},
              {"state", text(v, "state", "Unknown")},
              {"raidStatus", "raid_dp"},
              {"filesTotal", "0"},
              {"sizeUsed", text(v, "size-used", "0")},
              {"sizeTotal", text(v, "size-total", "0")},
              {"sizeAvailable", available},
              {"plexCount", "1"},
              {"redundancy", "2"},
              {"snapshotReservePercent", text(v, "percentage-snapshot-reserve", "5")},
              {"mirrorStatus", mirror},
              {"unrecoverable", flag(v, "is-unrecoverable")},
              {"plexNames", ""}};
  for (const char* counter : {"total", "reserve", "snapshotReservePercent", "used", "usedByPlane0", "reservedHoles",
                              "reservedOverwrite", "overwriteSliderPercent", "snapshotReserve"})
    f[std::string("rawReserve.") + counter] = "0";
  // Its snapshots: those naming it, or its uuid as their provenance.
  std::vector<const Json*> snaps;
  // The state of the volume is not asked here; modelC::snapshots() leaves out volumes that are not
  // online.
  for (const Json& s : dump["snapshots"].items)
    if (text(s, "volume") == name || text(s, "volume-provenance-uuid") == text(v, "instance-uuid")) snaps.push_back(&s);
  f["snapshots"] = count_of(snaps.size());
  for (size_t i = 0; i < snaps.size(); ++i) {
    // The snapshot keeps the volume it names, which can differ from this one when the uuid made
    // the match.
    Fields sf = snapshot_fields(*snaps[i], text(*snaps[i], "volume"));
    sf["volumeProvenanceUUID"] = text(*snaps[i], "volume-provenance-uuid");
    put_prefixed(&f, "snapshots[" + std::to_string(i) + "].", sf);
  }
  return f;
}

// The qtrees that are local file systems: of a cached volume that is not
// a data-protection or temporary one and has a junction path.
std::vector<std::pair<const Json*, std::string>> file_systems_c(const Json& dump) {
  // Each pair is a volume and the name of one of its qtrees, in the order of the dump. A volume
  // can appear several times.
  std::vector<std::pair<const Json*, std::string>> out;
  for (const Json* v : cached_volumes(dump)) {
    const std::string type = text(*v, "type", "");
    if (type == "dp" || type == "tmp" || text(*v, "junction-path") == "(null)") continue;
    // An entry with an empty or missing qtree name is passed over, so a volume gives no file
    // system by itself.
    for (const Json* q : where(dump["qtrees"], "volume", text(*v, "name")))
      if (!text(*q, "qtree", "").empty()) out.emplace_back(v, text(*q, "qtree"));
  }
  return out;
}

}  // namespace

namespace modelC {

// Uses cache-size-available, whereas the volume inside a local file system has size-available.
Expected volumes(const Json& dump) {
  Expected e;
  for (const Json* v : cached_volumes(dump))
    e[text(*v, "name")] = volume_fields_c(dump, *v, text(*v, "cache-size-available", "0"));
  return e;
}

// Reads the snapshots back out of the flattened volume, so both views follow the same rule for
// which snapshots belong to a volume.
Expected snapshots(const Json& dump) {
  Expected e;
  for (const Json* v : cached_volumes(dump)) {
    if (text(*v, "state") != "online") continue;
    // The available size plays no part, since only the snapshot fields are used.
    const Fields f = volume_fields_c(dump, *v, "0");
    // An empty list reads "", on which stoul would throw.
    const size_t n = f.at("snapshots").empty() ? 0 : std::stoul(f.at("snapshots"));
    for (size_t i = 0; i < n; ++i) {
      // The closing bracket is part of the prefix, so the fields of item 10 are not taken for
      // those of item 1.
      const std::string at = "snapshots[" + std::to_string(i) + "].";
      Fields s;
      for (const auto& [k, value] : f)
        if (k.rfind(at, 0) == 0) s[k.substr(at.size())] = value;
      // Keyed by the volume the snapshot names, not by the one that led here.
      e[s["volume"] + "/" + s["name"]] = s;
    }
  }
  return e;
}

Expected local_file_systems(const Json& dump) {
  Expected e;
  for (const auto& [v, qtree] : file_systems_c(dump)) {
    const std::string path = "/vol/" + text(*v, "name") + "/" + qtree;
    std::string junction = text(*v, "junction-path");
    // The two paths start differently: a volume v1 mounted at /data with a qtree q1 has the
    // absolute path /vol/v1/q1 and the junction path /data/q1. The key is the absolute one.
    Fields f = {{"qtreeName", qtree},
                {"junctionPath", junction + "/" + qtree},
                {"absolutePath", path},
                {"fileSystemId", text(*v, "instance-uuid") + ":" + qtree}};
    put_prefixed(&f, "volume.", volume_fields_c(dump, *v, text(*v, "size-available", "0")));
    e[path] = f;
  }
  return e;
}

// Only shares that lie in a file system of their own volume are expected, so file_systems_c()
// decides here too: a share on a data-protection volume is left out.
Expected shares(const Json& dump) {
  Expected e;
  const auto systems = file_systems_c(dump);
  for (const Json& s : dump["cifs-shares"].items) {
    // Placed in a local file system of its volume: at the qtree's path or
    // below it.
    const std::string path = text(s, "path", "");
    bool placed = false;
    for (const auto& [v, qtree] : systems) {
      const std::string mount = text(*v, "junction-path") + "/" + qtree;
      // The slash after the mount path makes the match end at a whole name; /data/q10 is not below
      // /data/q1.
      placed = placed || (text(*v, "name") == text(s, "volume") && (path == mount || path.rfind(mount + "/", 0) == 0));
    }
    if (!placed) continue;
    Fields f = {{"type", "1"}, {"name", text(s, "share-name")}, {"path", path}};
    int n = 0;
    for (const Json& a : s["acl"].items) {
      const int right = access_right(text(a, "permission", ""));
      if (right < 0) continue;
      const auto [user, domain] = split_user(text(a, "user-or-group", ""));
      put_prefixed(&f, "aclList[" + std::to_string(n++) + "].",
                   {{"userName", user}, {"domain", domain}, {"accessRight", std::to_string(right)}});
    }
    f["aclList"] = count_of(static_cast<size_t>(n));
    e[text(s, "share-name")] = f;
  }
  return e;
}

// Keyed by the target alone, so a later quota with the same target replaces the earlier one.
// Missing limits stay "(null)" rather than becoming 0.
Expected quotas(const Json& dump) {
  Expected e;
  for (const Json& q : dump["quotas"].items) {
    if (cached_volume(dump, text(q, "volume")) == nullptr) continue;
    e[text(q, "quota-target")] = {{"quotaTarget", text(q, "quota-target")}, {"volume", text(q, "volume")},
                                  {"tree", text(q, "tree")},               {"diskLimit", text(q, "disk-limit")},
                                  {"diskUsed", text(q, "disk-used")},      {"fileLimit", text(q, "file-limit")},
                                  {"filesUsed", text(q, "files-used")},    {"quotaType", text(q, "quota-type")},
                                  {"softDiskLimit", text(q, "soft-disk-limit")},
                                  {"softFileLimit", text(q, "soft-file-limit")}};
  }
  return e;
}

Expected luns(const Json& dump) {
  Expected e;
  for (const Json& l : dump["luns"].items) {
    const std::string path = text(l, "path");
    if (path.rfind("/vol/", 0) != 0) continue;
    // The volume is the part between "/vol/" and the next slash: in "/vol/v1/q1/lun0" that slash
    // is at 7, so 2 characters from 5 give "v1".
    const Json* v = cached_volume(dump, path.substr(5, path.find('/', 5) - 5));
    if (v == nullptr || text(*v, "state") != "online") continue;  // the reader lists LUNs of online volumes
    // A missing flag counts as not reserved here. Such a LUN takes the volume's snapshot reserve
    // as its delta reservation, or "5" if the volume gives none.
    const std::string reserve = flag(l, "is-space-reservation-enabled");
    e[path] = {{"path", path},
               {"serialNumber", text(l, "serial-number")},
               {"uuid", text(l, "uuid")},
               {"mapped", flag(l, "mapped")},
               {"online", flag(l, "online")},
               {"readOnly", flag(l, "read-only")},
               {"size", text(l, "size", "0")},
               {"occupiedSize", text(l, "size-used", "0")},
               {"blockSize", text(l, "block-size", "1")},
               {"backingSnapshot", text(l, "backing-snapshot")},
               {"spaceReservationEnabled", reserve},
               {"volumeIsRoot", "0"},
               {"deltaReservation", reserve == "1" ? "50" : text(*v, "percentage-snapshot-reserve", "5")},
               {"volumeState", text(*v, "state", "Unknown")},
               {"volumeRAIDStatus", "raid_dp"},
               {"redundancy", "2"},
               {"plexCount", "1"}};
  }
  return e;
}

Expected igroups(const Json& dump) { return igroup_records(dump, true); }

Expected interfaces(const Json& dump) {
  Expected e;
  for (const Json& i : dump["interfaces"].items) {
    const std::string name = text(i, "interface-name");
    // Protocols are collected in lower case, so the spelling in the dump does not matter to the
    // four serves fields.
    std::set<std::string> serves;
    for (const Json& p : i["data-protocols"].items) {
      std::string t = p.as_string();
      std::transform(t.begin(), t.end(), t.begin(), ::tolower);
      serves.insert(t);
    }
    // "up" in either case gives "2"; another text or a missing member gives "0".
    auto up = [&](const char* key) { return same_nocase(text(i, key, ""), "up") ? "2" : "0"; };
    e[name] = {{"name", name},
               {"address", text(i, "address")},
               {"macAddress", "(null)"},
               {"netmask", text(i, "netmask")},
               {"wwn", "(null)"},
               {"noMedia", "0"},
               {"operationalState", up("operational-status")},
               {"administrativeState", up("administrative-status")},
               {"addressFamily", same_nocase(text(i, "address-family", ""), "ipv6") ? "1" : "0"},
               {"role", text(i, "role", "data")},
               {"servesISCSI", serves.count("iscsi") ? "1" : "0"},
               {"servesCIFS", serves.count("cifs") ? "1" : "0"},
               {"servesFCP", serves.count("fcp") ? "1" : "0"},
               {"servesNFS", serves.count("nfs") ? "1" : "0"}};
  }
  return e;
}

Expected fc_ports(const Json& dump, const std::string& systemId) {
  Expected e;
  // The port address is parsed as hexadecimal and expected in decimal: "1a" gives "26". A missing
  // one gives "0".
  for (const Json& p : dump["fc-ports"].items)
    e[text(p, "interface-name")] = {
        {"name", text(p, "interface-name")},
        {"nodeName", text(p, "node-name")},
        {"portAddress", std::to_string(std::strtoll(text(p, "port-address", "0").c_str(), nullptr, 16))},
        {"portId", text(p, "relative-port-id", "0")},
        // Never asked for: a peer that answers only what it is asked gives
        // neither sizes nor state.
        {"packetSize", "0"},
        {"dataLinkRate", "0"},
        {"portWWN", wwn(text(p, "port-name"))},
        {"state", "(null)"},
        {"systemName", "BRISM:" + systemId}};
  return e;
}

Expected portals(const Json& dump) {
  Expected e;
  // With the iSCSI service off, an empty map is returned, and expect_records() then reports a
  // portal that is read all the same.
  if (!dump["system"]["services"]["iscsi"].as_bool()) return e;
  for (const Json& p : dump["iscsi-portals"].items)
    e[text(p, "interface-name")] = {{"interfaceName", text(p, "interface-name")},
                                    {"portalGroupTag", text(p, "tpgroup-tag", "0")},
                                    {"ipAddress", text(p, "ip-address")},
                                    {"ipPort", text(p, "ip-port", "0")},
                                    {"nodeName", text(dump["system"], "iscsi-node-name")},
                                    {"portalIndex", "0"},
                                    {"interfaceNames", text(p, "interface-name")}};
  return e;
}

std::string licenses(const Json& dump) {
  std::vector<std::string> names;
  for (const Json& l : dump["licenses"].items) {
    // The status is a word here, where model7 has a boolean, and these three words count as
    // licensed.
    const std::string s = text(l, "status", "");
    if (same_nocase(s, "on") || same_nocase(s, "on_not_configurable") || same_nocase(s, "available"))
      names.push_back(text(l, "service"));
  }
  return join(names);
}

Expected sysinfo(const Json& dump, int port) {
  const Json& sys = dump["system"];
  // One record, keyed by the vserver's uuid. It is valid only in the state "running"; the hardware
  // fields have no source here and read "Empty".
  return {{text(sys, "uuid"),
           {{"valid", same_nocase(text(sys, "state", ""), "running") ? "1" : "0"},
            {"model", "Empty"},
            {"systemId", text(sys, "uuid")},
            {"revision", "Empty"},
            {"name", text(sys, "vserver-name", "Empty")},
            {"serialNumber", "Empty"},
            {"host", "127.0.0.1"},
            {"port", std::to_string(port)},
            {"prodType", "Empty"}}}};
}

// Only the server name comes from the dump, so a change to other CIFS members there does not move
// this expectation.
Fields cifs(const Json& dump) {
  return {{"status", "up"},           {"authStyle", "domain"},  {"cifsServer", text(dump["system"], "cifs-server")},
          {"domainWorkgroup", "EXAMPLE"}, {"isSmb2Enabled", "1"}, {"isSmb3Enabled", "0"}};
}

// Constant, and therefore without a dump to read.
Fields failover() { return {{"enabled", "1"}, {"state", "connected"}}; }

}  // namespace modelC

}  // namespace wbr_test
