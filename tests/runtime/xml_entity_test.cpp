/*
 * Checks the XML escaping in both directions, first on fixed examples and then on reproducible
 * random texts. Decoding must undo encoding, and two outside readers, libxml2 and xmllint, must
 * get the original text back from documents built with the encoder. Element content is encoded
 * with line feeds left alone, attribute values with line feeds escaped, because a parser turns a
 * raw one into a space there.
 */
#include "wbembrismi/xml_entity.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "text_test_util.h"

using text_test::str;
using text_test::Text;

namespace {

std::string encode(const std::string& s, int lf) {
  Text t(xml_encode_lf(s.c_str(), lf));
  EXPECT_NE(t.get(), nullptr);
  return str(t.get());
}

std::string decode(const std::string& s) {
  Text t(xml_decode(s.c_str()));
  EXPECT_NE(t.get(), nullptr);
  return str(t.get());
}

TEST(XmlEntity, EncodeAndDecodeExamples) {
  EXPECT_EQ(encode("a<b & 'c'", 0), "a&lt;b &amp; &apos;c&apos;");
  EXPECT_EQ(encode("\"x\" > y", 0), "&quot;x&quot; &gt; y");
  EXPECT_EQ(encode("", 0), "");
  EXPECT_EQ(encode("one\ntwo", 1), "one&#xA;two");
  EXPECT_EQ(encode("one\ntwo", 0), "one\ntwo");
  // Control characters, a tab, a carriage return and even the byte 0xff, which is not valid UTF-8,
  // pass through unchanged.
  EXPECT_EQ(encode("\x01\t\r\xc3\xa9\xff", 1), "\x01\t\r\xc3\xa9\xff");
  Text plain(xml_encode("a&b"));
  EXPECT_STREQ(plain.get(), "a&amp;b");
  EXPECT_EQ(xml_encode(nullptr), nullptr);

  // Decoding is a single pass: "&amp;quot;" gives "&quot;" and stops there. Names match in either
  // case, a missing semicolon leaves the text as it is, and "&#xA;" is not decoded.
  struct {
    const char* in;
    const char* want;
  } dec[] = {
      {"&LT;p&Gt;", "<p>"},
      {"&amp;quot;", "&quot;"},
      {"&amp;lt;", "&lt;"},
      {"&#xA;", "&#xA;"},
      {"&Apos;&QUOT;&AmP;", "'\"&"},
      {"&amp", "&amp"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& r : dec) EXPECT_EQ(decode(r.in), r.want) << r.in;
  EXPECT_EQ(xml_decode(nullptr), nullptr);
}

// Random texts over the characters that matter, with entity look-alikes.
std::vector<std::string> random_texts(bool with_controls) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated. A text has 0 to
  // 29 atoms and may be empty.
  std::mt19937 rng(42);
  const std::vector<std::string> atoms = {"<",     ">",  "&",      "'",    "\"",   "a",    "Z",
                                          " ",     "\n", "&amp;",  "&lt;", "&LT;", ";",    "#",
                                          "&#xA;", "x",  "\xc3\xa9", "\xe2\x82\xac", "9", "&apos", "\t"};
  std::vector<std::string> out;
  for (int i = 0; i < 300; ++i) {
    std::string s;
    int n = static_cast<int>(rng() % 30);
    for (int k = 0; k < n; ++k) {
      const std::string& a = atoms[rng() % atoms.size()];
      if (!with_controls && (a == "\t" || a == "\n")) continue;
      s += a;
    }
    out.push_back(s);
  }
  return out;
}

TEST(XmlEntity, DecodeInvertsEncode) {
  // Line feeds are left raw here, since decode would not turn "&#xA;" back.
  for (const std::string& s : random_texts(true)) EXPECT_EQ(decode(encode(s, 0)), s) << s;
}

// libxml2 reads the encoded texts back unchanged, as element content and
// (line feeds as "&#xA;") as attribute values.
TEST(XmlEntity, Libxml2ParsesEncodedTextBack) {
  for (const std::string& s : random_texts(true)) {
    bool attr_safe = s.find('\t') == std::string::npos;  // attributes normalise tabs
    // One attribute stands in double quotes and the other in single quotes, so a quote of either
    // kind left unescaped would break the document.
    std::string doc = "<r a=\"" + encode(attr_safe ? s : "", 1) + "\" b='" + encode(attr_safe ? s : "", 1) +
                      "'>" + encode(s, 0) + "</r>";
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "t.xml", "UTF-8", XML_PARSE_NONET);
    ASSERT_NE(d, nullptr) << doc;
    xmlNodePtr root = xmlDocGetRootElement(d);
    xmlChar* content = xmlNodeGetContent(root);
    xmlChar* a = xmlGetProp(root, BAD_CAST "a");
    xmlChar* b = xmlGetProp(root, BAD_CAST "b");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content)), s) << doc;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a)), attr_safe ? s : "") << doc;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b)), attr_safe ? s : "") << doc;
    // The three strings are copies made by libxml2, and freeing the document does not release
    // them.
    xmlFree(content);
    xmlFree(a);
    xmlFree(b);
    xmlFreeDoc(d);
  }
}

TEST(XmlEntity, XmllintReadsEncodedTextBack) {
  const std::string s = "Tom & Jerry's <\"best\"> \xc3\xa9pisode\nline two";
  wbr_test::TempDir dir;
  wbr_test::write_file(dir.file("t.xml"), "<r a=\"" + encode(s, 1) + "\">" + encode(s, 0) + "</r>\n");
  // xmllint ends what it prints with a line feed of its own.
  for (const char* xpath : {"string(/r)", "string(/r/@a)"}) {
    // Starts at -1 so that a status that was never filled in does not pass for success.
    int status = -1;
    EXPECT_EQ(wbr_test::run_command(std::string("xmllint --xpath '") + xpath + "' " + dir.file("t.xml"), &status),
              s + "\n")
        << xpath;
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
