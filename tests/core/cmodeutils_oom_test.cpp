// Out of memory in the cluster-mode builders: a builder that fails records
// its text, leaves the request as it was and leaks nothing (ASan).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "support/alloc_seam.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/cmodeutils.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"

namespace {

// Encodes an element as text so that two states of a request can be compared. A failed encoding is
// reported as a test failure and gives whatever buf holds, or an empty string if it is null.
std::string compact(vq_elem* e) {
  char* buf = nullptr;
  size_t used = 0;
  if (vq_elem_sprintf_compact(&buf, &used, e) != 1) ADD_FAILURE() << "encoding failed";
  std::string out = buf != nullptr ? buf : "";
  vq_free(buf);
  return out;
}

// The null entry ends the list, as no count is passed with it.
const char* const kFields[] = {"initiators", "_haschild", "initiator-info", "name", nullptr};

struct Builder {
  const char* name;
  std::function<void(vq_elem*, BRISMStatus*)> build;
  // More than one text is possible because the message depends on which allocation fails.
  std::set<std::string> texts;  // the failures it may record
};

TEST(CModeBuildersOom, AFailedBuilderLeavesTheRequestAsItWas) {
  const Builder builders[] = {
      {"desired attributes", [](vq_elem* r, BRISMStatus* s) { addDesiredAttributes(r, "initiator-group-info", kFields, s); },
       {"Unable to create desired-attributes parameter", "Unable to append to 'desired-attributes'"}},
      {"query body", [](vq_elem* r, BRISMStatus* s) { addAndReturnQueryBody(r, "lun-info", s); },
       {"Unable to create body element", "Unable to create query element"}},
      {"volume attributes", [](vq_elem* r, BRISMStatus* s) { addVolumeAttributes(r, "volume-id-attributes", kFields, s); },
       {"Unable to create volume-attributes parameter", "Unable to append to 'volume-attributes'"}},
      {"iterator", [](vq_elem* r, BRISMStatus* s) { freeCModeKAPIIter(newCModeKAPIIter(nullptr, r, 1000, s)); },
       {"Insufficient memory"}},
  };
  for (const Builder& b : builders) {
    SCOPED_TRACE(b.name);
    vq_elem* request = createElement("lun-get-iter");
    ASSERT_NE(request, nullptr);
    // Taken before any allocation is made to fail, so it is a sound reference for every run of
    // this builder.
    const std::string before = compact(request);
    long runs = wbr_test::alloc_each([&](bool) {
      BRISMStatus status = BRISM_STATUS_INIT;
      b.build(request, &status);
      bool ok = status.ok != 0;
      // Copied out first, since clearing the status drops its message.
      std::string message = status.message != nullptr ? status.message : "";
      clearBRISMStatus(&status);
      // From here on allocations must succeed: encoding the request for the comparison and
      // creating the next one would otherwise fail too.
      wbr_test::alloc_disarm();
      if (!ok) {
        // The status may have lost its text to the same shortage.
        if (!message.empty()) {
          EXPECT_TRUE(b.texts.count(message)) << message;
        }
        EXPECT_EQ(compact(request), before);
      }
      // A run that succeeds has added to the request, so each run starts from a new, empty one
      // that matches the saved text.
      freeElement(request);
      request = createElement("lun-get-iter");
    });
    // More than one run shows that the builder was tried with a failure and not just once.
    EXPECT_GT(runs, 1);
    freeElement(request);
  }
}

TEST(CModeBuildersOom, TheTagIsFreedWhateverFails) {
  long runs = wbr_test::alloc_each([](bool) {
    BRISMStatus status = BRISM_STATUS_INIT;
    char* tag = wsistrdup("T");
    vq_elem* r = createCModeGetIterElement("volume-get-iter", &tag, 10, &status);
    // Holds on success and on failure, and also when wsistrdup itself ran out of memory and tag
    // was null from the start.
    EXPECT_EQ(tag, nullptr);  // and ASan sees no leak
    // An element comes back exactly when the status is still good, so a caller may test either.
    EXPECT_EQ(r != nullptr, status.ok != 0);
    freeElement(r);
    clearBRISMStatus(&status);
  });
  EXPECT_GT(runs, 3);
}

}  // namespace
