// Test seam of the ISAAC generator: seed with given words instead of the
// time of day (the once-control is consumed so it will not reseed).
#pragma once
#include <cstddef>
#include <cstdint>

namespace wbr::rand {
void seed_for_test(const uint32_t* words, size_t n);
// Number of ISAAC passes run since the last seeding.
uint64_t passes_for_test();
}  // namespace wbr::rand
