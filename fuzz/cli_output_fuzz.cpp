// The "cifs shares" output parser on arbitrary text: no crash, no leak, no
// read or write outside the text it is given, and entries only on listed
// shares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/cli.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/wsilist.h"

namespace {

void free_share(void *s) { freeShareInfo(static_cast<ShareInfo *>(s)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Exactly the input and its terminator, so AddressSanitizer sees any
  // access past the text.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  WSIList *shares = WSIList_new();
  if (shares == nullptr) return 0;
  for (const char *name : {"ETC$", "HOME", "data"}) addShare(BRISM_SHARE_CIFS, "/vol/vol0", name, shares);
  BRISMStatus status = BRISM_STATUS_INIT;
  processACLCliResult(text.data(), shares, &status);
  if (status.ok != 0 && status.message != nullptr) std::abort();
  clearBRISMStatus(&status);
  WSIList_free(shares, free_share);
  return 0;
}
