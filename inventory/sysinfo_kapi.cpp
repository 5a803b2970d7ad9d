// System information and version: the readers of a caching run, the
// release parser and the cached getters.
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include "sysinfo_kapi_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/sysinfo.h"
#include "wbr/owner.h"

namespace {

// Takes the place of a text the reply lacks, so code that shows or compares these members must
// expect this word as well as real values.
constexpr const char kEmpty[] = "Empty";
// For this error number the cluster-mode reader reports the text below instead of the error
// carried in the reply.
constexpr int kNotVserverManagement = 13005;
constexpr const char kNotVserverText[] =
    "Data BRISM SMI-S Agent does not manage Administration VServer management LIFs and credentials "
    "(i.e., an interface whose login username is  usually admin), nor Node Vserver management LIFs and "
    "credentials (i.e., an interface whose login username is usually root). Please provide a Cluster "
    "VServer management LIF and credentials instead (i.e., an interface whose login username is usually "
    "vsadmin).";

using ElemPtr = wbr::Owner<vq_elem, freeElement>;
using SysInfoPtr = wbr::Owner<BRISMSysInfo, freeBRISMSysInfo>;

// A null status counts as no earlier failure, so the readers still run for a caller that passes
// none.
bool already_failed(const BRISMStatus* status) { return status != nullptr && checkStatus(status); }

// Sends a request without arguments on the Filer's connection; a failed
// reply is returned as it is (NULL only when nothing came back).
ElemPtr invoke(Filer* filer, vq_elem* request) {
  // Only the reply passes into the returned owner; the request still belongs to the caller, which
  // releases it.
  return ElemPtr(_invokeServerElement(filer->connection, request, __FILE__, __LINE__));
}

// Copy of the child's text, "Empty" when the child is missing; false when
// the copy fails.
bool copy_child(vq_elem* parent, const char* name, char** out) {
  const char* text = getStringElement(parent, name);
  *out = wsistrdup(text != nullptr ? text : kEmpty);
  return *out != nullptr;
}

// Narrows a view from both ends and then copies what is left. Text made only of blanks gives an
// empty string, so NULL means that the allocation failed.
char* trimmed_copy(const char* text) {
  std::string_view v(text);
  while (!v.empty() && isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  while (!v.empty() && isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  // The extra zeroed byte is the terminator, which memcpy does not write: " 8.2 " shrinks to three
  // characters and gets four bytes.
  auto* copy = static_cast<char*>(wsicalloc(v.size() + 1, 1));
  if (copy != nullptr) memcpy(copy, v.data(), v.size());
  return copy;
}

// Numbers of a release are clamped to int rather than overflowing.
int32_t clamp(long long value) {
  // For example 2147483648, one above INT_MAX, becomes 2147483647.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" {

BRISMSysInfo* getBRISMSysInfoKAPI(Filer* filer, BRISMStatus* status) noexcept {
  // A failure already in status ends the read before anything is sent, so the first error is not
  // overwritten.
  if (filer == nullptr || already_failed(status)) return nullptr;
  // The Filer record's mode chooses, not the system's own answer.
  if (filer->clusterMode) return getBRISMSysInfoKAPICMode(filer, status);
  ElemPtr request(_createElement("system-get-info", __FILE__, __LINE__));
  if (!request) {
    setBRISMStatus(status, 0, "BRISMI: createElement(system-get-info) failed");
    return nullptr;
  }
  ElemPtr reply = invoke(filer, request.get());
  if (!checkResultStatus(reply.get())) {
    setErrorBRISMI(status, reply.get(), filer->connection);
    return nullptr;
  }
  // info lies inside the reply and has no owner here, so its texts are copied while reply is still
  // alive.
  vq_elem* info = getChildElement(reply.get(), "system-info");
  if (info == nullptr) {
    setBRISMStatus(status, 0, "No 'system-info' property\n");
    return nullptr;
  }
  SysInfoPtr record(static_cast<BRISMSysInfo*>(wsicalloc(1, sizeof(BRISMSysInfo))));
  bool ok = record != nullptr;
  if (ok) {
    record->port = filer->port;
    // The chain stops at the first failed copy. Members it did not reach are still zero from the
    // allocation, and the record's owner releases the rest on the error return.
    ok = copyMember(&record->host, filer->host) && copy_child(info, "system-model", &record->model) &&
         copy_child(info, "system-id", &record->systemId) && copy_child(info, "system-name", &record->name) &&
         copy_child(info, "prod-type", &record->prodType) &&
         copy_child(info, "system-serial-number", &record->serialNumber);
    if (ok) {
      const char* revision = getStringElement(info, "system-revision");
      // Of the texts read here only the revision is trimmed: "8.2P3 " is stored as "8.2P3", while
      // the others keep their blanks.
      record->revision = revision != nullptr ? trimmed_copy(revision) : wsistrdup(kEmpty);
      ok = record->revision != nullptr;
    }
  }
  if (!ok) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // Set only once the texts are in place, so a 7-mode record that reaches the caller has valid 1.
  record->valid = 1;
  setBRISMStatus(status, 1, nullptr);
  return record.release();
}

BRISMSysInfo* getBRISMSysInfoKAPICMode(Filer* filer, BRISMStatus* status) noexcept {
  if (filer == nullptr || already_failed(status)) return nullptr;
  // Allocated before the request so that the later failure paths have a zeroed record to return.
  // The caller owns it even then; NULL comes back only for a null Filer, an earlier failure or a
  // failed allocation.
  auto* record = static_cast<BRISMSysInfo*>(wsicalloc(1, sizeof(BRISMSysInfo)));
  if (record == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  ElemPtr request(_createElement("vserver-get", __FILE__, __LINE__));
  if (!request) {
    setBRISMStatusMemory(status);
    return record;
  }
  ElemPtr reply = invoke(filer, request.get());
  if (!checkResultStatus(reply.get())) {
    // The error number is read only when a reply exists; a missing reply takes the general error
    // path.
    if (reply && getResultErrorNum(reply.get()) == kNotVserverManagement)
      setBRISMStatus(status, 0, kNotVserverText);
    else
      setErrorBRISMI(status, reply.get(), filer->connection);
    return record;
  }
  vq_elem* attributes = getChildElement(reply.get(), "attributes");
  if (attributes == nullptr) {
    setBRISMStatus(status, 0, "Failed to retrieve attributes from vserver-get API");
    return record;
  }
  vq_elem* info = getChildElement(attributes, "vserver-info");
  if (info == nullptr) {
    setBRISMStatus(status, 0, "Failed to retrieve vserver-info from vserver-get API");
    return record;
  }
  // The texts are gathered here and reach the record in one assignment at the end, which also
  // hands over their ownership. Until then the record stays zeroed.
  BRISMSysInfo filled{};
  filled.port = filer->port;
  const char* state = getStringElement(info, "state");
  // Case is ignored, so "Running" counts too. A stopped or missing state gives valid 0 in an
  // otherwise filled record, so valid 0 alone does not mean that the read failed.
  filled.valid = state != nullptr && strcasecmp(state, "running") == 0 ? 1 : 0;
  // The uuid serves as system id. Model, revision, serial number and product type are not looked
  // up in this reply and are set to "Empty".
  bool ok = copyMember(&filled.host, filer->host) && copy_child(info, "uuid", &filled.systemId) &&
            copy_child(info, "vserver-name", &filled.name) && (filled.model = wsistrdup(kEmpty)) &&
            (filled.revision = wsistrdup(kEmpty)) && (filled.serialNumber = wsistrdup(kEmpty)) &&
            (filled.prodType = wsistrdup(kEmpty));
  // filled has no owner, so its texts must be released by hand; those the chain did not reach are
  // still NULL from the initializer.
  if (!ok) {
    // Nothing half-built: the caller gets the zero-filled record.
    wsifree(filled.host);
    wsifree(filled.systemId);
    wsifree(filled.name);
    wsifree(filled.model);
    wsifree(filled.revision);
    wsifree(filled.serialNumber);
    wsifree(filled.prodType);
    setBRISMStatusMemory(status);
    return record;
  }
  *record = filled;
  // Success writes nothing to status, unlike the 7-mode reader, which sets it to 1.
  return record;
}

void getSystemVersionKAPI(Filer* filer, char** versionText, int32_t* major, int32_t* minor, int32_t* micro,
                          int32_t* isClustered, BRISMStatus* status) noexcept {
  if (filer == nullptr || already_failed(status)) return;
  ElemPtr request(_createElement("system-get-version", __FILE__, __LINE__));
  if (!request) {
    setBRISMStatusMemory(status);
    return;
  }
  ElemPtr reply = invoke(filer, request.get());
  // The reply is held separately, so the request can go before the reply is read.
  request.reset();
  if (!checkResultStatus(reply.get())) {
    setErrorBRISMI(status, reply.get(), filer->connection);
    return;
  }
  const char* clustered = getStringElement(reply.get(), "is-clustered");
  // Handled before the version is looked up, so this flag can be set even when the call then fails
  // for want of a version.
  if (isClustered != nullptr && clustered != nullptr && strcmp(clustered, "true") == 0) *isClustered = 1;
  const char* version = getStringElement(reply.get(), "version");
  if (version == nullptr) {
    setBRISMStatus(status, 0, "system-get-version: Failed to get version element");
    return;
  }
  // The numbers are written before the text is copied, so they stay filled in when that copy runs
  // out of memory.
  getBRISMVersion(version, major, minor, micro);
  if (versionText != nullptr) {
    *versionText = wsistrdup(version);
    if (*versionText == nullptr) setBRISMStatusMemory(status);
  }
}

// Skips to the first digit, wherever it stands: "Release 9.10.1" gives 9 and returns the position
// of ".10.1". Text without digits gives 0 and returns its end.
const char* getMajorBRISMVersionHelper(const char* text, int32_t* major) noexcept {
  if (text == nullptr) return nullptr;
  while (*text != '\0' && !isdigit(static_cast<unsigned char>(*text))) ++text;
  long long value = 0;
  for (; isdigit(static_cast<unsigned char>(*text)); ++text) {
    // Once value has passed INT_MAX it stops growing, which keeps the arithmetic within long long,
    // but the remaining digits are still stepped over. For 99999999999 it stops at 9999999999 and
    // clamp makes that 2147483647.
    if (value <= INT_MAX) value = value * 10 + (*text - '0');
  }
  if (major != nullptr) *major = clamp(value);
  return text;
}

const char* getMinorBRISMVersionHelper(const char* text, int32_t* number) noexcept {
  if (text == nullptr) return nullptr;
  // Without a dot the position does not move, so the next call meets the same character and gives
  // 0 too: after the 8 of "8P3.1" both minor and micro are 0.
  if (*text != '.') {
    if (number != nullptr) *number = 0;
    return text;
  }
  // From ".10.1" this leaves "10.1": the number is 10 and the returned position is the next dot,
  // where the following call starts.
  ++text;
  // The number is read as atoi would (blanks and a sign accepted); the
  // position moves only over digits that stand right here.
  if (number != nullptr) *number = clamp(strtoll(text, nullptr, 10));
  while (isdigit(static_cast<unsigned char>(*text))) ++text;
  return text;
}

void getBRISMVersion(const char* text, int32_t* major, int32_t* minor, int32_t* micro) noexcept {
  if (text == nullptr) return;
  // The helpers return their position even when the output is NULL, so a caller may leave out
  // major and still get the right minor. "9.10.1P4" leaves ".10.1P4", then ".1P4", giving 9, 10
  // and 1.
  const char* position = getMajorBRISMVersionHelper(text, major);
  position = getMinorBRISMVersionHelper(position, minor);
  getMinorBRISMVersionHelper(position, micro);
}

BRISMSysInfo* getBRISMSysInfo(BRISMStatus* status, Filer* filer) noexcept {
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  if (entry == nullptr) return nullptr;
  BRISMSysInfo* copy = nullptr;
  // An entry without system information returns NULL and reports no memory failure, so the caller
  // has to tell this case from an error by the status.
  if (entry->filerData.sysInfo != nullptr) {
    copy = copyBRISMSysInfo(entry->filerData.sysInfo);
    if (copy == nullptr) setBRISMStatusMemory(status);
  }
  // Released only after the copy is made, because the copy reads the entry's own texts. The caller
  // owns the result and needs no lock to use it.
  FilerCache_releaseEntry(filer);
  return copy;
}

void getSystemVersion(Filer* filer, BRISMStatus* status, int32_t* major, int32_t* minor, int32_t* micro,
                      char** versionText) noexcept {
  CachedFiler* entry = FilerCache_lockEntry(filer, status);
  // When the entry cannot be locked the outputs keep their old contents, versionText included.
  if (entry == nullptr) return;
  // A reference into the locked entry, not a copy, so it must not be used after the release below.
  const FilerSpecificData& facts = entry->filerData;
  if (major != nullptr) *major = facts.majorVersion;
  if (minor != nullptr) *minor = facts.minorVersion;
  if (micro != nullptr) *micro = facts.microVersion;
  if (versionText != nullptr) {
    *versionText = nullptr;
    // A cached entry without version text leaves the output NULL and is no error; only a failed
    // copy is reported.
    if (facts.versionText != nullptr && (*versionText = wsistrdup(facts.versionText)) == nullptr)
      setBRISMStatusMemory(status);
  }
  FilerCache_releaseEntry(filer);
}

}  // extern "C"
