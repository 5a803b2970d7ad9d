// Test-only allocation seam. Binaries named *_oom_test are linked with
// malloc, calloc, realloc, strdup and strndup wrapped, and with the
// replaceable operator new and new[] (plain, nothrow, aligned) replaced;
// while armed, the Nth allocation from then on fails (NULL with errno
// ENOMEM, or std::bad_alloc from a throwing new). operator new counts only
// after alloc_count_new(true), since test code (threads, std::function,
// gtest) uses it too while armed.
#pragma once
#include <cstddef>
#include <functional>

namespace wbr_test {

// Fail the allocation that comes n allocations from now (0 = the next one).
void alloc_fail_after(long n);
// Fail every allocation from the nth on, not just one.
void alloc_fail_from(long n);
void alloc_disarm();
// Whether operator new and new[] go through the counter (off by default).
void alloc_count_new(bool on);
// Allocations seen since the last arm (for "run until it passes" loops).
long alloc_count();
bool alloc_failed();  // did the armed failure fire?

// Runs scenario with the 0th, 1st, 2nd, ... allocation failing until a run
// completes without the failure firing. scenario returns true when it saw
// the out-of-memory result it must give (or succeeded because the failure
// never fired). Returns the number of runs.
long alloc_each(const std::function<void(bool injected)>& scenario, long limit = 10000);

}  // namespace wbr_test
