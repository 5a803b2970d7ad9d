// Record helpers and steps of the quota module shared with its readers.
#pragma once

#include "wbembrismi/quotainfo.h"

typedef struct vq_elem vq_elem;

// A line holding copies of the ten texts, in field order; NULL when any
// text is NULL or memory runs out.
QuotaInfo* newQuotaInfo(const char* quotaTarget, const char* volume, const char* tree,
                        const char* diskLimit, const char* diskUsed, const char* fileLimit,
                        const char* filesUsed, const char* quotaType, const char* softDiskLimit,
                        const char* softFileLimit) noexcept;
// Deep copy (an absent text stays absent); NULL for NULL or no memory.
QuotaInfo* copyQuotaInfo(const QuotaInfo* quota) noexcept;

// Appends the lines of the report (of path, or all) to list; devices must
// hold the root volume name. A failed page is "Filer return: ...".
void getQuotasCMode(Filer* filer, const char* path, FilerDevices* devices, WSIList* list,
                    BRISMStatus* status) noexcept;
// One quota-report record: a line appended to list when all ten children
// are there and its target cuts (addQuota); "Insufficient memory" when the
// line cannot be made or appended.
void getQuotasCModeResults(vq_elem* record, WSIList* list, BRISMStatus* status) noexcept;
// The line of a record that has all ten children, its "quota-target" with
// the parenthesised part cut out; passed over when that part has no text.
void addQuota(vq_elem* record, WSIList* list, BRISMStatus* status) noexcept;
// Sends request over the Filer's connection; in cluster mode a failure
// naming both "Failed to load job" and "Job exists" is sent again after a
// second, 10 sends at most. The last reply is the caller's.
vq_elem* callQuotaKAPI(Filer* filer, vq_elem* request) noexcept;
// The names of the volumes with quota rules, runs of one name given once;
// a new list of texts, or NULL with the failure in the status.
WSIList* getQuotaVolumeEntries(Filer* filer, BRISMStatus* status) noexcept;
int doesVolumeHaveQuotas(const char* volume, WSIList* names) noexcept;
// turnQuotaOnAndResize on every volume node of devices that has quota
// rules, in tree order, until a failure is recorded.
void activateQuotaOnVolumes(Filer* filer, FilerDevices* devices, BRISMStatus* status) noexcept;
