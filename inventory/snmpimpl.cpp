// SNMP values read through the management API.
#include "wbembrismi/snmpimpl.h"

#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "facts_internal.h"
#include "wbembrismi/wsilist.h"

using wbr::facts::Elem;
using wbr::facts::Text;

namespace {

// A full identifier, asked for as it stands.
constexpr const char* kNodeRow = ".1.3.6.1.3.9999.1.6.1.1.2.1";
// A prefix: getNumPortals appends the row number, starting at 1.
constexpr const char* kPortalRows = ".1.3.6.1.3.9999.1.3.1.1.5.1";

// The reply to `api` asking for oid; NULL when the request could not be built.
Elem ask(VqServerInfo* connection, const char* api, const char* oid) noexcept {
  Elem request(createElement(api));
  if (!request || addStringElement(request.get(), "object-id", oid) == nullptr) return Elem();
  return wbr::facts::send(connection, request.get());
}

// oid followed by a suffix printed from the numbers.
template <class... N>
Text suffixed(const char* oid, const char* format, N... numbers) noexcept {
  if (oid == nullptr) return Text();
  // Room for at most two numbers: each takes a dot and up to 11 characters, as in "-2147483648",
  // hence 12 apiece, plus one byte for the terminator. An oid of 10 characters gets 10 + 24 + 1 =
  // 35 bytes. A third number in the format would need a larger size.
  const std::size_t size = std::strlen(oid) + 2 * 12 + 1;
  Text text(static_cast<char*>(wsicalloc(size, 1)));
  if (text) std::snprintf(text.get(), size, format, oid, numbers...);
  return text;
}

}  // namespace

extern "C" {

// Returns 1 when the identifier has a value and 0 for every failure, without saying which. With
// value NULL it only tests that the identifier answers, which is how the counting functions use
// it. The text handed out is a copy that the caller must free.
int getObjectID(VqServerInfo* connection, const char* oid, char** value) noexcept {
  Elem reply = ask(connection, "snmp-get", oid);
  if (!reply || checkResultStatus(reply.get()) != 1) return 0;
  const char* text = getStringElement(reply.get(), "value");
  if (text == nullptr) return 0;
  if (value != nullptr && (*value = wsistrdup(text)) == nullptr) return 0;
  return 1;
}

int getObjectID1(VqServerInfo* connection, const char* oid, uint32_t n, char** value) noexcept {
  Text full = suffixed(oid, "%s.%" PRIu32, n);
  return full ? getObjectID(connection, full.get(), value) : 0;
}

int getObjectID2(VqServerInfo* connection, const char* oid, int32_t a, int32_t b, char** value) noexcept {
  Text full = suffixed(oid, "%s.%" PRId32 ".%" PRId32, a, b);
  return full ? getObjectID(connection, full.get(), value) : 0;
}

int getUINT64ByOID(VqServerInfo* connection, const char* oid, uint64_t* number) noexcept {
  Elem reply = ask(connection, "snmp-get", oid);
  if (!reply || checkResultStatus(reply.get()) != 1) return 0;
  // The last argument is the fallback, so a reply without "value" yields 0 here, whereas
  // getObjectID treats it as a failure.
  if (number != nullptr) *number = getInt64Element(reply.get(), "value", 0);
  return 1;
}

int getUINT64ByOID1(VqServerInfo* connection, const char* oid, uint32_t n, uint64_t* number) noexcept {
  Text full = suffixed(oid, "%s.%" PRIu32, n);
  return full ? getUINT64ByOID(connection, full.get(), number) : 0;
}

// The result of a single read serves as the count: 1 when the row answers, 0 when it does not or
// the request fails.
int getNumNodes(VqServerInfo* connection) noexcept { return getObjectID(connection, kNodeRow, nullptr); }

// Probes rows 1, 2, 3 and so on, one request each, until one does not answer. If rows 1 and 2
// answer and row 3 does not, the result is 2; rows after a gap are not counted.
int getNumPortals(VqServerInfo* connection) noexcept {
  // Bounded: a peer that answers every row must not hold the caller for ever.
  int rows = 0;
  while (rows < WBR_SNMP_MAX_STEPS && getObjectID1(connection, kPortalRows, rows + 1, nullptr) == 1) ++rows;
  return rows;
}

void getNextObjectID(BRISMStatus* status, VqServerInfo* connection, const char* oid, char** nextOid,
                     char** value) noexcept {
  assert(nextOid != nullptr && value != nullptr && "getNextObjectID: outputs required");
  Elem request(createElement("snmp-get-next"));
  if (!request || addStringElement(request.get(), "object-id", oid) == nullptr) {
    setBRISMStatus(status, 0, "getNextObjectID: Failed to add string element 'object-id'");
    return;
  }
  Elem reply = wbr::facts::send(connection, request.get());
  if (checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), connection);
    return;
  }
  const char* next = getStringElement(reply.get(), "next-object-id");
  if (next == nullptr) {
    setBRISMStatus(status, 0, "getNextObjectID: 'next-object-id' tag missing from result");
    return;
  }
  const char* text = getStringElement(reply.get(), "value");
  if (text == nullptr) {
    setBRISMStatus(status, 0, "getNextObjectID: 'value' tag missing from result");
    return;
  }
  // Both copies are made before either output is set, so the caller gets the pair or nothing. On
  // failure the outputs keep what they held.
  Text next_copy(wsistrdup(next));
  Text value_copy(wsistrdup(text));
  if (!next_copy || !value_copy) {
    setBRISMStatus(status, 0, "getNextObjectID: Insufficient Memory");
    return;
  }
  *nextOid = next_copy.release();
  *value = value_copy.release();
}

// Walks the identifiers below prefix, asking each time for the one after the last answer, and
// appends their values to list. With prefix ".1.3" and the answers ".1.3.1", ".1.3.2" and ".1.4",
// two values are appended and the third answer ends the walk. Values appended before a failure
// stay in the list.
void getNextObjectIDValues(BRISMStatus* status, VqServerInfo* connection, const char* prefix, WSIList* list) noexcept {
  Text current(wsistrdup(prefix));
  if (!current) {
    setBRISMStatus(status, 0, "getNextObjectIDValues: Insufficient Memory");
    return;
  }
  const std::size_t prefix_length = std::strlen(prefix);
  // The set and its strings can throw, and this function is noexcept. The lambda returns true on
  // each of its own exits, so false means an exception, reported below as a memory failure.
  bool ok = wbr::no_throw(false, [&] {
    // Identifiers already answered: a peer that cycles ends the walk.
    std::unordered_set<std::string> seen;
    // The starting point counts as answered too, so a peer that sends it back ends the walk at
    // once.
    seen.insert(current.get());
    for (int step = 0; step < WBR_SNMP_MAX_STEPS; ++step) {
      char* next_raw = nullptr;
      char* value_raw = nullptr;
      getNextObjectID(status, connection, current.get(), &next_raw, &value_raw);
      // Taken into owners before the status is looked at, so each exit below frees them. After a
      // failed call both are still NULL from their initialisation.
      Text next(next_raw), value(value_raw);
      if (checkStatus(status)) return true;
      if (std::strncmp(next.get(), prefix, prefix_length) != 0 || !seen.insert(next.get()).second) return true;
      if (WSIList_append(list, value.get()) == 0) {
        setBRISMStatusMemory(status);
        return true;
      }
      value.release();
      // Safe to move, as seen keeps its own string copy of the identifier.
      current = std::move(next);
    }
    return true;
  });
  if (!ok) setBRISMStatusMemory(status);
}

}  // extern "C"
