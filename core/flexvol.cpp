// Creating a flexible volume: "volume-create" on a connection of its own,
// then the cache and autosize, neither of which can fail the creation.
#include "flexvol_internal.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/flexvol.h"
#include "wbembrismi/volumeinfo.h"
#include "wbr/owner.h"

namespace {

using ElemPtr = wbr::Owner<vq_elem, freeElement>;
using ConnectionPtr = wbr::Owner<VqServerInfo, destroyServerInfo>;
using TextPtr = wbr::Owner<char, wsifree>;

constexpr char kNoSize[] = "BRISM_StorageConfigurationService Failed to add 'size' parameter to flexible volume creation";
constexpr char kNoName[] =
    "BRISM_StorageConfigurationService Failed to add 'ElementName' (volume) parameter to flexible volume creation";
constexpr char kNoReserve[] =
    "BRISM_StorageConfigurationService Failed to add 'space-reserve' parameter to flexible volume creation";

// The request's children in the order the storage system is sent them; the
// first one that fails is the status's, and nothing is sent.
bool add_children(vq_elem* request, const char* aggregate, uint64_t size, const char* name, const char* reserve,
                  BRISMStatus* status) noexcept {
  if (addStringElement(request, "containing-aggr-name", aggregate) == nullptr) {
    setBRISMStatus(status, 0, "BRISM_StorageConfigurationService Failed to add 'containing-aggregate' parameter");
    return false;
  }
  // The size text is made with the caller's status passed in, so a NULL result returns without a
  // message being set here. The owner frees the text on every way out of the function.
  TextPtr text(getFlexibleVolumeSizeString(size, status));
  if (!text) return false;
  if (addStringElement(request, "size", text.get()) == nullptr) {
    setBRISMStatus(status, 0, kNoSize);
    return false;
  }
  if (addStringElement(request, "volume", name) == nullptr) {
    setBRISMStatus(status, 0, kNoName);
    return false;
  }
  // A reserve setting is mandatory: NULL is caught first, never reaches addStringElement, and
  // fails with the same message as a failed append.
  if (reserve == nullptr || addStringElement(request, "space-reserve", reserve) == nullptr) {
    setBRISMStatus(status, 0, kNoReserve);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Returns at once when the status is NULL or already failed, so a caller reusing a record must
// clear it first. A success leaves the record as it came in.
void setVolumeAutogrow(VqServerInfo* connection, const char* volumeName, int enabled, BRISMStatus* status) noexcept {
  if (checkStatus(status)) return;
  ElemPtr request(createElement("volume-autosize-set"));
  if (!request) {
    setBRISMStatus(status, 0, "BRISM_StorageConfigurationService Failed to create 'volume-autosize-set' api");
    return;
  }
  if (addStringElement(request.get(), "volume", volumeName) == nullptr) {
    setBRISMStatus(status, 0, "BRISM_StorageConfigurationService Failed to add 'volume' parameter");
    return;
  }
  // Any non-zero value sends "true", so 1 and 7 have the same effect; 0 sends "false".
  if (addStringElement(request.get(), "is-enabled", enabled ? "true" : "false") == nullptr) {
    setBRISMStatus(status, 0, "BRISM_StorageConfigurationService Failed to add 'is-enabled' parameter");
    return;
  }
  ElemPtr reply(invokeServerElement(connection, request.get()));
  if (checkResultStatus(reply.get()) == 1) return;
  // A NULL reply also lands here and yields the reason "Unknown", so a NULL text can only mean
  // that memory ran out.
  TextPtr text(getErrorWithIP(reply.get(), connection));
  if (!text) {
    setBRISMStatusMemory(status);
    return;
  }
  // The record keeps its own copy of the message, so the owner may free this text on return.
  setBRISMStatus(status, 0, text.get());
}

// A NULL filer returns with the status still ok, so an ok status alone does not prove that a
// volume was created.
void createFlexibleVolume(Filer* filer, const char* volumeName, uint64_t size, const char* aggregateName,
                          const char* spaceReserve, BRISMStatus* status) noexcept {
  if (checkStatus(status) || filer == nullptr) return;
  // Declared before the request and replies, the connection is closed after they are freed. It
  // also stays open for the autosize call below.
  ConnectionPtr connection(createServerInfo(filer->host, filer->user, filer->password, filer->serverType,
                                            filer->transportType, filer->port));
  if (!connection) {
    setBRISMStatus(status, 0, "BRISM_StorageConfigurationService Failed to create Server connection");
    return;
  }
  ElemPtr request(createElement("volume-create"));
  if (!request) {
    setBRISMStatus(status, 0, "BRISM_StorageConfigurationService volume-create api creation failed");
    return;
  }
  if (!add_children(request.get(), aggregateName, size, volumeName, spaceReserve, status)) return;
  // This call can block for the retry pauses: replies failing with 13001, then 13114, then a
  // success mean three sends and about two seconds of waiting.
  ElemPtr reply(invokeServerElement(connection.get(), request.get()));
  if (checkResultStatus(reply.get()) != 1) {
    setErrorBRISMI(status, reply.get(), connection.get());
    return;
  }
  // The volume exists now. Each follow-up gets a clean record, so autosize
  // is switched on also when the cache could not follow.
  BRISMStatus quiet = BRISM_STATUS_INIT;
  // Failures go into the local record, so the caller's status stays ok, though their warning lines
  // are still posted.
  FilerCache_addVolume(filer, volumeName, &quiet);
  // Without this reset, a failed cache update would make setVolumeAutogrow return at its first
  // check.
  clearBRISMStatus(&quiet);
  setVolumeAutogrow(connection.get(), volumeName, 1, &quiet);
  // The record has no destructor, so a message left by autosize would leak without this call.
  clearBRISMStatus(&quiet);
}

}  // extern "C"
