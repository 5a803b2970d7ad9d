// Raw request reader: an API request written as XML text into a vq_elem
// tree that the encoder writes back as it came (CDATA sections included).
#include <libxml/parser.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_xml_internal.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_xml.h"

using namespace wbr::vq::xml;

namespace {

// Turns the XML text of an API request into a vq_elem tree by feeding it in chunks to a push
// parser. The parser calls the handlers below with the context as user data; they grow a stack of
// open elements and collect text, and any message ends up in the context's error. A string reader
// supplies the chunks for in-memory text. At the end the root is moved out of the context, but
// only if no error was recorded.
constexpr int kReadSize = 2048;
constexpr char kCdataOpen[] = "<![CDATA[";
constexpr char kCdataClose[] = "]]>";

// The encoder writes attribute values as they are stored, so a request's
// values are kept encoded to come out as they went in.
Stored RequestStores(const char *, const char *) noexcept { return Stored::kVerbatim; }

vq_xml_ctx *Ctx(void *user_data) noexcept { return static_cast<vq_xml_ctx *>(user_data); }

// Relaxed order is enough, as the flag only decides whether trace lines are printed and guards no
// other data.
bool Tracing() noexcept { return __atomic_load_n(&vq_xml_debug, __ATOMIC_RELAXED) != 0; }

// The XML library has no setting that keeps CDATA delimiters, so they are
// put back around every block it delivers.
void Cdata(void *user_data, const xmlChar *bytes, int length) noexcept {
  vq_xml_ctx *ctx = Ctx(user_data);
  if (!IsStrictUtf8(bytes, length)) {
    vq_xml_error(user_data, "%s", kBadUtf8);
    return;
  }
  // Without the flag, a section is added to the current text like ordinary characters and its
  // delimiters are lost.
  if (!ctx->keep_cdata) {
    vq_xml_characters(user_data, bytes, length);
    return;
  }
  // Remembered so that a failed append can be undone. With "abc" collected and a block "x<y", the
  // text becomes "abc<![CDATA[x<y]]>", growing from 3 to 18 bytes.
  int saved_length = ctx->current_length;
  bool had_text = ctx->current != nullptr;
  if (AppendText(&ctx->current, &ctx->current_capacity, &ctx->current_length, kCdataOpen,
                 static_cast<int>(sizeof kCdataOpen - 1)) &&
      AppendText(&ctx->current, &ctx->current_capacity, &ctx->current_length,
                 reinterpret_cast<const char *>(bytes), length) &&
      AppendText(&ctx->current, &ctx->current_capacity, &ctx->current_length, kCdataClose,
                 static_cast<int>(sizeof kCdataClose - 1)))
    return;
  // Never leave half a section behind.
  if (had_text) {
    // A failed AppendText leaves its text unchanged, but earlier appends may have succeeded, so
    // the text is cut back to its old end.
    ctx->current_length = saved_length;
    ctx->current[saved_length] = '\0';
  } else {
    // There was no buffer before, and EndElement takes a non-null one as content, so it must be
    // null again rather than empty.
    std::free(ctx->current);
    ctx->current = nullptr;
    ctx->current_capacity = 0;
    ctx->current_length = 0;
  }
  ReplaceError(&ctx->error, kNoCharacterMemory);
}

}  // namespace

extern "C" {

xmlSAXHandler vq_xml_sax_handler = MakeHandler(vq_xml_startElement, vq_xml_endElement, vq_xml_characters, Cdata,
                                             vq_xml_warning, vq_xml_error, vq_xml_fatalError);

void vq_xml_startElement(void *user_data, const unsigned char *name, const unsigned char **attributes) noexcept {
  if (Tracing()) std::printf("VQ_XML_STARTELEMENT name=%s\n", reinterpret_cast<const char *>(name));
  StartElement(Ctx(user_data), reinterpret_cast<const char *>(name), reinterpret_cast<const char **>(attributes),
               RequestStores);
}

void vq_xml_endElement(void *user_data, const unsigned char *name) noexcept {
  if (Tracing()) std::printf("VQ_XML_ENDELEMENT name=%s\n", reinterpret_cast<const char *>(name));
  EndElement(Ctx(user_data));  // an end with nothing open is ignored
}

// The parser may deliver one run of text in several calls, so each piece is appended.
void vq_xml_characters(void *user_data, const unsigned char *bytes, int length) noexcept {
  Characters(Ctx(user_data), reinterpret_cast<const char *>(bytes), length);
}

// A warning is stored just like an error, so it also makes vq_kapi_get_elem_from_raw_xmlinput
// reject the request.
void vq_xml_warning(void *user_data, const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  ReplaceErrorV(&Ctx(user_data)->error, format, args);
  va_end(args);
}

// Also serves as the report function of PushParse, so library messages that bypass the handlers
// arrive here. Each message replaces the one before.
void vq_xml_error(void *user_data, const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  ReplaceErrorV(&Ctx(user_data)->error, format, args);
  va_end(args);
}

void vq_xml_fatalError(void *user_data, const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  ReplaceErrorV(&Ctx(user_data)->error, format, args);
  va_end(args);
}

// Zeroed memory alone is not a usable context: Init sets the depth to -1, meaning no open element,
// and the stack capacity.
vq_xml_ctx *vq_xml_create(void) noexcept {
  auto *ctx = static_cast<vq_xml_ctx *>(std::calloc(1, sizeof(vq_xml_ctx)));
  if (ctx != nullptr) Init(ctx);
  return ctx;
}

void vq_xml_release(vq_xml_ctx *ctx) noexcept { Release(ctx); }

void vq_xml_read_and_parse(vq_xml_ctx *ctx, int limit, vq_xml_reader_fn reader, void *reader_context) noexcept {
  if (ctx == nullptr || reader == nullptr) {
    errno = EINVAL;
    return;
  }
  char buffer[kReadSize];
  int n = reader(reader_context, buffer, kReadSize);
  // An empty source leaves the context untouched, with neither an element nor an error.
  if (n <= 0) return;
  PushParse<vq_xml_ctx> parse(ctx, &vq_xml_sax_handler, vq_xml_error, buffer, n);
  if (!parse.ok()) return;
  int64_t total = 0;  // the first chunk does not count against the limit
  // A negative limit reads to the end. The test precedes each read, so whole chunks may exceed it:
  // with limit 3000 and full chunks, totals of 2048 and 4096 follow the first chunk, 6144 bytes in
  // all.
  while (!parse.stopped() && (limit < 0 || total < limit)) {
    n = reader(reader_context, buffer, kReadSize);
    if (n <= 0) break;
    parse.Feed(buffer, n);
    total += n;
  }
  // The reader's end (or the limit) ends the document, so a text that stops
  // early is reported unfinished.
  parse.Finish();
}

vq_xml_string_context *vq_xml_string_context_new(const char *text) noexcept {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  auto *context = static_cast<vq_xml_string_context *>(std::calloc(1, sizeof(vq_xml_string_context)));
  // If the copy fails, context->text is null, so freeing the block alone is enough.
  if (context == nullptr || (context->text = strdup(text)) == nullptr) {
    std::free(context);
    errno = ENOMEM;
    return nullptr;
  }
  context->remaining = std::strlen(text);
  return context;
}

void vq_xml_string_context_free(vq_xml_string_context *context) noexcept {
  if (context == nullptr) return;
  std::free(context->text);
  std::free(context);
}

// Returns the number of bytes copied, without a terminator, and 0 at the end. A text of 5000 bytes
// read in pieces of 2048 gives 2048, 2048, 904 and then 0.
int vq_xml_string_reader(void *context, char *buffer, int size) noexcept {
  auto *sc = static_cast<vq_xml_string_context *>(context);
  if (sc == nullptr || buffer == nullptr || size <= 0) return 0;
  if (sc->remaining == 0) {
    buffer[0] = '\0';
    return 0;
  }
  size_t n = sc->remaining < static_cast<size_t>(size) ? sc->remaining : static_cast<size_t>(size);
  std::memcpy(buffer, sc->text + sc->offset, n);
  sc->offset += n;
  sc->remaining -= n;
  return static_cast<int>(n);
}

vq_elem *vq_kapi_get_elem_from_raw_xmlinput(const char *text) noexcept {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  vq_xml_string_context *reader = vq_xml_string_context_new(text);
  vq_xml_ctx *ctx = vq_xml_create();
  // Both are created before the test; the two release functions accept null, so one clean-up
  // serves either failure.
  if (reader == nullptr || ctx == nullptr) {
    vq_xml_string_context_free(reader);
    vq_xml_release(ctx);
    errno = ENOMEM;
    return nullptr;
  }
  ctx->keep_cdata = 1;
  vq_xml_read_and_parse(ctx, -1, vq_xml_string_reader, reader);
  vq_elem *root = nullptr;
  // The error is checked before the tree, so a partly built tree is never returned; vq_xml_release
  // frees it.
  if (ctx->error != nullptr) {
    std::fprintf(stderr, "Parse error: %s\n", ctx->error);
  } else if (ctx->elemStack[0].elem != nullptr) {
    root = ctx->elemStack[0].elem;
    // Ownership passes to the caller; clearing the entry keeps vq_xml_release from freeing the
    // returned tree.
    ctx->elemStack[0].elem = nullptr;
  } else {
    std::fprintf(stderr, "No elements in API request\n");
  }
  vq_xml_string_context_free(reader);
  vq_xml_release(ctx);
  // Set last, because the printing and freeing above could change errno.
  if (root == nullptr) errno = EINVAL;
  return root;
}

}  // extern "C"
