// Internal string helpers shared inside the runtime library (not exported).
#pragma once

#include <cstddef>

namespace wbr {

// The runtime's strndup with POSIX semantics: a new heap block (malloc)
// holding the first n bytes of text, or fewer when a NUL comes first, plus a
// NUL. NULL (errno ENOMEM) when out of memory. pstrndup is built on it; it
// is never exported, so the C library's strndup is not interposed in the
// host.
char* str_ndup(const char* text, std::size_t n) noexcept;

}  // namespace wbr
