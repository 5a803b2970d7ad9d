// Out of memory in the reply parsers of the system facts and the command-
// line share parser: each failing run gives no result and a failed status,
// keeps nothing half-built and leaks nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "facts_parse_internal.h"
#include "support/alloc_seam.h"
#include "support/vq_ptr.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/cli.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

using wbr_test::Elem;

// Gives wsifree the void pointer signature that WSIList_free takes for its elements.
void free_text(void* t) { wsifree(t); }
void free_ip(void* p) { freeIPInfo(static_cast<IPInfo*>(p)); }
void free_share(void* s) { freeShareInfo(static_cast<ShareInfo*>(s)); }

// kSetupFailed keeps a failed allocation in the test's own preparation apart from one inside the
// parser. The status says nothing about the former, so the loop below compares status and outcome
// only for the other two.
enum Outcome { kSetupFailed, kParsed, kNoResult };

struct Case {
  const char* name;
  const char* reply;
  // Parses reply: kParsed when it gave its whole result.
  std::function<Outcome(vq_elem*, BRISMStatus*)> parse;
};

Outcome outcome(bool whole) { return whole ? kParsed : kNoResult; }

TEST(FactsOom, ParsersFailWholeAndCleanly) {
  // Static, so that the captureless lambdas in the table can use both records. They differ only in
  // the eighth value, 0 here and 1 in cluster, which decides the element names createFCTPInfo
  // reads: the FC port case gives interface-name and so needs cluster.
  static Filer seven{const_cast<char*>("sys1"), nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr};
  static Filer cluster{const_cast<char*>("sys1"), nullptr, nullptr, nullptr, 0, 0, 0, 1, nullptr};
  const Case cases[] = {
      {"licences",
       "<results status='passed'><licenses><l><service>nfs</service><is-licensed>true</is-licensed></l>"
       "<l><service>cifs</service><is-licensed>true</is-licensed></l></licenses></results>",
       [](vq_elem* r, BRISMStatus* st) {
         WSIList* l = wbr::facts::parseLicensedServices(r, false, st);
         // Both entries are licensed, so a whole result has two names. A list of one would count
         // as no result, and the status must then be failed.
         bool ok = l != nullptr && WSIList_getLength(l) == 2;
         WSIList_free(l, free_text);
         return outcome(ok);
       }},
      {"7-mode interfaces",
       "<results status='passed'><interface-config-info><i><interface-name>e0a</interface-name>"
       "<mac-address>00:a0:98:0a:0b:0c</mac-address><port-role>data</port-role><v4-primary-address>"
       "<ip-address-info><address>192.0.2.1</address><netmask-or-prefix>24</netmask-or-prefix></ip-address-info>"
       "</v4-primary-address></i><i><interface-name>e0M</interface-name></i></interface-config-info></results>",
       [](vq_elem* r, BRISMStatus* st) {
         WSIList* l = WSIList_new();
         if (l == nullptr) return kSetupFailed;
         // The list belongs to the caller, so the parser adds to it and it is freed here whatever
         // the parser returned. The length is checked too, because a true return with one
         // interface lost would be a partial result.
         bool ok = wbr::facts::parseIPInfo7Mode(r, &seven, l, st) && WSIList_getLength(l) == 2;
         WSIList_free(l, free_ip);
         return outcome(ok);
       }},
      {"cluster CIFS server",
       "<cifs-server-config><administrative-status>up</administrative-status><auth-style>domain</auth-style>"
       "<cifs-server>VS1</cifs-server><domain-workgroup>EXAMPLE</domain-workgroup></cifs-server-config>",
       [](vq_elem* r, BRISMStatus* st) {
         CIFSServerInfo* c = wbr::facts::cifsServerFromRecord(r, st);
         freeCIFSServerInfo(c);
         return outcome(c != nullptr);
       }},
      {"FC port",
       "<e><interface-name>lif1</interface-name><port-name>20:00:00:a0:98:11:22:33</port-name>"
       "<node-name>20:00:00:a0:98:11:22:30</node-name><state>ONLINE</state></e>",
       [](vq_elem* r, BRISMStatus* st) {
         FCTPInfo* p = createFCTPInfo(&cluster, r, st);
         freeFCTPInfo(p);
         return outcome(p != nullptr);
       }},
      {"iSCSI portal",
       "<e><interface-name>e0a</interface-name><ip-address>192.0.2.1</ip-address><tpgroup-tag>1</tpgroup-tag></e>",
       [](vq_elem* r, BRISMStatus* st) {
         ISCSIProtEndPt* p = createISCSIProtEndPt(&seven, r, "iqn.1992-08.com.example:sn.1", 0, st);
         freeISCSIProtEndPt(p);
         return outcome(p != nullptr);
       }},
      {"command-line shares",
       "<cli-output>Name Path\n---- ----\nHOME /h\n  DOM\\user / Read\n  everyone / Full Control\n</cli-output>",
       [](vq_elem* r, BRISMStatus* st) {
         WSIList* shares = WSIList_new();
         char* text = wsistrdup(getElementContent(r));
         // The order matters: addShare runs only once both the list and the text exist. A return
         // of 0 from it means the share was not added, and the parser would have nothing to attach
         // the entries to.
         if (shares == nullptr || text == nullptr || addShare(BRISM_SHARE_CIFS, "/h", "HOME", shares) == 0) {
           wsifree(text);
           WSIList_free(shares, free_share);
           return kSetupFailed;
         }
         // The parser gets a copy of the content, so the reply element, which all runs share,
         // stays as it was.
         processACLCliResult(text, shares, st);
         // Setup put HOME into the list, so there is a first element even when the parser failed.
         auto* home = static_cast<ShareInfo*>(WSIList_getElement(WSIList_getFirst(shares)));
         bool ok = WSIList_getLength(home->aclList) == 2;
         wsifree(text);
         WSIList_free(shares, free_share);
         return outcome(ok);
       }},
  };
  for (const Case& c : cases) {
    // Built once before alloc_each, so the allocations of the reply tree are not part of the runs.
    Elem reply(getElemFromRawXMLInput(c.reply));
    ASSERT_NE(reply, nullptr) << c.name;
    long runs = wbr_test::alloc_each([&](bool) {
      // A fresh status for each run, so a failure from the run before cannot be taken for one of
      // this run.
      BRISMStatus st = BRISM_STATUS_INIT;
      Outcome got = c.parse(reply.get(), &st);
      // A run in which no allocation failed must give the whole result. Without this check a
      // parser that always failed would pass.
      if (!wbr_test::alloc_failed()) {
        EXPECT_EQ(got, kParsed) << c.name;
      }
      // A partial result never passes for a whole one.
      if (got != kSetupFailed) {
        // Holds in both directions: a good status with no result fails the test, and so does a
        // failed status with a whole result.
        EXPECT_EQ(st.ok != 0, got == kParsed) << c.name << ": " << (st.message ? st.message : "");
      }
      clearBRISMStatus(&st);
    });
    // With a single run the case could not have been seen both with and without a failed
    // allocation.
    EXPECT_GT(runs, 1) << c.name;
  }
}

}  // namespace
