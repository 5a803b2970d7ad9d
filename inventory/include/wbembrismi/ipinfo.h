/* ipinfo.h: IPInfo, one IP interface of a storage system, and
   IPInfoFilter, the caller's filter of the interface readers.

   A record owns its six texts (malloc blocks).  newIPInfo copies the texts
   it is given (a NULL text stays NULL) and computes the WWN form of the MAC
   address (fcports.h; NULL without a MAC address); copyIPInfo rebuilds a
   record through newIPInfo.  Both return NULL when memory runs out (or for
   a NULL record), with nothing half-built.  freeIPInfo frees the texts and
   the record (NULL ignored).  A filter's texts are borrowed.  Nothing here
   locks. */
#ifndef WBEMBRISMI_IPINFO_H
#define WBEMBRISMI_IPINFO_H

#include <stdint.h>

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IPInfo {
  char *name;                  /* never NULL as built */
  char *address;               /* may be NULL */
  char *macAddress;            /* NULL in cluster mode */
  char *netmask;
  char *wwn;                   /* WWN form of the MAC address, or NULL */
  int32_t noMedia;
  int32_t operationalState;    /* 2 up, 0 otherwise */
  int32_t administrativeState; /* 2 up, 0 otherwise */
  int32_t addressFamily;       /* 0 IPv4, 1 IPv6 */
  char *role;
  uint8_t servesISCSI;
  uint8_t servesCIFS;
  uint8_t servesFCP;
  uint8_t servesNFS;
} IPInfo;

typedef struct IPInfoFilter {
  int32_t requireAddress;          /* 2: interfaces without an address are dropped */
  const char *name;                /* equal, case counts */
  const char *address;             /* equal ignoring case */
  const char *macAddress;          /* equal ignoring case */
  const char *netmask;             /* equal ignoring case */
  int32_t noMediaSelector;         /* 2 any */
  int32_t operationalSelector;     /* 3 any */
  int32_t administrativeSelector;  /* 3 any */
  int32_t excludeLoopback;         /* 1: "127.0.0.1" is dropped */
  const char *role;                /* equal ignoring case */
  uint8_t needISCSI;
  uint8_t needCIFS;
  uint8_t needFCP;
  uint8_t needNFS;
} IPInfoFilter;

WBEMBRISMI_EXPORT IPInfo *newIPInfo(const char *name, const char *address, const char *macAddress,
                                    const char *netmask, int32_t noMedia, int32_t administrativeState,
                                    int32_t operationalState, int32_t addressFamily, const char *role,
                                    uint8_t servesISCSI, uint8_t servesCIFS, uint8_t servesFCP,
                                    uint8_t servesNFS) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT IPInfo *copyIPInfo(const IPInfo *info) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeIPInfo(IPInfo *info) WBEMBRISMI_NOEXCEPT;

/* ---- Readers and filtered copies ----

   getIPInfoKAPI reads the interfaces on the Filer record's connection
   (its cluster-mode flag picks the request): a new list (WSIList_free
   with freeIPInfo), NULL on failure.  getIPInfo and findIPInfo copy from
   the cache entry (FilerCache_lockEntry): never call them with the cache
   lock held.  A filter's NULL text passes every interface; a text filter
   never passes an interface that lacks that text. */

typedef struct BRISMStatus BRISMStatus;
typedef struct Filer Filer;
typedef struct WSIList WSIList;
typedef struct vq_elem vq_elem;

WBEMBRISMI_EXPORT WSIList *getIPInfoKAPI(BRISMStatus *status, Filer *filer) WBEMBRISMI_NOEXCEPT;
/* The cluster-mode reading, appended to list. */
WBEMBRISMI_EXPORT void getIPInfoKAPICMode(BRISMStatus *status, Filer *filer, WSIList *list) WBEMBRISMI_NOEXCEPT;
/* The four protocol flags of record from its reply entry: a 7-mode port
   whose name holds no 'M' serves all four, others those of the entry's
   "data-protocols". */
WBEMBRISMI_EXPORT void populateProtocolData(IPInfo *record, vq_elem *entry, Filer *filer) WBEMBRISMI_NOEXCEPT;
/* Copies of the cached interfaces that pass filter (NULL: all), in order. */
WBEMBRISMI_EXPORT WSIList *getIPInfo(Filer *filer, const IPInfoFilter *filter, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;
/* The first of them (free with freeIPInfo), or NULL. */
WBEMBRISMI_EXPORT IPInfo *findIPInfo(Filer *filer, const IPInfoFilter *filter, BRISMStatus *status) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
