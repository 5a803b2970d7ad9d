// FC target port and iSCSI portal records, and the WWN form of a name.
#include "wbembrismi/fcports.h"

#include <cstring>

#include "records_internal.h"
#include "wbembrismi/brism_status.h"

namespace {

// Copies and frees FC port and iSCSI portal records, and reduces a WWN text to bare upper-case
// characters. The two tables here list the text members each record owns; copying and freeing walk
// the same table, so a new text member left out of it would be shared between copies and not
// freed. A copy stays in an Owner until release(), so a failure part way frees what was built and
// returns NULL with the memory status.
constexpr char* FCTPInfo::* kPortTexts[] = {&FCTPInfo::name, &FCTPInfo::nodeName, &FCTPInfo::portWWN,
                                            &FCTPInfo::state, &FCTPInfo::systemName};
constexpr char* ISCSIProtEndPt::* kPortalTexts[] = {&ISCSIProtEndPt::interfaceName, &ISCSIProtEndPt::ipAddress,
                                                    &ISCSIProtEndPt::nodeName};

}  // namespace

extern "C" FCTPInfo* copyFCTPInfo(const FCTPInfo* port, BRISMStatus* status) noexcept {
  if (port == nullptr) return nullptr;
  wbr::Owner<FCTPInfo, freeFCTPInfo> copy(wbr::inv::new_record<FCTPInfo>());
  if (copy) {
    *copy = *port;
    if (wbr::inv::copy_texts(*copy, *port, kPortTexts)) return copy.release();
  }
  setBRISMStatusMemory(status);
  return nullptr;
}

extern "C" void freeFCTPInfo(FCTPInfo* port) noexcept {
  if (port == nullptr) return;
  wbr::inv::free_texts(*port, kPortTexts);
  wsifree(port);
}

extern "C" ISCSIProtEndPt* copyISCSIProtEndPt(const ISCSIProtEndPt* portal, BRISMStatus* status) noexcept {
  if (portal == nullptr) return nullptr;
  wbr::Owner<ISCSIProtEndPt, freeISCSIProtEndPt> copy(wbr::inv::new_record<ISCSIProtEndPt>());
  if (copy) {
    *copy = *portal;
    // Cleared before the texts are copied: if copy_texts fails, the Owner frees this copy, and a
    // pointer still taken from portal would free the source's own list.
    copy->interfaceNames = nullptr;
    if (wbr::inv::copy_texts(*copy, *portal, kPortalTexts) &&
        wbr::inv::copy_text_list(&copy->interfaceNames, portal->interfaceNames)) {
      return copy.release();
    }
  }
  setBRISMStatusMemory(status);
  return nullptr;
}

extern "C" void freeISCSIProtEndPt(ISCSIProtEndPt* portal) noexcept {
  if (portal == nullptr) return;
  wbr::inv::free_texts(*portal, kPortalTexts);
  wbr::inv::free_text_list(portal->interfaceNames);
  wsifree(portal);
}

// Stops at the first newline, drops colons and spaces and raises a-z: "50:0a:09" gives "500A09".
// The buffer is sized for the uncut text and zero-filled, which also ends the string. NULL means
// NULL input or no memory.
extern "C" char* getWWNfromMACAddress(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strcspn(text, "\n");
  char* wwn = static_cast<char*>(wsicalloc(length + 1, 1));
  if (wwn == nullptr) return nullptr;
  char* out = wwn;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == ':' || c == ' ') continue;
    *out++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return wwn;
}
