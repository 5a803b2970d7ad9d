// Decoder of encrypted string children on arbitrary content: no crash, and
// a content it decodes is the encryption of what it returns (up to the
// first NUL of the plain text and the letter case of the digits).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"

namespace {
constexpr char kKey[] = "fuzz-key-16chars";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string content(reinterpret_cast<const char *>(data), size);
  content = content.c_str();  // element content stops at a NUL
  vq_elem *parent = vq_elem_new("p");
  vq_elem *child = vq_child_add_string(parent, "secret", content.c_str());
  if (child == nullptr) std::abort();
  char *plain = vq_child_get_string_encrypted(parent, "secret", kKey);
  if (plain != nullptr) {
    vq_elem *again = vq_elem_new("q");
    vq_elem *made = vq_child_add_string_encrypted(again, "secret", plain, kKey);
    if (made == nullptr) std::abort();
    std::string hex = vq_elem_get_content(made);
    std::string lower = content.substr(0, hex.size());
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (hex.size() > content.size() || hex != lower) std::abort();
    vq_elem_free(again);
    vq_free(plain);
  }
  vq_elem_free(parent);
  return 0;
}
