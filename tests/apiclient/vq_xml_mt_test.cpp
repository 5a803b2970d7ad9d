// Both XML readers from many threads at once, the first parse of the
// process included: every thread gets its own whole tree.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_xml.h"

namespace {

// A NULL from the encoder turns into a marker text, so a failed encode shows as a mismatch;
// building a std::string from NULL would be undefined.
std::string Compact(vq_elem *e) {
  char *text = vq_elem_encode(e, -1, "");
  std::string s = text != nullptr ? text : "<encode failed>";
  vq_free(text);
  return s;
}

TEST(XmlThreads, ParsesRunSideBySide) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 150;
  // Each thread adds only to its own slot, so the counts need no lock, and they are read after
  // every join.
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &good] {
      const std::string id = std::to_string(t);
      // Both the id and the text length (2000 + t) differ per thread, so state shared between
      // parses would show as a wrong id or an error.
      const std::string reply = "<quoril><results status=\"passed\"><n>" + id + "</n><t>" +
                                std::string(2000 + t, 'r') + "</t></results></quoril>";
      // For thread 3 the section holds "3<", which encodes back unchanged only if it is still
      // marked as CDATA.
      const std::string request = "<req k=\"" + id + "\"><q><![CDATA[" + id + "<]]></q></req>";
      for (int i = 0; i < kRounds; ++i) {
        xml_parse_ctx *ctx = xml_create();
        bool ok = ctx != nullptr && xml_parse_string(reply.c_str(), ctx) == 1 && ctx->error == nullptr &&
                  vq_child_get_string(vq_elem_child(ctx->elemStack[0].elem, "results"), "n") == id;
        xml_release(ctx);
        vq_elem *root = vq_kapi_get_elem_from_raw_xmlinput(request.c_str());
        ok = ok && root != nullptr && Compact(root) == request;
        vq_elem_free(root);
        if (ok) ++good[t];
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kRounds) << t;
}

}  // namespace
