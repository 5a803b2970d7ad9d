// Record helpers of the quota module shared with its readers.
#pragma once

#include "wbembrismi/quotainfo.h"

// A line holding copies of the ten texts, in field order; NULL when any
// text is NULL or memory runs out.
QuotaInfo* newQuotaInfo(const char* quotaTarget, const char* volume, const char* tree,
                        const char* diskLimit, const char* diskUsed, const char* fileLimit,
                        const char* filesUsed, const char* quotaType, const char* softDiskLimit,
                        const char* softFileLimit) noexcept;
// Deep copy (an absent text stays absent); NULL for NULL or no memory.
QuotaInfo* copyQuotaInfo(const QuotaInfo* quota) noexcept;
