// Qtree records.
#include "wbembrismi/qtreeinfo.h"

#include "records_internal.h"

namespace {

constexpr char* QTreeInfo::* kTexts[] = {&QTreeInfo::oplocks, &QTreeInfo::qtree, &QTreeInfo::securityStyle,
                                         &QTreeInfo::status, &QTreeInfo::volume};

}  // namespace

extern "C" void freeQTree(QTreeInfo* qtree) noexcept {
  if (qtree == nullptr) return;
  wbr::inv::free_texts(*qtree, kTexts);
  wsifree(qtree);
}

extern "C" void freeQTreeInfo(WSIList* qtrees) noexcept {
  WSIList_free(qtrees, wbr::inv::free_as<QTreeInfo, freeQTree>);
}
