/*
 * Runs parseURI over tables of object paths and checks the record or the message that comes out.
 * For accepted paths, small helpers turn the parts and the key list into plain texts, with a
 * marker where a part is absent, so that a row can be compared field by field. For rejected paths
 * the checks cover the message, the result cell, which must keep its old value, and the way the
 * message is cut to the buffer size. Records from successful parses are released with freeURI.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wbembrismi/uri.h"

namespace {

constexpr const char* kNone = "(none)";

// A std::string must not be built from a null pointer, so null is swapped for the marker first.
std::string part(const char* s) { return s == nullptr ? kNone : s; }

// Key pairs as "k=v;n=2".
std::string keys(const ParsedURI* uri) {
  std::string out;
  // Pairs are read in list order, so the expected texts also fix that keys stay in the order of
  // the path.
  for (WSIListNode* n = WSIList_getFirst(uri->keys); n != nullptr; n = WSIList_getNext(n)) {
    auto* pair = static_cast<URIKeyPair*>(WSIList_getElement(n));
    if (!out.empty()) out += ';';
    out += std::string(pair->key) + "=" + pair->value;
  }
  return out;
}

// A null part is written as the marker, a port of 0 means that the path gave none, and keys has
// the form made by the helper above.
struct Parsed {
  const char* path;
  const char *protocol, *host;
  uint32_t port;
  const char *name_space, *class_name, *keys;
};

// With a host, the slash after it is a separator and the namespace is "root/cimv2"; without one
// the slash stays, as in "/root/cimv2". The class ends at the first '.' and a key at the first
// '=', so "C.k=v.w=x" gives k the value "v.w=x". Only the outer quotes of a value are removed.
TEST(ParseURI, Forms) {
  const Parsed rows[] = {
      {"http://h:5988/root/cimv2:C.k=\"v\",n=2", "http", "h", 5988, "root/cimv2", "C", "k=v;n=2"},
      {"https://h.example.test:5989/root:C_Volume.Name=\"vol0\"", "https", "h.example.test", 5989, "root",
       "C_Volume", "Name=vol0"},
      {"/root/cimv2:C.k=1", kNone, kNone, 0, "/root/cimv2", "C", "k=1"},
      {":C", kNone, kNone, 0, kNone, "C", ""},
      {"C", kNone, kNone, 0, kNone, "C", ""},
      {"", kNone, kNone, 0, kNone, "", ""},
      {"C.", kNone, kNone, 0, kNone, "C", ""},
      {"//h", kNone, "h", 0, kNone, kNone, ""},
      {"://h", "", "h", 0, kNone, kNone, ""},
      {"http://h", "http", "h", 0, kNone, kNone, ""},
      {"http://h/", "http", "h", 0, "", kNone, ""},
      {"http://h/root", "http", "h", 0, "root", kNone, ""},
      {"http://h: 80x/root:C", "http", "h", 80, "root", "C", ""},  // white space, digits up to a non-digit
      {"http://h:5988", "http", "h", 5988, kNone, kNone, ""},
      {"C.k=\"a,b\",n=\"\"", kNone, kNone, 0, kNone, "C", "k=a,b;n="},
      {"C.k=", kNone, kNone, 0, kNone, "C", "k="},
      {"C.k=v.w=x", kNone, kNone, 0, kNone, "C", "k=v.w=x"},
      // A "//" inside a value keeps the path's own form.
      {"C.url=\"http://x/y\"", kNone, kNone, 0, kNone, "C", "url=http://x/y"},
      {"/root:C.path=\"//srv/share\"", kNone, kNone, 0, "/root", "C", "path=//srv/share"},
      // A lone quote as the value (the key holds the other quote): empty.
      {"C.k\"=\"", kNone, kNone, 0, kNone, "C", "k\"="},
      {"C.k=\"a\"b\"\"", kNone, kNone, 0, kNone, "C", "k=a\"b\""},
  };
  for (const Parsed& r : rows) {
    SCOPED_TRACE(r.path);
    ParsedURI* uri = nullptr;
    char msg[128] = "";
    // A failed parse ends the test here, because the helper below dereferences the record.
    ASSERT_EQ(parseURI(r.path, &uri, msg, sizeof msg), 1) << msg;
    EXPECT_EQ(part(getURIProtocol(uri)), r.protocol);
    EXPECT_EQ(part(getURIHost(uri)), r.host);
    EXPECT_EQ(uri->port, r.port);
    EXPECT_EQ(part(getURINamespace(uri)), r.name_space);
    EXPECT_EQ(part(getURIClass(uri)), r.class_name);
    EXPECT_EQ(keys(uri), r.keys);
    freeURI(uri);
  }
}

// The brackets show the piece being parsed at the time, not the full path: a missing '=' names the
// one pair, possibly empty, while an open quote names the whole key list.
TEST(ParseURI, MalformedPaths) {
  struct Row {
    const char *path, *message;
  } rows[] = {
      {"http//h/root:C", "Expected ':' in Substring [http//]"},
      {"/root//x:C", "Expected ':' in Substring [/root//]"},
      {"http://h:abc/root:C", "Invalid port in Substring [abc]"},
      {"http://h:/root", "Invalid port in Substring []"},
      {"http://h:-1", "Invalid port in Substring [-1]"},
      {"C.k=\"v", "Expected closing '\"' in Substring [k=\"v]"},
      {"C.a=1,k=\"v,w", "Expected closing '\"' in Substring [a=1,k=\"v,w]"},
      {"C.k=1,", "Extra ',' in Substring [k=1,]"},
      {"C.k=1,,n=2", "Expected '=' in Substring []"},
      {"C.,", "Expected '=' in Substring []"},
      {"C.k", "Expected '=' in Substring [k]"},
      {"C.k=1,n", "Expected '=' in Substring [n]"},
      {"http://h/root:C.a=1,b", "Expected '=' in Substring [b]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    // The marker is not null, so that even a null written on failure would be noticed.
    ParsedURI* uri = reinterpret_cast<ParsedURI*>(&rows);  // must stay untouched
    char msg[128];
    // The filler holds no zero byte, so the comparison below also depends on the parser ending its
    // message.
    memset(msg, 'x', sizeof msg);
    EXPECT_EQ(parseURI(r.path, &uri, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, r.message);
    EXPECT_EQ(uri, reinterpret_cast<ParsedURI*>(&rows));
  }
}

TEST(ParseURI, MessageFitsTheBuffer) {
  // "Invalid port in Substring [" is 27 bytes; the substring "abc" needs 4
  // more with its zero, and the "]" wants three bytes still free.
  struct Row {
    // At size 30 three bytes remain after the prefix: too few for "abc" and its zero, but enough
    // for the bracket, hence "[]". At 31 "abc" fits and leaves one byte; at 33 it leaves three,
    // and the bracket is back.
    int size;
    const char* message;
  } rows[] = {
      {10, "Invalid p"},
      {28, "Invalid port in Substring ["},
      {29, "Invalid port in Substring ["},
      {30, "Invalid port in Substring []"},
      {31, "Invalid port in Substring [abc"},
      {32, "Invalid port in Substring [abc"},
      {33, "Invalid port in Substring [abc]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    char msg[64];
    memset(msg, 'x', sizeof msg);
    ParsedURI* uri = nullptr;
    EXPECT_EQ(parseURI("//h:abc", &uri, msg, r.size), 0);
    EXPECT_STREQ(msg, r.message);
    // The real buffer has 64 bytes and the largest size told is 33, so this index stays inside the
    // array.
    EXPECT_EQ(msg[r.size], 'x');  // nothing past the buffer
  }
  char msg[4] = "abc";
  ParsedURI* uri = nullptr;
  EXPECT_EQ(parseURI("C.k", &uri, msg, 0), 0);
  EXPECT_EQ(parseURI("C.k", &uri, msg, -1), 0);
  // Checked before the null path is tried, since that call passes a usable buffer whose content is
  // not looked at.
  EXPECT_STREQ(msg, "abc");
  EXPECT_EQ(parseURI("C.k", &uri, nullptr, 64), 0);
  EXPECT_EQ(parseURI(nullptr, &uri, msg, sizeof msg), 0);
  EXPECT_EQ(uri, nullptr);
}

// Names that differ in case alone are not rejected as duplicates; both pairs are accepted, and a
// lookup of either spelling finds the earlier one.
TEST(ParseURI, KeyLookupIgnoresCase) {
  ParsedURI* uri = nullptr;
  char msg[64];
  ASSERT_EQ(parseURI("C.Name=\"vol0\",name=second,Id=7", &uri, msg, sizeof msg), 1);
  EXPECT_STREQ(getURIKeyValue(uri, "NAME"), "vol0");  // the first of two
  EXPECT_STREQ(getURIKeyValue(uri, "id"), "7");
  EXPECT_EQ(getURIKeyValue(uri, "other"), nullptr);
  EXPECT_EQ(getURIKeyValue(uri, nullptr), nullptr);
  freeURI(uri);
  // The accessors and freeURI take a null record, so a caller may use them after a failed parse
  // that left its pointer null.
  EXPECT_EQ(getURIKeyValue(nullptr, "id"), nullptr);
  EXPECT_EQ(getURIHost(nullptr), nullptr);
  freeURI(nullptr);
}

}  // namespace
