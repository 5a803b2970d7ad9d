/* cmodeutils.h: cluster-mode list requests and paging through them.
 *
 * A list request (for example "lun-get-iter") holds, in the order added,
 * "desired-attributes" > record element > one empty element per field,
 * optionally "query" > record element > filter children, "max-records",
 * and from the second page on "tag". Each reply carries its records in
 * "attributes-list" and, while more remain, a "next-tag" that is sent back
 * as "tag".
 *
 * Reading loop:
 *   CModeKAPIIter *it = newCModeKAPIIter(connection, request, 1000, &status);
 *   for (vq_elem *e; (e = getNextCModeKAPIIter(it, &status)) != NULL;) {
 *     if (!checkResultStatus(it->lastReply)) { report e, a failed reply; break; }
 *     use the record e;
 *   }
 *   freeCModeKAPIIter(it); freeElement(request);
 * Records and failed replies handed out belong to the iterator and stay
 * valid until the next page is sent or the iterator is freed. A failed
 * reply leaves the tag as it was: with started 0 (still so after a failed
 * first page, or set back by the caller) the next call sends the same page
 * again; otherwise, and after the last page, the iterator answers NULL. A
 * page without records that hands back the tag just sent ends the read
 * with a failure in the status.
 *
 * The iterator borrows the connection and the request (free the request
 * after the iterator); it belongs to one thread with its connection.
 * Builders record their failures in the status and leave the request
 * without the part they were building; a call that finds the status already
 * failed does nothing (createCModeGetIterElement still frees the tag).
 */
#ifndef WBEMBRISMI_CMODEUTILS_H
#define WBEMBRISMI_CMODEUTILS_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct VqServerInfo VqServerInfo;
typedef struct vq_elem vq_elem;
typedef struct vq_iterator vq_iterator;

typedef struct CModeKAPIIter {
  VqServerInfo *connection; /* borrowed */
  char *nextTag;            /* the "next-tag" of the last page that passed, or NULL */
  int32_t started;          /* 0: the next call sends the current page first */
  vq_elem *request;         /* borrowed */
  vq_elem *lastReply;       /* the reply of the last page sent, or NULL */
  vq_iterator *records;     /* over the last reply's "attributes-list", or NULL */
} CModeKAPIIter;

/* New iterator over the request, with "max-records" set to perPage (an
   existing one is replaced). NULL for a missing request or perPage <= 0
   (nothing recorded), or with "Insufficient memory". */
WBEMBRISMI_EXPORT CModeKAPIIter *newCModeKAPIIter(VqServerInfo *connection, vq_elem *request, int perPage,
                                                  BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The next record of all pages, a failed reply, or NULL (the end, or a
   failure recorded in the status). */
WBEMBRISMI_EXPORT vq_elem *getNextCModeKAPIIter(CModeKAPIIter *iter, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Frees the tag, the last reply, the record cell and the iterator (not the
   request, not the connection); NULL is ignored. */
WBEMBRISMI_EXPORT void freeCModeKAPIIter(CModeKAPIIter *iter) WBEMBRISMI_NOEXCEPT;

/* New request element named name with "tag" (when *tag holds a text) and
   "max-records" (when perPage > 0); NULL on failure. The tag text in *tag
   is freed (wsifree) and *tag set to NULL in every case. */
WBEMBRISMI_EXPORT vq_elem *createCModeGetIterElement(const char *name, char **tag, int perPage,
                                                     BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Adds "query" > record element to the request and returns the record
   element (owned by the request) for the filter children; NULL for a
   missing argument (nothing recorded) or on failure. */
WBEMBRISMI_EXPORT vq_elem *addAndReturnQueryBody(vq_elem *request, const char *recordName,
                                                 BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Adds "desired-attributes" > record element > one empty element per name
   of fields (ending with NULL). An entry "_haschild" (any case) after a
   field gives that field one empty child named as the entry is spelled.
   Nothing for a missing argument. */
WBEMBRISMI_EXPORT void addDesiredAttributes(vq_elem *request, const char *recordName, const char *const *fields,
                                            BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* Adds group > one empty element per name of fields (ending with NULL) to
   parent; returns parent in every case, so calls chain. */
WBEMBRISMI_EXPORT vq_elem *addVolumeAttributes(vq_elem *parent, const char *groupName, const char *const *fields,
                                               BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
