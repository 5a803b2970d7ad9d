// Qtrees: records and the plain listing of both modes.
#include "wbembrismi/qtreeinfo.h"

#include <cstddef>
#include <iterator>

#include "records_internal.h"
#include "reply_walk_internal.h"

namespace {

using namespace wbr::inv::kapi;

// Reads qtrees into QTreeInfo records for both modes. getQTreeInfo sends one "qtree-list" request
// itself, or leaves the work to getQTreeInfoCMode when the filer is in cluster mode. Both pass
// their entries to addOneQTree, which has createQTree build the record and then appends it to the
// caller's list. Failures go into the status, and the qtrees appended before one stay in the list.
constexpr char* QTreeInfo::* kTexts[] = {&QTreeInfo::oplocks, &QTreeInfo::qtree, &QTreeInfo::securityStyle,
                                         &QTreeInfo::status, &QTreeInfo::volume};
// Paired with kTexts by position, so both arrays need the same order and length: index 2 reads
// "security-style" into securityStyle.
constexpr const char* kTags[] = {"oplocks", "qtree", "security-style", "status", "volume"};

}  // namespace

extern "C" void freeQTree(QTreeInfo* qtree) noexcept {
  if (qtree == nullptr) return;
  wbr::inv::free_texts(*qtree, kTexts);
  wsifree(qtree);
}

extern "C" void freeQTreeInfo(WSIList* qtrees) noexcept {
  WSIList_free(qtrees, wbr::inv::free_as<QTreeInfo, freeQTree>);
}

extern "C" QTreeInfo* createQTree(vq_elem* entry, BRISMStatus* status) noexcept {
  wbr::Owner<QTreeInfo, freeQTree> qtree(wbr::inv::new_record<QTreeInfo>());
  // False when the record could not be allocated, which keeps the loop from touching an empty
  // owner.
  bool whole = static_cast<bool>(qtree);
  for (std::size_t i = 0; whole && i < std::size(kTags); ++i) {
    const char* text = getStringElement(entry, kTags[i]);
    // A missing tag leaves its field NULL and is no failure; a failed copy ends the loop and drops
    // the whole record.
    whole = text == nullptr || ((*qtree).*kTexts[i] = wsistrdup(text)) != nullptr;
  }
  if (!whole) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  qtree->id = getIntElement(entry, "id", 0);
  return qtree.release();
}

extern "C" void addOneQTree(BRISMStatus* status, vq_elem* entry, WSIList* list) noexcept {
  QTreeInfo* qtree = createQTree(entry, status);
  if (qtree != nullptr) append_or_free<QTreeInfo, freeQTree>(list, qtree, status);
}

extern "C" void getQTreeInfo(BRISMStatus* status, Filer* filer, const char* volume, WSIList* list) noexcept {
  // A NULL filer is handled like one that is not in cluster mode.
  if (filer != nullptr && filer->clusterMode != 0) {
    getQTreeInfoCMode(status, filer, volume, list);
    return;
  }
  Elem request = request_with("qtree-list", "volume", volume);
  if (!request) {
    setBRISMStatusMemory(status);
    return;
  }
  Elem reply = send(connection_of(filer), request.get());
  if (!passed(reply.get())) {
    setErrorBRISMI(status, reply.get(), connection_of(filer));
    return;
  }
  each_entry(reply.get(), "qtrees", "Insufficient memory", status,
             [&](vq_elem* entry) { addOneQTree(status, entry, list); });
}

extern "C" void getQTreeInfoCMode(BRISMStatus* status, Filer* filer, const char* volume, WSIList* list) noexcept {
  static const char* const kFields[] = {"id", "oplocks", "qtree", "security-style", "status", "volume", nullptr};
  const Listing listing{"qtree-list-iter", "Insufficient memory", "qtree-info", kFields, "volume", volume,
                        "Insufficient memory"};
  each_record(connection_of(filer), listing, status, [&](vq_elem* record) {
    addOneQTree(status, record, list);
    // False after a failure, so that the walk does not go on past a qtree that could not be added.
    return checkStatus(status) == 0;
  });
}
