// Internals of the pointer arrays, for the string tables and the tests.
#pragma once

#include "wbembrismi/array.h"

namespace wbr_tables {

// Grows the slots to hold at least n items (first growth: max(n, 16); later
// ones round n up to a multiple of the capacity). 0, or 3 with the items
// kept and the failure count raised.
int array_grow(array *array, int n) noexcept;
int array_alloc_failures(const array *array) noexcept;
int array_capacity(const array *array) noexcept;

}  // namespace wbr_tables
