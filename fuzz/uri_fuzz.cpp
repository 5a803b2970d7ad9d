// Object-path parser on arbitrary text and buffer sizes: no crash, no leak,
// no write past the message buffer, and a message always terminated in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wbembrismi/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the buffer size; the buffer is exactly that big,
  // so AddressSanitizer sees any write past it.
  int bufsize = data[0];
  std::string path(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::vector<char> buf(bufsize > 0 ? bufsize : 1, 'x');
  ParsedURI *uri = nullptr;
  int ok = parseURI(path.c_str(), &uri, bufsize > 0 ? buf.data() : nullptr, bufsize);
  if (ok == 1) {
    if (uri == nullptr || uri->keys == nullptr) std::abort();
    for (WSIListNode *n = WSIList_getFirst(uri->keys); n != nullptr; n = WSIList_getNext(n)) {
      auto *pair = static_cast<URIKeyPair *>(WSIList_getElement(n));
      if (pair == nullptr || pair->key == nullptr || pair->value == nullptr) std::abort();
      if (getURIKeyValue(uri, pair->key) == nullptr) std::abort();
    }
    freeURI(uri);
  } else {
    if (ok != 0 || uri != nullptr) std::abort();
    if (bufsize > 0 && memchr(buf.data(), '\0', buf.size()) == nullptr) std::abort();
  }
  return 0;
}
