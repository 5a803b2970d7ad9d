// Tree building shared by the reply parser and the raw request reader: both
// contexts start with the same fields (error, current text, stack, depth),
// so the handlers are templates over the context type.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "vq_elem_internal.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_xml.h"
#include "wbembrismi/xml_entity.h"

namespace wbr::vq::xml {

inline constexpr char kTooDeep[] = "XML is too deeply nested!";
inline constexpr char kNoElementMemory[] = "Unable to allocate memory for elements!";
inline constexpr char kNoCharacterMemory[] = "Unable to allocate memory for characters!";
inline constexpr char kPopError[] = "Error in popping elements from stack!";

// The error text a context holds when not even its message could be
// stored: the parse must still read as failed.  Never freed.
extern char kErrorFallback[];

// The XML library's return code of a feed after the start handler stopped
// the parse.
inline constexpr int kStopCode = XML_ERR_USER_STOP;

// The XML library's global state, set up once per process before the first
// parser is made.
void InitLibrary() noexcept;

// Reads a reply through the reader (the connection path passes
// shttpc_read) and parses it as xml_parse describes.
int ParseReply(xml_parse_ctx *ctx, int content_length, vq_xml_reader_fn reader, void *source) noexcept;

// A SAX1 record (start handlers get name and value pairs) with only the
// element, text and message hooks: no entity, DTD or document hook, so
// nothing is ever loaded or expanded.
constexpr xmlSAXHandler MakeHandler(startElementSAXFunc start, endElementSAXFunc end, charactersSAXFunc characters,
                                    cdataBlockSAXFunc cdata, warningSAXFunc warning, errorSAXFunc error,
                                    fatalErrorSAXFunc fatal) noexcept {
  xmlSAXHandler h{};
  h.startElement = start;
  h.endElement = end;
  h.characters = characters;
  h.cdataBlock = cdata;
  h.warning = warning;
  h.error = error;
  h.fatalError = fatal;
  h.initialized = 1;
  return h;
}

// The XML library's push parser checks the code points of a CDATA section
// but lets overlong UTF-8 forms through (its pull parser refuses them), so
// CDATA text is checked again before it is kept.
inline constexpr char kBadUtf8[] = "Input is not proper UTF-8, indicate encoding !\n";
bool IsStrictUtf8(const unsigned char *bytes, int length) noexcept;

// Frees a push parser with the document that the XML library makes on its
// own for entity declarations of an internal subset (never handed to us).
inline void FreeParser(xmlParserCtxtPtr parser) noexcept {
  if (parser->myDoc != nullptr) {
    xmlFreeDoc(parser->myDoc);
    parser->myDoc = nullptr;
  }
  xmlFreeParserCtxt(parser);
}

// One push parse into a context: messages of the XML library that bypass
// the handler record (encoding failures go to its generic error function)
// reach the context's report function too, and a parse that the library
// gave up without any message still fails.
template <class Ctx>
class PushParse {
 public:
  // Makes the parser with the first chunk; ok() tells whether it was made.
  PushParse(Ctx *ctx, xmlSAXHandler *handler, xmlGenericErrorFunc report, const char *first, int size) noexcept
      : ctx_(ctx), report_(report) {
    InitLibrary();  // before the library's per-thread state is touched
    saved_context_ = xmlGenericErrorContext;
    saved_function_ = xmlGenericError;
    xmlSetGenericErrorFunc(ctx, report);
    ctx->parser = xmlCreatePushParserCtxt(handler, ctx, first, size, nullptr);
    if (ctx->parser != nullptr) {
      // A new parser takes the calling thread's library defaults, which the
      // host may have changed (entity substitution turns a value's "&#38;"
      // marker into '&'): every parse runs with none of them.
      xmlCtxtUseOptions(ctx->parser, 0);
      Feed(nullptr, 0);
    }
  }
  ~PushParse() {
    if (ctx_->parser != nullptr) Finish();
    xmlSetGenericErrorFunc(saved_context_, saved_function_);
  }
  PushParse(const PushParse &) = delete;
  PushParse &operator=(const PushParse &) = delete;

  bool ok() const noexcept { return ctx_->parser != nullptr; }
  // The start handler stopped the parse: feed nothing more.
  bool stopped() const noexcept { return last_ == kStopCode; }

  void Feed(const char *bytes, int size) noexcept {
    last_ = xmlParseChunk(ctx_->parser, bytes, size, 0);
    Note();
  }

  // Ends the document unless stopped (the library reports an unfinished
  // one) and frees the parser.
  void Finish() noexcept {
    if (!stopped()) {
      last_ = xmlParseChunk(ctx_->parser, nullptr, 0, 1);
      Note();
    }
    if (ctx_->error == nullptr && (failure_ != 0 || !ctx_->parser->wellFormed))
      report_(ctx_, "XML parser error %d\n", failure_ != 0 ? failure_ : ctx_->parser->errNo);
    FreeParser(ctx_->parser);
    ctx_->parser = nullptr;
  }

 private:
  void Note() noexcept {
    if (last_ != 0 && last_ != kStopCode && failure_ == 0) failure_ = last_;
  }

  Ctx *ctx_;
  xmlGenericErrorFunc report_;
  void *saved_context_ = nullptr;
  xmlGenericErrorFunc saved_function_ = nullptr;
  int last_ = 0;
  int failure_ = 0;
};

// Error texts: malloc'd, or kErrorFallback.
void FreeError(char *error) noexcept;
void ReplaceError(char **error, const char *text) noexcept;
void AppendErrorV(char **error, const char *format, va_list args) noexcept;
inline void ReplaceErrorV(char **error, const char *format, va_list args) noexcept {
  FreeError(*error);
  *error = nullptr;
  AppendErrorV(error, format, args);
}

// Appends n bytes to a text buffer of tracked length and capacity, growing
// it geometrically (a new buffer is made just big enough).  false when it
// cannot grow; the text is unchanged then.
bool AppendText(char **text, int *capacity, int *length, const char *bytes, int n) noexcept;

template <class Ctx>
void Init(Ctx *ctx) noexcept {
  ctx->stack_capacity = VQ_XML_STACK_SIZE;
  ctx->depth = -1;
}

template <class Ctx>
void Release(Ctx *ctx) noexcept {
  if (ctx == nullptr) return;
  for (int i = 0; i < VQ_XML_STACK_SIZE; ++i) std::free(ctx->elemStack[i].saved_text);
  // Entries above 0 belong to their parents; only the root is the context's.
  vq_elem_free(ctx->elemStack[0].elem);
  std::free(ctx->current);
  FreeError(ctx->error);
  std::free(ctx);
}

// How an attribute value is stored.
enum class Stored {
  kDecoded,   // as the XML library decoded it
  kEncoded,   // XML-encoded (the five entities)
  kVerbatim,  // XML-encoded with tab, line feed and carriage return as
              // character references, so that writing it out gives back the
              // same value (attribute-value normalisation turns them into blanks)
};
using EncodeRule = Stored (*)(const char *element, const char *attribute) noexcept;

// An element with its name in the same block: one allocation less per
// element of a large reply.  The name is marked borrowed so that
// vq_elem_free leaves it to the block.
inline vq_elem *NewElement(const char *name) noexcept {
  size_t size = std::strlen(name) + 1;
  auto *elem = static_cast<vq_elem *>(std::calloc(1, sizeof(vq_elem) + size));
  if (elem == nullptr) return nullptr;
  elem->name = reinterpret_cast<char *>(elem + 1);
  std::memcpy(elem->name, name, size);
  elem->const_name = 1;
  return elem;
}

// Sets an attribute from a value as the XML library delivers it (every '&'
// of the value as "&#38;"), stored as asked.  false when out of memory.
bool SetAttribute(vq_elem *elem, const char *name, const char *raw, Stored how) noexcept;

template <class Ctx>
void StartElement(Ctx *ctx, const char *name, const char **attributes, EncodeRule encode) noexcept {
  if (ctx->depth + 1 >= ctx->stack_capacity) {
    ReplaceError(&ctx->error, kTooDeep);
    if (ctx->parser != nullptr) xmlStopParser(ctx->parser);
    return;
  }
  vq_elem *elem = NewElement(name);
  if (elem == nullptr) {
    ReplaceError(&ctx->error, kNoElementMemory);
    return;
  }
  if (ctx->depth >= 0) {
    vq_child_add(ctx->elemStack[ctx->depth].elem, elem);
  } else {
    // A second root cannot come from a well-formed parse; never leak one.
    vq_elem_free(ctx->elemStack[0].elem);
  }
  xml_stack_entry &entry = ctx->elemStack[++ctx->depth];
  entry.elem = elem;
  entry.saved_text = ctx->current;
  entry.saved_capacity = ctx->current_capacity;
  entry.saved_length = ctx->current_length;
  ctx->current = nullptr;
  ctx->current_capacity = 0;
  ctx->current_length = 0;
  if (attributes == nullptr) return;
  for (const char **pair = attributes; pair[0] != nullptr && pair[1] != nullptr; pair += 2) {
    // A lost attribute would change the reply's meaning: fail the parse.
    if (!SetAttribute(elem, pair[0], pair[1], encode(name, pair[0]))) ReplaceError(&ctx->error, kNoElementMemory);
  }
}

// false when no element is open.
template <class Ctx>
bool EndElement(Ctx *ctx) noexcept {
  if (ctx->depth < 0) return false;
  xml_stack_entry &entry = ctx->elemStack[ctx->depth];
  if (ctx->current != nullptr) {
    // The buffer becomes the content as it is: no copy per element.
    std::free(entry.elem->content);
    entry.elem->content = ctx->current;
  }
  ctx->current = entry.saved_text;
  ctx->current_capacity = entry.saved_capacity;
  ctx->current_length = entry.saved_length;
  entry.saved_text = nullptr;
  entry.saved_capacity = 0;
  entry.saved_length = 0;
  if (ctx->depth != 0) entry.elem = nullptr;
  --ctx->depth;
  return true;
}

template <class Ctx>
void Characters(Ctx *ctx, const char *bytes, int length) noexcept {
  if (!AppendText(&ctx->current, &ctx->current_capacity, &ctx->current_length, bytes, length))
    ReplaceError(&ctx->error, kNoCharacterMemory);
}

}  // namespace wbr::vq::xml
