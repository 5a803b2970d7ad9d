// Internal pieces shared by the HTTP and XTQ transports.
#ifndef WBEMBRISMI_APICLIENT_HTTP_INTERNAL_H
#define WBEMBRISMI_APICLIENT_HTTP_INTERNAL_H

#include "wbembrismi/shttpc.h"

namespace wbr::http {

// Result of read_line.
enum class Line { ok, failed, closed, too_long };

// Reads one line byte by byte, so that nothing after it is consumed.  A
// line feed ends it and becomes a NUL, as does a carriage return right
// before it.  too_long: no line feed within size bytes (the buffer is then
// not terminated).  failed leaves errno from the read.  *length, when
// given, receives the line's length without its line end (a line holding
// a NUL byte is not empty).
Line read_line(shttpc *conn, char *buffer, int size, int *length = nullptr) noexcept;

// Reads the one number of a reply line with format, which holds a single
// "%lld" (blanks in it match any run of white space, as with sscanf).
// False when the line does not match or the number does not fit an int,
// so that an out-of-range value never wraps into another one.
bool scan_int(const char *line, const char *format, int *value) noexcept;

}  // namespace wbr::http

#endif
