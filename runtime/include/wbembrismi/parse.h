/* parse.h: parsers and formatters of intervals, quantities and thresholds.
 *
 * Parsers return 1 when the text is accepted (the value is stored through
 * the out-pointer, when one is given) and 0 when not (nothing stored).
 * Values outside the int range, NaN and infinities are rejected.
 *
 * Number forms: a number (strtod), optionally followed by white space and
 * a multiplier word matching the whole rest ignoring case:
 *   intervals  s/sec/secs/second/seconds, m/min/.../minutes, h/hr/hrs/hour/
 *              hours, d/day/days, w/wk/wks/week/weeks (rounded to an int,
 *              halves away from zero);
 *   decimal    prefixes of million, billion, trillion, quadrillion (one
 *              letter at least: M, B, T, Q);
 *   binary     K, M, G, T, P (2^10 .. 2^50);
 *   bytes      "bytes", K/KB, M/MB, G/GB, T/TB, P/PB.
 * Without a word the quantity parsers use the caller's multiplier.
 * Intervals also take the clock forms h:m:s and d:h:m:s.
 *
 * Formatters return new texts (free with free() or pool_free(pool_default(),
 * p)), NULL when out of memory. The usage texts are constants. No shared
 * state: safe from any thread.
 */
#ifndef WBEMBRISMI_PARSE_H
#define WBEMBRISMI_PARSE_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Seconds of TEXT in the unit-word form, else in the clock form. */
WBEMBRISMI_EXPORT int utils_string_to_interval(const char *text, int *seconds) WBEMBRISMI_NOEXCEPT;
/* New text such as "1 minute", "90 seconds", "1.5 minutes", "1.67 minutes". */
WBEMBRISMI_EXPORT char *utils_interval_to_suffix_string(int seconds) WBEMBRISMI_NOEXCEPT;
/* New clock text: "HH:MM:SS", or "D:HH:MM:SS" beyond a day; "-" before
   negative values. */
WBEMBRISMI_EXPORT char *utils_interval_to_time_string(int seconds) WBEMBRISMI_NOEXCEPT;

WBEMBRISMI_EXPORT int utils_string_to_number_p10(const char *text, double *value,
                                                 double multiplier) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_string_to_number_p2(const char *text, double *value,
                                                double multiplier) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int utils_string_to_bytes(const char *text, double *value,
                                            double multiplier) WBEMBRISMI_NOEXCEPT;

/* A count (strtol), then optionally white space or "%" and anything: with
   "%" right after the number TOTAL * number / 100 (truncated); otherwise
   the number, where 0 or below counts back from TOTAL. */
WBEMBRISMI_EXPORT int utils_string_to_threshold(const char *text, int total,
                                                int *value) WBEMBRISMI_NOEXCEPT;

/* Usage texts of the forms above. */
WBEMBRISMI_EXPORT const char *utils_interval_usage_message(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *utils_number_p2_usage_message(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *utils_number_p10_usage_message(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *utils_bytes_usage_message(void) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
