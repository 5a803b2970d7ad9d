// Internal steps of the test points, visible to their tests.
#pragma once
#include <stdarg.h>
#include <stdint.h>

namespace wbr_testpoint {

// What a firing test point returns: its -r text read five ways.
struct Value {
  int64_t l;
  int n;
  double d;
  char* s;
  intptr_t p;
};

struct TestPoint;

enum class ParseResult { kSkipped, kAccepted, kOtherProgram, kDuplicate, kError, kDropped };

// Parses one line of a test-point file (changed in place) against the test
// points already loaded; *out receives an accepted test point.  The caller
// holds the state lock.
ParseResult parse_line(char* line, const char* path, int number, const char* program,
                       TestPoint** out);

// The hit step: true with *out set when a test point fired.
bool testpoint_hit(Value* out, const char* group_format, const char* name, const char* file,
                   int line, va_list args);

// Inspection for tests: test points loaded, and the seen count of one.
int testpoint_loaded();
uint64_t testpoint_seen(int index);

// Tests only: the reload thread's period (20 s by default), read at each
// wait.
void set_reload_period_ms(uint32_t period_ms);

// Tests only: called (under the state lock) at every hit where a test point
// fires, so a test can act at that point of the code, e.g. kill its process.
using FireObserver = void (*)(const char* group, const char* name);
void set_fire_observer(FireObserver observer);

}  // namespace wbr_testpoint
