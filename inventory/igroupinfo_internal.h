// Record helpers of the initiator-group module shared with its readers.
#pragma once

#include "wbembrismi/igroupinfo.h"

// Deep copy: texts, initiators and mapped LUNs (an absent list stays
// absent); NULL for NULL or when memory runs out.
IGroupInfo* copyIGroupInfo(const IGroupInfo* group) noexcept;

// 1 when the group passes every word of the filter (the cached reader's
// tests, in their order).
int groupPassesFilter(const IGroupInfo* group, const IGroupInfoFilter& filter) noexcept;
