// Share access lists read through the command line: the parser of the
// "cifs shares" output, and the request against the fake storage system
// (which share names may go to the command as an argument).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts_support.h"
#include "support/fakefiler.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/cli.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_facts_test::Names;
using wbr_facts_test::str;

// WSIList_free hands each element over as void*, so this cast gives freeShareInfo the type it
// takes. Use it only on lists whose elements are ShareInfo records.
void free_share(void* s) { freeShareInfo(static_cast<ShareInfo*>(s)); }

// Shares ETC$, HOME and data, with no access entries yet.
struct Shares {
  // The list is made before the constructor body runs, so addShare already has a list to fill. The
  // destructor frees it together with its shares, so one object must own one list and must not be
  // copied.
  WSIList* list = WSIList_new();
  Shares() {
    // The parser looks share names up in this list, so a name outside these three counts as
    // unknown. entries() walks the list in its own order, and expected entries are written in that
    // order.
    for (const char* n : {"ETC$", "HOME", "data"}) addShare(BRISM_SHARE_CIFS, "/vol/vol0", n, list);
  }
  ~Shares() { WSIList_free(list, free_share); }
  // "SHARE: domain\user=right" for every entry, in order.
  Names entries() const {
    // An entry without a domain comes out with "(null)" before the backslash, as in "HOME:
    // (null)\everyone=...", which keeps it apart from an entry with a domain.
    Names out;
    for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n)) {
      auto* share = static_cast<ShareInfo*>(WSIList_getElement(n));
      for (WSIListNode* a = WSIList_getFirst(share->aclList); a != nullptr; a = WSIList_getNext(a)) {
        auto* acl = static_cast<ACLInfo*>(WSIList_getElement(a));
        out.push_back(str(share->name) + ": " + str(acl->domain) + "\\" + str(acl->userName) + "=" +
                      std::to_string(acl->accessRight));
      }
    }
    return out;
  }
};

// Exactly two lines, because the parser passes over the first two lines of the text whatever they
// hold; the test with only two access lines shows it. A body put after fewer lines would lose its
// first line.
const char* kHeading =
    "Name         Mount Point                       Description\n"
    "----         -----------                       -----------\n";

TEST(CliParse, CifsSharesOutput) {
  // The expected rights are built from the constants, so the rows hold whatever numbers those
  // stand for.
  const std::string full = std::to_string(BRISM_ACE_FULL_CONTROL), read = std::to_string(BRISM_ACE_READ);
  struct Row {
    const char* name;
    std::string body;  // after the heading
    Names entries;
    // Null means the status must stay ok; otherwise this is the exact message. Entries read before
    // a stop are kept either way: in the row with "b:c", the entry for a stays, d is not read, and
    // the status fails.
    const char* failure;
  };
  const Row rows[] = {
      {"domain, user and right",
       "ETC$         /etc                              Remote Administration\n"
       "                        BUILTIN\\Administrators / Full Control\n",
       {"ETC$: BUILTIN\\Administrators=" + full},
       nullptr},
      {"no domain; empty lines and a last line without a line feed",
       "HOME /vol/vol0/home\n\n   everyone / Read\n\ndata /vol/vol0/data\n\teveryone / Full Control",
       {"HOME: (null)\\everyone=" + read, "data: (null)\\everyone=" + full},
       nullptr},
      {"access line before any share", "   everyone / Read\n", {}, "Malformed cifs shares input"},
      {"an unknown share ends the reading",
       "HOME /h\n  a / Read\nnone /x\n  b / Read\nETC$ /etc\n  c / Read\n",
       {"HOME: (null)\\a=" + read},
       nullptr},
      {"a rule of slashes ends the reading",
       "HOME /h\n  a / Read\n////\n  b / Read\n",
       {"HOME: (null)\\a=" + read},
       nullptr},
      {"access lines without a slash, an access or a word first are skipped",
       "HOME /h\n  nobody here\n  a /   \n  *x / Read\n  \\\\dom\\u / Read\n  b / Read\n",
       {"HOME: (null)\\b=" + read},
       nullptr},
      {"a right that maps to nothing adds nothing",
       "HOME /h\n  a / Write Only\n  b / read\n",
       {"HOME: (null)\\b=" + read},
       nullptr},
      {"a user with a colon ends the reading",
       "HOME /h\n  a / Read\n  b:c / Read\n  d / Read\n",
       {"HOME: (null)\\a=" + read},
       "Invalid username"},
      {"a share name without a path", "HOME\n  a / Read\n", {"HOME: (null)\\a=" + read}, nullptr},
  };
  for (const Row& r : rows) {
    // Parsed entries pile up in the shares, so each row needs a fresh set or it would also see the
    // entries of the rows before it.
    Shares shares;
    // The heading and the body are joined in a string of this row's own, so the parser gets a
    // writable buffer and the table stays as it is.
    std::string text = kHeading + r.body;
    BRISMStatus st = BRISM_STATUS_INIT;
    processACLCliResult(text.data(), shares.list, &st);
    EXPECT_EQ(shares.entries(), r.entries) << r.name;
    // Skipped lines, an unknown share and a rule of slashes all leave the status ok; only the rows
    // with a failure text expect it to fail.
    EXPECT_EQ(st.ok != 0, r.failure == nullptr) << r.name << ": " << str(st.message);
    if (r.failure != nullptr) {
      EXPECT_EQ(str(st.message), r.failure) << r.name;
    }
    clearBRISMStatus(&st);
  }
}

TEST(CliParse, HeadingOnlyAndNullTextReadNothing) {
  Shares shares;
  BRISMStatus st = BRISM_STATUS_INIT;
  // Parsed as a body, these lines would fail with "Malformed cifs shares input", as no share comes
  // before them. The status staying ok shows that neither was parsed.
  std::string two = "   everyone / Read\n   everyone / Read";  // taken as the heading
  processACLCliResult(two.data(), shares.list, &st);
  processACLCliResult(nullptr, shares.list, &st);
  EXPECT_TRUE(shares.entries().empty());
  EXPECT_EQ(st.ok, 1);
}

TEST(CliParse, MegabyteOfOutput) {
  std::string text = kHeading;
  text += "data /vol/vol0/data\n";
  // One line has 28 bytes, so filling a megabyte takes over 37,000 of them. They all name the same
  // user, and the count below expects one entry for each line, so duplicates are not merged.
  const std::string line = "        EXAMPLE\\user / Read\n";
  size_t lines = 0;
  while (text.size() < (1u << 20)) {
    text += line;
    ++lines;
  }
  Shares shares;
  BRISMStatus st = BRISM_STATUS_INIT;
  processACLCliResult(text.data(), shares.list, &st);
  EXPECT_EQ(st.ok, 1) << str(st.message);
  EXPECT_EQ(shares.entries().size(), lines);
  clearBRISMStatus(&st);
}

class CliRequest : public wbr_facts_test::FakeSuite {
 protected:
  // The fake is started once and shared by the tests of this class, which is why SetUp resets it
  // before each of them.
  static void SetUpTestSuite() { StartFake(); }
  void SetUp() override {
    ff_->reset();
    // The host points at a string literal, so it must be neither written nor freed; TearDown
    // destroys the connection alone.
    filer_.host = const_cast<char*>("127.0.0.1");
    filer_.connection =
        createServerInfo("127.0.0.1", ff_->user().c_str(), ff_->password().c_str(), 0, 0, ff_->http_port());
  }
  void TearDown() override { destroyServerInfo(filer_.connection); }
  // The "arg" texts of the last "system-cli" request.
  Names args() {
    std::vector<wbr_test::FakeRequest> log = ff_->requests("system-cli");
    if (log.empty()) return {};
    Names out;
    const std::string& body = log.back().body;
    // The 5 is the length of "<arg>". For "<arg>cifs</arg>" at position 0 the closing tag is at 9,
    // and 9 - 0 - 5 gives the 4 characters of "cifs". The text is taken as it stands in the XML,
    // with no unescaping.
    for (size_t at = body.find("<arg>"); at != std::string::npos; at = body.find("<arg>", at + 1))
      out.push_back(body.substr(at + 5, body.find("</arg>", at) - at - 5));
    return out;
  }

  Filer filer_{};
};

TEST_F(CliRequest, ShareNameGoesAlongOnlyWhenItCannotBeMisread) {
  struct Row {
    const char* name;
    // The names with a dash, blank, tab or line feed are put in the list first, so that only their
    // characters can keep them out of the command. Unlisted, they would be dropped like "home" and
    // prove nothing.
    bool listed;  // added to the share list first
    Names args;
  };
  const Row rows[] = {
      {nullptr, false, {"cifs", "shares"}},  {"HOME", false, {"cifs", "shares", "HOME"}},
      {"home", false, {"cifs", "shares"}},  // not listed: names keep their case
      {"-delete", true, {"cifs", "shares"}}, {"HOME -delete", true, {"cifs", "shares"}},
      {"da\tta", true, {"cifs", "shares"}},  {"da\nta", true, {"cifs", "shares"}},
  };
  // An empty but passed answer keeps the parser out of this test: the status stays ok and only the
  // request matters.
  ff_->set_reply("system-cli", "<results status='passed'><cli-output/></results>");
  for (const Row& r : rows) {
    Shares shares;
    if (r.listed) addShare(BRISM_SHARE_CIFS, "/x", r.name, shares.list);
    BRISMStatus st = BRISM_STATUS_INIT;
    getShareACLInfoCLI(&st, r.name, shares.list, &filer_);
    EXPECT_EQ(st.ok, 1) << str(r.name) << ": " << str(st.message);
    EXPECT_EQ(args(), r.args) << str(r.name);
    clearBRISMStatus(&st);
  }
}

TEST_F(CliRequest, OutputIsParsedAndFailuresReported) {
  // This text goes into the XML reply unescaped, so it must not contain characters such as < or &.
  std::string output = std::string(kHeading) + "ETC$ /etc\n    BUILTIN\\Administrators / Full Control\n";
  ff_->set_reply("system-cli", "<results status='passed'><cli-output>" + output + "</cli-output></results>");
  Shares shares;
  BRISMStatus st = BRISM_STATUS_INIT;
  getShareACLInfoCLI(&st, "ETC$", shares.list, &filer_);
  EXPECT_EQ(st.ok, 1) << str(st.message);
  EXPECT_EQ(shares.entries(), Names{"ETC$: BUILTIN\\Administrators=" + std::to_string(BRISM_ACE_FULL_CONTROL)});

  ff_->reset();
  // A passed reply without any cli-output is no failure. The share list is still the one filled
  // above, so its single entry must remain, neither lost nor doubled.
  ff_->set_reply("system-cli", "<results status='passed'/>");
  getShareACLInfoCLI(&st, nullptr, shares.list, &filer_);
  EXPECT_EQ(st.ok, 1);
  EXPECT_EQ(shares.entries().size(), 1u);

  ff_->reset();
  ff_->fail_times("system-cli", 13006, "cli is disabled", 1);
  getShareACLInfoCLI(&st, nullptr, shares.list, &filer_);
  // The reason given by the storage system is wrapped between a fixed prefix and the host name
  // from the Filer record.
  EXPECT_EQ(str(st.message), "Filer return: cli is disabled - With storage system 127.0.0.1.");
  clearBRISMStatus(&st);
}

}  // namespace
