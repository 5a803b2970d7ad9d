// Volume-mirror relations: records, the uncached listing and the split of
// a mirror location.
#include "wbembrismi/storagesync.h"

#include <cstring>
#include <iterator>

#include "records_internal.h"
#include "reply_walk_internal.h"

namespace {

using wbr::inv::kapi::each_entry;
using wbr::inv::kapi::Elem;
using wbr::inv::kapi::Text;

// Paired by index with kTags in addOneTandrel, so the order must stay the same in both.
// freeTandrel goes by this table as well: a new text field that is not listed here would not be
// freed.
constexpr char* TandrelInfo::* kTexts[] = {&TandrelInfo::sourceLocation, &TandrelInfo::destinationLocation,
                                           &TandrelInfo::state, &TandrelInfo::status};
constexpr const char* kSource = "BRISM_TandrelInfo:: ";
constexpr const char* kNoVolume = "BRISM_TandrelInfo:: Failed to extract volume name.";

// A failed listing goes to the broker's log; a host that gave no usable
// broker still sees it among the warnings.
void log_to_broker(const BRISMBroker* broker, const char* text) noexcept {
  if (broker != nullptr && broker->eft != nullptr && broker->eft->logMessage != nullptr) {
    broker->eft->logMessage(broker, 1, nullptr, text, nullptr);
  } else {
    postWarningMessage(kSource, text);
  }
}

}  // namespace

// Accepts NULL. The texts go first, because their pointers are read from the record itself.
extern "C" void freeTandrel(TandrelInfo* relation) noexcept {
  if (relation == nullptr) return;
  wbr::inv::free_texts(*relation, kTexts);
  wsifree(relation);
}

extern "C" void freeTandrelInfo(WSIList* relations) noexcept {
  WSIList_free(relations, wbr::inv::free_as<TandrelInfo, freeTandrel>);
}

// Makes one record from a reply entry, with all four texts required. A missing text and a failed
// copy take the same path: the same message is set, nothing is appended, and the owner frees the
// record.
extern "C" void addOneTandrel(BRISMStatus* status, VqServerInfo*, vq_elem* entry, WSIList* list) noexcept {
  static const char* const kTags[] = {"source-location", "destination-location", "state", "status"};
  wbr::Owner<TandrelInfo, freeTandrel> relation(wbr::inv::new_record<TandrelInfo>());
  bool whole = static_cast<bool>(relation);
  for (std::size_t i = 0; whole && i < std::size(kTags); ++i) {
    const char* text = getStringElement(entry, kTags[i]);
    whole = text != nullptr && ((*relation).*kTexts[i] = wsistrdup(text)) != nullptr;
  }
  // Not required: an entry without a timestamp is kept with 0.
  if (whole) relation->mirrorTimestamp = getIntElement(entry, "mirror-timestamp", 0);
  if (!whole || WSIList_append(list, relation.get()) == 0) {
    setBRISMStatus(status, 0, "BRISM_TandrelInfo:: Insufficient memory.");
    return;
  }
  relation.release();
}

// Opens a connection of its own from the Filer's settings and closes it on return, instead of
// using the Filer's. Each "tandrel-status" entry of the reply becomes a record in list.
extern "C" void getTandrelInfo(const BRISMBroker* broker, BRISMStatus* status, Filer* filer,
                               WSIList* list) noexcept {
  constexpr const char* kNoConnection = "BRISM_TandrelInfo:: Failed to create connection to server.";
  if (filer == nullptr) {
    setBRISMStatus(status, 0, kNoConnection);
    return;
  }
  wbr::Owner<VqServerInfo, destroyServerInfo> connection(createServerInfo(
      filer->host, filer->user, filer->password, filer->serverType, filer->transportType, filer->port));
  if (!connection) {
    setBRISMStatus(status, 0, kNoConnection);
    return;
  }
  Elem request(createElement("tandrel-get-status"));
  if (!request) {
    setBRISMStatus(status, 0, "BRISM_TandrelInfo:: Failed to create 'tandrel-get-status' API.");
    return;
  }
  Elem reply(invokeServerElement(connection.get(), request.get()));
  // A refused request is logged and the status stays as it was, so the caller sees no new records
  // and no failure.
  if (checkResultStatus(reply.get()) != 1) {
    Text text(getErrorWithIP(reply.get(), connection.get()));
    if (text) log_to_broker(broker, text.get());
    return;
  }
  each_entry(reply.get(), "tandrel-status", "BRISM_TandrelInfo:: Iterator creation failed.", status,
             [&](vq_elem* entry) { addOneTandrel(status, connection.get(), entry, list); });
}

// Cuts location up in place: the outputs point into it, must not be freed, and last as long as it
// does. "f1:/vol/v1/q" gives "f1", "v1" and "q"; "f1:v1" gives "f1" and "v1". The outputs are set
// only on success, but location may already be cut at the colon when a later check fails.
extern "C" void decodeLocationName(BRISMStatus* status, char* location, char** storageSystem, char** volume,
                                   char** rest) noexcept {
  char* name = location != nullptr ? location + std::strspn(location, ":") : nullptr;
  if (name == nullptr || *name == '\0') {
    setBRISMStatus(status, 0, "BRISM_TandrelInfo:: Failed to extract filer name.");
    return;
  }
  char* colon = std::strchr(name, ':');
  if (colon == nullptr || colon[1] == '\0') {
    setBRISMStatus(status, 0, kNoVolume);
    return;
  }
  *colon = '\0';
  char* vol = colon + 1;
  bool has_rest = false;
  char* tail = nullptr;
  // Without the "/vol/" prefix, everything after the colon is the volume, slashes included:
  // "f1:v1/q" gives "v1/q".
  if (std::strncmp(vol, "/vol/", 5) == 0) {
    vol += 5;
    vol += std::strspn(vol, "/");
    if (*vol == '\0') {
      setBRISMStatus(status, 0, kNoVolume);
      return;
    }
    has_rest = true;
    if (char* slash = std::strchr(vol, '/')) {
      *slash = '\0';
      // A slash with nothing after it counts as no rest, so "/vol/v1/" and "/vol/v1" both give
      // NULL.
      if (slash[1] != '\0') tail = slash + 1;
    }
  }
  if (storageSystem != nullptr) *storageSystem = name;
  if (volume != nullptr) *volume = vol;
  // Written only for the "/vol/" form. For the plain form the caller's value stays, so it should
  // be set beforehand.
  if (has_rest && rest != nullptr) *rest = tail;
}
