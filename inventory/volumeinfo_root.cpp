// The root volume of a storage system ("volume-get-root-name").
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/volumeinfo.h"
#include "wbr/owner.h"

// Asks the storage system for the name of its root volume and returns a copy that the caller owns,
// or null with status set. A status that already holds an error stops it before anything is sent.
extern "C" char* getRootVolumeNameKAPI(VqServerInfo* connection, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return nullptr;
  wbr::Owner<vq_elem, freeElement> request(createElement("volume-get-root-name"));
  if (!request) {
    setBRISMStatus(status, 0, "VolumeInfo:Failed to create 'volume-get-root-name'");
    return nullptr;
  }
  wbr::Owner<vq_elem, freeElement> reply(_invokeServerElement(connection, request.get(), __FILE__, __LINE__));
  if (!reply || checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), connection);
    return nullptr;
  }
  const char* name = getStringElement(reply.get(), "volume");
  if (name == nullptr) {
    setBRISMStatus(status, 0, "VolumeInfo:Root volume not found");
    return nullptr;
  }
  // The reply is freed on return, so the name has to be copied out first.
  char* copy = wsistrdup(name);
  if (copy == nullptr) setBRISMStatusMemory(status);
  return copy;
}
