// Test points: hooks that test-point files switch on at run time.
//
// While nothing is loaded a hit is one atomic flag test.  Once loaded, the
// state lock serialises hits, loading and reloading; it is re-entrant for
// its holder because the log, which loading and verbose hits write to,
// itself hits ("log-rotation", "log-copies").
#define _FILE_OFFSET_BITS 64

#include <errno.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "testpoint_internal.h"
#include "wbembrismi/base64.h"
#include "wbembrismi/path.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"
#include "wbembrismi/xthread.h"
#include "wbr/lock.h"

namespace wbr_testpoint {
namespace {

constexpr int kTextMax = 64;      // pattern, name and start name
// Also bounds the lines accepted from one file, so one file can fill the whole table.
constexpr int kTable = 64;        // test points held in all (and per file)
constexpr int kSlots = 16;        // timer slots per test point
constexpr int kGroupBuffer = 64;  // formatted group, 63 characters
constexpr int kProgramBuffer = 64;
constexpr int kPathBuffer = 128;
constexpr int kFiles = 4;
constexpr int kLineBuffer = 2048;
// parse_line takes one word more than this, since the leading "testpoint" is a word too: 18 in
// all.
constexpr int kMaxWords = 17;
constexpr uint32_t kReloadPeriodMs = 20000;
// Marks both a timer slot without an owner and a state lock without a holder.
constexpr long kFree = -1;

}  // namespace

// start_us means something only while owner is a thread id; kFree marks the slot as unused.
struct Timer {
  int64_t start_us;
  long owner;
};

// Made zero-filled by parse_line and released by free_point. Without a compiled pattern it matches
// every group, and with an empty name every name.
struct TestPoint {
  char pattern[kTextMax + 1];
  char name[kTextMax + 1];
  char start[kTextMax + 1];
  regex_t compiled;
  bool has_compiled;
  Timer timers[kSlots];
  int64_t last_hit_us;
  bool verbose;
  // 0, the value without -e, never fires; 1 fires on each match; a larger N fires about once in N
  // matches.
  int64_t every;
  Value value{};
  // Counts matches, including those that did not fire; fired counts the rest of the way.
  uint64_t seen;
  uint64_t fired;
};

namespace {

// Apart from the atomics, these fields are read and changed with the state lock held. enabled is
// read without it, to keep a hit cheap while nothing is loaded.
struct State {
  // Made by the first start and kept for the life of the process: a hit on
  // another thread may be waiting for it while testpoint_stop runs.
  std::atomic<xthread_mutex_s*> lock{nullptr};
  std::atomic<long> holder{kFree};
  int depth = 0;
  std::atomic<bool> enabled{false};
  unsigned seed = 0;
  TestPoint* table[kTable + 1] = {};
  int count = 0;
  // Value texts of test points dropped by a reload: callers of
  // testpoint_hits may still hold them, so they live until testpoint_stop.
  char** retired = nullptr;
  int retired_count = 0;
  int retired_capacity = 0;
};

// paths and mtimes share an index, and files says how many are in use. A zero time records that
// the file was not there.
struct GState {
  std::atomic<bool> started{false};
  char program[kProgramBuffer] = {};
  char paths[kFiles][kPathBuffer] = {};
  struct timespec mtimes[kFiles] = {};
  int files = 0;
};

// Start and stop run wholly under this lock, taken before the state lock:
// two starts at once must not load twice or leave a second reload thread.
// (Not the state lock itself: the reload thread takes that one, and stop
// joins it.)
wbr::Mutex g_control;

// mutex guards stop and pairs with cv. It is separate from the state lock, so hits go on while the
// thread sleeps.
struct ReloadThread {
  xthread_mutex_s* mutex = nullptr;
  xthread_cond_s* cv = nullptr;
  xthread_s* thread WBR_GUARDED_BY(g_control) = nullptr;
  bool stop = false;
  std::atomic<uint32_t> period_ms{kReloadPeriodMs};
};

State g_state;
GState g_gstate;
// Called from inside a hit with the state lock held, so a slow observer holds up hits on other
// threads.
std::atomic<FireObserver> g_observer{nullptr};
ReloadThread g_thread;

// Set while this thread writes a test-point diagnostic: the log's own hit
// must not log again, or a catch-all verbose test point would recurse.
thread_local int t_logging = 0;

void tp_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tp_log(const char* format, ...) {
  if (t_logging != 0) return;
  ++t_logging;
  va_list ap;
  va_start(ap, format);
  qorl_vsyslog(LOG_DEBUG, format, ap);
  va_end(ap);
  --t_logging;
}

// The monotonic clock does not jump when the wall clock is set, so differences stay valid as
// durations.
int64_t now_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Returns 0 when the lock is held. Each success needs its own state_unlock, nested ones included.
int state_lock() {
  long self = static_cast<long>(xthread_id());
  // Relaxed order is enough: a thread can find its own id here only if it stored it itself, and it
  // clears it before unlocking.
  if (g_state.holder.load(std::memory_order_relaxed) == self) {
    ++g_state.depth;
    return 0;
  }
  xthread_mutex_s* lock = g_state.lock.load(std::memory_order_acquire);
  if (lock == nullptr || xthread_mutex_lock(lock) != 0) return 1;
  g_state.holder.store(self, std::memory_order_relaxed);
  g_state.depth = 1;
  return 0;
}

void state_unlock() {
  if (--g_state.depth == 0) {
    // Must come before the unlock. Done after it, this store could wipe out the id of the next
    // holder.
    g_state.holder.store(kFree, std::memory_order_relaxed);
    xthread_mutex_unlock(g_state.lock.load(std::memory_order_relaxed));
  }
}

// OUT must have kTextMax + 1 bytes. strncpy leaves no terminator when the text has 64 characters
// or more, so one is set by hand.
void copy_text(char* out, const char* in) {
  strncpy(out, in, kTextMax);
  out[kTextMax] = '\0';
}

void retire_text(char* text) {
  if (text == nullptr) return;
  if (g_state.retired_count == g_state.retired_capacity) {
    // Grows 16, 32, 64 and so on. The old list stays valid when realloc fails, since the result is
    // stored only on success.
    int capacity = g_state.retired_capacity ? g_state.retired_capacity * 2 : 16;
    void* grown = realloc(g_state.retired, sizeof(char*) * static_cast<size_t>(capacity));
    if (grown == nullptr) return;  // keep it alive rather than free it early
    g_state.retired = static_cast<char**>(grown);
    g_state.retired_capacity = capacity;
  }
  g_state.retired[g_state.retired_count++] = text;
}

// KEEP_TEXT is for points that were already in use, whose value text a caller may hold. A point
// that never reached the table can be freed outright.
void free_point(TestPoint* tp, bool keep_text) {
  if (tp == nullptr) return;
  if (tp->has_compiled) regfree(&tp->compiled);
  if (keep_text) retire_text(tp->value.s);
  else free(tp->value.s);
  free(tp);
}

// Frees every loaded test point; KEEP_TEXTS retires their value texts.
void free_all(bool keep_texts) {
  for (int i = 0; i < g_state.count; ++i) {
    free_point(g_state.table[i], keep_texts);
    g_state.table[i] = nullptr;
  }
  g_state.count = 0;
}

// Callers must have finished with the texts from testpoint_hits by now; only testpoint_stop calls
// this.
void free_retired() {
  for (int i = 0; i < g_state.retired_count; ++i) free(g_state.retired[i]);
  free(g_state.retired);
  g_state.retired = nullptr;
  g_state.retired_count = g_state.retired_capacity = 0;
}

// An empty field in a loaded point covers everything, so the earlier line wins: after one with
// just "-n open", a later "-m disk -n open" is a duplicate. The reverse order keeps both.
bool is_duplicate(const TestPoint* tp) {
  for (int i = 0; i < g_state.count; ++i) {
    const TestPoint* old = g_state.table[i];
    if ((old->pattern[0] == '\0' || strcmp(old->pattern, tp->pattern) == 0) &&
        (old->name[0] == '\0' || strcmp(old->name, tp->name) == 0))
      return true;
  }
  return false;
}

// A file that anyone else can change must not steer the library.
bool trusted(const struct stat& st) {
  return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & S_IWOTH) == 0;
}

void read_one(const char* path) {
  // read_files calls this at most four times after resetting the count, which matches kFiles. A
  // further file needs a larger kFiles.
  int index = g_gstate.files++;
  snprintf(g_gstate.paths[index], kPathBuffer, "%s", path);
  struct stat st;
  if (stat(path, &st) != 0) {
    // Recorded even though the file is missing, so that its later appearance counts as a change.
    g_gstate.mtimes[index] = timespec{0, 0};
    return;
  }
  // Taken before the file is read, so a write during the reading shows up at the next check. Taken
  // before the ownership test too, so an ignored file does not cause a reload each period.
  g_gstate.mtimes[index] = st.st_mtim;
  if (!trusted(st)) {
    tp_log("Ignoring testpoint file %s: not owned by this user or writable by others.\n", path);
    return;
  }
  FILE* file = fopen(path, "re");
  if (file == nullptr) return;
  char line[kLineBuffer];
  int number = 0;
  int taken = 0;
  while (taken < kTable && fgets(line, sizeof line, file) != nullptr) {
    ++number;
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] != '\n' && !feof(file)) {
      // Overlong line: the rest of it is not a line of its own.
      int c;
      while ((c = fgetc(file)) != EOF && c != '\n') {
      }
    }
    TestPoint* tp = nullptr;
    switch (parse_line(line, path, number, g_gstate.program, &tp)) {
      case ParseResult::kAccepted:
        ++taken;
        // When earlier files have filled the table, the point is dropped but still counts in
        // taken, and so in the logged number.
        if (g_state.count < kTable) g_state.table[g_state.count++] = tp;
        else free_point(tp, false);
        break;
      default:
        break;
    }
  }
  fclose(file);
  if (taken > 0)
    tp_log("Loaded %lu testpoints from %s.\n", static_cast<unsigned long>(taken), path);
}

// Reads the test-point files; the caller holds the state lock.
void read_files() {
  // Forgets the table without freeing it, so free_all must run before a second load.
  g_state.count = 0;
  g_gstate.files = 0;
  char path[kPathBuffer];
  // When set, this file replaces the four usual places. Otherwise they are read in order, and
  // is_duplicate lets the earlier ones win.
  if (const char* only = getenv("QUORIL_TESTPOINTS")) {
    snprintf(path, sizeof path, "%s", only);
    read_one(path);
  } else {
    const char* home = getenv("HOME");
    snprintf(path, sizeof path, "%s/%s", home != nullptr ? home : "", ".testpoints");
    read_one(path);
    const char* log = path_to(PATH_DIR_LOG);
    // Joined without a slash, unlike HOME above: the directory has to bring its own.
    snprintf(path, sizeof path, "%s%s", log != nullptr ? log : "", "testpoints.txt");
    read_one(path);
    const char* bin = path_to(PATH_DIR_BIN);
    snprintf(path, sizeof path, "%s%s", bin != nullptr ? bin : "", "testpoints.txt");
    read_one(path);
    read_one("testpoints.txt");
  }
  // Release pairs with the acquire in testpoint_hit. With no points loaded, hits return before
  // they touch the lock.
  g_state.enabled.store(g_state.count > 0, std::memory_order_release);
}

bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The caller holds the state lock.
bool files_changed() {
  for (int i = 0; i < g_gstate.files; ++i) {
    struct stat st;
    const struct timespec& recorded = g_gstate.mtimes[i];
    // Tells a file that has vanished from one that was never there; without it a missing file
    // would force a reload each period.
    bool had = recorded.tv_sec != 0 || recorded.tv_nsec != 0;
    if (stat(g_gstate.paths[i], &st) == 0) {
      if (later(st.st_mtim, recorded)) return true;
    } else if (had) {
      return true;  // it vanished
    }
  }
  return false;
}

// Holds the state lock from the check to the end of the load, so no other thread meets an empty or
// half-filled table.
void reload_if_changed() {
  if (state_lock() != 0) return;
  if (files_changed()) {
    tp_log("Restarting testpoints.\n");
    // Value texts are retired rather than freed, since callers of testpoint_hits may still hold
    // them.
    free_all(true);
    read_files();
  }
  state_unlock();
}

void* reload_main(void*) {
  // Held except while waiting, also during a reload. The order is this mutex, then the state lock.
  int rc = xthread_mutex_lock(g_thread.mutex);
  if (rc != 0) {
    tp_log("Error locking tpt_mutex: (%d).\n", rc);
    return nullptr;
  }
  while (!g_thread.stop) {
    rc = xthread_cond_timedwait(g_thread.cv, g_thread.mutex,
                                g_thread.period_ms.load(std::memory_order_relaxed));
    // 2 is the timeout, which starts a check. 0 is a wake-up, after which the loop condition looks
    // at stop again.
    if (rc == 2) {
      if (g_thread.stop) break;
      reload_if_changed();
    } else if (rc != 0) {
      tp_log("Error waiting on tpt_cv: (%d).\n", rc);
      break;
    }
  }
  xthread_mutex_unlock(g_thread.mutex);
  return nullptr;
}

void start_reload_thread() WBR_REQUIRES(g_control) {
  // Reset before the thread exists, so that a start after a stop does not end the new thread at
  // once.
  g_thread.stop = false;
  g_thread.mutex = xthread_mutex_new();
  if (g_thread.mutex == nullptr) {
    tp_log("Error creating testpoint reload mutex\n");
    return;
  }
  g_thread.cv = xthread_cond_new();
  if (g_thread.cv == nullptr) {
    tp_log("Error creating testpoint reload condvar\n");
    xthread_mutex_delete(g_thread.mutex);
    g_thread.mutex = nullptr;
    return;
  }
  // The mutex and condition must exist by now, as the thread uses them straight away. On failure
  // both are removed again, and test points work without reloading.
  g_thread.thread = xthread_create(reload_main, nullptr);
  if (g_thread.thread == nullptr) {
    tp_log("Error creating testpoint reload thread\n");
    xthread_cond_delete(g_thread.cv);
    xthread_mutex_delete(g_thread.mutex);
    g_thread.cv = nullptr;
    g_thread.mutex = nullptr;
  }
}

void stop_reload_thread() WBR_REQUIRES(g_control) {
  if (g_thread.thread == nullptr) return;
  {
    // Setting the flag under the mutex keeps the signal from falling between the thread's test of
    // stop and its wait. It also waits for a running reload to finish.
    wbr::HandleLock guard(g_thread.mutex);
    g_thread.stop = true;
    xthread_cond_signal(g_thread.cv);
  }
  // The caller must not hold the state lock here: a reload in progress needs it, and the join
  // would not return. The mutex and condition are deleted only after the thread has ended.
  int rc = xthread_join(g_thread.thread, nullptr);
  if (rc != 0) {
    tp_log("Error joining tpt_thread: (%d).\n", rc);
    return;
  }
  g_thread.thread = nullptr;
  xthread_cond_delete(g_thread.cv);
  xthread_mutex_delete(g_thread.mutex);
  g_thread.cv = nullptr;
  g_thread.mutex = nullptr;
}

void start_timer(TestPoint* tp, const char* group, const char* name) {
  long self = static_cast<long>(xthread_id());
  // The low four bits of the thread id choose the slot, so threads 3 and 19 both map to slot 3.
  // The second of them is not timed while the first holds it.
  unsigned long long slot = static_cast<unsigned long>(self) & (kSlots - 1);
  Timer& timer = tp->timers[slot];
  if (timer.owner == kFree) {
    timer.owner = self;
    timer.start_us = now_us();
  } else if (timer.owner != self) {
    if (tp->verbose)
      tp_log("Warning: thread 0x%lx can't time %s/%s because thread %ld is using slot %llu.\n",
             static_cast<unsigned long>(self), group, name, timer.owner, slot);
  } else if (tp->verbose) {
    tp_log("Warning: thread 0x%lx is already timing %s/%s.\n", static_cast<unsigned long>(self),
           group, name);
  }
}

// The caller holds the state lock, which also protects the shared seed. With every = 4, a draw of
// 8 fires and a draw of 9 does not.
bool fires(const TestPoint* tp) {
  if (tp->every == 1) return true;
  if (tp->every == 0) return false;
  uint64_t draw = static_cast<uint64_t>(rand_r(&g_state.seed));
  return draw % static_cast<uint64_t>(tp->every) == 0;
}

// The caller holds the state lock.  True with *out set when one fired.
bool hit_unlocked(Value* out, const char* group, const char* name, const char* file, int line) {
  bool any = false;
  for (int i = 0; i < g_state.count; ++i) {
    TestPoint* tp = g_state.table[i];
    if (tp->has_compiled && regexec(&tp->compiled, group, 0, nullptr, 0) != 0) continue;
    // A start name opens the timer and nothing more: it is not counted and does not fire, even
    // when the name filter would match it.
    if (tp->start[0] != '\0' && strcmp(tp->start, name) == 0) {
      start_timer(tp, group, name);
      continue;
    }
    // An empty name matches every name except the start name handled above.
    if (tp->name[0] != '\0' && strcmp(tp->name, name) != 0) continue;
    ++tp->seen;
    tp->last_hit_us = now_us();
    // Later matches go on to overwrite *out, so when several points fire, the last one in the
    // table supplies the value.
    if (fires(tp)) {
      if (tp->verbose) tp_log("%s: %d: hit %s/%s testpoint\n", file, line, group, name);
      ++tp->fired;
      *out = tp->value;
      any = true;
      if (FireObserver observer = g_observer.load(std::memory_order_acquire)) observer(group, name);
    }
    // Reached whether or not the point fired, so a point with -s and no -e works purely as a
    // timer.
    if (tp->start[0] != '\0') {
      long self = static_cast<long>(xthread_id());
      Timer& timer = tp->timers[static_cast<unsigned long>(self) & (kSlots - 1)];
      // A different owner means this thread has no start on record, and the slot is left to the
      // other one.
      if (timer.owner == self) {
        if (tp->verbose)
          tp_log("%s (thread 0x%lx): %s to %s in %.4f seconds\n", group,
                 static_cast<unsigned long>(self), tp->start, name,
                 static_cast<double>(tp->last_hit_us - timer.start_us) / 1e6);
        timer.owner = kFree;
      }
    }
  }
  return any;
}

}  // namespace

// Turns one line into a test point, which the caller owns on kAccepted; for other results *out
// stays null. The line is cut up in place, and texts that outlast it are copied.
ParseResult parse_line(char* line, const char* path, int number, const char* program,
                       TestPoint** out) {
  *out = nullptr;
  if (line[0] == '#' || line[0] == '0' || line[0] == '\n' || line[0] == '\0')
    return ParseResult::kSkipped;
  // The space belongs to the prefix: "testpoint" followed by a tab is skipped.
  if (strncmp(line, "testpoint ", 10) != 0) return ParseResult::kSkipped;
  char* argv[kMaxWords + 2] = {};
  int argc = 0;
  char* save = nullptr;
  // Stops at 18 words and ignores the rest. argv has 19 places, so a null pointer still follows
  // the last word.
  for (char* word = strtok_r(line, " \t\n", &save); word != nullptr && argc < kMaxWords + 1;
       word = strtok_r(nullptr, " \t\n", &save))
    argv[argc++] = word;
  TestPoint* tp = static_cast<TestPoint*>(calloc(1, sizeof(TestPoint)));
  if (tp == nullptr) {
    qorl_log_no_memory("testpoint");
    return ParseResult::kDropped;
  }
  // calloc left the owners at 0, which would read as thread 0 rather than as free.
  for (Timer& timer : tp->timers) timer.owner = kFree;
  bool error = false;
  bool other_program = false;
  getopt_state state;
  getopt_init(&state);
  int c;
  while ((c = qorl_getopt(argc, argv, "d:p:m:n:e:r:s:qv", &state)) != -1) {
    const char* arg = state.optarg;
    switch (c) {
      case 'm': {
        copy_text(tp->pattern, arg);
        // -m may occur twice, so the earlier expression is released before regcomp overwrites it.
        // The new one is compiled from the text already cut to 64 characters.
        if (tp->has_compiled) regfree(&tp->compiled);
        tp->has_compiled = false;
        int rc = regcomp(&tp->compiled, tp->pattern, REG_EXTENDED | REG_ICASE | REG_NOSUB);
        if (rc != 0) {
          char message[256];
          regerror(rc, &tp->compiled, message, sizeof message);
          tp_log("Regcomp failed on %s: %d: %s\n", tp->pattern, rc, message);
          error = true;
        } else {
          tp->has_compiled = true;
        }
        break;
      }
      case 'n':
        copy_text(tp->name, arg);
        break;
      case 's':
        copy_text(tp->start, arg);
        // Timing is reported only for verbose points. Options apply in order, so a -q after -s
        // turns the report off.
        tp->verbose = true;
        break;
      case 'e':
        tp->every = strtol(arg, nullptr, 0);
        break;
      case 'r': {
        char* text = strdup(arg);
        if (text == nullptr) {
          qorl_log_no_memory("testpoint value");
          error = true;
          break;
        }
        free(tp->value.s);
        // Stores one text in each form a caller may ask for. "2.5" gives l and n 2 and d 2.5. Base
        // 0 also accepts hexadecimal and octal: "010" gives l 8 but d 10.
        tp->value.l = strtoll(arg, nullptr, 0);
        tp->value.n = static_cast<int>(strtol(arg, nullptr, 0));
        tp->value.d = strtod(arg, nullptr);
        tp->value.s = text;
        // Comes from the int, not from l, so a value too large for an int is not kept whole here.
        tp->value.p = static_cast<intptr_t>(tp->value.n);
        break;
      }
      case 'p':
        if (strcmp(arg, program) != 0) other_program = true;
        break;
      case 'v':
        tp->verbose = true;
        break;
      case 'q':
        tp->verbose = false;
        break;
      default:  // -d, unknown options, missing arguments, '+' words
        error = true;
        break;
    }
  }
  ParseResult result = ParseResult::kAccepted;
  // Tested first, so lines meant for another program raise no duplicate or error message here. A
  // duplicate in turn hides an error.
  if (other_program) {
    result = ParseResult::kOtherProgram;
  } else if (is_duplicate(tp)) {
    tp_log("Duplicate specification for testpoint %s/%s ignored.\n", tp->pattern, tp->name);
    result = ParseResult::kDuplicate;
  } else if (error) {
    tp_log("Error in testpoint file %s, line %d.\n", path, number);
    result = ParseResult::kError;
  }
  if (result != ParseResult::kAccepted) {
    free_point(tp, false);
    return result;
  }
  *out = tp;
  return result;
}

// Returns true with *out set when a point fired; otherwise *out is left alone.
bool testpoint_hit(Value* out, const char* group_format, const char* name, const char* file,
                   int line, va_list args) {
  // A stop may come between this test and the lock. The hit then finds an empty table and returns
  // false, as the lock itself outlives the stop.
  if (!g_state.enabled.load(std::memory_order_acquire)) return false;
  if (state_lock() != 0) {
    tp_log("Error locking tps_lock: (%d).\n", 1);
    return false;
  }
  char group[kGroupBuffer];
  group[0] = '\0';
  // Cuts the group at 63 characters, and patterns see only that part. A null format leaves the
  // empty group.
  if (group_format != nullptr) vsnprintf(group, sizeof group, group_format, args);
  bool any = hit_unlocked(out, group, name != nullptr ? name : "", file != nullptr ? file : "",
                          line);
  state_unlock();
  return any;
}

// An index outside the table reads as 0. A reload builds new points, so the count starts again
// from 0.
uint64_t testpoint_seen(int index) {
  uint64_t seen = 0;
  if (state_lock() == 0) {
    if (index >= 0 && index < g_state.count) seen = g_state.table[index]->seen;
    state_unlock();
  }
  return seen;
}

void set_reload_period_ms(uint32_t period_ms) {
  // Read at the start of each wait, so a wait already under way keeps its old period.
  g_thread.period_ms.store(period_ms, std::memory_order_relaxed);
}

void set_fire_observer(FireObserver observer) {
  g_observer.store(observer, std::memory_order_release);
}

int testpoint_loaded() {
  int count = 0;
  if (state_lock() == 0) {
    count = g_state.count;
    state_unlock();
  }
  return count;
}

}  // namespace wbr_testpoint

using namespace wbr_testpoint;

// Needs parameters called def, group_format, name, file and line, with line the last before the
// dots. A point that fires without -r returns 0 or a null pointer, not def.
#define TESTPOINT_HIT_BODY(type, field)                                          \
  va_list ap;                                                                    \
  va_start(ap, line);                                                            \
  Value value{};                                                                 \
  bool fired = testpoint_hit(&value, group_format, name, file, line, ap);        \
  va_end(ap);                                                                    \
  return fired ? static_cast<type>(value.field) : def

extern "C" {

void testpoint_start(const char* program, int reload) noexcept {
  {
    wbr::MutexLock control(g_control);
    // Leaves the whole function, so a repeated start neither reloads nor hits "start" below.
    if (g_gstate.started.load(std::memory_order_acquire)) return;
    // The lock from an earlier start is used again after a stop.
    if (g_state.lock.load(std::memory_order_acquire) == nullptr) {
      xthread_mutex_s* lock = xthread_mutex_new();
      if (lock == nullptr) return;
      g_state.lock.store(lock, std::memory_order_release);
    }
    snprintf(g_gstate.program, sizeof g_gstate.program, "%s", program != nullptr ? program : "");
    if (state_lock() == 0) {
      // Seeds the draws from the clock, so which matches fire differs from run to run.
      g_state.seed = static_cast<unsigned>(time(nullptr));
      read_files();
      state_unlock();
    }
    if (reload) start_reload_thread();
    g_gstate.started.store(true, std::memory_order_release);
  }
  testpoint_hitn(0, "testpoint", "start", __FILE__, __LINE__);
}

// Returns 1 when it stopped test points, and 0 when none were started or the state lock could not
// be taken.
int testpoint_stop(void) noexcept {
  wbr::MutexLock control(g_control);
  if (!g_gstate.started.load(std::memory_order_acquire)) return 0;
  // Comes first, while the points are still loaded, so that a test point on "stop" can fire.
  testpoint_hitn(0, "testpoint", "stop", __FILE__, __LINE__);
  // Must precede the freeing: a reload running later would fill the table again.
  stop_reload_thread();
  if (state_lock() != 0) return 0;
  // Switched off under the lock, before the points go, so new hits turn back at the flag.
  g_state.enabled.store(false, std::memory_order_release);
  free_all(false);
  free_retired();
  state_unlock();
  g_gstate.started.store(false, std::memory_order_release);
  return 1;
}

int64_t testpoint_hitl(int64_t def, const char* group_format, const char* name, const char* file,
                       int line, ...) noexcept {
  TESTPOINT_HIT_BODY(int64_t, l);
}

int testpoint_hitn(int def, const char* group_format, const char* name, const char* file,
                   int line, ...) noexcept {
  TESTPOINT_HIT_BODY(int, n);
}

double testpoint_hitd(double def, const char* group_format, const char* name, const char* file,
                      int line, ...) noexcept {
  TESTPOINT_HIT_BODY(double, d);
}

intptr_t testpoint_hitp(intptr_t def, const char* group_format, const char* name,
                        const char* file, int line, ...) noexcept {
  TESTPOINT_HIT_BODY(intptr_t, p);
}

// The text belongs to the test point or its retired list and is valid until testpoint_stop.
// testpoint_hitsc gives a copy that outlives it.
const char* testpoint_hits(const char* def, const char* group_format, const char* name,
                           const char* file, int line, ...) noexcept {
  TESTPOINT_HIT_BODY(const char*, s);
}

// Returns a malloc'ed copy that the caller frees, or null when the chosen text is null or memory
// runs out.
char* testpoint_hitsc(const char* def, const char* group_format, const char* name,
                      const char* file, int line, ...) noexcept {
  // The value text is copied before the lock is let go, so a stop on
  // another thread cannot free it in between. The lock is taken whenever
  // test points may be loaded: a start between a check here and the hit
  // would otherwise hand out a text that nothing protects.
  bool locked = g_state.enabled.load(std::memory_order_acquire) && state_lock() == 0;
  if (!locked) {
    char* copy = def != nullptr ? strdup(def) : nullptr;
    if (def != nullptr && copy == nullptr) qorl_log_no_memory("testpoint value copy");
    return copy;
  }
  va_list ap;
  va_start(ap, line);
  Value value{};
  // Takes the state lock a second time, which its holder may do. Its unlock only lowers the depth
  // from 2 to 1, so value.s stays protected until the copy is made.
  bool fired = testpoint_hit(&value, group_format, name, file, line, ap);
  va_end(ap);
  const char* chosen = fired ? value.s : def;
  char* copy = chosen != nullptr ? strdup(chosen) : nullptr;
  if (chosen != nullptr && copy == nullptr) qorl_log_no_memory("testpoint value copy");
  state_unlock();
  return copy;
}

}  // extern "C"
