// Status record: setting, clearing, the warning line, and the texts made
// from failed replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"
#include "support/vq_ptr.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_server.h"

namespace {

using wbr_test::Elem;
using wbr_test::MessageCapture;
using wbr_test::Server;

// checkStatus answers "has it failed", so 1 is the bad result. A null record counts as failed, and
// a non-zero flag counts as good, which is why flag 2 gives 0 just as flag 1 does.
TEST(Status, CheckStatusTreatsMissingAndZeroAsFailed) {
  struct Row { const char* name; bool present; uint16_t ok; int expected; };
  const Row rows[] = {{"missing", false, 1, 1}, {"flag 0", true, 0, 1}, {"flag 1", true, 1, 0},
                      {"flag 2", true, 2, 0}};
  for (const Row& r : rows) {
    BRISMStatus s{r.ok, nullptr};
    EXPECT_EQ(checkStatus(r.present ? &s : nullptr), r.expected) << r.name;
  }
}

TEST(Status, SetWithMessagePostsTheCallersPlaceEvenWhenOk) {
  MessageCapture cap;
  BRISMStatus s = BRISM_STATUS_INIT;
  // The message, not the failure, triggers the warning: ok is 1 here and the line is still posted.
  _setBRISMStatus(&s, 1, "all is well", "readThings", "things.c", 42);
  EXPECT_EQ(s.ok, 1);
  ASSERT_NE(s.message, nullptr);
  EXPECT_STREQ(s.message, "all is well");
  // The count is asserted first because the lines below index the first entry.
  ASSERT_EQ(cap.all().size(), 1u);
  EXPECT_TRUE(cap.all()[0].warning);
  EXPECT_EQ(cap.all()[0].source, "BRISMStatus");
  EXPECT_EQ(cap.all()[0].text, "At things.c:42 in readThings(): all is well");

  // Setting again without a clear in between is allowed; the new text replaces "all is well".
  _setBRISMStatus(&s, 0, "Insufficient memory", "f", "g.c", 7);
  EXPECT_EQ(checkStatus(&s), 1);
  clearBRISMStatus(&s);
  EXPECT_EQ(s.ok, 1);
  EXPECT_EQ(s.message, nullptr);
  // Both calls accept a null record. The setter also posts nothing for it, so the count stays at
  // two: one line for "all is well" and one for "Insufficient memory".
  clearBRISMStatus(nullptr);
  _setBRISMStatus(nullptr, 0, "nobody", "f", "g.c", 1);
  EXPECT_EQ(cap.all().size(), 2u);
}

TEST(Status, SetWithoutMessageLogsNothingAndDropsTheOldOne) {
  BRISMStatus s = BRISM_STATUS_INIT;
  _setBRISMStatus(&s, 0, "first", "f", "g.c", 1);
  // The capture starts after "first" was set, so the empty check below speaks for the second call
  // alone.
  MessageCapture cap;
  _setBRISMStatus(&s, 1, nullptr, "f", "g.c", 2);
  EXPECT_EQ(s.ok, 1);
  EXPECT_EQ(s.message, nullptr);
  EXPECT_TRUE(cap.all().empty());
}

TEST(Status, SetWithTheRecordsOwnMessageKeepsIt) {
  BRISMStatus s = BRISM_STATUS_INIT;
  _setBRISMStatus(&s, 0, "keep me", "f", "g.c", 1);
  // The new message is the very pointer the record holds, so the setter has to copy it before it
  // releases the old one. In the opposite order it would read freed memory.
  _setBRISMStatus(&s, 0, s.message, "f", "g.c", 2);
  ASSERT_NE(s.message, nullptr);
  EXPECT_STREQ(s.message, "keep me");
  setBRISMStatusMemory(&s);
  EXPECT_STREQ(s.message, "Insufficient memory");
  EXPECT_EQ(s.ok, 0);
  clearBRISMStatus(&s);
}

TEST(Status, WarningLineNeedsEveryPartAndIsCut) {
  MessageCapture cap;
  // These four calls leave out one text at a time; a single missing part drops the whole line
  // instead of printing a partial one.
  logFormattedWarningMessage(nullptr, "f.c", 1, "src", "t");
  logFormattedWarningMessage("fn", nullptr, 1, "src", "t");
  logFormattedWarningMessage("fn", "f.c", 1, nullptr, "t");
  logFormattedWarningMessage("fn", "f.c", 1, "src", nullptr);
  EXPECT_TRUE(cap.all().empty());
  // The limit counts the prefix too: "At f.c:1 in fn(): " takes 18 characters, so 4077 of the 5000
  // x's remain in the 4095.
  std::string longer(5000, 'x');
  logFormattedWarningMessage("fn", "f.c", 1, "src", longer.c_str());
  ASSERT_EQ(cap.warnings("src").size(), 1u);
  std::string line = cap.warnings("src")[0];
  EXPECT_EQ(line.size(), 4095u);
  // With a start position of 0, rfind can match at the beginning alone, which makes this a prefix
  // test.
  EXPECT_EQ(line.rfind("At f.c:1 in fn(): xxx", 0), 0u);
}

// Error 5 adds the SSL hint and 13002 joins the host without a dash; the other numbers tried,
// including -1, share the " - With" form.
TEST(Status, ErrorTextTakesItsFormFromTheErrorNumber) {
  Server conn(vq_server_open("10.1.2.3", 1, 3));
  ASSERT_NE(conn, nullptr);
  struct Row { int err; const char* expected; };
  const Row rows[] = {
      {5, "boom If connecting via SSL, make sure SSL is enabled on storage system 10.1.2.3."},
      {13002, "boom with storage system 10.1.2.3."},
      {13001, "boom - With storage system 10.1.2.3."},
      {13114, "boom - With storage system 10.1.2.3."},
      {-1, "boom - With storage system 10.1.2.3."},
  };
  for (const Row& r : rows) {
    Elem reply(vq_results_new("failed", "boom", r.err));
    char* text = getErrorWithIP(reply.get(), conn.get());
    ASSERT_NE(text, nullptr) << r.err;
    EXPECT_STREQ(text, r.expected) << r.err;
    // The text belongs to the caller and is released with wsifree.
    wsifree(text);
  }
  // An empty reason turns into "Unknown" and a null connection into "<unknown host>". A null
  // reply, tried next, is treated like an empty reason.
  Elem empty_reason(vq_results_new("failed", "", 13001));
  char* text = getErrorWithIP(empty_reason.get(), nullptr);
  EXPECT_STREQ(text, "Unknown - With storage system <unknown host>.");
  wsifree(text);
  text = getErrorWithIP(nullptr, conn.get());
  EXPECT_STREQ(text, "Unknown - With storage system 10.1.2.3.");
  wsifree(text);
  // The reason comes first, so 700 characters fill the 511 that fit and the storage system's name
  // is lost entirely.
  std::string reason(700, 'r');
  Elem long_reason(vq_results_new("failed", reason.c_str(), 13001));
  text = getErrorWithIP(long_reason.get(), conn.get());
  EXPECT_EQ(std::string(text), std::string(511, 'r'));
  wsifree(text);
}

TEST(Status, SetErrorRenamesTheClientAndPointsAtItself) {
  Server conn(vq_server_open("filer1", 1, 3));
  Elem reply(vq_results_new("failed", "quoril says no; ask quoril", 13001));
  MessageCapture cap;
  BRISMStatus s = BRISM_STATUS_INIT;
  setErrorBRISMI(&s, reply.get(), conn.get());
  EXPECT_EQ(s.ok, 0);
  EXPECT_STREQ(s.message, "Filer return: BRISM says no; ask BRISM - With storage system filer1.");
  ASSERT_EQ(cap.warnings("BRISMStatus").size(), 1u);
  const std::string line = cap.warnings("BRISMStatus")[0];
  // The line number after the colon is left unchecked, so code in status.cpp can move without
  // breaking this test.
  EXPECT_NE(line.find("status.cpp:"), std::string::npos) << line;
  EXPECT_NE(line.find(" in setErrorBRISMI(): Filer return: BRISM says no"), std::string::npos) << line;
  clearBRISMStatus(&s);

  std::string reason(600, 'r');
  Elem long_reply(vq_results_new("failed", reason.c_str(), 13001));
  setErrorBRISMI(&s, long_reply.get(), conn.get());
  // "Filer return: " is 14 characters long and the whole text is cut at 510, which leaves 496 of
  // the 600 r's.
  EXPECT_EQ(std::string(s.message), "Filer return: " + std::string(510 - 14, 'r'));
  clearBRISMStatus(&s);
}

// The search goes on behind the inserted text, so replacing "a" by "aa" in "aaa" ends at six
// letters instead of looping. An empty or null pattern changes nothing, a null replacement deletes
// the matches, and case matters.
TEST(SearchAndReplace, ReplacesLeftToRightWithoutRescanning) {
  struct Row { const char* text; const char* pattern; const char* replacement; const char* expected; };
  const Row rows[] = {
      {"aaa", "a", "aa", "aaaaaa"},
      {"aaaa", "aa", "b", "bb"},
      {"abc", "", "x", "abc"},
      {"abc", nullptr, "x", "abc"},
      {"a-b-c", "-", nullptr, "abc"},
      {"quoril and quoril", "quoril", "BRISM", "BRISM and BRISM"},
      {"Quoril", "quoril", "BRISM", "Quoril"},
      {"", "a", "b", ""},
      {"xyz", "xyz", "", ""},
  };
  for (const Row& r : rows) {
    char* out = searchAndReplace(r.text, r.pattern, r.replacement);
    ASSERT_NE(out, nullptr) << r.text << " / " << (r.pattern ? r.pattern : "NULL");
    EXPECT_STREQ(out, r.expected) << r.text << " / " << (r.pattern ? r.pattern : "NULL");
    // Rows without a match are freed as well, so an unchanged text must come back as a new copy
    // and not as the argument.
    wsifree(out);
  }
  EXPECT_EQ(searchAndReplace(nullptr, "a", "b"), nullptr);
}

}  // namespace
