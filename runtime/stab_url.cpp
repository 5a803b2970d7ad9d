// The URL form of string tables, and settings files made of it.
#include "wbembrismi/stab_url.h"

#include <assert.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "wbembrismi/array.h"
#include "wbembrismi/str.h"
#include "wbembrismi/str_pattern.h"
#include "wbembrismi/syslog.h"
#include "wbr/atomic_file.h"

namespace wbr_stab_url {
namespace {

const char kDefaultStops[] = "\r\n\f\t ";

bool is_plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c >= 0x80 || strchr("!()*-._~", c) != nullptr;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits at p (p must have two more characters or a
// NUL before them): the byte they give, else -1.
int escape_at(const char* p) {
  if (p[0] != '%') return -1;
  int hi = hex_value(p[1]);
  if (hi < 0) return -1;
  int lo = hex_value(p[2]);
  return lo < 0 ? -1 : hi * 16 + lo;
}

// New text (malloc) of the settings file's path; NULL (reported) when out of
// memory.
char* settings_path(const char* dir, const char* file) {
  if (dir == nullptr || *dir == '\0') dir = "/";
  size_t dl = strlen(dir);
  bool has_sep = dir[dl - 1] == '/' || dir[dl - 1] == '\\';
  char* path = str_cat(dir, has_sep ? "" : "/", file, nullptr);
  if (path == nullptr) qorl_log_no_memory("settings file name");
  return path;
}

void set_message(char** holder, char* message) {
  if (holder != nullptr)
    *holder = message;
  else
    free(message);
}

// Buffers kept across the pairs of one call.
struct Buffers {
  char* key = nullptr;
  size_t key_cap = 0;
  char* value = nullptr;
  size_t value_cap = 0;
  ~Buffers() {
    free(key);
    free(value);
  }
};

// The table's URL form. A pair that cannot be encoded is skipped, or with
// STRICT fails the whole text (a settings file must not lose a pair while
// the write reports success).
char* encode_table(const stab* table, bool strict) {
  Buffers b;
  char* result = nullptr;
  size_t result_cap = 0;
  bool first = true;
  hash_iter it;
  for (const char* key = stab_first(table, &it); key != nullptr; key = stab_next(table, &it)) {
    const char* k = stab_encode_url(key, &b.key, &b.key_cap);
    const char* v = k != nullptr ? stab_encode_url(stab_get(table, key), &b.value, &b.value_cap)
                                 : nullptr;
    if (k == nullptr || v == nullptr) {
      if (!strict) continue;
      free(result);
      return nullptr;
    }
    if (str_append(&result, &result_cap, first ? "%s=%s" : "&%s=%s", k, v) == nullptr)
      return nullptr;
    first = false;
  }
  return result;
}

// Adds the pairs of one URL-form text. A pair that cannot be decoded or
// added is skipped, or with STRICT ends the call with false (a settings file
// read in part must not pass for the whole file).
bool decode_into(stab* table, const char* text, bool strict) {
  if (table == nullptr || text == nullptr) return true;
  array* pieces = str_split(text, "&", 0);
  if (pieces == nullptr) return !strict;
  Buffers b;
  bool ok = true;
  for (int i = 0; ok && i < array_size(pieces); ++i) {
    char* piece = static_cast<char*>(array_get(pieces, i));
    if (piece == nullptr) continue;
    char* eq = strchr(piece, '=');
    const char* raw_value = "1";
    if (eq != nullptr) {
      *eq = '\0';
      raw_value = eq + 1;
    }
    const char* k = stab_decode_url(piece, &b.key, &b.key_cap);
    const char* v = k != nullptr ? stab_decode_url(raw_value, &b.value, &b.value_cap) : nullptr;
    bool added = k != nullptr && v != nullptr && stab_add(table, k, v) == 0;
    if (!added && strict) ok = false;
  }
  array_delete(pieces);
  return ok;
}

}  // namespace
}  // namespace wbr_stab_url

using namespace wbr_stab_url;

extern "C" {

char* stab_encode_url(const char* text, char** buffer, size_t* capacity) noexcept {
  if (text == nullptr) text = "";
  size_t len = 0, escapes = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, ++len)
    escapes += !is_plain(*p);
  if (str_ensure(buffer, capacity, len + 2 * escapes) == nullptr) return nullptr;
  if (escapes == 0) {
    memcpy(*buffer, text, len + 1);
    return *buffer;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  char* out = *buffer;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == ' ') {
      *out++ = '+';
    } else if (is_plain(*p)) {
      *out++ = static_cast<char>(*p);
    } else {
      *out++ = '%';
      *out++ = kDigits[*p >> 4];
      *out++ = kDigits[*p & 0xf];
    }
  }
  *out = '\0';
  return *buffer;
}

char* stab_decode_url(const char* text, char** buffer, size_t* capacity) noexcept {
  if (text == nullptr) text = "";
  if (str_ensure(buffer, capacity, strlen(text)) == nullptr) return nullptr;
  char* out = *buffer;
  for (const char* p = text; *p;) {
    int byte = escape_at(p);
    if (byte >= 0) {
      *out++ = static_cast<char>(byte);
      p += 3;
    } else {
      *out++ = *p == '+' ? ' ' : *p;
      ++p;
    }
  }
  *out = '\0';
  return *buffer;
}

char* stab_encode(const stab* table) noexcept { return encode_table(table, false); }

void stab_decode(stab* table, const char* text) noexcept { decode_into(table, text, false); }

char* stab_trim_encoded_url(char* text, size_t max, const char* stops) noexcept {
  if (text == nullptr || *text == '\0') return text;
  size_t len = strlen(text);
  if (max >= len) return text;
  if (stops == nullptr || *stops == '\0') stops = kDefaultStops;
  text[max] = '\0';
  len = max;
  while (len > 0) {
    int c;
    size_t width = 1;
    if (len >= 3 && (c = escape_at(text + len - 3)) >= 0) {
      width = 3;
    } else {
      c = static_cast<unsigned char>(text[len - 1]);
      if (c == '+') c = ' ';
    }
    if (c != 0 && strchr(stops, c) != nullptr) break;
    len -= width;
    text[len] = '\0';
  }
  return text;
}

int stab_read(stab** table, const char* dir, const char* file, char** message) noexcept {
  if (table != nullptr) *table = nullptr;
  if (message != nullptr) *message = nullptr;
  // A file that is not there, or not for us, reads as no settings; running
  // out of memory or descriptors is a failure, never "no settings" (the host
  // could save its defaults over the file).
  char* path = settings_path(dir, file);
  if (path == nullptr) return 0;
  FILE* fp = fopen(path, "re");
  if (fp == nullptr) {
    int e = errno;
    bool exhausted = e == ENOMEM || e == EMFILE || e == ENFILE;
    if (exhausted)
      set_message(message, str_sprintf("Failed to open %s for %s.\n", path, "reading"));
    free(path);
    return exhausted ? 0 : 1;
  }
  free(path);

  struct stat st;
  if (fstat(fileno(fp), &st) != 0) {
    int e = errno;
    fclose(fp);
    set_message(message, str_sprintf("Failed to get status for %s: %s\n", file, strerror(e)));
    return 0;
  }
  if (st.st_size == 0) {
    fclose(fp);
    return 1;
  }
  // A buffer the size of the file holds any line whole; getline grows it
  // should the file grow meanwhile.
  size_t line_cap = static_cast<size_t>(st.st_size) + 1;
  char* line = static_cast<char*>(malloc(line_cap));
  stab* result = line != nullptr ? stab_new(nullptr) : nullptr;
  if (line == nullptr || result == nullptr) {
    qorl_log_no_memory(line == nullptr ? "settings line" : "settings table");
    free(line);
    fclose(fp);
    return 0;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    ssize_t n = getline(&line, &line_cap, fp);
    if (n < 0) break;
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
    char* hash = strchr(line, '#');
    if (hash != nullptr) *hash = '\0';
    if (!(ok = decode_into(result, line, true))) break;
  }
  // The end of the loop must be the end of the file: a read error or a line
  // that no longer fits in memory would hand out part of the settings.
  int e = errno;
  bool read_failed = ok && (ferror(fp) || e == ENOMEM);
  free(line);
  fclose(fp);
  if (!ok || read_failed) {
    if (!ok)
      qorl_log_no_memory("settings table");
    else if (e == ENOMEM)
      qorl_log_no_memory("settings line");
    else
      set_message(message, str_sprintf("Failed to read %s: %s\n", file, strerror(e)));
    stab_delete(result);
    return 0;
  }
  if (table != nullptr)
    *table = result;
  else
    stab_delete(result);
  return 1;
}

int stab_write(const stab* table, const char* dir, const char* file, char** message) noexcept {
  assert(0 != file && 0 != *file);
  if (message != nullptr) *message = nullptr;
  if (table == nullptr || stab_size(table) == 0) return 1;
  char* encoded = encode_table(table, true);
  if (encoded == nullptr) {
    qorl_log_no_memory("encoded table");
    return 0;
  }
  char* path = settings_path(dir, file);
  // A rewrite keeps the permissions the file had.
  struct stat st;
  mode_t mode = path != nullptr && stat(path, &st) == 0 ? (st.st_mode & 07777) : 0666;
  wbr::AtomicFile out;
  if (path == nullptr || !out.open(path, mode)) {
    set_message(message, str_sprintf("Failed to open %s for %s.\n", path != nullptr ? path : file,
                                     "writing"));
    free(path);
    free(encoded);
    return 0;
  }
  // Written to a temporary file and renamed over the old one: a crash or a
  // full disk leaves the old settings.
  bool ok = fputs(encoded, out.file()) >= 0 && fputc('\n', out.file()) != EOF;
  int e = errno;
  free(encoded);
  if (ok) {
    wbr::Status st_commit = out.commit();
    ok = st_commit.ok();
    e = st_commit.sys_errno();
  }
  if (!ok) set_message(message, str_sprintf("Failed to write %s: %s\n", path, strerror(e)));
  free(path);
  return ok ? 1 : 0;
}

}  // extern "C"
