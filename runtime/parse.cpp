// Parsers and formatters of intervals, quantities and thresholds.
#include "wbembrismi/parse.h"

#include <ctype.h>
#include <stdarg.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "wbembrismi/array.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/str.h"
#include "wbembrismi/str_pattern.h"

namespace wbr_parse {
namespace {

// Turns texts such as "2.5 hours", "4K", "1:30:00" or "25%" into numbers, and seconds back into
// text. Intervals and quantities share number_with_word, which scales a number by a word from the
// table its Kind selects; intervals fall back to clock_interval, and thresholds have their own
// integer parser. The exported parsers return 1 or 0, write a result only on success and accept a
// null result pointer. Formatted texts are copies on the default pool.
struct Word {
  const char* word;
  double multiplier;
};

constexpr double kKilo = 1024.0;
constexpr double kMega = kKilo * 1024.0;
constexpr double kGiga = kMega * 1024.0;
constexpr double kTera = kGiga * 1024.0;
constexpr double kPeta = kTera * 1024.0;

const Word kIntervalWords[] = {
    {"s", 1},        {"sec", 1},        {"secs", 1},      {"second", 1},      {"seconds", 1},
    {"m", 60},       {"min", 60},       {"mins", 60},     {"minute", 60},     {"minutes", 60},
    {"h", 3600},     {"hr", 3600},      {"hrs", 3600},    {"hour", 3600},     {"hours", 3600},
    {"d", 86400},    {"day", 86400},    {"days", 86400},  {"w", 604800},      {"wk", 604800},
    {"wks", 604800}, {"week", 604800},  {"weeks", 604800}, {nullptr, 0}};

const Word kBinaryWords[] = {
    {"K", kKilo}, {"M", kMega}, {"G", kGiga}, {"T", kTera}, {"P", kPeta}, {nullptr, 0}};

const Word kByteWords[] = {{"bytes", 1},   {"K", kKilo},  {"KB", kKilo}, {"M", kMega},
                           {"MB", kMega},  {"G", kGiga},  {"GB", kGiga}, {"T", kTera},
                           {"TB", kTera},  {"P", kPeta},  {"PB", kPeta}, {nullptr, 0}};

// Decimal words: any prefix of the name, at least its first letter.
struct DecimalWord {
  const char* name;
  double multiplier;
};
// The first letters differ, so one is enough to pick an entry: "m", "Mil" and "million" all give
// 1e6, while "millions" matches nothing.
const DecimalWord kDecimalWords[] = {
    {"million", 1e6}, {"billion", 1e9}, {"trillion", 1e12}, {"quadrillion", 1e15}};

bool lookup_words(const Word* table, const char* rest, double* multiplier) {
  for (const Word* w = table; w->word != nullptr; ++w) {
    // The whole rest must match apart from case, so white space after the word makes the text
    // fail.
    if (strcasecmp(w->word, rest) == 0) {
      *multiplier = w->multiplier;
      return true;
    }
  }
  return false;
}

bool lookup_decimal(const char* rest, double* multiplier) {
  size_t n = strlen(rest);
  for (const DecimalWord& w : kDecimalWords) {
    // Without n >= 1 an empty rest, as in "5 ", would match the first name, since comparing zero
    // characters reports equality.
    if (n >= 1 && n <= strlen(w.name) && strncasecmp(w.name, rest, n) == 0) {
      *multiplier = w.multiplier;
      return true;
    }
  }
  return false;
}

// The kind decides what a letter means: "1m" is 60 as an interval, 1e6 as a decimal and 1048576 as
// binary or bytes.
enum class Kind { kInterval, kDecimal, kBinary, kBytes };

// The shared number-with-a-word form: the number times the word's
// multiplier (the default one when nothing follows the number).
bool number_with_word(const char* text, Kind kind, double default_multiplier, double* out) {
  if (text == nullptr) return false;
  // Cleared so that an old error isn't taken for this one. A number that underflows to 0 sets
  // errno and is refused; an overflow comes back infinite and fails isfinite.
  errno = 0;
  char* end = nullptr;
  double number = strtod(text, &end);
  if (number == 0 && errno != 0) return false;
  if (!isfinite(number)) return false;
  double multiplier = default_multiplier;
  if (*end != '\0') {
    const char* rest = end;
    while (isspace(static_cast<unsigned char>(*rest))) ++rest;
    bool known = false;
    switch (kind) {
      case Kind::kInterval: known = lookup_words(kIntervalWords, rest, &multiplier); break;
      case Kind::kDecimal: known = lookup_decimal(rest, &multiplier); break;
      case Kind::kBinary: known = lookup_words(kBinaryWords, rest, &multiplier); break;
      case Kind::kBytes: known = lookup_words(kByteWords, rest, &multiplier); break;
    }
    if (!known) return false;
  }
  double value = number * multiplier;
  // Two finite factors can still overflow, as in "1e308 K".
  if (!isfinite(value)) return false;
  *out = value;
  return true;
}

bool quantity(const char* text, Kind kind, double multiplier, double* value) {
  double v;
  if (!number_with_word(text, kind, multiplier, &v)) return false;
  if (value != nullptr) *value = v;
  return true;
}

bool fits_int(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// One piece of a clock text: a whole base-10 number.
bool clock_piece(const char* piece, int64_t* value) {
  if (piece == nullptr || *piece == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(piece, &end, 10);
  // The piece must be used up, so "5x" fails, as does a value beyond long long, for which strtoll
  // sets errno.
  if (end == piece || *end != '\0' || errno != 0) return false;
  *value = v;
  return true;
}

// h:m:s or d:h:m:s. A leading "-" makes the interval negative, also before a
// zero first piece, so that the clock formatter's "-00:MM:SS" reads back.
bool clock_interval(const char* text, int* seconds) {
  if (text == nullptr || *text == '\0') return false;
  array* pieces = str_split(text, ":", 0);
  if (pieces == nullptr) return false;
  int n = array_size(pieces);
  // Filled from the right: with three pieces the first lands in v[1] and days stay 0.
  int64_t v[4] = {0, 0, 0, 0};  // days, hours, minutes, seconds
  bool ok = n == 3 || n == 4;
  for (int i = 0; ok && i < n; ++i)
    ok = clock_piece(static_cast<const char*>(array_get(pieces, i)), &v[4 - n + i]);
  // The sign is read from the text because "-00" parses to plain 0: "-00:01:30" gives sign -1 and
  // a sum of 90, so -90. The first value becomes a magnitude, and the check below refuses a minus
  // in a later piece.
  int64_t sign = 1;
  if (ok) {
    const char* first = static_cast<const char*>(array_get(pieces, 0));
    while (isspace(static_cast<unsigned char>(*first))) ++first;
    if (*first == '-') {
      sign = -1;
      v[4 - n] = -v[4 - n];
    }
  }
  array_delete(pieces);
  if (!ok) return false;
  for (int64_t x : v)
    if (x < 0) return false;
  // Minutes and seconds may pass 59, so "0:90:00" is 5400. The limits keep the sum within an int:
  // 24850 days plus 99:99:99 make 2147402439.
  if (v[0] > 24850 || v[1] >= 100 || v[2] >= 100 || v[3] >= 100) return false;
  int64_t total = sign * (v[3] + v[2] * 60 + v[1] * 3600 + v[0] * 86400);
  if (!fits_int(total)) return false;
  *seconds = static_cast<int>(total);
  return true;
}

char* format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
char* format(const char* fmt, ...) {
  char text[128];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) return nullptr;
  // On the default pool, so its sleep-and-retry mode covers the formatters.
  return pstrdup(pool_default(), text, __FILE__, __LINE__);
}

}  // namespace
}  // namespace wbr_parse

using namespace wbr_parse;

extern "C" {

int utils_string_to_interval(const char* text, int* seconds) noexcept {
  double v;
  // In "1:30:00" this reads 1 and finds no word ":30:00", so the clock form below gets its turn
  // and gives 5400.
  if (number_with_word(text, Kind::kInterval, 1.0, &v)) {
    double rounded = round(v);  // halves away from zero
    // Checked before the cast, since converting an out-of-range double to int is undefined.
    if (!(rounded >= INT_MIN && rounded <= INT_MAX)) return 0;
    if (seconds != nullptr) *seconds = static_cast<int>(rounded);
    return 1;
  }
  int s;
  if (!clock_interval(text, &s)) return 0;
  if (seconds != nullptr) *seconds = s;
  return 1;
}

char* utils_interval_to_suffix_string(int seconds) noexcept {
  // Widened because the magnitude of INT_MIN doesn't fit an int, and s * 10 below may not either.
  int64_t s = seconds;
  int64_t mag = s < 0 ? -s : s;
  const char* unit;
  int64_t length;
  // The magnitude picks the unit, while the value keeps its sign. Weeks are tested before days,
  // leaving days 86400 to 604799.
  if (mag <= 59) {
    unit = "second", length = 1;
  } else if (mag <= 3599) {
    unit = "minute", length = 60;
  } else if (mag <= 86399) {
    unit = "hour", length = 3600;
  } else if (mag >= 604800) {
    unit = "week", length = 604800;
  } else {
    unit = "day", length = 86400;
  }
  double value = static_cast<double>(s) / static_cast<double>(length);
  // Whole and tenth values are told by integer arithmetic, free of rounding.
  if (s == length) return format("1 %s", unit);
  if (s % length == 0) return format("%.0f %ss", value, unit);
  // 5400 gives "1.5 hours" because 54000 % 3600 is 0; 100 gives "1.67 minutes" because 1000 % 60
  // is 40.
  if ((s * 10) % length == 0) return format("%.1f %ss", value, unit);
  return format("%.2f %ss", value, unit);
}

char* utils_interval_to_time_string(int seconds) noexcept {
  int64_t s = seconds;
  int64_t n = s < 0 ? -s : s;
  // The pieces come from the magnitude and the format adds the minus, as dividing a negative value
  // would put a sign on several pieces. 90061 gives "1:01:01:01".
  int d = static_cast<int>(n / 86400), h = static_cast<int>(n / 3600 % 24);
  int m = static_cast<int>(n / 60 % 60), sec = static_cast<int>(n % 60);
  if (s < -86399) return format("-%d:%02d:%02d:%02d", d, h, m, sec);
  if (s < 0) return format("-%02d:%02d:%02d", static_cast<int>(n / 3600), m, sec);
  if (s > 86399) return format("%d:%02d:%02d:%02d", d, h, m, sec);
  return format("%02d:%02d:%02d", static_cast<int>(n / 3600), m, sec);
}

// The multiplier applies to a bare number only: with 1000, "5" gives 5000 but "5m" still gives
// 5e6.
int utils_string_to_number_p10(const char* text, double* value, double multiplier) noexcept {
  return quantity(text, Kind::kDecimal, multiplier, value);
}

// Takes single letters only: "4KB" is refused here but accepted by utils_string_to_bytes.
int utils_string_to_number_p2(const char* text, double* value, double multiplier) noexcept {
  return quantity(text, Kind::kBinary, multiplier, value);
}

int utils_string_to_bytes(const char* text, double* value, double multiplier) noexcept {
  return quantity(text, Kind::kBytes, multiplier, value);
}

int utils_string_to_threshold(const char* text, int total, int* value) noexcept {
  if (text == nullptr) return 0;
  errno = 0;
  char* end = nullptr;
  long long number = strtoll(text, &end, 10);
  if (number == 0 && errno != 0) return 0;
  // Holding number to the int range also keeps total * number below within 64 bits.
  if (errno == ERANGE || !fits_int(number)) return 0;
  bool percent = false;
  if (*end != '\0') {
    if (*end == '%')
      percent = true;
    else if (!isspace(static_cast<unsigned char>(*end)))
      return 0;
  }
  // Percentages and numbers up to zero are relative to total. With total 1000, "25%" gives 250,
  // "-10" gives 990, "0" gives 1000 and "300" stays 300. The division drops the fraction.
  int64_t result;
  if (percent)
    result = static_cast<int64_t>(total) * number / 100;
  else
    result = number <= 0 ? static_cast<int64_t>(total) + number : number;
  if (!fits_int(result)) return 0;
  if (value != nullptr) *value = static_cast<int>(result);
  return 1;
}

// The usage texts are string literals, so callers must not free them, unlike the formatters'
// results.
const char* utils_interval_usage_message(void) noexcept {
  return "Specify a positive number, optionally followed by a time period\n"
         "suffix to indicate seconds, minutes, hours, days, or weeks.\n"
         "Examples: 4m, \"2.5 hours\", \"15 secs\", 1week.\n";
}

const char* utils_number_p2_usage_message(void) noexcept {
  return "Specify a positive number, optionally followed by a suffix\n"
         "to indicate kilo (1024), mega (1024 K),\n"
         "or giga (1024 M).\n";
}

const char* utils_number_p10_usage_message(void) noexcept {
  return "Specify a positive number, optionally followed by a suffix\n"
         "to indicate million (1000000), or billion (1000 million).\n";
}

const char* utils_bytes_usage_message(void) noexcept {
  return "Specify a positive number, optionally followed by a suffix\n"
         "to indicate kilobytes (1024 bytes), megabytes (1024 KB),\n"
         "or gigabytes (1024 MB).\n";
}

}  // extern "C"
