/* The stand-in's inventory (cimhost_inventory.h): the readers are bound
   by name, so the stand-in also runs on a library that lacks some; each
   record is printed from a table of its fields (name, offset, kind). */
#include "cimhost_inventory.h"

#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/dirinfo.h"
#include "wbembrismi/diskinfo.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/igroupinfo.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/luninfo.h"
#include "wbembrismi/plexinfo.h"
#include "wbembrismi/qtreeinfo.h"
#include "wbembrismi/quotainfo.h"
#include "wbembrismi/raidinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/snapshotinfo.h"
#include "wbembrismi/spaceinfo.h"
#include "wbembrismi/sysinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsilist.h"

/* ---- Records as tables of fields ---- */

enum kind { TEXT, I8, U8, I16, U16, I32, U32, I64, U64, TEXTS, CELLS, RECORDS, RECORD, EMBED };

/* Declared ahead because the two types refer to each other: a field may lead to the shape of a
   nested record, and a shape is a table of such fields. */
struct shape;
/* One printable member of a C record. The printers add offset to the record's address and let kind
   alone decide how the bytes there are read, so a kind wider than the member, such as U64 on a
   4-byte one, would print its neighbour's bytes too. */
struct field {
  const char *name;
  size_t offset;
  enum kind kind;
  /* NULL for the other kinds, whose values need no table of their own. */
  const struct shape *sub; /* RECORDS, RECORD, EMBED */
};
/* The printers walk fields from index 0 to count - 1, so the order of a table is the order of the
   printed members. */
struct shape {
  const struct field *fields;
  size_t count;
};

/* T is the record type, defined anew around each table. Name and offset come from the same token:
   F(diskCount, U16) under AggregateInfo gives the text "diskCount" and offsetof(AggregateInfo,
   diskCount), so a renamed member fails to compile instead of printing under an old name. */
#define F(m, k) {#m, offsetof(T, m), k, NULL}
/* As F, for a member that holds a list or another record. TEXTS and CELLS lists pass NULL as sub,
   since their elements are printed without a table. */
#define S(m, k, sub) {#m, offsetof(T, m), k, sub}
/* Takes the type's real name, not T: an argument next to ## is pasted unexpanded, so SHAPE(T)
   would look for fields_T. The count is computed from the table, so a new row needs no second
   edit. */
#define SHAPE(t) static const struct shape shape_##t = {fields_##t, sizeof fields_##t / sizeof fields_##t[0]}

/* A table that names a sub shape takes its address, so nested records are defined first: this one
   and SnapshotInfo before VolumeInfo, MappedLUN before IGroupInfo, ACLInfo before ShareInfo,
   VolumeInfo before LocalFSInfo. */
#define T RawVolumeReserveInfo
static const struct field fields_RawVolumeReserveInfo[] = {
    F(total, U64), F(reserve, U64), F(snapshotReservePercent, U64), F(used, U64),
    F(usedByPlane0, U64), F(reservedHoles, U64), F(reservedOverwrite, U64),
    F(overwriteSliderPercent, U64), F(snapshotReserve, U64),
};
SHAPE(RawVolumeReserveInfo);
#undef T
#define T SnapshotInfo
static const struct field fields_SnapshotInfo[] = {
    F(name, TEXT), F(reserved1, I32), F(reserved2, I32), F(accessTime, I32), F(busy, I32),
    F(cumulativePercentageOfTotalBlocks, I32), F(cumulativePercentageOfUsedBlocks, I32),
    F(percentageOfTotalBlocks, I32), F(percentageOfUsedBlocks, I32), F(cumulativeTotal, U64),
    F(dependency, TEXT), F(volume, TEXT), F(volumeProvenanceUUID, TEXT),
};
SHAPE(SnapshotInfo);
#undef T
#define T MappedLUN
static const struct field fields_MappedLUN[] = {
    F(lunPath, TEXT), F(lunId, I32), F(igroupName, TEXT),
};
SHAPE(MappedLUN);
#undef T
#define T ACLInfo
static const struct field fields_ACLInfo[] = {
    F(userName, TEXT), F(domain, TEXT), F(accessRight, I32),
};
SHAPE(ACLInfo);
#undef T
#define T DiskInfo
static const struct field fields_DiskInfo[] = {
    F(name, TEXT), F(raidState, TEXT), F(physicalBlocks, U64), F(raidType, TEXT), F(id, TEXT),
    F(diskUid, TEXT), F(brokenDetails, TEXT), F(firmwareRevision, TEXT), F(diskType, TEXT),
    F(bytesPerSector, I32), F(rpm, I32), F(physicalSpace, U64), F(usedSpace, U64),
    F(isPrefailed, I32), F(isReplacing, I32), F(vendorId, TEXT), F(serialNumber, TEXT),
    F(diskModel, TEXT),
};
SHAPE(DiskInfo);
#undef T
#define T RAIDInfo
static const struct field fields_RAIDInfo[] = {
    F(name, TEXT), F(extentStatus, U16), F(parityDiskCount, U16), F(diskCount, U16),
    F(totalBlocks, U64), F(dataBlocks, U64), F(healthState, U16),
};
SHAPE(RAIDInfo);
#undef T
#define T PlexInfo
/* raidGroupNames is more than output: hierarchy_names reads the same list from the record to learn
   which RAID groups to ask for. */
static const struct field fields_PlexInfo[] = {
    F(name, TEXT), S(extentStatuses, CELLS, NULL), S(raidGroupNames, TEXTS, NULL),
    F(minimumParityCount, U16), F(raidGroupCount, U16), F(totalBlocks, U64), F(dataBlocks, U64),
    F(healthState, U16),
};
SHAPE(PlexInfo);
#undef T
#define T AggregateInfo
static const struct field fields_AggregateInfo[] = {
    F(name, TEXT), F(uuid, TEXT), F(raid4, U8), F(raid0, U8), F(raidDp, U8), F(reconstruct, U8),
    F(mirrorStatus, TEXT), F(growing, U8), F(initializing, U8), F(online, U8), F(sizeUsed, U64),
    F(sizeTotal, U64), F(sizeAvailable, U64), F(diskCount, U16), F(type, I32), F(state, TEXT),
    S(extentStatuses, CELLS, NULL), F(plexCount, U16), F(parityCount, U16), F(raidGroupCount, U16),
    F(totalBlocks, U64), F(dataBlocks, U64), F(healthState, U16),
};
SHAPE(AggregateInfo);
#undef T
#define T VolumeInfo
/* rawReserve lies inside the volume (EMBED), while snapshots and plexNames are lists reached
   through a pointer, which may be NULL and then print as null. */
static const struct field fields_VolumeInfo[] = {
    F(uuid, TEXT), F(name, TEXT), F(containingAggregate, TEXT), F(volumeType, I32), F(isRoot, I32),
    F(spaceReservationEnabled, I32), F(spaceGuarantee, TEXT), F(online, U8), F(isFixtor, U8),
    F(junctionPath, TEXT), F(clusterModeType, I32), F(state, TEXT), F(raidStatus, TEXT),
    F(filesTotal, U64), F(sizeUsed, U64), F(sizeTotal, U64), F(sizeAvailable, U64),
    F(plexCount, I8), F(redundancy, U16), F(snapshotReservePercent, I8), F(mirrorStatus, TEXT),
    F(unrecoverable, U8), S(rawReserve, EMBED, &shape_RawVolumeReserveInfo),
    S(snapshots, RECORDS, &shape_SnapshotInfo), S(plexNames, TEXTS, NULL),
};
SHAPE(VolumeInfo);
#undef T
#define T LunInfo
static const struct field fields_LunInfo[] = {
    F(path, TEXT), F(serialNumber, TEXT), F(uuid, TEXT), F(mapped, I32), F(online, I32),
    F(readOnly, I32), F(size, U64), F(occupiedSize, U64), F(blockSize, U64),
    F(backingSnapshot, TEXT), F(spaceReservationEnabled, I32), F(volumeIsRoot, I32),
    F(deltaReservation, I32), F(volumeState, TEXT), F(volumeRAIDStatus, TEXT), F(redundancy, U16),
    F(plexCount, U16),
};
SHAPE(LunInfo);
#undef T
#define T IGroupInfo
static const struct field fields_IGroupInfo[] = {
    F(name, TEXT), F(elementName, TEXT), F(osType, TEXT), F(type, TEXT), F(uuid, TEXT),
    F(aluaEnabled, I32), S(initiators, TEXTS, NULL), S(mappedLUNs, RECORDS, &shape_MappedLUN),
};
SHAPE(IGroupInfo);
#undef T
#define T ShareInfo
static const struct field fields_ShareInfo[] = {
    F(type, I32), F(name, TEXT), F(path, TEXT), S(aclList, RECORDS, &shape_ACLInfo),
};
SHAPE(ShareInfo);
#undef T
#define T LocalFSInfo
/* The volume is held by pointer (RECORD) and printed whole, its snapshots included, which makes
   this the deepest nesting: file system, volume, snapshot. */
static const struct field fields_LocalFSInfo[] = {
    F(qtreeName, TEXT), S(volume, RECORD, &shape_VolumeInfo), F(junctionPath, TEXT),
    F(absolutePath, TEXT), F(fileSystemId, TEXT),
};
SHAPE(LocalFSInfo);
#undef T
#define T QuotaInfo
/* Limits and usage are texts in this record, so they are printed in quotes just as the library
   gives them, with no conversion to numbers. */
static const struct field fields_QuotaInfo[] = {
    F(quotaTarget, TEXT), F(volume, TEXT), F(tree, TEXT), F(diskLimit, TEXT), F(diskUsed, TEXT),
    F(fileLimit, TEXT), F(filesUsed, TEXT), F(quotaType, TEXT), F(softDiskLimit, TEXT),
    F(softFileLimit, TEXT),
};
SHAPE(QuotaInfo);
#undef T
#define T BRISMSysInfo
static const struct field fields_BRISMSysInfo[] = {
    F(valid, U32), F(model, TEXT), F(systemId, TEXT), F(revision, TEXT), F(name, TEXT),
    F(serialNumber, TEXT), F(host, TEXT), F(port, I32), F(prodType, TEXT),
};
SHAPE(BRISMSysInfo);
#undef T
#define T IPInfo
static const struct field fields_IPInfo[] = {
    F(name, TEXT), F(address, TEXT), F(macAddress, TEXT), F(netmask, TEXT), F(wwn, TEXT),
    F(noMedia, I32), F(operationalState, I32), F(administrativeState, I32), F(addressFamily, I32),
    F(role, TEXT), F(servesISCSI, U8), F(servesCIFS, U8), F(servesFCP, U8), F(servesNFS, U8),
};
SHAPE(IPInfo);
#undef T
#define T FCTPInfo
static const struct field fields_FCTPInfo[] = {
    F(name, TEXT), F(nodeName, TEXT), F(portAddress, I32), F(portId, I32), F(packetSize, I64),
    F(dataLinkRate, I64), F(portWWN, TEXT), F(state, TEXT), F(systemName, TEXT),
};
SHAPE(FCTPInfo);
#undef T
#define T ISCSIProtEndPt
static const struct field fields_ISCSIProtEndPt[] = {
    F(interfaceName, TEXT), F(portalGroupTag, I32), F(ipAddress, TEXT), F(ipPort, I32),
    F(nodeName, TEXT), F(reserved, U16), F(portalIndex, I32), S(interfaceNames, TEXTS, NULL),
};
SHAPE(ISCSIProtEndPt);
#undef T
#define T CIFSServerInfo
static const struct field fields_CIFSServerInfo[] = {
    F(status, TEXT), F(authStyle, TEXT), F(cifsServer, TEXT), F(domainWorkgroup, TEXT),
    F(isSmb2Enabled, I32), F(isSmb3Enabled, I32),
};
SHAPE(CIFSServerInfo);
#undef T
#define T CFStatus
static const struct field fields_CFStatus[] = {
    F(enabled, U32), F(state, TEXT),
};
SHAPE(CFStatus);
#undef T
#define T FilerRAIDConfigInfo
static const struct field fields_FilerRAIDConfigInfo[] = {
    F(raid0Minimum, I32), F(raid0Default, I32), F(raid0Maximum, I32), F(raid4Minimum, I32),
    F(raid4Default, I32), F(raid4Maximum, I32), F(raidDpMinimum, I32), F(raidDpDefault, I32),
    F(raidDpMaximum, I32),
};
SHAPE(FilerRAIDConfigInfo);
#undef T

#undef F
#undef S
#undef SHAPE

/* Writes s as a JSON string. A NULL pointer gives null and an empty text gives a pair of quotes,
   so the two stay distinct in the output. */
static void print_text(FILE *out, const char *s) {
  if (s == NULL) {
    fputs("null", out);
    return;
  }
  fputc('"', out);
  /* Read as unsigned char: where plain char is signed, a byte from 0x80 up would be negative, pass
     the test for control characters below and be escaped as one. Here such bytes, as in UTF-8
     text, go out unchanged. */
  for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
    if (*p == '"' || *p == '\\')
      fprintf(out, "\\%c", *p);
    else if (*p < 0x20)
      fprintf(out, "\\u%04x", *p);
    else
      fputc(*p, out);
  }
  fputc('"', out);
}

/* The elements of a list, front first, read from its nodes (the handle is
   its own sentinel). */
#define EACH(list, node) for (WSIList *node = (list)->next; node != (list); node = node->next)

/* Declared here because print_list and print_record call each other for records within lists
   within records. */
static void print_record(FILE *out, const struct shape *shape, const void *record);

/* Prints a list as a JSON array, with f->kind choosing how an element's data is read. A NULL list
   prints null, a list without elements prints []. The list is only read; freeing it is left to its
   owner. */
static void print_list(FILE *out, const struct field *f, WSIList *list) {
  if (list == NULL) {
    fputs("null", out);
    return;
  }
  fputc('[', out);
  int first = 1;
  EACH(list, n) {
    if (!first) fputc(',', out);
    first = 0;
    /* For TEXTS the node's data is the string itself; for CELLS it points to a 16-bit number;
       otherwise it points to a record laid out as f->sub says. */
    if (f->kind == TEXTS)
      print_text(out, n->data);
    else if (f->kind == CELLS)
      fprintf(out, "%u", (unsigned)*(const uint16_t *)n->data);
    else
      print_record(out, f->sub, n->data);
  }
  fputc(']', out);
}

/* A number field's text; 0 for the other kinds. */
static int number_text(enum kind kind, const char *at, char *buf, size_t size) {
  /* The 32-bit and 64-bit cases cast to long and long long so that the argument matches the printf
     format whatever the platform's int32_t and int64_t are. */
  switch (kind) {
    case I8: snprintf(buf, size, "%d", *(const int8_t *)at); return 1;
    case U8: snprintf(buf, size, "%u", *(const uint8_t *)at); return 1;
    case I16: snprintf(buf, size, "%d", *(const int16_t *)at); return 1;
    case U16: snprintf(buf, size, "%u", *(const uint16_t *)at); return 1;
    case I32: snprintf(buf, size, "%ld", (long)*(const int32_t *)at); return 1;
    case U32: snprintf(buf, size, "%lu", (unsigned long)*(const uint32_t *)at); return 1;
    case I64: snprintf(buf, size, "%lld", (long long)*(const int64_t *)at); return 1;
    case U64: snprintf(buf, size, "%llu", (unsigned long long)*(const uint64_t *)at); return 1;
    /* The buffer is left unwritten here, so a caller must test the result before it uses the text. */
    default: return 0;
  }
}

/* Prints a record as a JSON object by walking its shape, and calls itself for nested records. The
   recursion ends because no table leads back to its own shape. */
static void print_record(FILE *out, const struct shape *shape, const void *record) {
  if (record == NULL) {
    fputs("null", out);
    return;
  }
  fputc('{', out);
  for (size_t i = 0; i < shape->count; i++) {
    const struct field *f = &shape->fields[i];
    /* The step through const char * makes the offset count bytes, as offsetof does. */
    const char *at = (const char *)record + f->offset;
    /* The longest number is 20 characters, 18446744073709551615 or -9223372036854775808, so 32
       bytes hold it with its end. */
    char number[32];
    fprintf(out, "%s\"%s\":", i ? "," : "", f->name);
    if (number_text(f->kind, at, number, sizeof number)) {
      fputs(number, out);
      continue;
    }
    switch (f->kind) {
      /* at is the address of the member, not its value: a text member is a pointer stored there,
         so it is loaded first. The list kinds below do the same. */
      case TEXT: print_text(out, *(char *const *)at); break;
      case TEXTS:
      case CELLS:
      case RECORDS: print_list(out, f, *(WSIList *const *)at); break;
      /* RECORD loads a pointer to a record kept elsewhere, and a NULL one prints null. EMBED
         passes at itself, because the nested record's bytes start right there. */
      case RECORD: print_record(out, f->sub, *(const void *const *)at); break;
      case EMBED: print_record(out, f->sub, at); break;
      default: break;
    }
  }
  fputc('}', out);
}

/* ---- The readers ---- */

static struct {
  __typeof__(&WSIList_new) list_new;
  __typeof__(&WSIList_free) list_free;
  __typeof__(&clearBRISMStatus) clear;
  __typeof__(&wsifree) text_free;
  __typeof__(&FilerCache_lockEntry) lock_entry;
  __typeof__(&FilerCache_releaseEntry) release_entry;
  __typeof__(&getDiskInfo) disks;
  __typeof__(&freeDisk) free_disk;
  __typeof__(&getRAIDInfo) raid;
  __typeof__(&freeRAIDInfo) free_raid;
  __typeof__(&getPlexInfo) plex;
  __typeof__(&freePlexInfo) free_plex;
  __typeof__(&getAggregateInfo) aggregates;
  __typeof__(&freeAggregate) free_aggregate;
  __typeof__(&getVolumeInfo) volumes;
  __typeof__(&freeVolume) free_volume;
  __typeof__(&getLunInfo) luns;
  __typeof__(&freeLun) free_lun;
  __typeof__(&getIGroupInfo) igroups;
  __typeof__(&freeIGroup) free_igroup;
  __typeof__(&getShareInfo) shares;
  __typeof__(&freeShareInfo) free_share;
  __typeof__(&getLocalFSInfo) localfs;
  __typeof__(&freeLocalFSInfo) free_localfs;
  __typeof__(&getQuotaInfo) quotas;
  __typeof__(&freeQuotaInfo) free_quota;
  __typeof__(&getSnapshotInfo) snapshots;
  __typeof__(&freeSnapshotInfo) free_snapshot;
  __typeof__(&getBRISMSysInfo) sysinfo;
  __typeof__(&freeBRISMSysInfo) free_sysinfo;
  __typeof__(&getSystemVersion) version;
  __typeof__(&getIPInfo) ipinfo;
  __typeof__(&freeIPInfo) free_ipinfo;
  __typeof__(&getFCTPList) fcports;
  __typeof__(&freeFCTPInfo) free_fcport;
  __typeof__(&getISCSIList) iscsi;
  __typeof__(&freeISCSIProtEndPt) free_iscsi;
  __typeof__(&getLicensedServices) licenses;
  __typeof__(&getCIFSServerInfo) cifs;
  __typeof__(&freeCIFSServerInfo) free_cifs;
  __typeof__(&getCFStatus) cf;
  __typeof__(&freeCFStatus) free_cf;
  __typeof__(&getFilerRAIDConfigInfo) raidconfig;
  __typeof__(&freeFilerRAIDConfigInfo) free_raidconfig;
} lib;

/* Stores through a void ** because ISO C defines no conversion from dlsym's object pointer to a
   function pointer; this is the usual POSIX form. It uses the handle of the enclosing function,
   and a name that is not found leaves the field NULL. */
#define BIND(field, name) (*(void **)&lib.field = dlsym(handle, name))

/* Fills lib from an opened library; it must run before the other functions here. Returns 1 when
   the four helpers that are called without a check are present, else 0. A missing reader is no
   failure: it shows up later as "unavailable" for its kind. */
int inventory_bind(void *handle) {
  memset(&lib, 0, sizeof lib);
  BIND(list_new, "WSIList_new");
  BIND(list_free, "WSIList_free");
  BIND(clear, "clearBRISMStatus");
  BIND(text_free, "wsifree");
  BIND(lock_entry, "FilerCache_lockEntry");
  BIND(release_entry, "FilerCache_releaseEntry");
  BIND(disks, "getDiskInfo");
  BIND(free_disk, "freeDisk");
  BIND(raid, "getRAIDInfo");
  BIND(free_raid, "freeRAIDInfo");
  BIND(plex, "getPlexInfo");
  BIND(free_plex, "freePlexInfo");
  BIND(aggregates, "getAggregateInfo");
  BIND(free_aggregate, "freeAggregate");
  BIND(volumes, "getVolumeInfo");
  BIND(free_volume, "freeVolume");
  BIND(luns, "getLunInfo");
  BIND(free_lun, "freeLun");
  BIND(igroups, "getIGroupInfo");
  BIND(free_igroup, "freeIGroup");
  BIND(shares, "getShareInfo");
  BIND(free_share, "freeShareInfo");
  BIND(localfs, "getLocalFSInfo");
  BIND(free_localfs, "freeLocalFSInfo");
  BIND(quotas, "getQuotaInfo");
  BIND(free_quota, "freeQuotaInfo");
  BIND(snapshots, "getSnapshotInfo");
  BIND(free_snapshot, "freeSnapshotInfo");
  BIND(sysinfo, "getBRISMSysInfo");
  BIND(free_sysinfo, "freeBRISMSysInfo");
  BIND(version, "getSystemVersion");
  BIND(ipinfo, "getIPInfo");
  BIND(free_ipinfo, "freeIPInfo");
  BIND(fcports, "getFCTPList");
  BIND(free_fcport, "freeFCTPInfo");
  BIND(iscsi, "getISCSIList");
  BIND(free_iscsi, "freeISCSIProtEndPt");
  BIND(licenses, "getLicensedServices");
  BIND(cifs, "getCIFSServerInfo");
  BIND(free_cifs, "freeCIFSServerInfo");
  BIND(cf, "getCFStatus");
  BIND(free_cf, "freeCFStatus");
  BIND(raidconfig, "getFilerRAIDConfigInfo");
  BIND(free_raidconfig, "freeFilerRAIDConfigInfo");
  /* Lists, status clearing and text freeing serve many kinds, so they are required once here,
     while readers and their free functions are tested at each use. */
  return lib.list_new != NULL && lib.list_free != NULL && lib.clear != NULL && lib.text_free != NULL;
}

/* What one reader gave: a list of records (or texts), or one record. */
struct result {
  /* Describes the records in list or one; stays NULL for texts, which need no table. */
  const struct shape *shape;
  /* At most one of list and one is set, and the result owns it until free_result. */
  WSIList *list;
  void *one;
  /* Frees one record, whether it stands alone or is a list's element. Not set for texts, which go
     through lib.text_free. */
  void (*free_one)(void *);
  /* Needed because one == NULL alone cannot tell a single reader that found nothing from a kind
     that gives a list. */
  int single; /* the reader gives one record, or none */
  int texts;  /* the list holds texts */
  /* The kind is unknown or the library lacks its functions. No reader was called then, so the
     status tells nothing about it and this flag must be looked at first. */
  int unavailable;
};

/* Gives back what read_kind obtained, with the free function that belongs to the kind. A failed
   read may still hold the list made for it, so this is called after failures too; on an
   unavailable result it does nothing. */
static void free_result(struct result *r) {
  if (r->list != NULL)
    lib.list_free(r->list, r->texts ? (WSIListFreeFn)lib.text_free : (WSIListFreeFn)r->free_one);
  else if (r->one != NULL)
    r->free_one(r->one);
  /* Cleared so that a second call on the same result frees nothing twice. */
  r->list = NULL;
  r->one = NULL;
}

/* Reads one kind into r; status holds the reader's failure. */
static void read_kind(Filer *filer, const char *kind, const char *name, struct result *r, BRISMStatus *status) {
  /* Starts from an empty result, so the early returns below leave nothing to free. It also forgets
     whatever r held: a caller that reuses r must call free_result first. */
  memset(r, 0, sizeof *r);
/* Returns from read_kind itself when the reader or its free function is missing: a record that
   could not be freed is not asked for. Otherwise it sets the shape and free function before the
   read, so cleanup is ready whatever the reader does. */
#define NEED(fn, free_fn, sh)                    \
  if (lib.fn == NULL || lib.free_fn == NULL) {   \
    r->unavailable = 1;                          \
    return;                                      \
  }                                              \
  r->shape = &shape_##sh;                        \
  r->free_one = (void (*)(void *))lib.free_fn
  if (strcmp(kind, "disks") == 0) {
    NEED(disks, free_disk, DiskInfo);
    /* Some readers fill a list the caller makes, as here; others, such as the one for LUNs, return
       their own. Both end up in r->list and are freed alike. If no list can be made, the reader is
       not called. */
    if ((r->list = lib.list_new()) != NULL) lib.disks(status, filer, NULL, NULL, NULL, r->list);
  } else if (strcmp(kind, "raid") == 0) {
    NEED(raid, free_raid, RAIDInfo);
    r->single = 1;
    /* Plexes and RAID groups are read by name, so these two kinds need the name that the list
       kinds ignore. */
    r->one = lib.raid(status, filer, name);
  } else if (strcmp(kind, "plex") == 0) {
    NEED(plex, free_plex, PlexInfo);
    r->single = 1;
    r->one = lib.plex(status, filer, name);
  } else if (strcmp(kind, "aggregates") == 0) {
    NEED(aggregates, free_aggregate, AggregateInfo);
    if ((r->list = lib.list_new()) != NULL) lib.aggregates(status, filer, NULL, NULL, 3, 0, r->list);
  } else if (strcmp(kind, "volumes") == 0) {
    NEED(volumes, free_volume, VolumeInfo);
    if ((r->list = lib.list_new()) != NULL) lib.volumes(status, filer, NULL, NULL, NULL, 3, 0, r->list);
  } else if (strcmp(kind, "luns") == 0) {
    NEED(luns, free_lun, LunInfo);
    r->list = lib.luns(status, filer, NULL);
  } else if (strcmp(kind, "igroups") == 0) {
    NEED(igroups, free_igroup, IGroupInfo);
    r->list = lib.igroups(filer, NULL, status);
  } else if (strcmp(kind, "shares") == 0) {
    NEED(shares, free_share, ShareInfo);
    r->list = lib.shares(filer, NULL, status);
  } else if (strcmp(kind, "localfs") == 0) {
    NEED(localfs, free_localfs, LocalFSInfo);
    r->list = lib.localfs(filer, status, NULL);
  } else if (strcmp(kind, "quotas") == 0) {
    NEED(quotas, free_quota, QuotaInfo);
    r->list = lib.quotas(filer, NULL, NULL, NULL, status);
  } else if (strcmp(kind, "snapshots") == 0) {
    NEED(snapshots, free_snapshot, SnapshotInfo);
    if ((r->list = lib.list_new()) != NULL) lib.snapshots(status, filer, name, r->list);
  } else if (strcmp(kind, "sysinfo") == 0) {
    NEED(sysinfo, free_sysinfo, BRISMSysInfo);
    r->single = 1;
    r->one = lib.sysinfo(status, filer);
  } else if (strcmp(kind, "ipinfo") == 0) {
    NEED(ipinfo, free_ipinfo, IPInfo);
    r->list = lib.ipinfo(filer, NULL, status);
  } else if (strcmp(kind, "fcports") == 0) {
    NEED(fcports, free_fcport, FCTPInfo);
    r->list = lib.fcports(filer, NULL, NULL, status);
  } else if (strcmp(kind, "iscsi") == 0) {
    NEED(iscsi, free_iscsi, ISCSIProtEndPt);
    r->list = lib.iscsi(filer, NULL, NULL, status);
  } else if (strcmp(kind, "licenses") == 0) {
    /* Checked by hand, because NEED wants a free function and a shape, and licenses are plain
       texts that have neither. The texts flag makes the printers and free_result treat them as
       strings. */
    if (lib.licenses == NULL) {
      r->unavailable = 1;
      return;
    }
    r->texts = 1;
    r->list = lib.licenses(filer, status);
  } else if (strcmp(kind, "cifs") == 0) {
    NEED(cifs, free_cifs, CIFSServerInfo);
    r->single = 1;
    r->one = lib.cifs(filer, status);
  } else if (strcmp(kind, "cf") == 0) {
    NEED(cf, free_cf, CFStatus);
    r->single = 1;
    r->one = lib.cf(filer, status);
  } else if (strcmp(kind, "raidconfig") == 0) {
    NEED(raidconfig, free_raidconfig, FilerRAIDConfigInfo);
    r->single = 1;
    r->one = lib.raidconfig(status, filer);
  } else {
    /* A kind with no branch above is reported like one the library lacks, so a misspelt request
       still gets an answer. */
    r->unavailable = 1;
  }
#undef NEED
}

/* Ends the line that inventory_read began with exactly one of: unavailable, failed and the
   message, an array, or none. The order of the tests matters: only a reader that ran and succeeded
   has a result worth printing. */
static void print_result(FILE *out, const struct result *r, const BRISMStatus *status) {
  if (r->unavailable) {
    fputs("unavailable\n", out);
  } else if (!status->ok) {
    fputs("failed ", out);
    print_text(out, status->message);
    fputc('\n', out);
  } else if (r->single) {
    /* A single record is wrapped in an array, so whoever parses the line meets the same form as
       for a list; no record gives []. */
    fputc('[', out);
    if (r->one != NULL) print_record(out, r->shape, r->one);
    fputs("]\n", out);
  } else if (r->list == NULL) {
    fputs("none\n", out);
  } else {
    /* print_list wants a field, so one is made up for the outermost list. Only its kind and sub
       are read there; the empty name and the offset 0 play no part. */
    struct field f = {"", 0, r->texts ? TEXTS : RECORDS, r->shape};
    print_list(out, &f, r->list);
    fputc('\n', out);
  }
}

/* The version comes back through separate out parameters instead of a record, so there is no shape
   for it and the object is written by hand in the same form as the others. */
static void read_version(FILE *out, Filer *filer) {
  if (lib.version == NULL) {
    fputs("unavailable\n", out);
    return;
  }
  BRISMStatus status = BRISM_STATUS_INIT;
  int32_t major = 0, minor = 0, micro = 0;
  char *text = NULL;
  lib.version(filer, &status, &major, &minor, &micro, &text);
  fprintf(out, "[{\"major\":%ld,\"minor\":%ld,\"micro\":%ld,\"text\":", (long)major, (long)minor, (long)micro);
  print_text(out, text);
  fputs("}]\n", out);
  /* The text belongs to the caller and goes back to the library's own free function, after it has
     been printed. */
  lib.text_free(text);
  lib.clear(&status);
}

/* The entry's flags and the tree's own facts, read under the cache lock
   as a provider may. */
static void read_entry(FILE *out, Filer *filer) {
  /* Both functions are tested before either is called: an entry locked without a way to release it
     would stay locked. */
  if (lib.lock_entry == NULL || lib.release_entry == NULL) {
    fputs("unavailable\n", out);
    return;
  }
  BRISMStatus status = BRISM_STATUS_INIT;
  CachedFiler *entry = lib.lock_entry(filer, &status);
  /* No entry means nothing was locked, so this path must not call release_entry. */
  if (entry == NULL) {
    fputs("failed ", out);
    print_text(out, status.message);
    fputc('\n', out);
    lib.clear(&status);
    return;
  }
  /* The fields are printed straight from the cache, not from a copy, so the printing is done
     before the entry is released. */
  fprintf(out, "[{\"online\":%ld,\"updateInProgress\":%ld,\"cachedOnce\":%ld,\"rootVolumeName\":",
          (long)entry->online, (long)entry->updateInProgress, (long)entry->cachedOnce);
  print_text(out, entry->devices.rootVolumeName);
  fputs(",\"iscsiNodeName\":", out);
  print_text(out, entry->devices.iscsiNodeName);
  fprintf(out, ",\"iscsiNodeState\":%ld}]\n", (long)entry->devices.iscsiNodeState);
  /* From here on entry and its texts must not be touched, as the cache may change them. */
  lib.release_entry(filer);
}

/* Tells whether a caching run is under way for the filer: 1 if so, 0 if not, -1 if the entry
   cannot be had or the library lacks the lock functions. A caller must therefore not take the
   result as a plain truth value. */
int inventory_in_progress(Filer *filer) {
  if (lib.lock_entry == NULL || lib.release_entry == NULL) return -1;
  BRISMStatus status = BRISM_STATUS_INIT;
  CachedFiler *entry = lib.lock_entry(filer, &status);
  lib.clear(&status);
  if (entry == NULL) return -1;
  /* Copied while the lock is held, and reduced to 0 or 1, so that the answer does not depend on
     the entry after its release. */
  int busy = entry->updateInProgress != 0;
  lib.release_entry(filer);
  return busy;
}

/* Writes one line for one kind, for example "records: sys7 volumes [...]". The name is optional
   and, if given, stands between the kind and the result. The branches below finish the line,
   whatever the outcome. */
void inventory_read(FILE *out, const char *id, Filer *filer, const char *kind, const char *name) {
  fprintf(out, "records: %s %s%s%s ", id, kind, name != NULL ? " " : "", name != NULL ? name : "");
  /* version and entry are not known to read_kind, which would call them unavailable, so they are
     taken out first. */
  if (strcmp(kind, "version") == 0) {
    read_version(out, filer);
    return;
  }
  if (strcmp(kind, "entry") == 0) {
    read_entry(out, filer);
    return;
  }
  BRISMStatus status = BRISM_STATUS_INIT;
  struct result r;
  read_kind(filer, kind, name, &r, &status);
  print_result(out, &r, &status);
  /* Only after printing, since the printed texts live in the records freed here. */
  free_result(&r);
  lib.clear(&status);
}

/* ---- Plexes and RAID groups by name ---- */

#define MAX_NAMES 4096

/* A set of texts in the order they were first added. The first count items are strings the set
   owns. With 4096 pointers it takes 32 KiB on a 64-bit system, and the functions that use it keep
   it static, off the stack. */
struct names {
  char *items[MAX_NAMES];
  int count;
};

/* Adds a copy of name unless it is already there: volumes that share an aggregate may name the
   same plex, which should be read once. A name beyond MAX_NAMES is left out. */
static void add_name(struct names *set, const char *name) {
  for (int i = 0; i < set->count; i++)
    if (strcmp(set->items[i], name) == 0) return;
  /* The count grows only after strdup succeeds, so a NULL never comes to lie among the counted
     items. */
  if (set->count < MAX_NAMES && (set->items[set->count] = strdup(name)) != NULL) set->count++;
}

/* Frees the copies and empties the set. The static sets outlive a call, so without this the next
   call would start with the names of the last one. */
static void drop_names(struct names *set) {
  for (int i = 0; i < set->count; i++) free(set->items[i]);
  set->count = 0;
}

/* The plexes the cached volumes name, and the RAID groups of those
   plexes: the two kinds are read one name at a time. */
static void hierarchy_names(Filer *filer, struct names *plexes, struct names *groups) {
  BRISMStatus status = BRISM_STATUS_INIT;
  struct result r;
  read_kind(filer, "volumes", NULL, &r, &status);
  if (r.list != NULL) {
    EACH(r.list, v) {
      /* These names belong to the volume records and go away with free_result below; add_name
         keeps its own copies. */
      WSIList *names = ((VolumeInfo *)v->data)->plexNames;
      if (names != NULL) EACH(names, p) add_name(plexes, p->data);
    }
  }
  free_result(&r);
  lib.clear(&status);
  /* Starts once the set of plexes is complete and the volumes are freed, so r and status can be
     used again for one plex at a time. */
  for (int i = 0; i < plexes->count; i++) {
    read_kind(filer, "plex", plexes->items[i], &r, &status);
    /* Only a view into r, valid until free_result. It is NULL when the plex could not be read, and
       that plex then adds no groups. */
    const PlexInfo *plex = r.one;
    if (plex != NULL && plex->raidGroupNames != NULL) EACH(plex->raidGroupNames, g) add_name(groups, g->data);
    free_result(&r);
    lib.clear(&status);
  }
}

/* The kinds that can be read without a name, in output order. plex and raid are absent because
   their readers take one name at a time; both callers cover them through hierarchy_names. A new
   kind needs a branch in read_kind as well as a place here. */
static const char *const every_kind[] = {"entry", "sysinfo", "version", "disks",    "aggregates", "volumes",   "luns",
                                         "igroups", "localfs", "shares",   "quotas",     "snapshots", "ipinfo",
                                         "fcports", "iscsi",   "licenses", "cifs",       "cf",        "raidconfig"};
#define KINDS (sizeof every_kind / sizeof every_kind[0])

/* Prints one line per kind, then one per plex and per RAID group that the cached volumes lead to.
   The reads are separate calls, so a caching run between two of them can make the lines differ in
   age. */
void inventory_read_all(FILE *out, const char *id, Filer *filer) {
  for (size_t k = 0; k < KINDS; k++) inventory_read(out, id, filer, every_kind[k], NULL);
  /* Static for their size, which also means that two threads must not run this function at once. */
  static struct names plexes, groups;
  hierarchy_names(filer, &plexes, &groups);
  for (int i = 0; i < plexes.count; i++) inventory_read(out, id, filer, "plex", plexes.items[i]);
  for (int i = 0; i < groups.count; i++) inventory_read(out, id, filer, "raid", groups.items[i]);
  drop_names(&plexes);
  drop_names(&groups);
}

/* ---- For people ---- */

/* The record's texts and numbers as "name=value" pairs on one line, cut
   to width. */
static void print_brief(FILE *out, const struct shape *shape, const void *record, size_t width) {
  /* Collects the pairs here first, because the cut to width can only be made once the length is
     known. */
  char line[1024];
  size_t used = 0;
  for (size_t i = 0; i < shape->count && used + 1 < sizeof line; i++) {
    const struct field *f = &shape->fields[i];
    const char *at = (const char *)record + f->offset;
    char value[256];
    /* A NULL text is shown as a dash, and a text longer than 255 characters is cut to fit value. */
    if (f->kind == TEXT)
      snprintf(value, sizeof value, "%s", *(char *const *)at ? *(char *const *)at : "-");
    else if (!number_text(f->kind, at, value, sizeof value))
      continue; /* lists and held records: too long for a line */
    /* snprintf returns the length the text would have had, not what was stored, so the sum below
       is limited to the room left. With used at 1000, 24 bytes remain; a pair of 40 characters
       stores 23, used becomes 1023 and the loop ends. */
    int n = snprintf(line + used, sizeof line - used, "%s%s=%s", used ? " " : "", f->name, value);
    if (n < 0) break;
    used += (size_t)n < sizeof line - used ? (size_t)n : sizeof line - used - 1;
  }
  /* The dots replace the last three characters within width: for a width of 150 they are written
     at 147 to 149 and the line ends there. The width must be at least 3. */
  if (used > width) strcpy(line + width - 3, "...");
  fprintf(out, "      %s\n", line);
}

/* A single reader counts as 1 or 0. A list is counted by walking its nodes, and a NULL list counts
   as 0. */
static size_t count_of(const struct result *r) {
  size_t n = 0;
  if (r->single) return r->one != NULL;
  if (r->list != NULL) EACH(r->list, e) n++;
  return n;
}

static void summary_kind(FILE *out, const char *label, const struct result *r, const BRISMStatus *status,
                         int first) {
  /* The same order of tests as in print_result: the status means something only if the reader was
     there to be called. */
  if (r->unavailable) {
    fprintf(out, "  %-12s (not in this library)\n", label);
    return;
  }
  if (!status->ok) {
    fprintf(out, "  %-12s failed: %s\n", label, status->message ? status->message : "");
    return;
  }
  /* The count covers the whole result, even when fewer records are shown below it. */
  fprintf(out, "  %-12s %zu\n", label, count_of(r));
  int shown = 0;
  if (r->single) {
    /* A single record is shown whatever first is; the limit applies to lists. */
    if (r->one != NULL) print_brief(out, r->shape, r->one, 150);
  } else if (r->list != NULL) {
    EACH(r->list, e) {
      /* Compares before it counts up: with first at 3, the elements met at 0, 1 and 2 are printed
         and the fourth ends the loop. With first at 0 only the count appears. */
      if (shown++ == first) break;
      if (r->texts)
        fprintf(out, "      %s\n", (const char *)e->data);
      else
        print_brief(out, r->shape, e->data, 150);
    }
  }
}

/* The readable counterpart of inventory_read_all: it goes through the same kinds and names, but
   prints counts and shortened records instead of complete ones. */
void inventory_summary(FILE *out, const char *id, Filer *filer, int first) {
  fprintf(out, "\n%s: every object kind from the cache (count, then the first %d)\n", id, first);
  BRISMStatus status = BRISM_STATUS_INIT;
  struct result r;
  for (size_t k = 0; k < KINDS; k++) {
    /* These two have no table of fields and so no brief form; read_kind would report them as
       missing from the library. */
    if (strcmp(every_kind[k], "version") == 0 || strcmp(every_kind[k], "entry") == 0) continue;
    read_kind(filer, every_kind[k], NULL, &r, &status);
    summary_kind(out, every_kind[k], &r, &status, first);
    /* r and status serve the whole loop, so both are emptied before the next kind: read_kind
       overwrites r without freeing it, and a failure left in status could be taken for the next
       kind's. */
    free_result(&r);
    lib.clear(&status);
  }
  static struct names plexes, groups;
  hierarchy_names(filer, &plexes, &groups);
  /* labels and sets run in step, and the same index picks the kind to read below: 0 for plexes, 1
     for RAID groups. */
  const char *labels[] = {"plexes", "raid groups"};
  struct names *sets[] = {&plexes, &groups};
  for (int s = 0; s < 2; s++) {
    fprintf(out, "  %-12s %d\n", labels[s], sets[s]->count);
    /* The line above gives the number of names found; only the first few of them are read and
       shown, which spares a reader call for each of the rest. */
    for (int i = 0; i < sets[s]->count && i < first; i++) {
      read_kind(filer, s == 0 ? "plex" : "raid", sets[s]->items[i], &r, &status);
      if (r.one != NULL) print_brief(out, r.shape, r.one, 150);
      free_result(&r);
      lib.clear(&status);
    }
    /* The strings are freed once their set has been shown, which leaves the static set empty for
       the next filer. */
    drop_names(sets[s]);
  }
}
