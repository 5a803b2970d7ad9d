// Performance counters: "perf-object-get-instances" sent on the Filer's
// connection, its reply walked for live space figures, generic counters
// and the FC traffic totals.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "spaceinfo_internal.h"
#include "spaceinfo_reserve_internal.h"
#include "volumeinfo_internal.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/spaceinfo.h"
#include "wbr/errno_saver.h"

using wbr::inv::ElemPtr;
using wbr::inv::IterPtr;

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Addition that stops at the largest value. The test subtracts instead of adding because kMax - b
// cannot wrap: for a = kMax - 1 and b = 5, a is greater than kMax - 5, so the result is kMax.
uint64_t plus(uint64_t a, uint64_t b) noexcept { return a > kMax - b ? kMax : a + b; }

// Calls fn(name, value) for each counter of the walk until the end or the
// first counter without name or value (its failure is in the status).
template <class F>
void each_counter(vq_iterator* counters, BRISMStatus* status, F&& fn) noexcept {
  // Both pointers are borrowed from the reply being walked, so fn must copy whatever it wants to
  // keep beyond the reply's life.
  const char* name = nullptr;
  const char* value = nullptr;
  while (getNextCounterInfo(counters, status, &name, &value) == 1) fn(name, value);
}

// One counter of one instance: the last of that name gives the value.
int perfGetObjectInstance(Filer* filer, const char* object, const char* instance, const char* counter,
                          uint64_t* value, uint64_t* timestamp, BRISMStatus* status) noexcept {
  // Refused without setting the status: a NULL name would end the list below at once, and there
  // would be nothing to compare with.
  if (counter == nullptr) return 0;
  const char* names[] = {counter, nullptr};
  vq_iterator* walk = nullptr;
  // Without a value to fill, no iterator is requested. callPerfObjectGetInstances then returns
  // before it looks for "instances", and the call serves to read the timestamp alone.
  ElemPtr reply(perfGetObjectInstanceHelper(filer, object, names, instance, timestamp,
                                            value != nullptr ? &walk : nullptr, status));
  // Must follow the call as its own statement, since walk is filled by it. Being declared after
  // reply, the iterator is also released first, while the reply it walks still exists.
  IterPtr counters(walk);
  if (reply && value != nullptr) {
    each_counter(counters.get(), status, [&](const char* name, const char* text) {
      // When the counter is not in the reply, *value keeps what the caller put there and the
      // result is still 1.
      if (std::strcmp(name, counter) == 0) *value = ATOLL(text);
    });
  }
  return checkStatus(status) == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

// Reads the leading digits after optional white space: " 12ab" gives 12. A text that is NULL or
// begins with a sign or a letter gives 0, and so does a number past 64 bits.
uint64_t ATOLL(const char* text) noexcept {
  if (text == nullptr) return 0;
  wbr::ErrnoSaver keep_errno;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // strtoull would take a sign and wrap "-5": only digits make a number.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  // strtoull leaves errno alone on success, so an old ERANGE would otherwise turn a good number
  // into 0.
  errno = 0;
  unsigned long long v = std::strtoull(p, nullptr, 10);
  if (errno == ERANGE) return 0;
  return static_cast<uint64_t>(v);
}

vq_elem* callPerfObjectGetInstances(Filer* filer, vq_elem* request, vq_iterator** counters,
                                    vq_iterator** instances, uint64_t* timestamp, BRISMStatus* status) noexcept {
  // Cleared before anything can fail, so callers may put the pointers into owners without first
  // checking the result.
  if (counters != nullptr) *counters = nullptr;
  if (instances != nullptr) *instances = nullptr;
  // A NULL filer or request gives NULL without touching the status, so NULL alone does not prove
  // that the status holds a failure.
  if (checkStatus(status) || filer == nullptr || request == nullptr) return nullptr;
  ElemPtr reply(invokeServerElement(filer->connection, request));
  if (checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), filer->connection);
    return nullptr;
  }
  // Written before the checks on "instances", so the caller can have a new timestamp even when the
  // call fails further down. A reply without one leaves the caller's value alone.
  if (timestamp != nullptr && getChildElement(reply.get(), "timestamp") != nullptr)
    *timestamp = ATOLL(getStringElement(reply.get(), "timestamp"));
  if (counters == nullptr && instances == nullptr) return reply.release();
  vq_elem* list = getChildElement(reply.get(), "instances");
  if (list == nullptr) {
    setBRISMStatus(status, 0, "No 'instances' returned in 'perfGetCounter");
    return nullptr;
  }
  // The iterators stay in local owners until both exist. If the counters part fails, the instance
  // iterator is freed here and the caller sees NULL for both.
  IterPtr over_instances;
  if (instances != nullptr) {
    over_instances.reset(createIterator(list));
    if (!over_instances) {
      setBRISMStatusMemory(status);
      return nullptr;
    }
  }
  IterPtr over_counters;
  if (counters != nullptr) {
    vq_elem* first = getChildElement(list, "instance-data");
    if (first == nullptr) {
      setBRISMStatus(status, 0, "no 'instance-data' returned in 'perfGetCounter");
      return nullptr;
    }
    vq_elem* values = getChildElement(first, "counters");
    if (values == nullptr) {
      setBRISMStatus(status, 0, "No 'counters' returned in 'perfGetCounter'");
      return nullptr;
    }
    over_counters.reset(createIterator(values));
    if (!over_counters) {
      setBRISMStatusMemory(status);
      return nullptr;
    }
  }
  // Nothing below can fail, so the reply and its iterators pass to the caller together.
  if (instances != nullptr) *instances = over_instances.release();
  if (counters != nullptr) *counters = over_counters.release();
  return reply.release();
}

// The end of the walk and a failure both return 0, and the status tells them apart. An earlier
// failure also ends the walk before another counter is taken.
int getNextCounterInfo(vq_iterator* counters, BRISMStatus* status, const char** name, const char** value) noexcept {
  if (checkStatus(status)) return 0;
  vq_elem* counter = getNextElement(counters);
  if (counter == nullptr) return 0;
  const char* n = getStringElement(counter, "name");
  if (n == nullptr) {
    setBRISMStatus(status, 0, "counter name not populated");
    return 0;
  }
  const char* v = getStringElement(counter, "value");
  if (v == nullptr) {
    setBRISMStatus(status, 0, "counter value not populated");
    return 0;
  }
  // Set only once both texts are known to exist, so a caller does not see a name paired with the
  // previous counter's value.
  if (name != nullptr) *name = n;
  if (value != nullptr) *value = v;
  return 1;
}

// Builds the request, sends it and frees it, passing on the reply, which the caller must free
// along with the counters iterator.
vq_elem* perfGetObjectInstanceHelper(Filer* filer, const char* object, const char* const* counterNames,
                                     const char* instance, uint64_t* timestamp, vq_iterator** counters,
                                     BRISMStatus* status) noexcept {
  // Needed here as well, because a request that cannot be built returns before
  // callPerfObjectGetInstances would clear it.
  if (counters != nullptr) *counters = nullptr;
  ElemPtr request(preparePerfObjectGetInstances(filer, status, instance, counterNames, object));
  if (!request) return nullptr;
  return callPerfObjectGetInstances(filer, request.get(), counters, nullptr, timestamp, status);
}

// Reads the raw counters live and turns them into the nine figures. Outputs passed as NULL are
// skipped, and without a reply none is written.
int GetVolumeReserveInfo(Filer* filer, const char* object, const char* instance, uint64_t* unused1,
                         uint64_t* overwriteReserve, uint64_t* unused3, uint64_t* snapshotReserve, uint64_t* used,
                         uint64_t* size, uint64_t* available, uint64_t* total, uint64_t* snapshotReservePercent,
                         BRISMStatus* status) noexcept {
  vq_iterator* walk = nullptr;
  ElemPtr reply(perfGetObjectInstanceHelper(filer, object, wbr::inv::space::kRawReserveCounters, instance, nullptr,
                                            &walk, status));
  IterPtr counters(walk);
  if (!reply) return 0;
  // Starts from zeros, so a counter that the reply lacks enters the arithmetic as 0.
  RawVolumeReserveInfo raw{};
  each_counter(counters.get(), status, [&](const char* name, const char* text) {
    wbr::inv::space::store_reserve_counter(&raw, name, ATOLL(text));
  });
  // With 1000 blocks in total and 50 in reserve, the stored values are 8000 and 400, and the size
  // comes out as 7600.
  auto f = wbr::inv::space::figures(raw, 1, "volume");  // the size: total - reserve
  // The order must match Figures::out, since the loop pairs the two by index. The figures for
  // unused1 and unused3 are constant zeros.
  uint64_t* outs[] = {unused1, overwriteReserve, unused3, snapshotReserve, used,
                      size,    available,        total,   snapshotReservePercent};
  for (int i = 0; i < 9; ++i)
    if (outs[i] != nullptr) *outs[i] = f.out[i];
  return 1;
}

int getEntitySpaceData(Filer* filer, const char* instance, const char* kind, uint64_t* size,
                       BRISMStatus* status) noexcept {
  // "aggr" may stand anywhere in kind, in lower case; other kinds, and NULL, are read as a volume.
  const char* object = kind != nullptr && std::strstr(kind, "aggr") != nullptr ? "aggregate" : "volume";
  uint64_t live = 0;
  int read = GetVolumeReserveInfo(filer, object, instance, nullptr, nullptr, nullptr, nullptr, nullptr, &live,
                                  nullptr, nullptr, nullptr, status);
  if (size != nullptr) *size = read == 1 ? live : 0;
  return read;
}

// Adds to *total rather than setting it, so the caller must give it a starting value. Each match
// counts times 8: a total of 100 and a counter of 5 give 140. Both the product and the sum stop at
// the largest value.
int perfGetCounter(Filer* filer, const char* object, const char* counter, uint64_t* total, uint64_t* timestamp,
                   BRISMStatus* status) noexcept {
  const char* names[] = {counter, nullptr};
  vq_iterator* walk = nullptr;
  // A NULL counter has to become a NULL list. Passing names would add a "counters" element with
  // nothing in it instead of leaving the element out.
  ElemPtr reply(perfGetObjectInstanceHelper(filer, object, counter != nullptr ? names : nullptr, nullptr,
                                            timestamp, &walk, status));
  IterPtr counters(walk);
  if (!reply) return 0;
  each_counter(counters.get(), status, [&](const char* name, const char* text) {
    if (total == nullptr || counter == nullptr || std::strcmp(name, counter) != 0) return;
    const uint64_t v = ATOLL(text);
    *total = plus(*total, v > kMax / 8 ? kMax : v * 8);
  });
  return 1;
}

int perfGetObjectInstanceLUN(Filer* filer, const char* path, const char* suffix, const char* counter,
                             uint64_t* value, uint64_t* timestamp, BRISMStatus* status) noexcept {
  if (counter == nullptr || checkStatus(status)) return 0;
  wbr::inv::TextPtr instance(suffix != nullptr ? newDelimitedStringCat(path, "-", suffix) : wsistrdup(path));
  // A failed copy must not go on as NULL, because a NULL instance asks for every LUN. NULL is
  // accepted only when the caller gave neither path nor suffix.
  if (!instance && (suffix != nullptr || path != nullptr)) {
    setBRISMStatusMemory(status);
    return 0;
  }
  return perfGetObjectInstance(filer, "lun", instance.get(), counter, value, timestamp, status);
}

// The instance goes into the request unchanged, and NULL asks for every instance. The volume and
// disk variants below differ only in the object they name.
int perfGetObjectInstanceAGGR(Filer* filer, const char* instance, const char* counter, uint64_t* value,
                              uint64_t* timestamp, BRISMStatus* status) noexcept {
  return perfGetObjectInstance(filer, "aggregate", instance, counter, value, timestamp, status);
}

int perfGetObjectInstanceVOL(Filer* filer, const char* instance, const char* counter, uint64_t* value,
                             uint64_t* timestamp, BRISMStatus* status) noexcept {
  return perfGetObjectInstance(filer, "volume", instance, counter, value, timestamp, status);
}

int perfGetObjectInstanceDisk(Filer* filer, const char* instance, const char* counter, uint64_t* value,
                              uint64_t* timestamp, BRISMStatus* status) noexcept {
  return perfGetObjectInstance(filer, "disk", instance, counter, value, timestamp, status);
}

// Looks a counter up in a single "instance-data" entry. Names are compared without regard to case,
// unlike in the walks above, and the last match wins. The value is returned as reported, without a
// factor of 8; 0 can also mean that the counter is absent.
uint64_t getPerfCounterValue(vq_elem* instanceData, const char* counter, BRISMStatus* status) noexcept {
  vq_elem* counters = getChildElement(instanceData, "counters");
  if (counters == nullptr || counter == nullptr) return 0;
  uint64_t value = 0;
  bool walked = wbr::inv::each_child(counters, status, [&](vq_elem* c) {
    const char* name = getStringElement(c, "name");
    if (name != nullptr && strcasecmp(name, counter) == 0) value = ATOLL(getStringElement(c, "value"));
    return true;
  });
  if (!walked) {
    setBRISMStatusMemory(status);
    return 0;
  }
  return value;
}

int getFCTargetPortInfo(Filer* filer, uint64_t* ops, uint64_t* readData, uint64_t* writeData,
                        uint64_t* partnerReadOps, uint64_t* partnerWriteOps, BRISMStatus* status) noexcept {
  struct Sum {
    const char* name;
    uint64_t* out;
  } sums[] = {{"fcp_ops", ops},
              {"fcp_read_data", readData},
              {"fcp_write_data", writeData},
              {"fcp_partner_read_ops", partnerReadOps},
              {"fcp_partner_write_ops", partnerWriteOps}};
  // Zeroed before the request: the walk adds to these, and a failed call then leaves 0 rather than
  // old values.
  for (const Sum& s : sums)
    if (s.out != nullptr) *s.out = 0;
  vq_iterator* walk = nullptr;
  ElemPtr reply(perfGetObjectInstanceHelper(filer, "fcp", nullptr, nullptr, nullptr, &walk, status));
  IterPtr counters(walk);
  if (!reply) return 0;
  // Repeated names are summed: "fcp_ops" reported as 10 and again as 20 gives 30. Values are added
  // as reported, without the factor of 8 that perfGetCounter applies.
  each_counter(counters.get(), status, [&](const char* name, const char* text) {
    for (const Sum& s : sums)
      if (s.out != nullptr && std::strcmp(name, s.name) == 0) *s.out = plus(*s.out, ATOLL(text));
  });
  return 1;
}

}  // extern "C"
