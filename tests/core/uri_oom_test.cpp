// Out of memory while parsing an object path: "Insufficient memory", the
// result cell untouched and nothing leaked (ASan); or the whole record.
#include <gtest/gtest.h>

#include <cstring>

#include "support/alloc_seam.h"
#include "wbembrismi/uri.h"

namespace {

TEST(ParseURIOom, FailsWholeAtEveryAllocation) {
  long runs = wbr_test::alloc_each([](bool) {
    ParsedURI* uri = nullptr;
    char msg[64] = "";
    if (parseURI("http://h:5988/root/cimv2:C.k=\"v\",n=2", &uri, msg, sizeof msg) == 0) {
      EXPECT_STREQ(msg, "Insufficient memory");
      EXPECT_EQ(uri, nullptr);
      return;
    }
    EXPECT_STREQ(getURIClass(uri), "C");
    EXPECT_STREQ(getURIKeyValue(uri, "n"), "2");
    freeURI(uri);
  });
  EXPECT_GT(runs, 8);  // record, list, five parts, two pairs of two texts
}

}  // namespace
