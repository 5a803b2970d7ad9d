// Internal steps of the log module, visible to its tests.
#pragma once
#include <stdarg.h>
#include <time.h>

#include "wbembrismi/stab.h"

namespace wbr_log {

// Size of the stack buffers of a message and of a whole line.
constexpr int kLineBuffer = 512;
// Path buffers; longer paths are cut at 255 characters.
constexpr int kPathBuffer = 256;
constexpr int kAppLimit = 3000000;
constexpr int kCustomLimit = 300000;
constexpr int kDefaultCopies = 3;

// A formatted text: in the caller's buffer when it fits, else a malloc'ed
// text that the holder frees.  text is NULL when formatting failed or ran
// out of memory (the message is then dropped).
struct Formatted {
  char* text = nullptr;
  int length = 0;
  bool heap = false;
  Formatted() = default;
  Formatted(const Formatted&) = delete;
  Formatted& operator=(const Formatted&) = delete;
  ~Formatted();
};

void syslog_format(Formatted& out, char* buffer, int size, const char* format, va_list args);
// The application log line for an already formatted message, with its
// line feed.
void syslog_app_format(Formatted& out, char* buffer, int size, int level, const char* message);
// "%s%s%s" of directory, name and extension into a kPathBuffer buffer.
void syslog_filename(char* out, const char* directory, const char* name, const char* extension);
// Rotates DIRECTORY/NAME EXTENSION into COPIES numbered copies when it has
// LIMIT bytes or more; the file's own path is left in PATH.
void syslog_rotate(const char* directory, const char* name, const char* extension, long long limit,
                   int copies, char* path);
// The log directory: the forced one, else the installation's; when the
// path table cannot be built (no memory left), the same text made in
// FALLBACK, so that the out-of-memory report still reaches its file.
const char* syslog_directory_now(char (&fallback)[kPathBuffer]);
// The identity, or "application".
const char* syslog_ident_now();

// The report's parsers: a table for a line, or NULL when the line is dropped.
stab* syslog_parse_syslog_line(const char* line, int max_priority);
stab* syslog_parse_sybase_line(const char* line, int max_priority);
time_t syslog_parse_date(const char* text);
time_t syslog_parse_sybase_date(const char* text);

}  // namespace wbr_log
