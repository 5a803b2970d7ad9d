// Internals of the space and performance counters: the reply walk shared
// by the live reads, and the figures' arithmetic.
#pragma once

#include <cstdint>

#include "wbembrismi/spaceinfo.h"

typedef struct vq_elem vq_elem;
typedef struct vq_iterator vq_iterator;
typedef struct Filer Filer;
typedef struct BRISMStatus BRISMStatus;

extern "C" {

// Sends request on the Filer's connection. A failed reply is "Filer
// return: REASON". With counters or instances asked for, the reply must
// hold "instances" (instances iterates over its entries) and, for
// counters, a first "instance-data" with "counters". NULL on failure
// (nothing to free); otherwise the reply and the iterators are the
// caller's.
vq_elem* callPerfObjectGetInstances(Filer* filer, vq_elem* request, vq_iterator** counters,
                                    vq_iterator** instances, uint64_t* timestamp, BRISMStatus* status) noexcept;
// 1 with the next counter's name and value texts (borrowed from the
// reply); 0 at the end, or with "counter name not populated" / "counter
// value not populated" when the counter lacks one.
int getNextCounterInfo(vq_iterator* counters, BRISMStatus* status, const char** name, const char** value) noexcept;

}  // extern "C"

namespace wbr::inv::space {

// Stores the counter in its field when it is one of the nine raw reserve
// counters (name exact); block counters times 8, stopping at the largest
// value. false for any other name.
bool store_reserve_counter(RawVolumeReserveInfo* info, const char* name, uint64_t value) noexcept;

// The nine figures, in the order of GetFlexVolumeReserveInfo's outputs.
struct Figures {
  uint64_t out[9];
};
// The figures with the size chosen as GetFlexVolumeReserveInfo chooses it.
Figures figures(const RawVolumeReserveInfo& info, int reservationEnabled, const char* guarantee) noexcept;

}  // namespace wbr::inv::space
