// XML encoding: exact forms, and random trees read back by libxml2.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vq_elem_internal.h"
#include "support/vq_ptr.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/xml_entity.h"

namespace {

using wbr_test::Elem;

// Takes over an encoder result: copies it, then frees it. A null result is recorded as a failure
// and becomes "", since a std::string must not be built from null, and the test goes on.
std::string Take(char *text) {
  EXPECT_NE(text, nullptr);
  std::string s = text != nullptr ? text : "";
  vq_free(text);
  return s;
}

std::string Pretty(vq_elem *e) { return Take(vq_elem_sprintf(e)); }
// Indent -1 asks for the form without line breaks or indentation, where 0 or more gives the
// laid-out one.
std::string Compact(vq_elem *e) { return Take(vq_elem_encode(e, -1, "")); }

// Attribute values are written exactly as stored, so whoever sets one has to encode it first, as
// TreeMaker::Make does with xml_encode.
TEST(VqEncode, ContentIsEscapedAttributesAreVerbatim) {
  Elem e(vq_elem_new("a"));
  vq_elem_set_content(e.get(), "a<b & 'c' \"d\" >");
  vq_attr_set(e.get(), "x", "a<b");
  EXPECT_EQ(Compact(e.get()), "<a x=\"a<b\">a&lt;b &amp; &apos;c&apos; &quot;d&quot; &gt;</a>");
}

// Content passes raw only if it consists of complete sections back to back from its first
// character to its last. Anything outside them, even one space between two sections, makes the
// encoder escape the whole content, section markers included.
TEST(VqEncode, OnlyWholeCdataSectionsPassRaw) {
  struct Row {
    const char *content;
    const char *written;
  };
  const Row rows[] = {
      {"<![CDATA[x<y]]>", "<![CDATA[x<y]]>"},
      {"<![CDATA[]]>", "<![CDATA[]]>"},
      {"<![CDATA[a]]><![CDATA[b]]>", "<![CDATA[a]]><![CDATA[b]]>"},
      {"t<![CDATA[x]]>", "t&lt;![CDATA[x]]&gt;"},
      // Text after a section could close it and inject markup.
      {"<![CDATA[x]]></a><evil/>", "&lt;![CDATA[x]]&gt;&lt;/a&gt;&lt;evil/&gt;"},
      {"<![CDATA[x]]>y", "&lt;![CDATA[x]]&gt;y"},
      {"<![CDATA[unclosed", "&lt;![CDATA[unclosed"},
      {"<![CDATA[a]]> <![CDATA[b]]>", "&lt;![CDATA[a]]&gt; &lt;![CDATA[b]]&gt;"},
      {"<![CDATA", "&lt;![CDATA"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.content);
    Elem e(vq_elem_new("a"));
    vq_elem_set_content(e.get(), r.content);
    EXPECT_EQ(Compact(e.get()), std::string("<a>") + r.written + "</a>");
  }
}

TEST(VqEncode, UnescapedFormWritesContentUnchanged) {
  Elem e(vq_elem_new("a"));
  vq_elem_set_content(e.get(), "x<y&");
  std::string out;
  // An output function gets each piece as a terminated string and returns nonzero to go on. It has
  // to convert to a plain function pointer, so the lambda captures nothing and reaches its string
  // through ctx.
  auto append = [](const char *piece, void *ctx) -> int {
    static_cast<std::string *>(ctx)->append(piece);
    return 1;
  };
  // The final 0 turns escaping off. A null prefix is accepted here, while vq_elem_encode refuses
  // one.
  ASSERT_EQ(vq_elem_encode_cb(e.get(), -1, nullptr, append, &out, 0), 1);
  EXPECT_EQ(out, "<a>x<y&</a>");
}

TEST(VqEncode, PrefixGoesOnElementAndAttributeNames) {
  Elem e(vq_elem_new("get"));
  vq_attr_set(e.get(), "a", "1");
  EXPECT_EQ(Take(vq_elem_encode(e.get(), -1, "ns:")), "<ns:get ns:a=\"1\"/>");
  vq_child_add_string(e.get(), "b", "t");
  // Children inherit the prefix. It is put in front of the names as given, so the colon has to be
  // part of it.
  EXPECT_EQ(Take(vq_elem_encode(e.get(), -1, "ns:")), "<ns:get ns:a=\"1\"><ns:b>t</ns:b></ns:get>");
}

// Each level adds 8 spaces. "c" never had content and is written as <c/>, while "e" was given an
// empty text and keeps both tags.
TEST(VqEncode, IndentedAndCompactForms) {
  Elem a(vq_elem_new("a"));
  vq_attr_set(a.get(), "x", "1");
  vq_child_add_string(a.get(), "b", "t");
  vq_child_add(a.get(), vq_elem_new("c"));
  vq_elem *d = vq_child_add(a.get(), vq_elem_new("d"));
  vq_child_add_string(d, "e", "");
  EXPECT_EQ(Compact(a.get()), "<a x=\"1\"><b>t</b><c/><d><e></e></d></a>");
  EXPECT_EQ(Pretty(a.get()),
            "<a x=\"1\">\n"
            "        <b>t</b>\n"
            "        <c/>\n"
            "        <d>\n"
            "                <e></e>\n"
            "        </d>\n"
            "</a>\n");
  // The start indent shifts the whole subtree: "d" stands at 3 and its child at 3 + 8 = 11.
  EXPECT_EQ(Take(vq_elem_encode(d, 3, "")), "   <d>\n           <e></e>\n   </d>\n");
}

TEST(VqEncode, ContentWithChildrenComesFirst) {
  Elem a(vq_elem_new("a"));
  vq_elem_set_content(a.get(), "text");
  vq_child_add(a.get(), vq_elem_new("b"));
  // No line break follows the text, so the 8 spaces that indent <b/> run straight on from it. A
  // parser would report them as part of the text, which is why the random trees with mixed content
  // are compared in the compact form alone.
  EXPECT_EQ(Pretty(a.get()), "<a>text        <b/>\n</a>\n");
  EXPECT_EQ(Compact(a.get()), "<a>text<b/></a>");
}

// The caller keeps the pointer and the length between calls, and null with 0 starts a new buffer.
// The length leaves out the terminator: 4 after "<a/>", then 4 + 3 + 5000 + 4 = 5011. Growing may
// move the buffer, so it is passed by address and must come from malloc.
TEST(VqEncode, CompactAppendsToTheCallersBuffer) {
  Elem a(vq_elem_new("a"));
  Elem b(vq_elem_new("b"));
  vq_elem_set_content(b.get(), std::string(5000, 'x').c_str());
  char *buf = nullptr;
  size_t used = 0;
  ASSERT_EQ(vq_elem_sprintf_compact(&buf, &used, a.get()), 1);
  EXPECT_STREQ(buf, "<a/>");
  EXPECT_EQ(used, 4u);
  ASSERT_EQ(vq_elem_sprintf_compact(&buf, &used, b.get()), 1);
  EXPECT_EQ(std::string(buf), "<a/><b>" + std::string(5000, 'x') + "</b>");
  EXPECT_EQ(used, std::strlen(buf));
  std::free(buf);

  // A buffer the caller made (malloc'd, no spare room) grows as needed.
  buf = strdup("head:");
  // The length tells the call where to append, so it must match the text already there, without
  // its terminator.
  used = 5;
  ASSERT_EQ(vq_elem_sprintf_compact(&buf, &used, a.get()), 1);
  EXPECT_STREQ(buf, "head:<a/>");
  std::free(buf);

  errno = 0;
  EXPECT_EQ(vq_elem_sprintf_compact(&buf, nullptr, a.get()), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST(VqEncode, StreamFormMatchesTheStringForm) {
  Elem a(vq_elem_new("a"));
  vq_elem *b = vq_child_add_string(a.get(), "b", "x & y");
  vq_attr_set(b, "k", "v");
  char *mem = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&mem, &len);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vq_elem_printf_pretty(f, a.get()), 1);
  // open_memstream brings mem and len up to date on a flush or close, so they may be read only
  // after this line.
  std::fclose(f);
  EXPECT_EQ(std::string(mem, len), Pretty(a.get()));
  std::free(mem);
  errno = 0;
  EXPECT_EQ(vq_elem_printf_pretty(nullptr, a.get()), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_elem_printf_stdout(nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
}

// Every null argument is refused with EINVAL before anything is returned. For vq_elem_encode that
// includes the prefix, so a caller without one passes "".
TEST(VqEncode, ArgumentErrors) {
  Elem a(vq_elem_new("a"));
  errno = 0;
  EXPECT_EQ(vq_elem_encode(a.get(), 0, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_elem_encode(nullptr, 0, ""), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_elem_sprintf(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(vq_elem_encode_cb(a.get(), 0, "", nullptr, nullptr, 1), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST(VqEncode, ACallbackThatStopsEndsTheEncoding) {
  Elem a(vq_elem_new("a"));
  for (int i = 0; i < 100; ++i) vq_child_add_int(a.get(), "n", i);
  struct Budget {
    int calls_left;
    std::string out;
  } budget{3, ""};
  auto limited = [](const char *piece, void *ctx) -> int {
    auto *b = static_cast<Budget *>(ctx);
    // Three pieces are taken while the count goes from 3 to 0. The fourth call sees 0, leaves -1
    // behind and refuses. One more call after that would leave -2, so the exact -1 checked below
    // proves that the encoder stopped at once.
    if (b->calls_left-- <= 0) return 0;
    b->out.append(piece);
    return 1;
  };
  EXPECT_EQ(vq_elem_encode_cb(a.get(), 0, "", limited, &budget, 1), 0);
  EXPECT_LT(budget.calls_left, 0);  // not called again after the refusal
  EXPECT_EQ(budget.calls_left, -1);
}

// The common form writes the element itself and hands each child to the function it is given, so a
// caller can treat children in its own way without repeating the layout code.
TEST(VqEncode, CommonFormEncodesChildrenThroughTheGivenRecursion) {
  Elem a(vq_elem_new("a"));
  vq_child_add_string(a.get(), "b", "1");
  vq_child_add_string(a.get(), "c", "2");
  // Static, because a lambda that converts to a function pointer cannot capture a local. It
  // outlives one run of the test, hence the clear.
  static std::vector<std::string> visited;
  visited.clear();
  auto recursion = [](vq_elem *e, int indent, const char *prefix, vq_elem_output_fn out, void *ctx,
                      int escape) -> int {
    // Records the indent worked out for the child: 2 for the parent plus 8 gives "b@10".
    visited.push_back(std::string(vq_elem_get_name(e)) + "@" + std::to_string(indent));
    return vq_elem_encode_cb(e, indent, prefix, out, ctx, escape);
  };
  std::string out;
  auto append = [](const char *piece, void *ctx) -> int {
    static_cast<std::string *>(ctx)->append(piece);
    return 1;
  };
  ASSERT_EQ(vq_elem_encode_cb_common(a.get(), 2, "", append, &out, 1, recursion), 1);
  EXPECT_EQ(visited, (std::vector<std::string>{"b@10", "c@10"}));
  EXPECT_EQ(out, "  <a>\n          <b>1</b>\n          <c>2</c>\n  </a>\n");
  // A child that fails has to fail the whole call, even though the opening of the parent may
  // already have been written.
  auto failing = [](vq_elem *, int, const char *, vq_elem_output_fn, void *, int) -> int { return 0; };
  EXPECT_EQ(vq_elem_encode_cb_common(a.get(), 0, "", append, &out, 1, failing), 0);
}

// ---- Random trees read back by libxml2 ----

// What the tree should read back as: names, attribute values, text.
struct Model {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;  // decoded values
  std::string text;  // the character data a parser reports for the content
  std::vector<Model> children;
};

// Builds an element tree and the Model of it side by side from one seeded generator, so a failing
// seed gives the same tree again. The order of the draws is part of that: an added or removed Pick
// changes everything after it. A maker must outlive its trees, which may borrow names from it.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : rng_(seed) {}

  // mixed: an element may hold content and children together (only the
  // compact form keeps such text apart from the layout's white space).
  vq_elem *Make(Model *m, int depth, bool mixed) {
    m->name = Name();
    // Both constructors get used at random. The borrowed form cannot point at m->name, because a
    // Model moves when the vector holding it grows, and a short string moves with it.
    vq_elem *e = Pick(2) ? vq_elem_new(m->name.c_str()) : vq_elem_new_const_name(Keep(m->name));
    for (unsigned i = 0, n = Pick(4); i < n; ++i) {
      // The index keeps the keys of one element apart whatever the random part is. Attribute names
      // ignore case, so plain "a" and "A" would merge into one entry and upset the count.
      std::string key = "k" + std::to_string(i) + Name();
      std::string value = Text(kAttr);
      char *encoded = xml_encode(value.c_str());  // values go out verbatim
      EXPECT_EQ(vq_attr_set(e, key.c_str(), encoded), 1);
      std::free(encoded);
      m->attrs.emplace_back(key, value);
    }
    // Levels 0 to 3 have up to 4 children and level 4 has none, so a tree holds at most 1 + 4 + 16
    // + 64 + 256 = 341 elements.
    unsigned nchildren = depth < 4 ? Pick(5) : 0;
    if (nchildren == 0 || mixed) {
      switch (Pick(4)) {
        case 0:
          break;  // no content
        case 1: {  // whole CDATA sections pass raw
          std::string raw;
          // One or two sections back to back. The parser reports just their bodies, so the model
          // joins those without the markers.
          for (unsigned k = 0, n = 1 + Pick(2); k < n; ++k) {
            std::string body = Text(kCdata);
            m->text += body;
            raw += "<![CDATA[" + body + "]]>";
          }
          vq_elem_set_content(e, raw.c_str());
          break;
        }
        default:
          // Two draws in four end here. The pieces could join into "<![CDATA[x]]>", which would go
          // out raw and read back as "x" where the model holds the full text, so a leading "x"
          // forces escaping.
          m->text = Text(kContent);
          // Text that opens with a section is tried by case 1 and the table.
          if (m->text.rfind("<![CDATA[", 0) == 0) m->text.insert(0, "x");
          vq_elem_set_content(e, m->text.c_str());
      }
    }
    for (unsigned i = 0; i < nchildren; ++i) {
      // The pointer to the new Model stays valid during the recursive call, which grows only
      // vectors further down. This vector grows again after that call has returned.
      m->children.emplace_back();
      vq_child_add(e, Make(&m->children.back(), depth + 1, mixed));
    }
    return e;
  }

 private:
  enum Kind { kContent, kAttr, kCdata };

  // Gives 0 to n - 1 with equal chance. n must be at least 1, since 0 would wrap round to the
  // largest unsigned value.
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  // Makes names of 1 to 8 characters. Digits, dots and hyphens are left out of the first set
  // because an XML name cannot start with them. The - 1 keeps the terminator from being picked.
  std::string Name() {
    static const char first[] = "abcxyzABCXYZ_";
    static const char rest[] = "abcxyzABCXYZ_0123456789.-";
    std::string s(1, first[Pick(sizeof first - 1)]);
    for (unsigned i = 0, n = Pick(8); i < n; ++i) s += rest[Pick(sizeof rest - 1)];
    return s;
  }

  // Awkward texts: markup characters, entity look-alikes, CDATA pieces and
  // multi-byte UTF-8; tabs and line feeds only in content (attribute
  // values would have them normalised to spaces); no '>' inside a CDATA
  // body, which could close it.
  std::string Text(Kind kind) {
    static const char *const pieces[] = {"<", ">", "&", "'", "\"", "]]", "]]>", "<![CDATA[", "&amp;", "&lt;",
                                         "&#xA;", " ", "x", "abc", "\xc3\xa9", "\xe2\x82\xac",
                                         "\xf0\x9f\x98\x80", "--", "<!--", "?>", "\t", "\n"};
    std::string s;
    // Draws up to 9 pieces. One that does not suit the kind is dropped and not drawn again, so the
    // text may end up shorter or empty. A CDATA body may still end in "]]": the closing marks make
    // it "]]]]>", and the parser takes the last three characters as the end.
    for (unsigned i = 0, n = Pick(10); i < n; ++i) {
      std::string p = pieces[Pick(sizeof pieces / sizeof pieces[0])];
      if (kind == kAttr && (p == "\t" || p == "\n")) continue;
      if (kind == kCdata && p.find('>') != std::string::npos) continue;
      s += p;
    }
    return s;
  }

  // Each string gets its own allocation, so the pointer handed out stays good when kept_ grows.
  // Strings held directly in the vector would move, and short ones would take their characters
  // with them.
  const char *Keep(const std::string &s) {
    kept_.push_back(std::make_unique<std::string>(s));
    return kept_.back()->c_str();
  }

  std::mt19937 rng_;
  std::vector<std::unique_ptr<std::string>> kept_;  // borrowed names outlive the trees
};

// Joins the text directly under the node and leaves out that of its descendants: <a>x<b>y</b></a>
// gives "x". CDATA sections arrive as nodes of their own, so both kinds count.
std::string DirectText(xmlNode *node) {
  std::string s;
  for (xmlNode *c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      s += reinterpret_cast<const char *>(c->content);
    }
  }
  return s;
}

// Compares what libxml2 read with the model. In the indented form a
// parent's own text is only the layout's white space.
void ExpectSame(xmlNode *node, const Model &m, bool indented, const std::string &path) {
  std::string here = path + "/" + m.name;
  ASSERT_EQ(node->type, XML_ELEMENT_NODE) << here;
  EXPECT_EQ(reinterpret_cast<const char *>(node->name), m.name) << here;
  // The loop over the model finds missing attributes, and this count catches surplus ones.
  size_t nattrs = 0;
  for (xmlAttr *a = node->properties; a != nullptr; a = a->next) ++nattrs;
  EXPECT_EQ(nattrs, m.attrs.size()) << here;
  for (const auto &[key, value] : m.attrs) {
    // xmlGetProp returns a decoded copy that the caller must free, so it is compared with the
    // value as it was before encoding.
    xmlChar *got = xmlGetProp(node, reinterpret_cast<const xmlChar *>(key.c_str()));
    ASSERT_NE(got, nullptr) << here << " @" << key;
    EXPECT_EQ(reinterpret_cast<const char *>(got), value) << here << " @" << key;
    xmlFree(got);
  }
  std::string text = DirectText(node);
  if (indented && !m.children.empty()) {
    EXPECT_EQ(text.find_first_not_of(" \n"), std::string::npos) << here;
  } else {
    EXPECT_EQ(text, m.text) << here;
  }
  size_t i = 0;
  for (xmlNode *c = node->children; c != nullptr; c = c->next) {
    // Text nodes, layout included, are passed over. The bound is checked before the model is
    // indexed, and the count after the loop catches children that were never written.
    if (c->type != XML_ELEMENT_NODE) continue;
    ASSERT_LT(i, m.children.size()) << here;
    ExpectSame(c, m.children[i++], indented, here);
  }
  EXPECT_EQ(i, m.children.size()) << here;
}

void ReadBack(const std::string &xml, const Model &m, bool indented) {
  // No recovery option is given, so malformed text yields a null document and this also tests
  // well-formedness. NONET keeps the parser off the network.
  xmlDoc *doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "tree.xml", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr) << xml;
  // A fatal failure in there returns from ExpectSame alone, so the document is still freed below.
  ExpectSame(xmlDocGetRootElement(doc), m, indented, "");
  xmlFreeDoc(doc);
}

TEST(VqEncodeRoundTrip, RandomTreesReadBackByLibxml2) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    for (bool mixed : {false, true}) {
      // Declared before the tree and so destroyed after it, which keeps the borrowed names alive
      // until the tree is freed. Each round starts afresh from the same seed.
      TreeMaker maker(seed);
      Model m;
      Elem tree(maker.Make(&m, 0, mixed));
      ReadBack(Compact(tree.get()), m, false);
      if (!mixed) ReadBack(Pretty(tree.get()), m, true);
      // A failed ASSERT in a helper leaves just that helper. Without this check the loop would
      // carry on through the remaining seeds.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(VqEncodeRoundTrip, XmllintAcceptsAnAwkwardTree) {
  TreeMaker maker(4242);
  Model m;
  Elem tree(maker.Make(&m, 0, true));
  std::string path = std::string(testing::TempDir()) + "vq_encode_awkward.xml";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(vq_elem_printf_pretty(f, tree.get()), 1);
  // Closing writes out what is still buffered, so xmllint sees the whole file.
  std::fclose(f);
  // This checks well-formedness and not the text, so the indented form will do for a mixed tree.
  // The result is also nonzero when xmllint cannot be run, so the test needs it installed.
  int rc = std::system(("xmllint --noout --nonet " + path + " 2>&1").c_str());
  EXPECT_EQ(rc, 0);
  std::remove(path.c_str());
}

}  // namespace
