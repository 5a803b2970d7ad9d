/* snmpimpl.h: SNMP values of a storage system read through its management
   API ("snmp-get", "snmp-get-next"), over a connection of the caller's.

   Object identifiers are dotted decimal texts with a leading dot.  The
   get calls take no status record: they answer 1 when the reply passed
   (and, for the text reads, carried "value"), else 0.  Value texts they
   hand out are new (malloc) and freed with wsifree; the caller keeps its
   connection and identifier.  An output pointer may be NULL where a
   comment says so.

   The walk calls take the caller's BRISMStatus: a failure is written into
   it.  getNextObjectIDValues appends new value texts to the caller's list,
   which then owns them (free the list with WSIList_free(list, wsifree)).
   A walk ends where the answers leave the prefix or repeat an identifier
   already seen, and after at most WBR_SNMP_MAX_STEPS requests; a row
   count (getNumPortals) stops after as many rows.

   Nothing here locks; a connection serves one thread at a time. */
#ifndef WBEMBRISMI_SNMPIMPL_H
#define WBEMBRISMI_SNMPIMPL_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRISMStatus BRISMStatus;
typedef struct VqServerInfo VqServerInfo;
typedef struct WSIList WSIList;

#define WBR_SNMP_MAX_STEPS 4096

/* "snmp-get" of oid.  With value given, *value gets a copy of "value" and
   the answer is 1 only when the copy was made. */
WBEMBRISMI_EXPORT int getObjectID(VqServerInfo *connection, const char *oid,
                                  char **value) WBEMBRISMI_NOEXCEPT;
/* The same for oid "." n. */
WBEMBRISMI_EXPORT int getObjectID1(VqServerInfo *connection, const char *oid, uint32_t n,
                                   char **value) WBEMBRISMI_NOEXCEPT;
/* The same for oid "." a "." b. */
WBEMBRISMI_EXPORT int getObjectID2(VqServerInfo *connection, const char *oid, int32_t a, int32_t b,
                                   char **value) WBEMBRISMI_NOEXCEPT;
/* "snmp-get" of oid: 1 when the reply passed, and then *number (may be
   NULL) is "value" as an unsigned decimal, 0 when it is absent or not a
   number; 0 on failure with *number untouched. */
WBEMBRISMI_EXPORT int getUINT64ByOID(VqServerInfo *connection, const char *oid,
                                     uint64_t *number) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getUINT64ByOID1(VqServerInfo *connection, const char *oid, uint32_t n,
                                      uint64_t *number) WBEMBRISMI_NOEXCEPT;
/* 1 when the node table's first row answers, else 0. */
WBEMBRISMI_EXPORT int getNumNodes(VqServerInfo *connection) WBEMBRISMI_NOEXCEPT;
/* The number of portal rows that answer, counted from row 1 to the first
   that does not. */
WBEMBRISMI_EXPORT int getNumPortals(VqServerInfo *connection) WBEMBRISMI_NOEXCEPT;
/* "snmp-get-next" of oid: *nextOid and *value get copies of
   "next-object-id" and "value" (both outputs required).  On failure the
   status holds it and no copy is left in the outputs. */
WBEMBRISMI_EXPORT void getNextObjectID(BRISMStatus *status, VqServerInfo *connection, const char *oid,
                                       char **nextOid, char **value) WBEMBRISMI_NOEXCEPT;
/* Walks the objects after prefix whose identifiers begin with its text
   and appends their values to list. */
WBEMBRISMI_EXPORT void getNextObjectIDValues(BRISMStatus *status, VqServerInfo *connection,
                                             const char *prefix, WSIList *list) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
