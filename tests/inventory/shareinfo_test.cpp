// Share helpers without a storage system: user-name splitting, access
// entries, lookups in a share list, and file share IDs of every shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "igroupshare_support.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

using igs_test::free_share;
using igs_test::Status;
using igs_test::str;

// Flattens the access entries, in list order, into one string such as "EXAMPLE\alice=3;", so that
// a single comparison covers the number of entries, their order and their contents. A share
// without entries gives an empty string.
std::string acls(const ShareInfo* share) {
  std::string out;
  for (WSIListNode* n = WSIList_getFirst(share->aclList); n != nullptr; n = WSIList_getNext(n)) {
    auto* a = static_cast<ACLInfo*>(WSIList_getElement(n));
    out += str(a->domain) + "\\" + str(a->userName) + "=" + std::to_string(a->accessRight) + ";";
  }
  return out;
}

// The text before the first backslash becomes the domain and the rest the user name. An empty half
// comes back as null, not as an empty string.
TEST(ParseACLUserName, SplitsAtTheFirstBackslash) {
  struct Row {
    const char* text;
    const char* user;
    const char* domain;
    const char* failure;  // NULL: ok
  };
  // "A\B\c" gives domain "A" and user "B\c", as later backslashes stay in the name. Without a
  // backslash the whole text is the user. A colon in the user name rejects the input, and then the
  // domain is withheld too, even though it was readable. Empty text is accepted with both halves
  // null, whereas null text is a failure.
  const Row rows[] = {
      {"BUILTIN\\Administrators", "Administrators", "BUILTIN", nullptr},
      {"everyone", "everyone", nullptr, nullptr},
      {"EXAMPLE\\", nullptr, "EXAMPLE", nullptr},
      {"\\alice", "alice", nullptr, nullptr},
      {"A\\B\\c", "B\\c", "A", nullptr},
      {"\\", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"EXAMPLE\\a:b", nullptr, nullptr, "Invalid username"},
      {nullptr, nullptr, nullptr, "Invalid parameters"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(str(r.text));
    Status st;
    // Both cells start with a bogus non-null address, so a path through the parser that forgets to
    // set one is caught instead of passing as null.
    char* user = reinterpret_cast<char*>(1);
    char* domain = reinterpret_cast<char*>(1);
    parseACLUserName(r.text, &user, &domain, &st);
    EXPECT_EQ(str(user), str(r.user));
    EXPECT_EQ(str(domain), str(r.domain));
    EXPECT_EQ(st.ok(), r.failure == nullptr);
    EXPECT_EQ(st.text(), str(r.failure));
    // The halves are separate heap strings that belong to the caller.
    wsifree(user);
    wsifree(domain);
  }
  // Either out cell may be left out.
  Status st;
  char* domain = nullptr;
  parseACLUserName("BUILTIN\\x", nullptr, &domain, &st);
  EXPECT_EQ(str(domain), "BUILTIN");
  wsifree(domain);
}

// Access words are matched without regard to case and in several spellings, and are stored as a
// number from 0, no access, to 3, full control.
TEST(AddACLToShareInfo, AccessWordsGiveRightsOrNoEntry) {
  struct Row {
    const char* word;
    int right;  // -1: no entry
  };
  // Right 0 still creates an entry, so "no_access" is recorded, while an unknown word such as
  // "write" creates none. The -1 is only this table's mark for that case and is never stored.
  const Row rows[] = {
      {"FULL CONTROL", 3}, {"full_control", 3}, {"Full Control", 3}, {"rwx", 2}, {"Change", 2},
      {"change", 2},       {"r-x", 1},          {"READ", 1},         {"---", 0}, {"no_access", 0},
      {"No Access", 0},    {"write", -1},       {"", -1},            {nullptr, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(str(r.word));
    ShareInfo* share = newShareInfo("data", "/vol/vol1/data", BRISM_SHARE_CIFS);
    Status st;
    addACLToShareInfo(share, "alice", "EXAMPLE", r.word, &st);
    // An unknown, empty or null access word is skipped without an error, so a caller cannot learn
    // from the status that the entry was dropped.
    EXPECT_TRUE(st.ok());
    EXPECT_EQ(acls(share), r.right < 0 ? "" : "EXAMPLE\\alice=" + std::to_string(r.right) + ";");
    freeShareInfo(share);
  }
}

TEST(AddACLToShareInfo, NothingAfterAFailureOrWithoutAShare) {
  ShareInfo* share = newShareInfo("data", nullptr, BRISM_SHARE_CIFS);
  Status st;
  // Puts the status into its failed state beforehand. The call must then add nothing and keep the
  // earlier text, which lets callers chain several calls and check the status once at the end.
  setBRISMStatus(&st, 0, "earlier");
  addACLToShareInfo(share, "alice", nullptr, "Read", &st);
  EXPECT_EQ(acls(share), "");
  EXPECT_EQ(st.text(), "earlier");
  Status ok;
  // A null share is ignored quietly; it does not turn an ok status into a failure.
  addACLToShareInfo(nullptr, "alice", nullptr, "Read", &ok);
  EXPECT_TRUE(ok.ok());
  freeShareInfo(share);
}

// The lookup compares names with case, so "Data" and "data" are two shares and "DATA" finds
// neither.
TEST(FindShareInfoInList, ExactNameFirstMatch) {
  WSIList* shares = WSIList_new();
  // addShare takes the path before the name, the opposite of newShareInfo. It returns 1 when the
  // share was added.
  ASSERT_EQ(addShare(BRISM_SHARE_CIFS, "/vol/a", "Data", shares), 1);
  ASSERT_EQ(addShare(BRISM_SHARE_CIFS, "/vol/b", "data", shares), 1);
  ASSERT_EQ(addShare(BRISM_SHARE_NFS, "/vol/c", "data", shares), 1);
  // Two shares are called "data", one CIFS and one NFS. The type is not considered, so the one
  // added first, with path "/vol/b", is returned.
  EXPECT_EQ(str(findShareInfoInList(shares, "data")->path), "/vol/b");
  EXPECT_EQ(str(findShareInfoInList(shares, "Data")->path), "/vol/a");
  EXPECT_EQ(findShareInfoInList(shares, "DATA"), nullptr);
  EXPECT_EQ(findShareInfoInList(shares, nullptr), nullptr);
  EXPECT_EQ(findShareInfoInList(nullptr, "data"), nullptr);
  // The list is freed together with its shares, which free_share releases one by one.
  WSIList_free(shares, free_share);
}

// Upper and lower case count alike, and 0 stands for no known share type, which is also the answer
// to empty and null text.
TEST(GetShareTypeFromProtocol, FirstLetter) {
  EXPECT_EQ(getShareTypeFromProtocol("cifs"), BRISM_SHARE_CIFS);
  EXPECT_EQ(getShareTypeFromProtocol("CIFS"), BRISM_SHARE_CIFS);
  EXPECT_EQ(getShareTypeFromProtocol("nfs"), BRISM_SHARE_NFS);
  EXPECT_EQ(getShareTypeFromProtocol("Nfs"), BRISM_SHARE_NFS);
  EXPECT_EQ(getShareTypeFromProtocol("smb"), 0);
  EXPECT_EQ(getShareTypeFromProtocol(""), 0);
  EXPECT_EQ(getShareTypeFromProtocol(nullptr), 0);
}

// Supplies a filer whose system ID is "7", the second field of the IDs below. The ID is a literal,
// so the filer must not be handed to anything that frees its strings.
class FileShareID : public ::testing::Test {
 protected:
  void SetUp() override { filer_.systemId = const_cast<char*>("7"); }
  Filer filer_{};
};

// An ID has the form BRISM:system:protocol:path:(name). Each row is encoded, compared with the
// exact text, and then decoded again to show that nothing was lost.
TEST_F(FileShareID, EncodesAndDecodesBack) {
  struct Row {
    int32_t type;
    const char* path;
    const char* name;
    const char* id;
    const char* path_back;
  };
  // The path may contain a colon and the name parentheses: in "/vol/v:odd:(data(1))" the name
  // opens at ":(" and closes at the last ")", which leaves "/vol/v:odd" and "data(1)". A null path
  // is encoded as an empty field, giving "cifs::(nopath)".
  const Row rows[] = {
      {BRISM_SHARE_CIFS, "/vol/vol1/data", "data", "BRISM:7:cifs:/vol/vol1/data:(data)", "/vol/vol1/data"},
      {BRISM_SHARE_NFS, "/vol/vol1", "/vol/vol1", "BRISM:7:nfs:/vol/vol1:(/vol/vol1)", "/vol/vol1"},
      {BRISM_SHARE_CIFS, nullptr, "nopath", "BRISM:7:cifs::(nopath)", ""},
      {BRISM_SHARE_CIFS, "/vol/v:odd", "data(1)", "BRISM:7:cifs:/vol/v:odd:(data(1))", "/vol/v:odd"},
      {BRISM_SHARE_CIFS, "/", "C$", "BRISM:7:cifs:/:(C$)", "/"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    ShareInfo* share = newShareInfo(r.name, r.path, r.type);
    char* id = encodeFileShareID(&filer_, share);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(str(id), r.id);
    Status st;
    char *system = nullptr, *path = nullptr, *name = nullptr;
    int32_t type = -1;
    // The type starts at -1 and the strings at null, so the checks below can pass only if the
    // decoder filled them in.
    decodeFileShareID(id, &system, nullptr, &type, &path, &name, &st);
    EXPECT_TRUE(st.ok()) << st.text();
    EXPECT_EQ(str(system), "7");
    EXPECT_EQ(type, r.type);
    EXPECT_EQ(str(path), r.path_back);
    EXPECT_EQ(str(name), r.name);
    wsifree(id);
    freeShareInfo(share);
  }
}

TEST_F(FileShareID, NothingToEncodeWithoutTypeFilerOrShare) {
  // The encoder has no protocol word for type 3, so it returns null instead of a partial ID.
  ShareInfo* share = newShareInfo("data", "/p", 3);
  EXPECT_EQ(encodeFileShareID(&filer_, share), nullptr);
  // With a valid type in place, the next two nulls can come only from the missing filer and the
  // missing share.
  share->type = BRISM_SHARE_CIFS;
  EXPECT_EQ(encodeFileShareID(nullptr, share), nullptr);
  EXPECT_EQ(encodeFileShareID(&filer_, nullptr), nullptr);
  freeShareInfo(share);
}

TEST_F(FileShareID, MalformedShapesSetNothing) {
  const char* kProtocol = "Unable to isolate share protocol in 'InstanceID'";
  struct Row {
    const char* id;
    const char* failure;  // NULL: returns quietly
  };
  // Two rows end quietly: the status stays ok although nothing was decoded. Callers therefore have
  // to look at the returned strings as well as the status.
  const Row rows[] = {
      {"BRISM:7:xfs:/p:(data)", kProtocol},     // unknown protocol letter
      {"BRISM:7:cifs", kProtocol},              // no path
      {"BRISM:7::/p:(data)", kProtocol},        // empty protocol (the colons merge)
      {"BRISM:7:cifs:(data)", kProtocol},       // no separator after the path
      {"BRISM:7:cifs:/p:(data", kProtocol},     // no final ")"
      {"BRISM:7:cifs:/p:(data)x", kProtocol},   // text after the final ")"
      {"BRISM:7:cifs:/p:()", kProtocol},        // empty name
      {"BRISM:7:cifs:/p:data)", nullptr},       // no "(" before the name
      {"BRISM:7:nfs:/p:", nullptr},             // nothing after the path
      {"BRISM", "Failed to identify filer ID from key"},
      {"BRISM:7", "Failed to get name from key"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    // The decoder is given a writable copy, since the table holds string literals.
    std::string text = r.id;
    Status st;
    // The cells start out non-null and the type at -1, so they must be reset actively. This
    // matters most where the early fields are sound, as in "BRISM:7:xfs:/p:(data)": the system ID
    // is readable there but must not be handed out.
    char *system = reinterpret_cast<char*>(1), *path = system, *name = system;
    int32_t type = -1;
    decodeFileShareID(text.data(), &system, nullptr, &type, &path, &name, &st);
    EXPECT_EQ(system, nullptr);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(st.ok(), r.failure == nullptr);
    EXPECT_EQ(st.text(), str(r.failure));
  }
  Status st;
  // A null ID is no error, and each of the out cells may be null.
  decodeFileShareID(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &st);
  EXPECT_TRUE(st.ok());
}

}  // namespace
