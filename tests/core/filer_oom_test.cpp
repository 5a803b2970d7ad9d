// Out of memory while reading the filer-list file: the read stops with a
// failure or completes, leaks nothing (ASan), and never loses the list: an
// allocation failure does not count as a corrupt file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/alloc_seam.h"
#include "support/filer_list.h"
#include "support/test_env.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_test::filer_record;
using wbr_test::read_file;
using wbr_test::write_file;

// The eight fields are split at ':': system id, host, user, transport, port, server type, password
// and filer type.
const std::string A = filer_record("A:10.0.0.1:root:0:80:0:pwa:0");
const std::string B = filer_record("B:10.0.0.2:root:1:443:0:pwb:1");
const std::string C = filer_record("C:10.0.0.3:root:0:80:0:pwc:0");
// Only seven fields: the filer type is missing, so decoding this record fails and the file counts
// as corrupt.
const std::string kBad = filer_record("X:10.0.0.9:root:0:80:0:pwx");

class FilerOom : public ::testing::Test {
 protected:
  void SetUp() override { setenv("PEGASUS_HOME", dir.path().c_str(), 1); }
  void TearDown() override { unsetenv("PEGASUS_HOME"); }
  std::string path(const char* suffix) const { return dir.file(std::string("cfilers.dat") + suffix); }
  // nullopt means no such file, which the tests must tell from an empty one.
  std::optional<std::string> contents(const char* suffix) const {
    struct stat sb;
    if (lstat(path(suffix).c_str(), &sb) != 0) return std::nullopt;
    return read_file(path(suffix));
  }
  // Reads the list; returns the ids read and whether the status stayed ok.
  std::vector<std::string> read(bool* ok) {
    BRISMStatus status = BRISM_STATUS_INIT;
    // This allocation can be the one that fails, so a null list is reported like any other failed
    // read.
    WSIList* list = WSIList_new();
    std::vector<std::string> ids;
    if (list == nullptr) {
      *ok = false;
      return ids;
    }
    getFilersFromDiskFile(&status, list);
    *ok = status.ok != 0;
    // The ids are copied into strings first, because freeFilers below frees the records that hold
    // them.
    for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n)) {
      ids.push_back(static_cast<Filer*>(WSIList_getElement(n))->systemId);
    }
    freeFilers(list);
    clearBRISMStatus(&status);
    return ids;
  }
  wbr_test::TempDir dir;
};

TEST_F(FilerOom, ASoundFileStaysWhereItIs) {
  long runs = wbr_test::alloc_each([&](bool) {
    write_file(path(""), A + B);
    write_file(path(".back"), C);
    bool ok = false;
    std::vector<std::string> ids = read(&ok);
    if (ok) {
      EXPECT_EQ(ids, (std::vector<std::string>{"A", "B"}));
    } else {
      // A failed read may keep the records before the failure, but both of them together with a
      // failed status would be a contradiction.
      EXPECT_LT(ids.size(), 2u);
    }
    // Checked after success and failure alike: a sound file is never swapped for its backup, even
    // when reading it ran out of memory.
    EXPECT_EQ(contents(""), A + B);
    EXPECT_EQ(contents(".back"), C);
    EXPECT_EQ(contents(".err"), std::nullopt);
  });
  EXPECT_GT(runs, 10);
}

TEST_F(FilerOom, ARestoreKeepsTheBackupAndTheCorruptFile) {
  long runs = wbr_test::alloc_each([&](bool) {
    // A run before this one may have left a .err file, and the branch below takes its presence as
    // proof that this run moved the corrupt file.
    unlink(path(".err").c_str());
    write_file(path(""), A + kBad);
    write_file(path(".back"), C);
    bool ok = false;
    read(&ok);
    // Once the corrupt file has been moved aside, the restore must also have put the backup in its
    // place: there is no state in which the list is gone.
    if (contents(".err")) {
      EXPECT_EQ(contents(".err"), A + kBad);
      EXPECT_EQ(contents(""), C);
    } else {  // stopped before it moved anything
      EXPECT_EQ(contents(""), A + kBad);
      EXPECT_EQ(contents(".back"), C);
    }
  });
  EXPECT_GT(runs, 10);
}

}  // namespace
