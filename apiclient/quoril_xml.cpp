// Reply parser: the body of a storage system's reply, read from the
// connection (or given in memory), into a vq_elem tree.
#include <libxml/parser.h>
#include <strings.h>
#include <syslog.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vq_xml_internal.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_xml.h"
#include "wbr/debug.h"

extern "C" {
int vq_xml_debug = 0;
}

namespace wbr::vq::xml {

// Stands in for an error text that could not be allocated. FreeError and AppendErrorV recognise it
// by address, not by content, so it must stay one shared array and must never reach free or
// realloc.
char kErrorFallback[] = "out of memory\n";

namespace {

// The error text stops growing here: a hostile reply must not make it
// grow without bound, and the parse has failed long before.
constexpr size_t kMaxErrorText = 64 * 1024;

constexpr int kReadSize = 8192;
constexpr int kSliceSize = 1024;

}  // namespace

// Threads that arrive together wait in call_once until xmlInitParser has finished, so none of them
// goes on with the library half initialised.
void InitLibrary() noexcept {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void FreeError(char *error) noexcept {
  if (error != kErrorFallback) std::free(error);
}

// The old text is released before the new one is copied, so text must not point into *error.
// Afterwards *error is never NULL: a failed strdup leaves the fallback.
void ReplaceError(char **error, const char *text) noexcept {
  FreeError(*error);
  *error = strdup(text);
  if (*error == nullptr) *error = kErrorFallback;
}

// Each message is joined directly to the previous one with no separator. Even an empty message
// turns a NULL *error into "", and that non-NULL pointer is what marks the parse as failed.
void AppendErrorV(char **error, const char *format, va_list args) noexcept {
  // The fallback is static storage that realloc cannot grow, so once memory has run out later
  // messages are dropped.
  if (*error == kErrorFallback) return;
  size_t old = *error != nullptr ? std::strlen(*error) : 0;
  if (old >= kMaxErrorText) return;
  va_list copy;
  // The measuring pass consumes its va_list, so it works on a copy and leaves args intact for the
  // pass that writes.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) n = 0;  // an unformattable message still marks the failure
  size_t add = static_cast<size_t>(n);
  // With 65000 bytes already held, a message of 1000 bytes is cut to 65536 - 65000 = 536.
  if (add > kMaxErrorText - old) add = kMaxErrorText - old;
  auto *grown = static_cast<char *>(std::realloc(*error, old + add + 1));
  if (grown == nullptr) {
    FreeError(*error);
    *error = kErrorFallback;
    return;
  }
  if (add > 0) {
    // Formats straight into place; a message cut at the cap keeps its start.
    std::vsnprintf(grown + old, add + 1, format, args);
  }
  // Needed when add is 0: a first block of one byte from realloc would otherwise stay
  // uninitialised.
  grown[old + add] = '\0';
  *error = grown;
}

// Keeps *text NUL-terminated with *length + 1 <= *capacity. A call with n of 0 on a NULL text
// still allocates, giving "" rather than NULL. On failure the old text, capacity and length remain
// valid and still belong to the caller.
bool AppendText(char **text, int *capacity, int *length, const char *bytes, int n) noexcept {
  if (n < 0) n = 0;
  if (*text == nullptr) {
    *capacity = 0;
    *length = 0;
  }
  // Tested by subtraction because *length + n + 1 could itself overflow an int.
  if (n > INT_MAX - 1 - *length) return false;
  int needed = *length + n + 1;
  if (*text == nullptr || needed > *capacity) {
    int grown_capacity = needed;
    if (*text != nullptr) {
      // Geometric growth keeps long texts delivered in many pieces linear.
      int doubled = *capacity > INT_MAX / 2 ? INT_MAX : *capacity * 2;
      // Capacity 16 holding 15 bytes, plus 4 more, needs 20 and grows to 32; adding 40 instead
      // needs 56 and gets exactly that. A first block is always sized exactly.
      if (doubled > grown_capacity) grown_capacity = doubled;
    }
    auto *grown = static_cast<char *>(std::realloc(*text, static_cast<size_t>(grown_capacity)));
    if (grown == nullptr) return false;
    *text = grown;
    *capacity = grown_capacity;
  }
  if (n > 0) std::memcpy(*text + *length, bytes, static_cast<size_t>(n));
  *length += n;
  (*text)[*length] = '\0';
  return true;
}

// The lead byte fixes how many bytes follow and narrows the range of the second byte; the rest
// need only be continuation bytes. Zero length counts as valid.
bool IsStrictUtf8(const unsigned char *bytes, int length) noexcept {
  for (int i = 0; i < length;) {
    unsigned char c = bytes[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int more;
    unsigned char low = 0x80, high = 0xbf;  // range of the second byte
    // Leads 0xc0 and 0xc1 could only begin overlong forms, so they fall through to the rejection
    // along with stray continuation bytes and anything above 0xf4.
    if (c >= 0xc2 && c <= 0xdf) {
      more = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      more = 2;
      if (c == 0xe0) low = 0xa0;   // overlong
      if (c == 0xed) high = 0x9f;  // surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      more = 3;
      if (c == 0xf0) low = 0x90;   // overlong
      if (c == 0xf4) high = 0x8f;  // above U+10FFFF
    } else {
      return false;
    }
    // The length test comes first so that a sequence cut off at the end is refused before its
    // missing bytes are read: 0xe2 0x82 has length 2 and more 2, and fails.
    if (length - i <= more || bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (int k = 2; k <= more; ++k) {
      if ((bytes[i + k] & 0xc0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

namespace {

// Without entity substitution the XML library marks each '&' of an
// attribute value as "&#38;"; no other '&' can reach us.
constexpr char kAmpMarker[] = "&#38;";

// The value with the markers turned back into '&' (a new block), or NULL
// when out of memory.
char *RestoreAmpersands(const char *raw) noexcept {
  // Decoding only shortens the text, so the raw length is enough. The single pass never rescans
  // its output: "&#38;#38;" becomes "&#38;" and stays so.
  auto *decoded = static_cast<char *>(std::malloc(std::strlen(raw) + 1));
  if (decoded == nullptr) return nullptr;
  char *out = decoded;
  for (const char *in = raw; *in != '\0';) {
    if (std::strncmp(in, kAmpMarker, sizeof kAmpMarker - 1) == 0) {
      *out++ = '&';
      in += sizeof kAmpMarker - 1;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  return decoded;
}

// XML-encoded with tab, line feed and carriage return as character
// references (a new block), or NULL when out of memory.
char *EncodeVerbatim(const char *value) noexcept {
  char *encoded = xml_encode(value);
  // Without such characters the first encoding is already the result and is handed on; a NULL
  // passes through the same way.
  if (encoded == nullptr || std::strpbrk(encoded, "\t\n\r") == nullptr) return encoded;
  size_t size = 1;
  // Five bytes fit "&#10;" and "&#13;" exactly and leave one spare for "&#9;". For "a\nb" the size
  // is 1 + 1 + 5 + 1 = 8, the seven characters and the NUL.
  for (const char *p = encoded; *p != '\0'; ++p) size += std::strchr("\t\n\r", *p) != nullptr ? 5 : 1;
  auto *out = static_cast<char *>(std::malloc(size));
  if (out != nullptr) {
    char *o = out;
    for (const char *p = encoded; *p != '\0'; ++p) {
      if (*p == '\t' || *p == '\n' || *p == '\r') {
        o += std::sprintf(o, "&#%d;", *p);
      } else {
        *o++ = *p;
      }
    }
    *o = '\0';
  }
  std::free(encoded);
  return out;
}

}  // namespace

// Markers are undone before any encoding, otherwise the marker's own '&' would be encoded a second
// time. Both temporary blocks are freed here on every path, so raw stays the caller's.
bool SetAttribute(vq_elem *elem, const char *name, const char *raw, Stored how) noexcept {
  char *decoded = nullptr;
  if (std::strstr(raw, kAmpMarker) != nullptr && (decoded = RestoreAmpersands(raw)) == nullptr) return false;
  const char *value = decoded != nullptr ? decoded : raw;
  char *encoded = nullptr;
  if (how != Stored::kDecoded) {
    encoded = how == Stored::kEncoded ? xml_encode(value) : EncodeVerbatim(value);
    if (encoded == nullptr) {
      std::free(decoded);
      return false;
    }
    value = encoded;
  }
  bool stored = vq_attr_set(elem, name, value) != 0;
  std::free(encoded);
  std::free(decoded);
  return stored;
}

namespace {

// A reply's failure reason is stored encoded, as vq_results_reason expects
// of every results element; the XML library hands it over decoded.
Stored ReplyStores(const char *element, const char *attribute) noexcept {
  // The element name must match exactly while the attribute name may be in any case: "Reason" on
  // "results" is encoded, but on "Results" it is stored decoded.
  return std::strcmp(element, "results") == 0 && strcasecmp(attribute, "reason") == 0 ? Stored::kEncoded
                                                                                        : Stored::kDecoded;
}

xml_parse_ctx *Ctx(void *user_data) noexcept { return static_cast<xml_parse_ctx *>(user_data); }

void EchoDebug(const char *bytes, int n) noexcept {
  // Written by count because a piece of the reply is not NUL-terminated. The relaxed load suffices
  // since the switch guards no other data.
  if (__atomic_load_n(&vq_xml_debug, __ATOMIC_RELAXED) > 0) std::fwrite(bytes, 1, static_cast<size_t>(n), stderr);
}

void Cdata(void *user_data, const xmlChar *bytes, int length) noexcept {
  if (IsStrictUtf8(bytes, length)) {
    wr_characters(user_data, bytes, length);
  } else {
    // The rejected section is left out of the content entirely; only the message records it.
    wr_error(user_data, "%s", kBadUtf8);
  }
}

int ShttpcRead(void *source, char *buffer, int size) noexcept {
  return shttpc_read(static_cast<shttpc *>(source), buffer, size);
}

// The next read's size: never past the announced body.
int NextReadSize(int content_length, int64_t total) noexcept {
  // The subtraction is done in 64 bits. A body of 10000 bytes is read as 8192 and then 1808, and a
  // length of 0 asks for nothing, so bytes after the body stay on the connection.
  if (content_length < 0 || content_length - total >= kReadSize) return kReadSize;
  return static_cast<int>(content_length - total);
}

}  // namespace

// The return value tells only whether bytes arrived. A malformed reply also gives 1, so callers
// must look at ctx->error and ctx->read_error as well.
int ParseReply(xml_parse_ctx *ctx, int content_length, vq_xml_reader_fn reader, void *source) noexcept {
  char buffer[kReadSize];
  int64_t total = 0;  // a body without length can pass 2 GiB
  int read_errno = 0;
  ctx->read_error = 0;
  int want = NextReadSize(content_length, 0);
  int n = want > 0 ? reader(source, buffer, want) : 0;
  // Saved at once, because parsing and cleanup run before the value is stored and may change
  // errno.
  if (n < 0) read_errno = errno;
  if (n > 0) {
    EchoDebug(buffer, n);
    // The parser is created only once there is data, and takes the first piece with it; the loop
    // feeds the later ones.
    PushParse<xml_parse_ctx> parse(ctx, &SAXHandlerStruct, wr_error, buffer, n);
    if (!parse.ok()) {
      wr_error(ctx, "out of memory");
      return 0;
    }
    total = n;
    // A stopped parse ends the reading too, which can leave part of the announced body unread on
    // the connection.
    while (!parse.stopped() && (content_length < 0 || total < content_length)) {
      n = reader(source, buffer, NextReadSize(content_length, total));
      if (n < 0) read_errno = errno;
      if (n <= 0) break;
      EchoDebug(buffer, n);
      parse.Feed(buffer, n);
      total += n;
    }
    parse.Finish();
  }
  // n still holds the result of the last read, so this covers a failure of the first read as well
  // as one in the loop. An early end of stream gives 0 and sets no read_error.
  if (n < 0) {
    ctx->read_error = read_errno;
    if (wbr::DebugOn("http"))
      qorl_syslog(LOG_DEBUG, "shttpc_read failed, error: %d\n", ctx->read_error);
  }
  return total > 0 ? 1 : 0;
}

}  // namespace wbr::vq::xml

using namespace wbr::vq::xml;

extern "C" {

xmlSAXHandler SAXHandlerStruct = MakeHandler(wr_startElement, wr_endElement, wr_characters, Cdata,
                                             wr_warning, wr_error, wr_fatalError);

void wr_startElement(void *user_data, const unsigned char *name, const unsigned char **attributes) noexcept {
  StartElement(Ctx(user_data), reinterpret_cast<const char *>(name), reinterpret_cast<const char **>(attributes),
               ReplyStores);
}

void wr_endElement(void *user_data, const unsigned char *) noexcept {
  xml_parse_ctx *ctx = Ctx(user_data);
  // Replaces the messages collected so far, whereas the message handlers below append theirs.
  if (!EndElement(ctx)) ReplaceError(&ctx->error, kPopError);
}

void wr_characters(void *user_data, const unsigned char *bytes, int length) noexcept {
  Characters(Ctx(user_data), reinterpret_cast<const char *>(bytes), length);
}

void wr_warning(void *user_data, const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  AppendErrorV(&Ctx(user_data)->error, format, args);
  va_end(args);
}

void wr_error(void *user_data, const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  AppendErrorV(&Ctx(user_data)->error, format, args);
  va_end(args);
}

void wr_fatalError(void *user_data, const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  AppendErrorV(&Ctx(user_data)->error, format, args);
  va_end(args);
}

xml_parse_ctx *xml_create(void) noexcept {
  auto *ctx = static_cast<xml_parse_ctx *>(std::calloc(1, sizeof(xml_parse_ctx)));
  // Zeroed memory already means no texts and no parser, but depth has to start at -1, since 0
  // would denote an open element.
  if (ctx != nullptr) Init(ctx);
  return ctx;
}

void xml_release(xml_parse_ctx *ctx) noexcept { Release(ctx); }

int xml_parse(shttpc *conn, xml_parse_ctx *ctx, int content_length) noexcept {
  if (conn == nullptr || ctx == nullptr) {
    errno = EINVAL;
    return 0;
  }
  return ParseReply(ctx, content_length, ShttpcRead, conn);
}

int xml_parse_string(const char *text, xml_parse_ctx *ctx) noexcept {
  if (text == nullptr || ctx == nullptr) {
    errno = EINVAL;
    return 0;
  }
  size_t left = std::strlen(text);
  int first = left < static_cast<size_t>(kSliceSize) ? static_cast<int>(left) : kSliceSize;
  PushParse<xml_parse_ctx> parse(ctx, &SAXHandlerStruct, wr_error, text, first);
  // The context gets no message from this function here, so the return value of 0 is the sign of
  // failure.
  if (!parse.ok()) return 0;
  text += first;
  left -= static_cast<size_t>(first);
  // A text of 2500 bytes goes in as 1024, 1024 and 452. As with a reply, a stopped parse still
  // returns 1 and its messages are in ctx->error.
  while (!parse.stopped() && left > 0) {
    int slice = left < static_cast<size_t>(kSliceSize) ? static_cast<int>(left) : kSliceSize;
    parse.Feed(text, slice);
    text += slice;
    left -= static_cast<size_t>(slice);
  }
  parse.Finish();
  return 1;
}

vq_elem *vq_parse_error(const xml_parse_ctx *ctx) noexcept {
  const char *error = ctx != nullptr && ctx->error != nullptr ? ctx->error : "Unknown";
  static constexpr char kFormat[] = "Parsing error in results: %s";
  // sizeof counts the "%s" and the NUL, so the block is two bytes larger than needed: 29 + 7 = 36
  // for "Unknown", of which 34 are used.
  size_t size = sizeof kFormat + std::strlen(error);
  auto *reason = static_cast<char *>(std::malloc(size));
  if (reason != nullptr) std::snprintf(reason, size, kFormat, error);
  vq_elem *results =
      vq_results_new(VQ_RESULTS_FAILED, reason != nullptr ? reason : "Memory allocation failure", EAPIERROR);
  std::free(reason);
  return results;
}

}  // extern "C"
