// Direct reads of a storage system's iSCSI node and LUN mappings.
#include "igroupinfo_kapi_internal.h"
#include "wbembrismi/igroupinfo.h"

using namespace wbr::inv::kapi;

extern "C" char* getISCSINodeNameKAPI(BRISMStatus* status, VqServerInfo* connection) noexcept {
  Elem request(createElement("iscsi-node-get-name"));
  if (!request) return nullptr;
  Elem reply = send(connection, request.get());
  if (!passed(reply.get())) {
    const int err = getResultErrorNum(reply.get());
    // No iSCSI service on the system: not a failure of the caller's read.
    if (err == 13008 || err == 15661)
      post_reply_debug(reply.get(), connection);
    else
      setErrorBRISMI(status, reply.get(), connection);
    return nullptr;
  }
  const char* name = getStringElement(reply.get(), "node-name");
  if (name == nullptr) return nullptr;
  char* copy = wsistrdup(name);
  if (copy == nullptr) setBRISMStatusMemory(status);
  return copy;
}
