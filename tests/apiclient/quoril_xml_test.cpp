// Reply parser: trees from memory, from in-memory readers and from a real
// connection over a socket pair; malformed replies checked against xmllint.
#include <gtest/gtest.h>

#include <libxml/xmlerror.h>
#include <libxml/globals.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "vq_elem_internal.h"
#include "vq_xml_internal.h"
#include "support/vq_ptr.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/testpoint.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_xml.h"

namespace {

using wbr_test::TempDir;

// Owns a parse context through unique_ptr, so xml_release runs even when a failed ASSERT returns
// early from a test. Pointers taken from the context with Root are borrowed: no test frees them,
// and none may be used after its Ctx is gone.
struct CtxDeleter {
  void operator()(xml_parse_ctx *c) const { xml_release(c); }
};
using Ctx = std::unique_ptr<xml_parse_ctx, CtxDeleter>;
using wbr_test::Elem;

// The expected result of 1 means the text was run through the parser, not that it was well formed;
// malformed input also returns 1 and shows up in ctx->error. The text goes in as a C string, so
// anything after a NUL byte is not seen.
Ctx ParseString(const std::string &text) {
  Ctx ctx(xml_create());
  EXPECT_NE(ctx, nullptr);
  EXPECT_EQ(xml_parse_string(text.c_str(), ctx.get()), 1);
  return ctx;
}

// The root sits in the bottom slot of the element stack and stays there after its end tag. It is
// null when no element was ever started, as with empty text.
vq_elem *Root(const Ctx &ctx) { return ctx->elemStack[0].elem; }
std::string Error(const Ctx &ctx) { return ctx->error != nullptr ? ctx->error : ""; }

// The encoded text belongs to the caller, so it is copied before vq_free releases it. A failed
// encode gives a marker string, which keeps it from comparing equal to an empty result.
std::string Compact(vq_elem *e) {
  char *text = vq_elem_encode(e, -1, "");
  std::string s = text != nullptr ? text : "<encode failed>";
  vq_free(text);
  return s;
}

// End tags are put in front of the earlier ones so that they close in reverse order: Nested(2)
// gives <e0><e1>x</e1></e0>.
std::string Nested(int levels, const std::string &inner = "x") {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<e" + std::to_string(i) + ">";
    close = "</e" + std::to_string(i) + ">" + close;
  }
  return open + inner + close;
}

// Follows the children pointers down without looking at siblings, which is enough for the single
// chain Nested builds. A null tree has depth 0.
int Depth(const vq_elem *e) {
  int d = 0;
  while (e != nullptr) {
    ++d;
    e = e->children;
  }
  return d;
}

TEST(ReplyParser, BuildsTheTreeWithAttributesAndContent) {
  Ctx ctx = ParseString(
      "<?xml version='1.0' encoding='UTF-8'?>\n"
      "<!DOCTYPE quoril SYSTEM 'file:/etc/quoril_filer.dtd'>\n"
      "<quoril version='1.3'><results status=\"passed\"><volumes><volume-info><name>vol0</name>"
      "<size-total>1024</size-total><empty></empty><none/></volume-info></volumes></results></quoril>");
  EXPECT_EQ(ctx->error, nullptr);
  // The depth is the index of the innermost open element, so it is back at -1 once the root has
  // closed.
  EXPECT_EQ(ctx->depth, -1);
  vq_elem *root = Root(ctx);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(vq_elem_get_name(root), "quoril");
  EXPECT_STREQ(vq_attr_get(root, "version"), "1.3");
  vq_elem *results = vq_elem_child(root, "results");
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(vq_results_status(results), 1);
  vq_elem *info = vq_elem_child(vq_elem_child(results, "volumes"), "volume-info");
  EXPECT_STREQ(vq_child_get_string(info, "name"), "vol0");
  EXPECT_EQ(vq_child_get_uint64(info, "size-total", 0), 1024u);
  // An element without character data has no content at all.
  EXPECT_EQ(vq_elem_child(info, "empty")->content, nullptr);
  EXPECT_EQ(vq_elem_child(info, "none")->content, nullptr);
  // The root alone remains on the stack. This document nests five deep, so slots 1 to 4 were in
  // use and must have been cleared again.
  for (int i = 1; i < VQ_XML_STACK_SIZE; ++i) EXPECT_EQ(ctx->elemStack[i].elem, nullptr);
}

TEST(ReplyParser, CharacterDataJoinsIntoTheInnermostElement) {
  Ctx ctx = ParseString("<a>  one  <b> two </b>\n three <c/>&lt;&amp;&#65;</a>");
  ASSERT_EQ(ctx->error, nullptr);
  // Three stretches of text join here: "  one  " before b, the newline with " three " before c,
  // and the three decoded references "<", "&" and "A". White space is kept, and b's own text stays
  // out.
  EXPECT_STREQ(vq_elem_get_content(Root(ctx)), "  one  \n three <&A");
  EXPECT_STREQ(vq_child_get_string(Root(ctx), "b"), " two ");
}

TEST(ReplyParser, CdataIsPlainContent) {
  Ctx ctx = ParseString("<a><b><![CDATA[1<2]]></b><c><![CDATA[]]></c><d>x<![CDATA[&y]]>z</d></a>");
  ASSERT_EQ(ctx->error, nullptr);
  EXPECT_STREQ(vq_child_get_string(Root(ctx), "b"), "1<2");
  vq_elem *c = vq_elem_child(Root(ctx), "c");
  ASSERT_NE(c->content, nullptr);  // an empty section still gives content
  EXPECT_STREQ(c->content, "");
  // Text, section and text again join into one value, and the ampersand inside the section is
  // taken literally.
  EXPECT_STREQ(vq_child_get_string(Root(ctx), "d"), "x&yz");
}

TEST(ReplyParser, AttributesInDocumentOrderEmptyValuesKept) {
  // XML names are case-sensitive, so Mode and MODE are two different attributes to the parser and
  // both reach the tree. The same spelling twice would be an error, as the dup_attr.xml row shows.
  Ctx ctx = ParseString("<a name=\"n\" value=\"\" Mode=\"first\" MODE=\"second\"/>");
  ASSERT_EQ(ctx->error, nullptr);
  EXPECT_STREQ(vq_attr_get(Root(ctx), "name"), "n");
  EXPECT_STREQ(vq_attr_get(Root(ctx), "value"), "");
  // Attribute names ignore case in the tree: the later pair wins.
  EXPECT_STREQ(vq_attr_get(Root(ctx), "mode"), "second");
}

// The host may change the XML library's defaults for its own parsing; the
// reply keeps its values whatever they are.
TEST(ReplyParser, HostLibraryDefaultsDoNotChangeTheTree) {
  // Both setters change library-wide defaults and return the previous value, which is kept for
  // putting them back.
  int substitute = xmlSubstituteEntitiesDefault(1);
  int pedantic = xmlPedanticParserDefault(1);
  Ctx ctx = ParseString("<a x=\"p&amp;#38;q &amp; r\">t&amp;#38;u<b/> </a>");
  // The defaults are restored before the first ASSERT, because an early return would otherwise
  // leave them changed for the tests that follow.
  xmlSubstituteEntitiesDefault(substitute);
  xmlPedanticParserDefault(pedantic);
  ASSERT_EQ(ctx->error, nullptr) << Error(ctx);
  // One round of decoding turns &amp;#38; into the literal text &#38;. A second round would shrink
  // it to a bare ampersand, which is what this line would catch.
  EXPECT_STREQ(vq_attr_get(Root(ctx), "x"), "p&#38;q & r");
  EXPECT_STREQ(Root(ctx)->content, "t&#38;u ");
}

TEST(ReplyParser, FailureReasonOfAReplyDecodesOnce) {
  Ctx ctx = ParseString(
      "<quoril><results status=\"failed\" reason=\"a &lt; b &amp;lt; c\" errno=\"13040\"/></quoril>");
  ASSERT_EQ(ctx->error, nullptr);
  vq_elem *results = vq_elem_child(Root(ctx), "results");
  EXPECT_EQ(vq_results_errno(results), 13040);
  // The source holds &lt; and &amp;lt;, which decode once to "<" and the literal "&lt;". The
  // reason is read twice because a getter that decoded in place would return "<" for the second
  // one on the next call.
  EXPECT_STREQ(vq_results_reason(results), "a < b &lt; c");
  EXPECT_STREQ(vq_results_reason(results), "a < b &lt; c");
  // Other attributes keep the value the XML library decoded.
  Ctx other = ParseString("<other reason=\"a &lt; b &amp; &#38;#38; &#x26;\"/>");
  EXPECT_STREQ(vq_attr_get(Root(other), "reason"), "a < b & &#38; &");
}

TEST(ReplyParser, TwentyLevelsParseATwentyFirstStops) {
  Ctx ok = ParseString(Nested(20));
  EXPECT_EQ(ok->error, nullptr);
  // The twenty elements fill stack indexes 0 to 19, so the twenty-first has no slot.
  EXPECT_EQ(Depth(Root(ok)), 20);

  // The stop comes from the start handler: nothing after it is reported,
  // not even the unfinished document.
  Ctx deep = ParseString(Nested(21) + "<<<garbage");
  EXPECT_EQ(Error(deep), "XML is too deeply nested!");
  // The twenty elements accepted before the stop stay in the tree.
  EXPECT_EQ(Depth(Root(deep)), 20);
  // vq_parse_error builds a results element that the caller owns, hence the Elem. It puts a fixed
  // prefix before the context's error and sets errno 13001.
  Elem failed(vq_parse_error(deep.get()));
  EXPECT_STREQ(vq_results_reason(failed.get()), "Parsing error in results: XML is too deeply nested!");
  EXPECT_EQ(vq_results_errno(failed.get()), 13001);
}

TEST(ReplyParser, StopInALaterSliceFeedsNothingMore) {
  // The outer <a> takes one level, so Nested(20) reaches the twenty-first. The 3000 filler bytes
  // put the overflow well into the text instead of near its start.
  std::string text = "<a>" + std::string(3000, 'p') + Nested(20) + "</a>";
  Ctx ctx = ParseString(text);
  EXPECT_EQ(Error(ctx), "XML is too deeply nested!");
  // The library parser is already gone from the context when the call returns, so no further input
  // can reach it.
  EXPECT_EQ(ctx->parser, nullptr);
}

TEST(ReplyParser, TruncatedReplyGivesTheLibrarysMessage) {
  Ctx ctx = ParseString("<quoril><results status=\"passed\"><a>1</a>");
  ASSERT_NE(ctx->error, nullptr);
  Elem failed(vq_parse_error(ctx.get()));
  std::string reason = vq_results_reason(failed.get());
  EXPECT_EQ(reason, "Parsing error in results: " + Error(ctx));
  // This wording is the XML library's own for input that ends with elements still open, although
  // nothing extra follows the document. A library that words it differently would fail here.
  EXPECT_NE(reason.find("Extra content at the end of the document"), std::string::npos) << reason;
  EXPECT_EQ(vq_results_status(failed.get()), 0);
}

TEST(ReplyParser, EveryMessageIsKeptWarningsIncluded) {
  Ctx ctx = ParseString("<?xml version=\"1.1\"?><a></b>");
  std::string error = Error(ctx);
  size_t warning = error.find("Unsupported version '1.1'\n");
  size_t mismatch = error.find("Opening and ending tag mismatch");
  EXPECT_NE(warning, std::string::npos) << error;
  EXPECT_NE(mismatch, std::string::npos) << error;
  // Messages are appended in the order they occur: the declaration is read before the mismatched
  // tags, so its warning comes first.
  EXPECT_LT(warning, mismatch);
  // A warning alone fails the reply too.
  Ctx warned = ParseString("<?xml version=\"1.1\"?><a/>");
  // The comparison is exact, so the library's trailing newline is kept in the error text.
  EXPECT_EQ(Error(warned), "Unsupported version '1.1'\n");
}

// A context that has parsed nothing has a null error, and vq_parse_error must still give a usable
// reason.
TEST(ReplyParser, ParseErrorWithoutMessageIsUnknown) {
  Ctx ctx(xml_create());
  Elem failed(vq_parse_error(ctx.get()));
  EXPECT_STREQ(vq_results_reason(failed.get()), "Parsing error in results: Unknown");
  EXPECT_EQ(vq_results_errno(failed.get()), 13001);
}

TEST(ReplyParser, HandlersAloneKeepTheStackSound) {
  Ctx ctx(xml_create());
  // An end tag with nothing open must set the error without lowering the depth below -1; otherwise
  // the next start would use a wrong slot.
  wr_endElement(ctx.get(), reinterpret_cast<const unsigned char *>("x"));
  EXPECT_EQ(Error(ctx), "Error in popping elements from stack!");
  EXPECT_EQ(ctx->depth, -1);
  // The handlers' own texts replace what was there.
  for (int i = 0; i < 21; ++i) wr_startElement(ctx.get(), reinterpret_cast<const unsigned char *>("e"), nullptr);
  EXPECT_EQ(Error(ctx), "XML is too deeply nested!");
  // The first twenty starts move the depth from -1 to 19. The twenty-first sets the error and
  // leaves the depth where it is.
  EXPECT_EQ(ctx->depth, 19);
}

TEST(ReplyParser, EmptyTextIsParsedAndRejected) {
  Ctx ctx = ParseString("");
  EXPECT_NE(ctx->error, nullptr);
  EXPECT_EQ(Root(ctx), nullptr);
  // Null text is refused with 0 before any parsing, while the empty string above counts as a parse
  // that failed.
  EXPECT_EQ(xml_parse_string(nullptr, ctx.get()), 0);
}

TEST(ReplyParser, LongTextsInManyPiecesArriveWhole) {
  // Entity references split character data into many events.
  std::string body, expected;
  for (int i = 0; i < 20000; ++i) {
    body += "ab&amp;";
    expected += "ab&";
  }
  Ctx ctx = ParseString("<cli-output>" + body + "</cli-output>");
  ASSERT_EQ(ctx->error, nullptr);
  EXPECT_EQ(vq_elem_get_content(Root(ctx)), expected);
  EXPECT_EQ(ctx->current, nullptr);
}

// ---- Malformed replies: whatever xmllint rejects is rejected here too ----

struct Sample {
  // The name is used as the file name in the temporary directory, as an unquoted shell word and as
  // the search key in xmllint's output. It must therefore be free of spaces and shell characters.
  std::string name;
  std::string text;
};

// Runs xmllint once over all files; the set of the files it rejects.
std::set<std::string> XmllintRejects(const TempDir &dir, const std::vector<Sample> &samples) {
  // Changing into the directory first lets xmllint print bare file names, which the search below
  // relies on.
  std::string cmd = "cd '" + dir.path() + "' && xmllint --noout --nonet";
  for (const Sample &s : samples) {
    wbr_test::write_file(dir.file(s.name), s.text);
    cmd += " " + s.name;
  }
  // The order of the redirections matters: stderr first takes over the captured output, then
  // stdout is dropped. The other way round, both would be lost.
  cmd += " 2>&1 >/dev/null";
  std::string out = wbr_test::run_command(cmd);
  std::set<std::string> rejected;
  for (const Sample &s : samples) {
    // A file counts as rejected when some message begins with its name and a colon, so a mere
    // warning counts too. No name may be the tail of another, or a message about the longer one
    // would count for both.
    if (out.find(s.name + ":") != std::string::npos) rejected.insert(s.name);
  }
  return rejected;
}

bool Rejected(const std::string &text) { return ParseString(text)->error != nullptr; }

TEST(ReplyParserXmllint, MalformedRepliesAreRejected) {
  TempDir dir;
  const std::string ok = "<quoril><results status=\"passed\"><a>1</a></results></quoril>";
  std::vector<Sample> rows = {
      {"ok.xml", ok},
      {"truncated.xml", "<quoril><results status=\"passed\"><a>1</a>"},
      {"cut_in_tag.xml", "<quoril><results status=\"pas"},
      {"unbalanced.xml", "<quoril><results></quoril></results>"},
      {"stray_end.xml", "<quoril></quoril></results>"},
      {"bad_entity.xml", "<quoril><a>&nosuch;</a></quoril>"},
      {"bad_charref.xml", "<quoril><a>&#0;</a></quoril>"},
      {"bare_amp.xml", "<quoril><a>a & b</a></quoril>"},
      {"two_roots.xml", "<results status=\"passed\"/><results status=\"failed\"/>"},
      {"text_root.xml", "passed"},
      {"text_before_root.xml", "x<quoril/>"},
      {"empty.xml", ""},
      {"blank.xml", " \n"},
      {"dup_attr.xml", "<quoril a=\"1\" a=\"2\"/>"},
      {"unquoted_attr.xml", "<quoril a=1/>"},
      {"lt_in_attr.xml", "<quoril a=\"<\"/>"},
      {"bad_name.xml", "<1quoril/>"},
      {"bad_utf8.xml", "<quoril>\xff\xfe</quoril>"},
      {"nul.xml", std::string("<quoril>a\0b</quoril>", 20)},
      {"cdata_end_in_text.xml", "<quoril>]]></quoril>"},
      {"unclosed_cdata.xml", "<quoril><![CDATA[abc</quoril>"},
      {"unclosed_comment.xml", "<quoril><!-- x</quoril>"},
      {"late_decl.xml", "<quoril/><?xml version=\"1.0\"?>"},
      {"doctype_after_root.xml", "<quoril/><!DOCTYPE quoril>"},
      // Conversion failures bypass the handler record; they still count.
      {"bad_encoding.xml", "<?xml version='1.0' encoding='UT-F-8'?><quoril>\xff\xff\xff\xff</quoril>"},
      {"bad_iso2022.xml", "<?xml version='1.0' encoding='ISO-2022-JP'?><quoril>\xff\xff\xff\xff</quoril>"},
      {"utf16_label.xml", "<?xml version='1.0' encoding='UTF-16'?><quoril/>"},
      // The push parser alone lets overlong forms through inside CDATA.
      {"overlong2_cdata.xml", "<quoril><![CDATA[x\xc1\xbey]]></quoril>"},
      {"overlong3_cdata.xml", "<quoril><![CDATA[x\xe0\x81\xbfy]]></quoril>"},
      {"overlong4_cdata.xml", "<quoril><![CDATA[x\xf0\x80\x81\xbfy]]></quoril>"},
      {"surrogate_cdata.xml", "<quoril><![CDATA[x\xed\xa0\x80y]]></quoril>"},
  };
  std::set<std::string> rejected = XmllintRejects(dir, rows);
  EXPECT_EQ(rejected.count("ok.xml"), 0u);
  // One of the two spare places is for ok.xml; the other lets the installed xmllint accept one of
  // the faulty rows.
  EXPECT_GE(rejected.size(), rows.size() - 2);  // xmllint itself must see the faults
  for (const Sample &s : rows) {
    // The NUL row goes in by length: a text in memory stops at the NUL.
    if (s.name == "nul.xml") continue;
    // The check runs in one direction: what xmllint rejects must be rejected here, but the parser
    // may be stricter.
    if (rejected.count(s.name)) {
      EXPECT_TRUE(Rejected(s.text)) << s.name;
    }
  }
  EXPECT_FALSE(Rejected(ok));
  // Some replies xmllint accepts are rejected here as well.
  EXPECT_TRUE(Rejected(Nested(21)));
  // An entity declared inside the DOCTYPE and then used is well-formed XML, yet this parser turns
  // it down.
  EXPECT_TRUE(Rejected("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"));
}

TEST(ReplyParserXmllint, ConversionFailuresLeaveTheLibrarysGenericHandlerAsItWas) {
  // The generic handler and its context belong to the library, not to one parser. Both are noted
  // first so that the lines after the parse can show they were put back.
  void *before_context = xmlGenericErrorContext;
  xmlGenericErrorFunc before = xmlGenericError;
  Ctx ctx = ParseString("<?xml version='1.0' encoding='UT-F-8'?><quoril>\xff\xff\xff\xff</quoril>");
  EXPECT_NE(Error(ctx).find("input conversion failed"), std::string::npos) << Error(ctx);
  EXPECT_EQ(xmlGenericErrorContext, before_context);
  EXPECT_EQ(xmlGenericError, before);
}

TEST(ReplyParserXmllint, EveryCutOfAReplyIsRejectedAsXmllintDoes) {
  TempDir dir;
  const std::string reply =
      "<?xml version='1.0'?><quoril><results status=\"failed\" reason=\"x &amp; y\" errno=\"1\">"
      "<a>t<![CDATA[c]]>&lt;</a><!-- c --><b/></results></quoril>";
  std::vector<Sample> rows;
  // The cuts run from the empty text to the reply without its final ">", so none of them is a
  // complete document.
  for (size_t n = 0; n < reply.size(); ++n) rows.push_back({"cut" + std::to_string(n) + ".xml", reply.substr(0, n)});
  std::set<std::string> rejected = XmllintRejects(dir, rows);
  EXPECT_EQ(rejected.size(), rows.size());
  for (const Sample &s : rows) {
    if (rejected.count(s.name)) {
      EXPECT_TRUE(Rejected(s.text)) << s.name << ": " << s.text;
    }
  }
  EXPECT_FALSE(Rejected(reply));
}

TEST(ReplyParserXmllint, RandomByteDamageIsRejectedAsXmllintDoes) {
  TempDir dir;
  const std::string reply =
      "<quoril version=\"1.3\"><results status=\"passed\"><volumes><volume-info><name>v&amp;0</name>"
      "<size>10</size></volume-info></volumes></results></quoril>";
  // The table excludes NUL, and the index below leaves out the literal's terminator, since a NUL
  // would end the text early in ParseString.
  const char damage[] = "<>&;\"'/!?=]x \n\x80";
  std::vector<Sample> rows;
  // The fixed seed gives the same 300 texts on each run, so a failure can be repeated.
  unsigned seed = 12345;
  for (int i = 0; i < 300; ++i) {
    std::string text = reply;
    // Each text gets one to three changed bytes, depending on i % 3.
    for (int k = 0; k < 1 + i % 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The low eight bits are dropped because in this kind of generator they repeat after short
      // periods.
      size_t at = (seed >> 8) % text.size();
      seed = seed * 1103515245u + 12345u;
      text[at] = damage[(seed >> 8) % (sizeof damage - 1)];
    }
    rows.push_back({"damaged" + std::to_string(i) + ".xml", text});
  }
  std::set<std::string> rejected = XmllintRejects(dir, rows);
  // Damage can be harmless, for instance a letter changed inside a text, so not all 300 need to be
  // rejected. The bound shows that enough of them were for the comparison to mean something.
  EXPECT_GT(rejected.size(), 100u);
  for (const Sample &s : rows) {
    if (rejected.count(s.name)) {
      EXPECT_TRUE(Rejected(s.text)) << s.name << ": " << s.text;
    }
  }
}

TEST(ReplyParserUtf8, CdataCheckAgreesWithPython) {
  // Random byte runs, most of them near the edges of the UTF-8 ranges.
  const unsigned char edges[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2,
                                 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
  TempDir dir;
  std::vector<std::string> runs;
  std::string list;
  unsigned seed = 99;
  for (int i = 0; i < 2000; ++i) {
    std::string run;
    // Run lengths go from 1 to 4 bytes, up to the longest UTF-8 sequence.
    for (int k = 0; k < 1 + i % 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      run += static_cast<char>(edges[(seed >> 8) % sizeof edges]);
    }
    runs.push_back(run);
    // Hex keeps NUL and invalid bytes intact in a file read line by line. The loop variable is
    // unsigned so that 0xff prints as ff and is not sign-extended beyond the two digits that fit.
    for (unsigned char c : run) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      list += hex;
    }
    list += "\n";
  }
  wbr_test::write_file(dir.file("runs.txt"), list);
  int status = -1;
  std::string verdicts = wbr_test::run_command(
      std::string(WBR_PYTHON) + " -c \"import sys\n" +
          "for l in open(sys.argv[1]):\n" +
          "  b=bytes.fromhex(l.strip())\n" +
          "  try: b.decode('utf-8'); print(1)\n" +
          "  except UnicodeDecodeError: print(0)\" '" + dir.file("runs.txt") + "'",
      &status);
  ASSERT_EQ(status, 0);
  // Python prints a digit and a newline for each run, so 2000 runs give 4000 characters and the
  // verdict on run i stands at index 2 * i.
  ASSERT_EQ(verdicts.size(), runs.size() * 2);
  for (size_t i = 0; i < runs.size(); ++i) {
    bool ours = wbr::vq::xml::IsStrictUtf8(reinterpret_cast<const unsigned char *>(runs[i].data()),
                                           static_cast<int>(runs[i].size()));
    EXPECT_EQ(ours, verdicts[2 * i] == '1') << i;
  }
}

// ---- No DTD or external entity is ever loaded ----

TEST(ReplyParserEntities, ExternalEntitiesAndDtdsAreNeverOpened) {
  TempDir dir;
  const std::string secret = dir.file("secret.txt");
  wbr_test::write_file(secret, "TOPSECRET");
  // Non-blocking mode makes a read on an empty event queue return -1 at once, where it would
  // otherwise hang.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch starts after the file is written, or the write's own open would be queued as an
  // event.
  ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);
  const std::string url = "file://" + secret;
  // The first four rows point at the watched file in different ways. The last opens no file: its
  // entities nest, so a2 would grow to 8 times 8, or 64, copies of "lol".
  const std::string rows[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + url + "\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret + "\">]><a b=\"&x;\"/>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a/>",
      "<!DOCTYPE a SYSTEM \"" + url + "\"><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY a0 \"lol\"><!ENTITY a1 \"&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;\">"
      "<!ENTITY a2 \"&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;\">]><a>&a2;</a>",
  };
  for (const std::string &text : rows) {
    Ctx ctx = ParseString(text);
    EXPECT_NE(ctx->error, nullptr) << text;
    // An error may leave a partly built tree behind, so whatever is there is searched for the
    // file's content and the expanded entity.
    if (Root(ctx) != nullptr) {
      EXPECT_EQ(Compact(Root(ctx)).find("TOPSECRET"), std::string::npos);
      EXPECT_EQ(Compact(Root(ctx)).find("lol"), std::string::npos);
    }
  }
  // A DOCTYPE naming an external DTD alone is no fault; the DTD stays unread.
  Ctx plain = ParseString("<!DOCTYPE a SYSTEM \"" + url + "\"><a/>");
  EXPECT_EQ(plain->error, nullptr);
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the parser opened " << secret;
  // The watch itself works.
  EXPECT_EQ(wbr_test::read_file(secret), "TOPSECRET");
  // This open was deliberate and must produce events; without that, the silence checked above
  // would prove nothing.
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(watch);
}

// ---- Reading through a reader and through a connection ----

struct Chunks {
  std::string text;
  size_t at = 0;
  size_t step = 1;
  std::vector<int> sizes;  // the sizes asked for
};

// Hands out at most step bytes per call, limited by the buffer and by what is left; 0 marks the
// end of the data. The requested size is recorded before that limit, so tests can see what the
// parser asked for.
int ChunkReader(void *source, char *buffer, int size) {
  auto *c = static_cast<Chunks *>(source);
  c->sizes.push_back(size);
  size_t n = std::min({c->step, static_cast<size_t>(size), c->text.size() - c->at});
  std::memcpy(buffer, c->text.data() + c->at, n);
  c->at += n;
  return static_cast<int>(n);
}

TEST(ReplyReader, ChunkBoundariesDoNotMatter) {
  const std::string reply =
      "<quoril><results status=\"passed\"><a>x &amp; <![CDATA[<y>]]> z</a><b k=\"v\"/></results></quoril>";
  Ctx whole = ParseString(reply);
  // A step of 1 splits tags, the reference and the CDATA markers at each byte, while 8192 delivers
  // the whole reply in one call.
  for (size_t step : {1u, 2u, 7u, 8192u}) {
    Chunks chunks{reply, 0, step, {}};
    Ctx ctx(xml_create());
    EXPECT_EQ(wbr::vq::xml::ParseReply(ctx.get(), -1, ChunkReader, &chunks), 1);
    EXPECT_EQ(ctx->error, nullptr) << step;
    EXPECT_EQ(Compact(Root(ctx)), Compact(Root(whole))) << step;
  }
}

TEST(ReplyReader, ContentLengthBoundsTheReads) {
  std::string body = "<a>" + std::string(20000, 'x') + "</a>";
  Chunks chunks{body + "TRAILING", 0, 100000, {}};
  Ctx ctx(xml_create());
  EXPECT_EQ(wbr::vq::xml::ParseReply(ctx.get(), static_cast<int>(body.size()), ChunkReader, &chunks), 1);
  EXPECT_EQ(ctx->error, nullptr);
  EXPECT_EQ(chunks.at, body.size());  // nothing past the body is taken
  // The body is 3 + 20000 + 4 = 20007 bytes. Two full buffers take 16384, so the last request is
  // cut to 3623 and stops short of TRAILING.
  EXPECT_EQ(chunks.sizes, (std::vector<int>{8192, 8192, 20007 - 16384}));
}

TEST(ReplyReader, NoBytesLeaveNoRootAndNoError) {
  Chunks chunks{"", 0, 1, {}};
  Ctx ctx(xml_create());
  // Unlike empty text in memory, a reader that yields no bytes returns 0 and sets no error, so a
  // caller can tell no reply from a bad one.
  EXPECT_EQ(wbr::vq::xml::ParseReply(ctx.get(), -1, ChunkReader, &chunks), 0);
  EXPECT_EQ(ctx->error, nullptr);
  EXPECT_EQ(Root(ctx), nullptr);
  // A content length of 0 reads nothing at all.
  Chunks never{"<a/>", 0, 1, {}};
  EXPECT_EQ(wbr::vq::xml::ParseReply(ctx.get(), 0, ChunkReader, &never), 0);
  EXPECT_TRUE(never.sizes.empty());
}

// A plain connection over one end of a socket pair.
struct Pair {
  int peer = -1;
  shttpc *conn = nullptr;
  explicit Pair(int timeout_ms) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // calloc zeroes the fields that are not set below.
    conn = static_cast<shttpc *>(std::calloc(1, sizeof(shttpc)));
    conn->type = SHTTPC_TYPE_PLAIN;
    conn->fd = fds[0];
    conn->timeout = timeout_ms;
    // A time-out of 0 leaves the socket blocking; any other value makes it non-blocking so that
    // waiting is governed by the time-out.
    if (timeout_ms != 0) fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    peer = fds[1];
  }
  ~Pair() {
    shttpc_delete(conn);
    if (peer >= 0) close(peer);
  }
  // The tests send before anything reads, so the data must fit in the socket's buffer or this call
  // would block. MSG_NOSIGNAL turns a closed other end into a failed assertion where SIGPIPE would
  // end the process.
  void Send(const std::string &data) const {
    ASSERT_EQ(send(peer, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
  }
  void Hangup() {
    close(peer);
    // Resetting to -1 keeps the destructor from closing the same number again, which could by then
    // belong to another descriptor.
    peer = -1;
  }
};

TEST(ReplyConnection, ContentLengthStopsReadingWhileThePeerStaysOpen) {
  Pair pair(0);  // blocking: a read past the body would hang the test
  std::string body = "<quoril><results status=\"passed\"/></quoril>";
  // White space after the root is legal, so the padding makes the body exactly 100 bytes without
  // spoiling it.
  body += std::string(100 - body.size(), ' ');
  ASSERT_EQ(body.size(), 100u);
  pair.Send(body + "<next/>");
  Ctx ctx(xml_create());
  EXPECT_EQ(xml_parse(pair.conn, ctx.get(), 100), 1);
  EXPECT_EQ(ctx->error, nullptr);
  EXPECT_EQ(ctx->read_error, 0);
  ASSERT_NE(Root(ctx), nullptr);
  EXPECT_EQ(vq_results_status(vq_elem_child(Root(ctx), "results")), 1);
  // What came after the body stays on the connection for the next reader,
  // whether it was read ahead or is still in the socket.
  char rest[16] = {};
  EXPECT_EQ(shttpc_read(pair.conn, rest, sizeof rest - 1), 7);
  EXPECT_STREQ(rest, "<next/>");
}

TEST(ReplyConnection, WithoutLengthReadsToTheEndOfTheStream) {
  Pair pair(0);
  std::string body = "<quoril><results status=\"passed\"><out>";
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  body += text + "</out></results></quoril>";
  // The text is about 48 KB, so it takes several 8192-byte reads. With no length given, the
  // hang-up is what ends the reading.
  pair.Send(body);
  pair.Hangup();
  Ctx ctx(xml_create());
  EXPECT_EQ(xml_parse(pair.conn, ctx.get(), -1), 1);
  EXPECT_EQ(ctx->error, nullptr);
  EXPECT_EQ(ctx->read_error, 0);
  EXPECT_EQ(vq_child_get_string(vq_elem_child(Root(ctx), "results"), "out"), text);
}

TEST(ReplyConnection, PeerThatClosesAtOnceGivesNothing) {
  Pair pair(0);
  pair.Hangup();
  Ctx ctx(xml_create());
  EXPECT_EQ(xml_parse(pair.conn, ctx.get(), -1), 0);
  EXPECT_EQ(ctx->error, nullptr);
  EXPECT_EQ(Root(ctx), nullptr);
  // An orderly close is the end of the stream, not a failed read.
  EXPECT_EQ(ctx->read_error, 0);
}

TEST(ReplyConnection, CutOffReplyAndTimeOutAreReported) {
  Pair cut(0);
  cut.Send("<quoril><results status=\"passed\">");
  cut.Hangup();
  Ctx ctx(xml_create());
  // The length promises 500 bytes but 33 arrive before the hang-up. The result is still 1 because
  // some bytes were parsed; the fault appears in the error.
  EXPECT_EQ(xml_parse(cut.conn, ctx.get(), 500), 1);
  EXPECT_NE(Error(ctx).find("Extra content at the end of the document"), std::string::npos) << Error(ctx);

  // The peer stays open and silent here, so the 50 ms time-out is what ends the read.
  Pair slow(50);
  slow.Send("<quoril><results status=\"passed\">");
  Ctx timed(xml_create());
  errno = 0;
  EXPECT_EQ(xml_parse(slow.conn, timed.get(), -1), 1);
  EXPECT_EQ(timed->read_error, ETIMEDOUT);
  // The read failure is kept in read_error, while the document it cut short also sets error.
  EXPECT_NE(timed->error, nullptr);
}

// Runs fn with file descriptor fd redirected into a file; what was written.
std::string Capture(int fd, const std::function<void()> &fn) { return wbr_test::capture_fd(fd, fn); }

TEST(ReplyConnection, DebugSwitchEchoesTheRawReply) {
  const std::string body = "<quoril><results status=\"passed\"/></quoril>";
  for (int debug : {0, 1}) {
    Pair pair(0);
    pair.Send(body);
    pair.Hangup();
    Ctx ctx(xml_create());
    vq_xml_debug = debug;
    std::string err = Capture(2, [&] { xml_parse(pair.conn, ctx.get(), -1); });
    // The switch is global, so it is turned off again before anything is checked.
    vq_xml_debug = 0;
    EXPECT_EQ(err, debug ? body : "");
  }
}

TEST(ReplyConnection, FailedReadIsLoggedWhenTheTestPointFires) {
  // The environment variable, the forced log directory and the test points all apply to the whole
  // process, so this body runs through in_child to keep them from the other tests.
  int status = wbr_test::in_child([] {
    TempDir dir;
    wbr_test::write_file(dir.file("tp.txt"), "testpoint -m http -n debug -e 1 -r 1\n");
    setenv("QUORIL_TESTPOINTS", dir.file("tp.txt").c_str(), 1);
    syslog_force_directory((dir.path() + "/").c_str());
    // The test point file and the variable naming it have to be in place before this call.
    testpoint_start("quoril_xml_test", 0);
    // The peer sends an unfinished document and stays open, so the read after it fails with a
    // time-out after 20 ms.
    Pair pair(20);
    pair.Send("<a>");
    Ctx ctx(xml_create());
    EXPECT_EQ(xml_parse(pair.conn, ctx.get(), -1), 1);
    testpoint_stop();
    std::string log = wbr_test::read_file(dir.file("application.log"));
    EXPECT_NE(log.find("DEBUG"), std::string::npos) << log;
    EXPECT_NE(log.find("shttpc_read failed, error: " + std::to_string(ETIMEDOUT)), std::string::npos) << log;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
