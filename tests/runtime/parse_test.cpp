// Interval, quantity and threshold parsers and their formatters.
#include "wbembrismi/parse.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

constexpr int kRejected = INT_MIN;  // marks a text that must be refused

int interval(const char* text) {
  // An arbitrary start value that must survive a refused text: the parser stores only on success.
  int v = 12345;
  if (!utils_string_to_interval(text, &v)) {
    EXPECT_EQ(v, 12345) << "stored although rejected: " << text;
    return kRejected;
  }
  return v;
}

// The formatters hand over malloc'ed text that the caller frees. A null result becomes "(null)",
// so a case fails with a readable difference instead of crashing.
std::string take(char* text) {
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

}  // namespace

TEST(Interval, UnitWords) {
  // A bare number counts as seconds and an empty text as 0. Fractions are allowed and the result
  // is rounded with halves away from zero: 2.5 hours is 2.5 * 3600 = 9000, 1.5s gives 2 and -1.5s
  // gives -2. Blanks may lead or stand before the unit but not end the text. The result must fit
  // an int: 3550 weeks is 2147040000, while 3551 weeks would be 2147644800, past INT_MAX.
  const std::pair<const char*, int> cases[] = {
      {"4m", 240},           {"2.5 hours", 9000},   {"15 secs", 15},       {"1week", 604800},
      {"1.4s", 1},           {"1.5s", 2},           {"-1.5s", -2},         {"90", 90},
      {"", 0},               {"3 D", 259200},       {"1 Wk", 604800},      {"2hrs", 7200},
      {"1e3s", 1000},        {"0.5", 1},            {"-0.5", -1},          {"  7", 7},
      {"4 ", kRejected},     {"5 fortnights", kRejected}, {"4m ", kRejected},
      {"4 m s", kRejected},  {"m4", kRejected},     {"inf", kRejected},    {"-inf", kRejected},
      {"nan", kRejected},    {"nan s", kRejected},  {"1e10 weeks", kRejected},
      {"3551 weeks", kRejected}, {"3550 weeks", 2147040000}, {"2147483647", INT_MAX},
      {"2147483648", kRejected}, {"-2147483648", INT_MIN}, {"-2147483649", kRejected},
      {"1e999", kRejected},  {"0x10", 16},          {"abc", kRejected}};
  for (const auto& [text, want] : cases) EXPECT_EQ(interval(text), want) << "'" << text << "'";
  // A null result pointer is allowed and only asks whether the text is valid.
  EXPECT_EQ(utils_string_to_interval("4m", nullptr), 1);
  EXPECT_EQ(utils_string_to_interval(nullptr, nullptr), 0);
}

TEST(Interval, ClockForm) {
  // Three fields are hours, minutes and seconds; a fourth in front is days. Later fields may run
  // to 99 without being normalised: 99:99:99 is 356400 + 5940 + 99 = 362439. The day field ends at
  // 24850, the last value that fits an int with any such time behind it; 24851 days plus 362439
  // seconds would be 2147488839.
  const std::pair<const char*, int> cases[] = {
      {"1:02:03", 3723},         {"2:00:00:01", 172801},   {"-1:00:00", -3600},
      {"00:99:99", 6039},        {"99:99:99", 362439},     {"24850:00:00:00", 2147040000},
      {"24850:99:99:99", 2147402439},
      // A leading "-" counts also before a zero, so formatted texts read back.
      {"-0:30:00", -1800},       {"-00:00:05", -5},        {"1:2", kRejected},
      {"1:2:3:4:5", kRejected},  {"24851:00:00:00", kRejected}, {"1a:00:00", kRejected},
      {"1::00", kRejected},      {"1:-2:03", kRejected},   {"1:100:00", kRejected},
      {"1:00:00 ", kRejected},   {"99999999999:0:0", kRejected}, {":", kRejected}};
  for (const auto& [text, want] : cases) EXPECT_EQ(interval(text), want) << "'" << text << "'";
}

TEST(Interval, SuffixFormatting) {
  // The unit is the largest one the magnitude reaches, with at most two decimals and no trailing
  // zeros: 100 / 60 gives 1.67 minutes, and 3599 stays at 59.98 minutes since it is short of an
  // hour. The singular is used for exactly 1, so -60 reads "-1 minutes".
  const std::pair<int, const char*> cases[] = {
      {45, "45 seconds"},    {1, "1 second"},      {60, "1 minute"},     {90, "1.5 minutes"},
      {100, "1.67 minutes"}, {66, "1.1 minutes"},  {7200, "2 hours"},    {604800, "1 week"},
      {0, "0 seconds"},      {-60, "-1 minutes"},  {-1, "-1 seconds"},   {86400, "1 day"},
      {129600, "1.5 days"},  {3599, "59.98 minutes"}, {1209600, "2 weeks"},
      {-90, "-1.5 minutes"}, {INT_MAX, "3550.73 weeks"}, {INT_MIN, "-3550.73 weeks"}};
  for (const auto& [seconds, want] : cases)
    EXPECT_EQ(take(utils_interval_to_suffix_string(seconds)), want) << seconds;
}

TEST(Interval, ClockFormatting) {
  // The day field appears only from 86400 seconds on and is not padded: 90061 is 86400 + 3600 + 60
  // + 1, hence 1:01:01:01. The sign applies to the whole text.
  const std::pair<int, const char*> cases[] = {
      {3723, "01:02:03"},      {90061, "1:01:01:01"}, {-5, "-00:00:05"},
      {-90061, "-1:01:01:01"}, {0, "00:00:00"},       {86399, "23:59:59"},
      {86400, "1:00:00:00"},   {-86399, "-23:59:59"}, {-86400, "-1:00:00:00"},
      {INT_MAX, "24855:03:14:07"}};
  for (const auto& [seconds, want] : cases) {
    std::string got = take(utils_interval_to_time_string(seconds));
    EXPECT_EQ(got, want) << seconds;
    // Formatted texts must parse back to the same number. INT_MAX is the exception, because its
    // 24855 days exceed the parser's limit of 24850.
    EXPECT_EQ(interval(got.c_str()), seconds == INT_MAX ? kRejected : seconds) << got;
  }
}

TEST(Interval, ClockFormattingAgreesWithDate) {
  // The samples stay below 86400 because %T prints a time of day and would drop whole days.
  std::vector<int> samples = {0, 1, 59, 60, 3599, 3600, 45296, 86399};
  std::ostringstream cmd;
  cmd << "for s in";
  for (int s : samples) cmd << " " << s;
  cmd << "; do date -u -d @$s +%T; done";
  int status = 0;
  std::istringstream ref(wbr_test::run_command(cmd.str(), &status));
  ASSERT_EQ(status, 0);
  for (int s : samples) {
    std::string want;
    ref >> want;
    EXPECT_EQ(take(utils_interval_to_time_string(s)), want) << s;
  }
}

namespace {

using Parser = int (*)(const char*, double*, double);

double quantity(Parser parse, const char* text, double multiplier = 1) {
  // Works like interval() above: -7 must survive a refusal, which is then reported as NAN.
  double v = -7;
  if (!parse(text, &v, multiplier)) {
    EXPECT_EQ(v, -7) << "stored although rejected: " << text;
    return NAN;
  }
  return v;
}

// NAN in a case marks a text that must be refused.
template <size_t N>
void check_quantities(Parser parse, const std::pair<const char*, double> (&cases)[N]) {
  for (const auto& [text, want] : cases) {
    double got = quantity(parse, text);
    // NAN compares unequal even to itself, so refusals need isnan rather than EXPECT_EQ.
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << text << " gave " << got;
    else
      EXPECT_EQ(got, want) << text;
  }
}

}  // namespace

TEST(Quantity, DecimalWords) {
  // Any beginning of the unit word will do, in either case: "tril" and "MILLIO" pass, but
  // "milliard" departs from "million" and is refused. 1e308 Q overflows a double and is refused
  // too.
  const std::pair<const char*, double> cases[] = {
      {"2.5M", 2.5e6},       {"3 b", 3e9},          {"1 million", 1e6},   {"1 MILLIO", 1e6},
      {"2 tril", 2e12},      {"1q", 1e15},          {"1 quadrillion", 1e15}, {"7", 7},
      {"1 milliard", NAN},   {"1 K", NAN},          {"1 mm", NAN},        {"nan", NAN},
      {"inf M", NAN},        {"1e308 Q", NAN},      {"2 M ", NAN}};
  check_quantities(utils_string_to_number_p10, cases);
  // A bare number is scaled by the multiplier, here 10 * 1000.
  EXPECT_EQ(quantity(utils_string_to_number_p10, "10", 1000), 10000);
}

TEST(Quantity, BinaryLettersAgreeWithNumfmt) {
  const char* texts[] = {"1K", "1.5M", "3G", "2T", "1P", "0.25K"};
  std::string cmd = "numfmt --from=iec";
  for (const char* t : texts) cmd += std::string(" ") + t;
  // The C locale makes numfmt read "1.5M" with a point as the decimal sign. It prints one result
  // per argument, in order, so the loop below can read them back in step.
  cmd = "LC_ALL=C " + cmd;
  int status = 0;
  std::istringstream ref(wbr_test::run_command(cmd, &status));
  ASSERT_EQ(status, 0);
  for (const char* t : texts) {
    double want;
    ref >> want;
    EXPECT_EQ(quantity(utils_string_to_number_p2, t), want) << t;
  }
  EXPECT_EQ(quantity(utils_string_to_number_p2, "7k"), 7168);  // letters ignore case
  EXPECT_EQ(quantity(utils_string_to_number_p2, "10", 1024), 10240);
  for (const char* bad : {"1 KiB", "1KB", "1 E", "1x"})
    EXPECT_TRUE(std::isnan(quantity(utils_string_to_number_p2, bad))) << bad;
}

TEST(Quantity, Bytes) {
  // The B after a size letter is optional, and units are powers of 1024: 1.5 MB is 1.5 * 1048576 =
  // 1572864. "bytes" is accepted only as the full plural, and a lone B is refused.
  const std::pair<const char*, double> cases[] = {
      {"1 GB", 1073741824.0}, {"1 G", 1073741824.0}, {"12 bytes", 12},       {"2kb", 2048},
      {"1.5 MB", 1572864},    {"1 TB", 1099511627776.0}, {"1 PB", 1125899906842624.0},
      {"1 KiB", NAN},         {"1 byte", NAN},        {"1 B", NAN},          {"-inf", NAN}};
  check_quantities(utils_string_to_bytes, cases);
  EXPECT_EQ(quantity(utils_string_to_bytes, "3", 512), 1536);
}

TEST(Threshold, CountsPercentagesAndBackFromTheTotal) {
  // A positive count stands as it is, a percentage is taken of the total and cut down (33% of 10
  // is 3), and zero or a negative count goes back from the total: -10 of 200 is 190. Text after a
  // blank or after the percent sign is ignored, but "10x" is refused.
  struct Case {
    const char* text;
    int total;
    int want;
  } cases[] = {
      {"50", 200, 50},        {"25%", 200, 50},       {"-10", 200, 190},
      {"0", 200, 200},        {"10 items", 200, 10},  {"10x", 200, kRejected},
      {"", 200, 200},         {"33%", 10, 3},         {"50%junk", 200, 100},
      {"50 %", 200, 50},      {" 7", 200, 7},         {"%", 200, 0},
      // 64-bit intermediates, and int-range results only.
      {"50%", INT_MAX, INT_MAX / 2}, {"200%", INT_MAX, kRejected},
      {"2147483647", 0, INT_MAX},    {"2147483648", 0, kRejected},
      {"99999999999999999999", 0, kRejected}, {"-1", INT_MIN, kRejected},
      {"-2147483648", 1, INT_MIN + 1}, {"abc", 200, kRejected}};
  for (const auto& c : cases) {
    int v = 4242;
    int ok = utils_string_to_threshold(c.text, c.total, &v);
    if (c.want == kRejected) {
      EXPECT_EQ(ok, 0) << c.text;
      // A refused text must leave the caller's value alone.
      EXPECT_EQ(v, 4242) << c.text;
    } else {
      EXPECT_EQ(ok, 1) << c.text;
      EXPECT_EQ(v, c.want) << c.text;
    }
  }
  EXPECT_EQ(utils_string_to_threshold(nullptr, 1, nullptr), 0);
}

TEST(Usage, ConstantTexts) {
  EXPECT_STREQ(utils_interval_usage_message(),
               "Specify a positive number, optionally followed by a time period\nsuffix to "
               "indicate seconds, minutes, hours, days, or weeks.\nExamples: 4m, \"2.5 hours\", "
               "\"15 secs\", 1week.\n");
  EXPECT_STREQ(utils_number_p2_usage_message(),
               "Specify a positive number, optionally followed by a suffix\nto indicate kilo "
               "(1024), mega (1024 K),\nor giga (1024 M).\n");
  EXPECT_STREQ(utils_number_p10_usage_message(),
               "Specify a positive number, optionally followed by a suffix\nto indicate million "
               "(1000000), or billion (1000 million).\n");
  EXPECT_STREQ(utils_bytes_usage_message(),
               "Specify a positive number, optionally followed by a suffix\nto indicate "
               "kilobytes (1024 bytes), megabytes (1024 KB),\nor gigabytes (1024 MB).\n");
  // Repeated calls return the same pointer, so this text is shared and must not be freed, unlike
  // the formatters' results.
  EXPECT_EQ(utils_bytes_usage_message(), utils_bytes_usage_message());
}
