// Raw request reader: request texts into trees that encode back as they
// came, CDATA sections included; python3's XML parser as the reference.
#include <gtest/gtest.h>

#include <libxml/globals.h>
#include <libxml/parser.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "vq_elem_internal.h"
#include "support/vq_ptr.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_xml.h"

namespace {

using wbr_test::TempDir;

using wbr_test::Elem;
// Lets a unique_ptr release the context, so that an ASSERT which leaves a test early does not leak
// it.
struct CtxDeleter {
  void operator()(vq_xml_ctx *c) const { vq_xml_release(c); }
};
using Ctx = std::unique_ptr<vq_xml_ctx, CtxDeleter>;

std::string Compact(vq_elem *e) {
  char *text = vq_elem_encode(e, -1, "");
  std::string s = text != nullptr ? text : "<encode failed>";
  vq_free(text);
  return s;
}

// Runs fn with file descriptor fd redirected into a file; what was written.
std::string Capture(int fd, const std::function<void()> &fn) { return wbr_test::capture_fd(fd, fn); }

// Parses text; the root (or NULL), with stderr and errno.
struct Outcome {
  Elem root;
  std::string err;
  int error_number = 0;
};
// Clears errno right before the call and copies it right after, inside the capture, because
// putting the descriptor back may change it.
Outcome Read(const std::string &text) {
  Outcome o;
  o.err = Capture(2, [&] {
    errno = 0;
    o.root.reset(vq_kapi_get_elem_from_raw_xmlinput(text.c_str()));
    o.error_number = errno;
  });
  return o;
}

TEST(RawRequest, RequestsEncodeBackAsTheyCame) {
  // The comparison is byte for byte, so each row is written just as the encoder would write it.
  // The last row holds three sections with the contents "x", nothing and "]]": the third one ends
  // at the first "]]>", which leaves two brackets as its text. Neighbouring sections must
  // therefore be neither merged nor dropped when empty.
  const char *rows[] = {
      "<volume-create><containing-aggr-name>aggr0</containing-aggr-name><size>10g</size>"
      "<volume>v1</volume></volume-create>",
      "<system-cli><args><arg><![CDATA[a<b]]></arg><arg><![CDATA[]]></arg></args></system-cli>",
      "<a k=\"x &amp; y &lt; z &quot;q&quot;\"><b>1 &amp; 2</b></a>",
      // Character references of blanks in a value survive normalisation.
      "<a k=\"1&#9;2&#10;3&#13;4 5\"/>",
      "<a><b><![CDATA[x]]><![CDATA[]]><![CDATA[]]]]></b></a>",
  };
  for (const char *text : rows) {
    Outcome o = Read(text);
    ASSERT_NE(o.root, nullptr) << o.err;
    // Good input must not leave even a warning on stderr.
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Compact(o.root.get()), text);
  }
}

TEST(RawRequest, HostLibraryDefaultsDoNotChangeTheRequest) {
  // The attribute's value is the literal text "p&#38;q & r". If "&#38;" were expanded a second
  // time it would become "&", and the encoded text would differ.
  const char *text = "<a k=\"p&amp;#38;q &amp; r\"><b>t&amp;#38;u</b></a>";
  int substitute = xmlSubstituteEntitiesDefault(1);
  int pedantic = xmlPedanticParserDefault(1);
  Outcome o = Read(text);
  // The setters returned the old defaults. They are put back before the first ASSERT, so a failure
  // cannot leave the changed settings to later tests.
  xmlSubstituteEntitiesDefault(substitute);
  xmlPedanticParserDefault(pedantic);
  ASSERT_NE(o.root, nullptr) << o.err;
  EXPECT_EQ(Compact(o.root.get()), text);
}

TEST(RawRequest, CdataSectionsKeepTheirDelimiters) {
  Outcome o = Read("<req><q><![CDATA[a<b]]></q><e><![CDATA[]]></e><m>t <![CDATA[x]]></m></req>");
  ASSERT_NE(o.root, nullptr);
  EXPECT_STREQ(vq_child_get_string(o.root.get(), "q"), "<![CDATA[a<b]]>");
  // An empty section keeps its delimiters too, which tells it apart from an element without
  // content.
  EXPECT_STREQ(vq_child_get_string(o.root.get(), "e"), "<![CDATA[]]>");
  // Mixed content is joined and then escaped whole by the encoder.
  EXPECT_STREQ(vq_child_get_string(o.root.get(), "m"), "t <![CDATA[x]]>");
}

TEST(RawRequest, LongCdataSectionSurvivesTheRoundTrip) {
  std::string text;
  // Gives 2290 bytes: 1090 digits plus three signs for each of the 400 numbers. That is more than
  // the 2048 bytes which the reader tests below see asked for at a time. The text has no "]", so
  // it cannot end the section early.
  for (int i = 0; i < 400; ++i) text += "<" + std::to_string(i) + "&>";
  Outcome o = Read("<req><cmd><![CDATA[" + text + "]]></cmd></req>");
  ASSERT_NE(o.root, nullptr) << o.err;
  TempDir dir;
  wbr_test::write_file(dir.file("out.xml"), Compact(o.root.get()));
  wbr_test::write_file(dir.file("want.txt"), text);
  int status = -1;
  // A second parser decides whether the encoded text still means the same, so matching mistakes in
  // this reader and encoder cannot hide each other. The script stands in double quotes for the
  // shell and therefore uses only single quotes inside.
  std::string verdict = wbr_test::run_command(
      std::string(WBR_PYTHON) + " -c \"import sys,xml.etree.ElementTree as E;" +
          "t=E.parse(sys.argv[1]).getroot().find('cmd').text;" +
          "print('same' if t==open(sys.argv[2]).read() else 'differs')\" '" + dir.file("out.xml") + "' '" +
          dir.file("want.txt") + "'",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(verdict, "same\n");
}

TEST(RawRequest, FailuresPrintAndReturnNull) {
  struct Row {
    std::string text;
    std::string printed;
  };
  std::string deep, deep_end;
  // 21 levels is one more than the limit; TwentyLevelsAreAccepted checks the other side of it.
  for (int i = 0; i < 21; ++i) {
    deep += "<e>";
    deep_end += "</e>";
  }
  // In the last two rows the line end is doubled because the XML library's message brings its own
  // and the printing adds another.
  const Row rows[] = {
      {"", "No elements in API request\n"},
      {deep + deep_end, "Parse error: XML is too deeply nested!\n"},
      // Only the last message is printed: the warning is replaced.
      {"<?xml version=\"1.1\"?><a></b>", "Parse error: Opening and ending tag mismatch: a line 0 and b\n\n"},
      {"<a>", "Parse error: Extra content at the end of the document\n\n"},
  };
  for (const Row &row : rows) {
    Outcome o = Read(row.text);
    EXPECT_EQ(o.root, nullptr) << row.text;
    EXPECT_EQ(o.error_number, EINVAL) << row.text;
    EXPECT_EQ(o.err, row.printed) << row.text;
  }
  // A conversion failure, which the XML library reports outside the
  // handler record, fails the request too.
  Outcome bad = Read("<?xml version='1.0' encoding='UT-F-8'?><a>\xff\xff\xff\xff</a>");
  EXPECT_EQ(bad.root, nullptr);
  EXPECT_EQ(bad.error_number, EINVAL);
  // Only the prefix is compared; the wording after it is left open.
  EXPECT_EQ(bad.err.rfind("Parse error: ", 0), 0u) << bad.err;
  // Cleared so that EINVAL must come from the NULL request and not from an earlier failure.
  errno = 0;
  EXPECT_EQ(vq_kapi_get_elem_from_raw_xmlinput(nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST(RawRequest, TwentyLevelsAreAccepted) {
  std::string text, end;
  for (int i = 0; i < 20; ++i) {
    text += "<e>";
    end += "</e>";
  }
  Outcome o = Read(text + "x" + end);
  ASSERT_NE(o.root, nullptr) << o.err;
  EXPECT_EQ(Compact(o.root.get()), text + "x" + end);
}

// ---- Reading ----

TEST(RawRequestReader, StringReaderHandsOutTheTextInSteps) {
  std::string text(5000, 'x');
  vq_xml_string_context *sc = vq_xml_string_context_new(text.c_str());
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->remaining, 5000u);
  std::vector<char> buffer(2048);
  std::vector<int> sizes;
  // 5000 bytes in steps of 2048 give 2048, 2048 and 904; the fourth call returns 0 for the end.
  for (int i = 0; i < 4; ++i) sizes.push_back(vq_xml_string_reader(sc, buffer.data(), 2048));
  EXPECT_EQ(sizes, (std::vector<int>{2048, 2048, 904, 0}));
  // Earlier steps had put 'x' here, so the call at the end of the text still writes a terminator.
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(sc->offset, 5000u);
  vq_xml_string_context_free(sc);
  vq_xml_string_context_free(nullptr);
}

// Any reader works: this one knows nothing of string contexts.
struct Recorder {
  std::string text;
  size_t at = 0;
  std::vector<int> returned;
};
// Keeps the contract a reader has to meet: copy at most size bytes, return how many, and return 0
// at the end. It writes no terminator, so the parser has to go by the returned count.
int RecordingReader(void *context, char *buffer, int size) {
  auto *r = static_cast<Recorder *>(context);
  size_t n = std::min(static_cast<size_t>(size), r->text.size() - r->at);
  std::memcpy(buffer, r->text.data() + r->at, n);
  r->at += n;
  r->returned.push_back(static_cast<int>(n));
  return static_cast<int>(n);
}

// Builds a document of exactly size bytes: the two tags take 3 + 4, so Request(5000) holds 4993
// times 'y'. A size below 7 would wrap the subtraction.
std::string Request(size_t size) {
  std::string text = "<r>";
  text += std::string(size - 7, 'y');
  return text + "</r>";
}

TEST(RawRequestReader, ReadsInStepsAndEndsOnTheReadersEnd) {
  Recorder rec{Request(5000), 0, {}};
  Ctx ctx(vq_xml_create());
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->keep_cdata, 0);
  // With -1 there is no limit, and reading goes on until the reader returns 0.
  vq_xml_read_and_parse(ctx.get(), -1, RecordingReader, &rec);
  EXPECT_EQ(rec.returned, (std::vector<int>{2048, 2048, 904, 0}));
  EXPECT_EQ(ctx->error, nullptr);
  ASSERT_NE(ctx->elemStack[0].elem, nullptr);
  EXPECT_EQ(std::strlen(vq_elem_get_content(ctx->elemStack[0].elem)), 4993u);
  // The parser is gone after the run, while the tree stays in the context until its release.
  EXPECT_EQ(ctx->parser, nullptr);
}

TEST(RawRequestReader, LimitCountsAfterTheFirstStepAndCutsTheText) {
  Recorder rec{Request(9000), 0, {}};
  Ctx ctx(vq_xml_create());
  vq_xml_read_and_parse(ctx.get(), 2048, RecordingReader, &rec);
  // The first 2048 bytes are not counted; the second step brings the count to the limit of 2048
  // and ends the reading. So 4096 of the 9000 bytes reach the parser.
  EXPECT_EQ(rec.returned, (std::vector<int>{2048, 2048}));
  // The text was cut: that is reported, not taken for the whole request.
  ASSERT_NE(ctx->error, nullptr);
  EXPECT_NE(std::string(ctx->error).find("Extra content at the end of the document"), std::string::npos);
}

TEST(RawRequestReader, NothingToReadParsesNothing) {
  Recorder rec{"", 0, {}};
  Ctx ctx(vq_xml_create());
  vq_xml_read_and_parse(ctx.get(), -1, RecordingReader, &rec);
  EXPECT_EQ(rec.returned, (std::vector<int>{0}));
  // An empty input is not an error at this level; the caller has to notice the missing root, as
  // the raw request does with "No elements in API request".
  EXPECT_EQ(ctx->error, nullptr);
  EXPECT_EQ(ctx->elemStack[0].elem, nullptr);
}

TEST(RawRequestReader, WithoutKeepCdataSectionsArePlainText) {
  Recorder rec{"<a><![CDATA[1<2]]></a>", 0, {}};
  // keep_cdata stays 0 as created, so the delimiters are dropped; the raw request tests above show
  // them kept.
  Ctx ctx(vq_xml_create());
  vq_xml_read_and_parse(ctx.get(), -1, RecordingReader, &rec);
  ASSERT_NE(ctx->elemStack[0].elem, nullptr);
  EXPECT_STREQ(vq_elem_get_content(ctx->elemStack[0].elem), "1<2");
}

TEST(RawRequestReader, EndWithNothingOpenIsIgnored) {
  Ctx ctx(vq_xml_create());
  vq_xml_endElement(ctx.get(), reinterpret_cast<const unsigned char *>("x"));
  EXPECT_EQ(ctx->error, nullptr);
  // A depth of -1 means no element is open; a stray end must not push it lower.
  EXPECT_EQ(ctx->depth, -1);
}

TEST(RawRequestReader, DebugSwitchTracesElements) {
  vq_xml_debug = 1;
  std::string out = Capture(1, [] { Elem(vq_kapi_get_elem_from_raw_xmlinput("<a><b/></a>")); });
  // The switch is global, so it is turned off again before other tests write to stdout.
  vq_xml_debug = 0;
  EXPECT_EQ(out,
            "VQ_XML_STARTELEMENT name=a\nVQ_XML_STARTELEMENT name=b\n"
            "VQ_XML_ENDELEMENT name=b\nVQ_XML_ENDELEMENT name=a\n");
}

}  // namespace
