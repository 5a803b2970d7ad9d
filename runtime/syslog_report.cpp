// Reading log files back into records: the library's own line format and
// the Sybase server's.
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>
#include <time.h>

#include <mutex>

#include "syslog_internal.h"
#include "wbembrismi/array.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/xml_entity.h"

namespace wbr_log {
namespace {

constexpr int kReportLine = 10240;  // 10,239 bytes and the terminator

// A date pattern with the time taken when it was first needed: the year of
// a date comes from it, and a date that does not parse reads as it.
struct DateParser {
  // Holds a usable expression only while compiled is true, so the parsers test that flag before
  // they call regexec.
  regex_t pattern;
  bool compiled = false;
  time_t first_call = 0;
  // Zeroed when localtime_r fails; tm_year 0 then makes the parsed dates fall around 1900.
  struct tm now = {};
};

// The index is the tm_mon value, so the order matters. The comparison is case-sensitive.
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One flag per parser: a process that reads just one of the two formats compiles just that
// pattern, and each parser has its own first call time.
std::once_flag g_own_once;
std::once_flag g_sybase_once;
DateParser g_own;
DateParser g_sybase;

// Runs inside call_once. Afterwards the parser is only read, so threads share it without a lock.
void prepare(DateParser& parser, const char* pattern) {
  parser.first_call = time(nullptr);
  if (localtime_r(&parser.first_call, &parser.now) == nullptr) memset(&parser.now, 0, sizeof parser.now);
  parser.compiled = regcomp(&parser.pattern, pattern, REG_EXTENDED) == 0;
}

// Converts a matched group without checking its characters: the patterns let only digits through.
// "07" gives 0 * 10 + 0, then 0 * 10 + 7 = 7.
int field(const char* text, const regmatch_t& m) {
  int value = 0;
  for (regoff_t i = m.rm_so; i < m.rm_eo; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// The local time of MONTH (0..11) DAY HH:MM:SS in the year of the parser's
// first call, or the year before when the month lies after that month.
time_t local_time(const DateParser& parser, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  // Log dates carry no year. If the first call fell in January (0), a December line (11) goes to
  // the year before, while a January line keeps this year even when its day lies ahead.
  tm.tm_year = parser.now.tm_year - (month > parser.now.tm_mon ? 1 : 0);
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out whether daylight saving applied; a fixed 0 would shift summer times by
  // an hour.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Adds KEY with the LENGTH bytes at TEXT; false when out of memory.
bool add(stab* table, const char* key, const char* text, size_t length) {
  // The source text runs on past LENGTH, so a terminated copy is made for stab_add and freed
  // whether or not the add worked.
  char* value = strndup(text, length);
  if (value == nullptr) return false;
  int rc = stab_add(table, key, value);
  free(value);
  return rc == 0;
}

bool add_timestamp(stab* table, time_t when) {
  char text[32];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(when));
  return stab_add(table, "logTimestamp", text) == 0;
}

void stab_destructor(void* item) { stab_delete(static_cast<stab*>(item)); }

// Common exit for failed allocations: gives up the half-built table and returns the NULL that the
// parsers pass on, so callers can return its result directly.
stab* out_of_memory(stab* table) {
  stab_delete(table);
  qorl_log_no_memory("log entry");
  return nullptr;
}

}  // namespace

// Expects "Mon DD HH:MM:SS" at the start and ignores what follows. The day needs two digits: "Jan
// 05" matches, a space-padded "Jan  5" does not and reads as the first call time.
time_t syslog_parse_date(const char* text) {
  std::call_once(g_own_once, [] {
    prepare(g_own, "^([A-Z][a-z][a-z]) ([0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9])");
  });
  regmatch_t m[6];
  if (!g_own.compiled || regexec(&g_own.pattern, text, 6, m, 0) != 0) return g_own.first_call;
  // The pattern accepts any capital and two small letters, so a word such as "Foo" gets this far
  // and leaves -1.
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (strncmp(text + m[1].rm_so, kMonthNames[i], 3) == 0) month = i;
  if (month < 0) return g_own.first_call;
  return local_time(g_own, month, field(text, m[2]), field(text, m[3]), field(text, m[4]),
                    field(text, m[5]));
}

time_t syslog_parse_sybase_date(const char* text) {
  std::call_once(g_sybase_once, [] {
    prepare(g_sybase, "^([0-9][0-9])/([0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9])");
  });
  regmatch_t m[6];
  if (!g_sybase.compiled || regexec(&g_sybase.pattern, text, 6, m, 0) != 0)
    return g_sybase.first_call;
  // The file counts months from 1 and local_time from 0: "03/09" becomes month 2, day 9.
  return local_time(g_sybase, field(text, m[1]) - 1, field(text, m[2]), field(text, m[3]),
                    field(text, m[4]), field(text, m[5]));
}

// Reads "DATE [SOURCE:PRIORITY]: MESSAGE" from left to right, with pos at the first unread
// character. A part whose mark is missing is skipped and pos stays, so "plain text" yields just a
// logMessage and an empty line an empty table. Without a ']' there is no priority to filter on,
// and the line is kept.
stab* syslog_parse_syslog_line(const char* line, int max_priority) {
  stab* table = stab_new(nullptr);
  if (table == nullptr) return out_of_memory(nullptr);
  const char* pos = line;
  if (const char* open = strstr(pos, " [")) {
    char* date = strndup(pos, static_cast<size_t>(open - pos));
    bool ok = date != nullptr && stab_add(table, "logDate", date) == 0 &&
              add_timestamp(table, syslog_parse_date(date));
    free(date);
    if (!ok) return out_of_memory(table);
    pos = open + 2;
  }
  if (const char* colon = strchr(pos, ':')) {
    if (!add(table, "logSource", pos, static_cast<size_t>(colon - pos))) return out_of_memory(table);
    pos = colon + 1;
  }
  if (const char* close = strchr(pos, ']')) {
    char* priority = strndup(pos, static_cast<size_t>(close - pos));
    if (priority == nullptr) return out_of_memory(table);
    // Syslog numbers grow as severity falls, so a limit of 3 keeps 0 to 3 and drops 4 to 7. The
    // fields stored so far go with the table.
    if (syslog_string_to_priority(priority) > max_priority) {
      free(priority);
      stab_delete(table);
      return nullptr;
    }
    int rc = stab_add(table, "logPriority", priority);
    free(priority);
    if (rc != 0) return out_of_memory(table);
    // Keeps pos within the text when the line ends early: for "]" rest is 1 and pos lands on the
    // terminator, for "]: hi" it is 5 and pos skips three characters.
    size_t rest = strlen(close);
    pos = close + (rest < 3 ? rest : 3);  // past "]: "
  }
  if (*pos != '\0') {
    char* encoded = xml_encode(pos);
    // 3 merely stands for a nonzero result, so a failed encoding takes the same exit as a failed
    // add.
    int rc = encoded != nullptr ? stab_add(table, "logMessage", encoded) : 3;
    free(encoded);
    if (rc != 0) return out_of_memory(table);
  }
  return table;
}

// Reads "LETTER. DATE. MESSAGE". For "W. 03/09 10:20:30. Disk slow." the first two dots end the
// letter and the date, and the message keeps its own dots. A line without a dot is dropped; one
// that ends early returns the fields found so far.
stab* syslog_parse_sybase_line(const char* line, int max_priority) {
  const char* dot = strchr(line, '.');
  if (dot == nullptr) return nullptr;
  int priority;
  switch (line[0]) {
    case 'I': priority = LOG_INFO; break;
    case 'D': priority = LOG_DEBUG; break;
    case 'W': priority = LOG_WARNING; break;
    default: priority = LOG_ERR; break;
  }
  // Tested before the table is made, so filtered lines cost no allocation.
  if (priority > max_priority) return nullptr;
  stab* table = stab_new(nullptr);
  if (table == nullptr) return out_of_memory(nullptr);
  if (stab_add(table, "logSource", "sybase") != 0 ||
      stab_add(table, "logPriority", syslog_priorities[priority]) != 0)
    return out_of_memory(table);
  const char* end = line + strlen(line);
  // Each field starts two characters after its '.' (". "); a '.' at the very
  // end of the line ends the parse.
  if (end - dot < 2) return table;
  const char* pos = dot + 2;
  const char* next = strchr(pos, '.');
  if (next == nullptr) return table;
  char* date = strndup(pos, static_cast<size_t>(next - pos));
  bool ok = date != nullptr && stab_add(table, "logDate", date) == 0 &&
            add_timestamp(table, syslog_parse_sybase_date(date));
  free(date);
  if (!ok) return out_of_memory(table);
  if (end - next < 2) return table;
  pos = next + 2;
  if (*pos != '\0' && stab_add(table, "logMessage", pos) != 0) return out_of_memory(table);
  return table;
}

}  // namespace wbr_log

using namespace wbr_log;

// Returns NULL only when the array itself cannot be made. A log file that cannot be opened gives
// an empty array, and a failed line buffer does too. An entry lost to lack of memory is left out
// and reading goes on.
extern "C" array* syslog_report(const char* name, int max_priority) noexcept {
  array* result = array_new(stab_destructor);
  if (result == nullptr) {
    qorl_log_no_memory("log report");
    return nullptr;
  }
  if (name == nullptr || *name == '\0') name = "monitor";
  // Case is ignored for choosing the parser, but the file name is built from the name exactly as
  // given.
  bool sybase = strcasecmp(name, "sybase") == 0;
  // The returned directory may point into this buffer, so it has to live until the path is built.
  char fallback[kPathBuffer];
  const char* directory = syslog_directory_now(fallback);
  char path[kPathBuffer];
  syslog_filename(path, directory, name, ".log");
  FILE* file = fopen(path, "re");
  if (file == nullptr) return result;
  char* line = static_cast<char*>(malloc(kReportLine));
  if (line == nullptr) {
    fclose(file);
    qorl_log_no_memory("log report line");
    return result;
  }
  while (fgets(line, kReportLine, file) != nullptr) {
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') {
      // A last line without a line feed needs no cut and no skipping, since feof is already true.
      // A line of exactly 10,239 bytes takes the branch below, which then consumes just its line
      // feed.
      line[len - 1] = '\0';
    } else if (!feof(file)) {
      // Longer than the buffer: parse its start, skip the rest.
      int c;
      while ((c = fgetc(file)) != EOF && c != '\n') {
      }
    }
    stab* entry = sybase ? syslog_parse_sybase_line(line, max_priority)
                         : syslog_parse_syslog_line(line, max_priority);
    // The array owns an entry only after a successful push; until then it must be deleted here.
    if (entry != nullptr && array_push(result, entry) != 0) {
      stab_delete(entry);
      qorl_log_no_memory("log report entry");
    }
  }
  free(line);
  fclose(file);
  return result;
}
