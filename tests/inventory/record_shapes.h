// The field lists of the inventory's records, written from their data
// model, and two visitors over them: one fills a record (every text and
// list present, or every one absent), one compares a copy with its source
// (equal contents in blocks of its own).
// Records are filled with malloc blocks, as the library's own are, so the
// library's free functions free them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "wbembrismi/aggrinfo.h"
#include "wbembrismi/brism_utils.h"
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
#include "wbembrismi/storagesync.h"
#include "wbembrismi/sysinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/vunitinfo.h"
#include "wbembrismi/wsilist.h"

namespace records_test {

// Field lists. text: an owned text; scalar: a number; derived: an owned
// text the record computes from another field; texts/cells/records/record:
// an owned list of texts, of uint16_t cells, of records, an owned record;
// embedded: a record held by value.
#define TX(m) v.text(&R::m, #m)
// Both macros rely on the enclosing visit to declare the alias R and the visitor v. The member's
// spelling becomes its field name, so SC(total) calls v.scalar(&R::total, "total"), and renaming a
// member changes the texts Filler stores and the names in Comparer's messages.
#define SC(m) v.scalar(&R::m, #m)

// The pointer argument only selects the overload and is never read, so a null pointer of the
// record's type will do, as in Comparer. The order of entries matters to Filler, which numbers the
// scalars as they come.
template <class V> void visit(V& v, RawVolumeReserveInfo*) {
  using R = RawVolumeReserveInfo;
  SC(total); SC(reserve); SC(snapshotReservePercent); SC(used); SC(usedByPlane0);
  SC(reservedHoles); SC(reservedOverwrite); SC(overwriteSliderPercent); SC(snapshotReserve);
}
template <class V> void visit(V& v, SnapshotInfo*) {
  using R = SnapshotInfo;
  TX(name); SC(reserved1); SC(reserved2); SC(accessTime); SC(busy);
  SC(cumulativePercentageOfTotalBlocks); SC(cumulativePercentageOfUsedBlocks);
  SC(percentageOfTotalBlocks); SC(percentageOfUsedBlocks); SC(cumulativeTotal);
  TX(dependency); TX(volume); TX(volumeProvenanceUUID);
}
template <class V> void visit(V& v, VolumeInfo*) {
  using R = VolumeInfo;
  TX(uuid); TX(name); TX(containingAggregate); SC(volumeType); SC(isRoot); SC(spaceReservationEnabled);
  TX(spaceGuarantee); SC(online); SC(isFixtor); TX(junctionPath); SC(clusterModeType); TX(state);
  TX(raidStatus); SC(filesTotal); SC(sizeUsed); SC(sizeTotal); SC(sizeAvailable); SC(plexCount);
  SC(redundancy); SC(snapshotReservePercent); TX(mirrorStatus); SC(unrecoverable);
  v.embedded(&R::rawReserve);
  // The item type is spelled out because a WSIList does not carry it, and the word template is
  // needed since V is still unknown when this body is parsed.
  v.template records<SnapshotInfo>(&R::snapshots);
  v.texts(&R::plexNames);
}
template <class V> void visit(V& v, LunInfo*) {
  using R = LunInfo;
  TX(path); TX(serialNumber); TX(uuid); SC(mapped); SC(online); SC(readOnly); SC(size);
  SC(occupiedSize); SC(blockSize); TX(backingSnapshot); SC(spaceReservationEnabled); SC(volumeIsRoot);
  SC(deltaReservation); TX(volumeState); TX(volumeRAIDStatus); SC(redundancy); SC(plexCount);
}
template <class V> void visit(V& v, DiskInfo*) {
  using R = DiskInfo;
  TX(name); TX(raidState); SC(physicalBlocks); TX(raidType); TX(id); TX(diskUid); TX(brokenDetails);
  TX(firmwareRevision); TX(diskType); SC(bytesPerSector); SC(rpm); SC(physicalSpace); SC(usedSpace);
  SC(isPrefailed); SC(isReplacing); TX(vendorId); TX(serialNumber); TX(diskModel);
}
template <class V> void visit(V& v, SpareDisk*) {
  using R = SpareDisk;
  TX(name); SC(size);
}
template <class V> void visit(V& v, SpareDiskPool*) {
  using R = SpareDiskPool;
  SC(parityDisks); SC(dataDisks); SC(mirrored); SC(diskCount); SC(diskSize);
  v.template records<SpareDisk>(&R::disks);
}
template <class V> void visit(V& v, RAIDInfo*) {
  using R = RAIDInfo;
  TX(name); SC(extentStatus); SC(parityDiskCount); SC(diskCount); SC(totalBlocks); SC(dataBlocks);
  SC(healthState);
}
template <class V> void visit(V& v, PlexInfo*) {
  using R = PlexInfo;
  TX(name); v.cells(&R::extentStatuses); v.texts(&R::raidGroupNames); SC(minimumParityCount);
  SC(raidGroupCount); SC(totalBlocks); SC(dataBlocks); SC(healthState);
}
template <class V> void visit(V& v, AggregateInfo*) {
  using R = AggregateInfo;
  TX(name); TX(uuid); SC(raid4); SC(raid0); SC(raidDp); SC(reconstruct); TX(mirrorStatus); SC(growing);
  SC(initializing); SC(online); SC(sizeUsed); SC(sizeTotal); SC(sizeAvailable); SC(diskCount); SC(type);
  TX(state); v.cells(&R::extentStatuses); SC(plexCount); SC(parityCount); SC(raidGroupCount);
  SC(totalBlocks); SC(dataBlocks); SC(healthState);
}
template <class V> void visit(V& v, MappedLUN*) {
  using R = MappedLUN;
  TX(lunPath); SC(lunId); TX(igroupName);
}
template <class V> void visit(V& v, IGroupInfo*) {
  using R = IGroupInfo;
  TX(name); TX(elementName); TX(osType); TX(type); TX(uuid); SC(aluaEnabled); v.texts(&R::initiators);
  v.template records<MappedLUN>(&R::mappedLUNs);
}
template <class V> void visit(V& v, ACLInfo*) {
  using R = ACLInfo;
  TX(userName); TX(domain); SC(accessRight);
}
template <class V> void visit(V& v, ShareInfo*) {
  using R = ShareInfo;
  SC(type); TX(name); TX(path); v.template records<ACLInfo>(&R::aclList);
}
template <class V> void visit(V& v, QuotaInfo*) {
  using R = QuotaInfo;
  TX(quotaTarget); TX(volume); TX(tree); TX(diskLimit); TX(diskUsed); TX(fileLimit); TX(filesUsed);
  TX(quotaType); TX(softDiskLimit); TX(softFileLimit);
}
template <class V> void visit(V& v, LocalFSInfo*) {
  using R = LocalFSInfo;
  TX(qtreeName); v.template record<VolumeInfo>(&R::volume); TX(junctionPath); TX(absolutePath);
  TX(fileSystemId);
}
template <class V> void visit(V& v, QTreeInfo*) {
  using R = QTreeInfo;
  SC(id); TX(oplocks); TX(qtree); TX(securityStyle); TX(status); TX(volume);
}
template <class V> void visit(V& v, VUnitStoreInfo*) {
  using R = VUnitStoreInfo;
  TX(isEtc); TX(path); TX(status);
}
template <class V> void visit(V& v, VUnitNetInfo*) {
  using R = VUnitNetInfo;
  TX(ipAddress); TX(interfaceName);
}
template <class V> void visit(V& v, VUnitInfo*) {
  using R = VUnitInfo;
  TX(name); TX(ipspace); TX(uuid);
  // Array and count travel together so that a visitor can keep them in step. Listed as a scalar,
  // the count would get a running number unrelated to the entries.
  v.vunit_entries(&R::stores, &R::storeCount);
  v.vunit_entries(&R::addresses, &R::addressCount);
}
template <class V> void visit(V& v, TandrelInfo*) {
  using R = TandrelInfo;
  TX(sourceLocation); TX(destinationLocation); TX(state); TX(status); SC(mirrorTimestamp);
}
template <class V> void visit(V& v, BRISMSysInfo*) {
  using R = BRISMSysInfo;
  SC(valid); TX(model); TX(systemId); TX(revision); TX(name); TX(serialNumber); TX(host); SC(port);
  TX(prodType);
}
template <class V> void visit(V& v, CIFSServerInfo*) {
  using R = CIFSServerInfo;
  TX(status); TX(authStyle); TX(cifsServer); TX(domainWorkgroup); SC(isSmb2Enabled); SC(isSmb3Enabled);
}
template <class V> void visit(V& v, FCTPInfo*) {
  using R = FCTPInfo;
  TX(name); TX(nodeName); SC(portAddress); SC(portId); SC(packetSize); SC(dataLinkRate); TX(portWWN);
  TX(state); TX(systemName);
}
template <class V> void visit(V& v, ISCSIProtEndPt*) {
  using R = ISCSIProtEndPt;
  TX(interfaceName); SC(portalGroupTag); TX(ipAddress); SC(ipPort); TX(nodeName); SC(reserved);
  SC(portalIndex); v.texts(&R::interfaceNames);
}
template <class V> void visit(V& v, CFStatus*) {
  using R = CFStatus;
  SC(enabled); TX(state);
}
template <class V> void visit(V& v, Battery*) {
  using R = Battery;
  TX(name); TX(description); SC(status);
}
template <class V> void visit(V& v, IPInfo*) {
  using R = IPInfo;
  // wwn goes through derived so that Comparer can pass over it: Filler stores the placeholder
  // "derived", which a copy that computes the text anew would not reproduce.
  TX(name); TX(address); TX(macAddress); TX(netmask); v.derived(&R::wwn); SC(noMedia);
  SC(operationalState); SC(administrativeState); SC(addressFamily); TX(role); SC(servesISCSI);
  SC(servesCIFS); SC(servesFCP); SC(servesNFS);
}

#undef TX
#undef SC

// Declared ahead because Filler::records and Filler::record call fill for nested records, while
// the body of fill needs Filler complete.
template <class T> T* fill(bool full);

// Fills every field: texts with their field's name (full) or NULL, numbers
// with distinct values, lists with two items (full) or NULL.
struct Filler {
  bool full;
  // Counter behind the scalars: each takes next * 37 and moves it on, so the first three read 37,
  // 74 and 111. The cast in scalar cuts the product to the field's type, so in an eight-bit
  // integer field the seventh, 259, would read 3.
  int next = 1;

  template <class R> void text(char* R::* m, const char* name) { (target<R>()->*m) = full ? wsistrdup(name) : nullptr; }
  template <class R> void derived(char* R::* m) { text(m, "derived"); }
  template <class R, class N> void scalar(N R::* m, const char*) { (target<R>()->*m) = static_cast<N>(next++ * 37); }
  // Passes the counter in and takes it back, so that equal names in the outer and inner record
  // hold different numbers. In VolumeInfo, snapshotReservePercent is the 13th scalar and gets 13 *
  // 37 = 481; the one in rawReserve is the 17th and gets 629. After rawReserve, next stands at 24.
  template <class R, class E> void embedded(E R::* m) {
    Filler inner{full, next};
    inner.current = &(target<R>()->*m);
    visit(inner, &(target<R>()->*m));
    next = inner.next;
  }
  template <class R> void texts(WSIList* R::* m) {
    target<R>()->*m = full ? list_of({"first", "second"}) : nullptr;
  }
  template <class R> void cells(WSIList* R::* m) {
    WSIList* l = nullptr;
    if (full) {
      l = WSIList_new();
      // Two different codes, so a copy that swapped or repeated the items would be noticed.
      for (uint16_t code : {uint16_t{2}, uint16_t{11}}) {
        // The list stores pointers, so each cell needs a block of its own; the address of code
        // would dangle after the iteration.
        auto* cell = static_cast<uint16_t*>(wsicalloc(1, sizeof(uint16_t)));
        *cell = code;
        WSIList_append(l, cell);
      }
    }
    target<R>()->*m = l;
  }
  // One item is full and one has its texts and lists absent, so a single source takes a copy
  // function through both cases for nested records. Each fill starts a new counter, so the two
  // items hold the same numbers.
  template <class T, class R> void records(WSIList* R::* m) {
    WSIList* l = nullptr;
    if (full) {
      l = WSIList_new();
      WSIList_append(l, fill<T>(true));
      WSIList_append(l, fill<T>(false));
    }
    target<R>()->*m = l;
  }
  template <class T, class R> void record(T* R::* m) { target<R>()->*m = full ? fill<T>(true) : nullptr; }
  // Fills three entries in full mode and none otherwise, setting the count first because the loop
  // runs on it. N is not compared with the count, so the array must have room for three. In the
  // empty case the entries keep the zeros from wsicalloc in fill.
  template <class R, class E, std::size_t N> void vunit_entries(E (R::*m)[N], int32_t R::* count) {
    R* r = target<R>();
    r->*count = full ? 3 : 0;
    for (int32_t i = 0; i < r->*count; ++i) {
      Filler inner{full, next};
      inner.current = &(r->*m)[i];
      visit(inner, &(r->*m)[i]);
      next = inner.next;
    }
  }

  // Duplicates each literal, since the items are freed along with the record and a string literal
  // cannot be.
  static WSIList* list_of(std::initializer_list<const char*> items) {
    WSIList* l = WSIList_new();
    for (const char* t : items) WSIList_append(l, wsistrdup(t));
    return l;
  }
  template <class R> R* target() { return static_cast<R*>(current); }
  // Declared after full and next so that Filler{full, next} sets those two by position and leaves
  // this one null. It must be assigned before visit, because the member functions write through
  // it.
  void* current = nullptr;
};

// The caller releases the result with that record's own free function. The block starts zeroed, so
// members the field list omits read zero or NULL; with full false the numbers are still filled in.
template <class T>
T* fill(bool full) {
  T* r = static_cast<T*>(wsicalloc(1, sizeof(T)));
  Filler f{full};
  f.current = r;
  visit(f, r);
  return r;
}

// Compares a copy with its source: every number equal, every text and list
// equal in content, and no owned block shared with the source.
struct Comparer {
  const void* a;
  const void* b;
  std::string where;

  template <class R> const R& A() { return *static_cast<const R*>(a); }
  template <class R> const R& B() { return *static_cast<const R*>(b); }

  // One absent text fails and two absent ones agree, both decided by comparing the pointers. The
  // early return is needed: with two nulls the last check would fail, because it demands different
  // addresses.
  static void same_text(const char* x, const char* y, const std::string& what) {
    if (x == nullptr || y == nullptr) {
      EXPECT_EQ(x, y) << what << ": absent in one record only";
      return;
    }
    EXPECT_STREQ(x, y) << what;
    EXPECT_NE(x, y) << what << ": the copy shares the source's text";
  }
  template <class R> void text(char* R::* m, const char* name) { same_text(A<R>().*m, B<R>().*m, where + "." + name); }
  template <class R> void derived(char* R::*) {}
  template <class R, class N> void scalar(N R::* m, const char* name) {
    // Unary plus promotes small integers to int, so a mismatch is printed as a number and not as a
    // character.
    EXPECT_EQ(+(A<R>().*m), +(B<R>().*m)) << where << "." << name;
  }
  // Addresses are not checked, as a record held by value cannot be shared. where is passed on
  // unchanged, so a mismatch in rawReserve.total is reported as "VolumeInfo.total".
  template <class R, class E> void embedded(E R::* m) {
    Comparer inner{&(A<R>().*m), &(B<R>().*m), where};
    visit(inner, static_cast<E*>(nullptr));
  }
  template <class Each>
  void lists(WSIList* x, WSIList* y, const std::string& what, Each each) {
    if (x == nullptr || y == nullptr) {
      EXPECT_EQ(x, y) << what << ": list absent in one record only";
      return;
    }
    EXPECT_NE(x, y) << what << ": the copy shares the source's list";
    // Has to be fatal: the loop watches only n, so with a shorter second list o would run out
    // first. The assertion returns from lists alone, and the visit goes on to the next field.
    ASSERT_EQ(WSIList_getLength(x), WSIList_getLength(y)) << what;
    WSIListNode* n = WSIList_getFirst(x);
    WSIListNode* o = WSIList_getFirst(y);
    for (; n != nullptr; n = WSIList_getNext(n), o = WSIList_getNext(o)) {
      each(WSIList_getElement(n), WSIList_getElement(o));
    }
  }
  template <class R> void texts(WSIList* R::* m) {
    const std::string what = where + " text list";
    lists(A<R>().*m, B<R>().*m, what,
          [&](void* x, void* y) { same_text(static_cast<char*>(x), static_cast<char*>(y), what); });
  }
  template <class R> void cells(WSIList* R::* m) {
    const std::string what = where + " status cells";
    // Checks the address as well as the value, since a copy could wrap a new list around the
    // source's own cells.
    lists(A<R>().*m, B<R>().*m, what, [&](void* x, void* y) {
      EXPECT_NE(x, y) << what;
      EXPECT_EQ(*static_cast<uint16_t*>(x), *static_cast<uint16_t*>(y)) << what;
    });
  }
  template <class T, class R> void records(WSIList* R::* m) {
    const std::string what = where + " record list";
    // Items are compared as whole records; a nested message reads like "VolumeInfo record
    // list.name", without the item's position.
    lists(A<R>().*m, B<R>().*m, what, [&](void* x, void* y) { compare<T>(static_cast<T*>(x), static_cast<T*>(y), what); });
  }
  template <class T, class R> void record(T* R::* m) {
    const T* x = A<R>().*m;
    const T* y = B<R>().*m;
    if (x == nullptr || y == nullptr) {
      EXPECT_EQ(x, y) << where << ": record absent in one only";
      return;
    }
    EXPECT_NE(x, y) << where << ": the copy shares the source's record";
    compare<T>(x, y, where);
  }
  // Empty, yet needed for compare<VUnitInfo> to build, which record_case instantiates even though
  // that table entry has no copy. Comparing two VUnitInfo would cover just name, ipspace and uuid.
  template <class R, class E, std::size_t N> void vunit_entries(E (R::*)[N], int32_t R::*) {}

  // A null on either side ends this call with a fatal failure before visit reads through the
  // pointers; the callers carry on.
  template <class T>
  static void compare(const T* x, const T* y, const std::string& where) {
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    Comparer c{x, y, where};
    visit(c, static_cast<T*>(nullptr));
  }
};

template <class T>
void expect_deep_copy(const T* source, const T* copy, const std::string& where) {
  Comparer::compare<T>(source, copy, where);
}

}  // namespace records_test
