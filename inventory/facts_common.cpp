// Shared steps of the system-facts readers.
#include <cstdint>
#include <cstdlib>

#include "facts_internal.h"

namespace wbr::facts {

// Sends childless requests, puts the reason of a failed reply into the status and reads number
// texts within 32 bits. A true from ask means only that the request was built and sent, so the
// reply still has to be tested.
bool ask(VqServerInfo* connection, const char* api, const char* failure, BRISMStatus* status, Elem* reply) noexcept {
  Elem request(createElement(api));
  if (!request) {
    if (failure != nullptr)
      setBRISMStatus(status, 0, failure);
    else
      setBRISMStatusMemory(status);
    return false;
  }
  *reply = send(connection, request.get());
  return true;
}

void set_error_with_ip(BRISMStatus* status, vq_elem* reply, VqServerInfo* connection) noexcept {
  Text text(getErrorWithIP(reply, connection));
  if (text)
    setBRISMStatus(status, 0, text.get());
  else
    setBRISMStatusMemory(status);
}

int32_t clamped_int(const char* text, int base) noexcept {
  if (text == nullptr) return 0;
  // strtoll stops at the 64-bit limits instead of wrapping, so even an overlong number such as
  // "99999999999999999999" ends up as INT32_MAX.
  long long v = std::strtoll(text, nullptr, base);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace wbr::facts
