// CIM object paths: host, namespace and class forms, key properties.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include "wbembrismi/brism_utils.h"
#include "wbembrismi/uri.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace {

// Result codes of the steps; parseURI turns every non-zero one into 0.
enum : int { kOk = 0, kNoMemory = 2, kNoColon = 3, kBadPort = 4, kBadProperty = 7 };

constexpr char kClosingQuote[] = "Expected closing '\"'";

// Holds what went wrong until parseURI writes it out. The substring is a view into the caller's
// path, not a copy, so it must not outlive the parseURI call.
struct Failure {
  const char* message = nullptr;
  std::string_view substring;
  bool with_substring = false;
};

// Hands the code back unchanged, so that a step can record the failure and leave with one return
// statement.
int fail(Failure& f, int code, const char* message, std::string_view substring) {
  f.message = message;
  f.substring = substring;
  f.with_substring = true;
  return code;
}

// The view has no terminating zero, so the text is copied by length. An empty view gives an empty
// string, not null: that keeps a part that is present but empty apart from an absent one, whose
// field stays null.
char* copy_text(std::string_view s) {
  char* t = static_cast<char*>(wsicalloc(s.size() + 1, 1));
  if (t == nullptr) return nullptr;
  memcpy(t, s.data(), s.size());
  t[s.size()] = '\0';
  return t;
}

// Takes void* because WSIList_free calls it for the elements of the key list. It also copes with a
// half-built pair: the pair comes zeroed from wsicalloc, and freeing a null key or value does
// nothing.
void free_pair(void* p) {
  auto* pair = static_cast<URIKeyPair*>(p);
  if (pair == nullptr) return;
  wsifree(pair->key);
  wsifree(pair->value);
  wsifree(pair);
}

using UriOwner = wbr::Owner<ParsedURI, freeURI>;

// The field is overwritten without freeing an old text, so each field may be set once per parse.
int set_text(char** field, std::string_view s) {
  *field = copy_text(s);
  return *field == nullptr ? kNoMemory : kOk;
}

int parse_property(ParsedURI* uri, std::string_view prop, Failure& f) {
  // The first '=' splits the pair, so a value may hold more of them: k="a=b" gives the key k and
  // the value a=b.
  size_t eq = prop.find('=');
  if (eq == std::string_view::npos) return fail(f, kBadProperty, "Expected '='", prop);
  std::string_view key = prop.substr(0, eq);
  std::string_view value = prop.substr(eq + 1);
  // The two quotes are removed independently of each other, and a value without quotes is taken as
  // it stands.
  if (!value.empty() && value.front() == '"') value.remove_prefix(1);
  // A value of one lone quote has lost it already: never below empty.
  if (!value.empty() && value.back() == '"') value.remove_suffix(1);
  auto* pair = static_cast<URIKeyPair*>(wsicalloc(1, sizeof(URIKeyPair)));
  if (pair == nullptr) return kNoMemory;
  pair->key = copy_text(key);
  pair->value = copy_text(value);
  // Until the append succeeds the pair belongs to this function, which must free it; afterwards
  // freeURI releases it through the list.
  if (pair->key == nullptr || pair->value == nullptr || !WSIList_append(uri->keys, pair)) {
    free_pair(pair);
    return kNoMemory;
  }
  return kOk;
}

int parse_properties(ParsedURI* uri, std::string_view props, Failure& f) {
  bool quoted = false;
  size_t start = 0;
  // Commas split the text only outside quotes. For a=1,b="x,y" the comma at index 3 ends the first
  // property and start becomes 4; the comma inside the quotes is skipped, and the rest is parsed
  // after the loop.
  for (size_t i = 0; i < props.size(); ++i) {
    if (props[i] == '"') {
      quoted = !quoted;
    } else if (props[i] == ',' && !quoted) {
      if (int rc = parse_property(uri, props.substr(start, i - start), f)) return rc;
      start = i + 1;
    }
  }
  // Must come before the test for an extra comma: with no text at all start and size are both 0,
  // which would look like a trailing comma. So "C." is a class without keys.
  if (props.empty()) return kOk;
  if (quoted) return fail(f, kBadProperty, kClosingQuote, props);
  // A comma as the last character leaves start at the end: "a=1," has size 4 and start 4.
  if (start == props.size()) return fail(f, kBadProperty, "Extra ','", props);
  return parse_property(uri, props.substr(start), f);
}

// class ['.' properties]
int parse_class(ParsedURI* uri, std::string_view rest, Failure& f) {
  size_t dot = rest.find('.');
  // Without a dot substr(0, npos) takes the whole rest, so the class name needs no case of its
  // own. The namespace and host steps rely on the same behaviour.
  if (int rc = set_text(&uri->className, rest.substr(0, dot))) return rc;
  if (dot == std::string_view::npos) return kOk;
  return parse_properties(uri, rest.substr(dot + 1), f);
}

// namespace [':' class ...]
int parse_namespace(ParsedURI* uri, std::string_view rest, Failure& f) {
  size_t colon = rest.find(':');
  if (int rc = set_text(&uri->nameSpace, rest.substr(0, colon))) return rc;
  if (colon == std::string_view::npos) return kOk;
  return parse_class(uri, rest.substr(colon + 1), f);
}

// White space, then digits up to the first non-digit; saturates at 2^32-1.
bool read_port(std::string_view text, uint32_t* port) {
  size_t i = 0;
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  // At least one digit is required, so "h:" and "h:abc" fail, while text after the digits is
  // ignored.
  if (i == text.size() || !isdigit(static_cast<unsigned char>(text[i]))) return false;
  uint64_t v = 0;
  for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    // Clamping at every digit keeps v small enough that the next multiplication by ten cannot
    // overflow 64 bits, however long the number is.
    if (v > UINT32_MAX) v = UINT32_MAX;
  }
  *port = static_cast<uint32_t>(v);
  return true;
}

// host [':' port] ['/' namespace ...]
int parse_host(ParsedURI* uri, std::string_view rest, Failure& f) {
  size_t slash = rest.find('/');
  // Cut at the slash before looking for a colon, or the colon between namespace and class would be
  // taken for the port's. In h:5988/root/cimv2:C the part is h:5988, which gives host h and port
  // 5988. Without a port the field keeps its zero.
  std::string_view part = rest.substr(0, slash);
  size_t colon = part.find(':');
  if (colon != std::string_view::npos) {
    std::string_view port_text = part.substr(colon + 1);
    if (!read_port(port_text, &uri->port)) return fail(f, kBadPort, "Invalid port", port_text);
  }
  if (int rc = set_text(&uri->host, part.substr(0, colon))) return rc;
  if (slash == std::string_view::npos) return kOk;
  return parse_namespace(uri, rest.substr(slash + 1), f);
}

// A "//" inside a key value (a URL, a path) must not make the host form.
bool is_host_form(std::string_view path, size_t* at) {
  *at = path.find("//");
  return *at != std::string_view::npos && *at < path.find_first_of(".=\"");
}

int parse(ParsedURI* uri, std::string_view path, Failure& f) {
  size_t at = 0;
  if (is_host_form(path, &at)) {
    if (at > 0) {
      if (path[at - 1] != ':') return fail(f, kNoColon, "Expected ':'", path.substr(0, at + 2));
      if (int rc = set_text(&uri->protocol, path.substr(0, at - 1))) return rc;
    }
    return parse_host(uri, path.substr(at + 2), f);
  }
  // The slash stays in the text here, so the namespace becomes /root/cimv2; in the host form
  // parse_host has cut it off and the same namespace reads root/cimv2.
  if (!path.empty() && path.front() == '/') return parse_namespace(uri, path, f);
  if (!path.empty() && path.front() == ':') path.remove_prefix(1);
  return parse_class(uri, path, f);
}

void write_message(char* buf, int size, const Failure& f) {
  if (buf == nullptr || size <= 0) return;
  const size_t n = static_cast<size_t>(size);
  if (!f.with_substring) {
    snprintf(buf, n, "%s", f.message);
    return;
  }
  snprintf(buf, n, "%s in Substring [", f.message);
  size_t used = strlen(buf);
  // The substring goes in whole or not at all. "Invalid port in Substring [" takes 27 characters,
  // so a buffer of 32 has room for a substring of up to 4; a longer one leaves the brackets empty.
  if (f.substring.size() + 1 <= n - used) {
    memcpy(buf + used, f.substring.data(), f.substring.size());
    used += f.substring.size();
    buf[used] = '\0';
  }
  if (n - used >= 3) {
    buf[used] = ']';
    buf[used + 1] = '\0';
  }
}

}  // namespace

extern "C" {

// Returns 1 and hands over a record to be released with freeURI, or returns 0 with a text in
// message and leaves *result untouched.
int parseURI(const char* path, ParsedURI** result, char* message, int size) noexcept {
  Failure f;
  if (path == nullptr || result == nullptr) {
    f.message = "";
    write_message(message, size, f);
    return 0;
  }
  UriOwner uri(static_cast<ParsedURI*>(wsicalloc(1, sizeof(ParsedURI))));
  int rc = kNoMemory;
  if (uri != nullptr && (uri->keys = WSIList_new()) != nullptr) rc = parse(uri.get(), path, f);
  if (rc != kOk) {
    // A step that runs out of memory records no message, so the text is supplied here.
    if (rc == kNoMemory) f = Failure{"Insufficient memory", {}, false};
    write_message(message, size, f);
    return 0;
  }
  *result = uri.release();
  return 1;
}

void freeURI(ParsedURI* uri) noexcept {
  if (uri == nullptr) return;
  wsifree(uri->protocol);
  wsifree(uri->host);
  wsifree(uri->nameSpace);
  wsifree(uri->className);
  WSIList_free(uri->keys, free_pair);
  wsifree(uri);
}

// The four getters lend pointers that die with the record. Null means no record or a part the path
// did not have.
const char* getURIProtocol(const ParsedURI* uri) noexcept { return uri ? uri->protocol : nullptr; }
const char* getURIHost(const ParsedURI* uri) noexcept { return uri ? uri->host : nullptr; }
const char* getURINamespace(const ParsedURI* uri) noexcept { return uri ? uri->nameSpace : nullptr; }
const char* getURIClass(const ParsedURI* uri) noexcept { return uri ? uri->className : nullptr; }

// Names match without regard to case, and the first of several equal keys wins. The value is
// borrowed from the record.
const char* getURIKeyValue(const ParsedURI* uri, const char* name) noexcept {
  if (uri == nullptr) return nullptr;
  for (WSIListNode* n = WSIList_getFirst(uri->keys); n != nullptr; n = WSIList_getNext(n)) {
    auto* pair = static_cast<URIKeyPair*>(WSIList_getElement(n));
    if (strCompare(pair->key, name) == 0) return pair->value;
  }
  return nullptr;
}

}  // extern "C"
