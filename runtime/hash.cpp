// Intrusive chained hash tables with a recursive lock per table.
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "hash_internal.h"
#include "wbr/lock.h"
#include "pool_internal.h"

namespace {

using wbr_tables::release;
using wbr_tables::zalloc;

// Used when the caller passes size 0, which also turns on growth: 7, 15, 31 and so on.
constexpr uint16_t kDefaultSize = 7;
// Keeps the doubled size within the 16-bit field: 2 * 32766 + 1 = 65533.
constexpr uint16_t kMaxGrowFrom = 32766;

// Position coefficients of the provided hash routines: sixteen primes,
// repeated over the 128 positions that count.
constexpr int kCoeff[16] = {1, 3, 7, 11, 13, 17, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61};
constexpr size_t kHashedPositions = 128;

inline int coeff(size_t i) { return kCoeff[i % 16]; }

// Bytes count as signed 8-bit numbers, whatever the signedness of char.
inline int sbyte(unsigned char c) { return static_cast<int8_t>(c); }

// Items carry their own hash_link at h_offset, so storing one allocates nothing, but an item can
// be in only one table per link member. item_of is the inverse.
inline hash_link *link_of(const hash *table, const void *item) {
  return reinterpret_cast<hash_link *>(const_cast<char *>(static_cast<const char *>(item)) +
                                       table->h_offset);
}
inline void *item_of(const hash *table, hash_link *link) {
  return reinterpret_cast<char *>(link) - table->h_offset;
}

// The table's recursive lock for the scope.
class Locked : public wbr::RMutexLock {
 public:
  // Because the lock is recursive, a callback run under it may call table functions from the same
  // thread.
  explicit Locked(const hash *table) : RMutexLock(table->h_lock) {}
};

// The link before the first item matching key in its bucket (so the caller
// can unlink it), or NULL. The code is returned through *codep.
hash_link *find_prev(const hash *table, const void *key, uint16_t *codep) {
  uint16_t code = table->h_hash(key);
  if (codep != nullptr) *codep = code;
  // The bucket head is itself a hash_link, so there is a predecessor even for the first item and
  // unlinking needs no special case.
  hash_link *prev = &table->h_buckets[code % table->h_size];
  for (hash_link *l = prev->hl_next; l != nullptr; prev = l, l = l->hl_next) {
    // Different codes share buckets (3 and 10 both fall in bucket 3 of 7), so the stored code is
    // checked first and the comparer runs only when the codes are equal.
    if (l->hl_code == code && table->h_compare(key, item_of(table, l)) == 0) return prev;
  }
  return nullptr;
}

// Doubles the bucket count (plus one) once the table holds two items per
// bucket. A failed allocation keeps the table as it is.
void maybe_grow(hash *table) {
  if (!table->h_autoresize || table->h_size > kMaxGrowFrom) return;
  // Integer percentage: with 7 buckets, 13 items give 185 and stay, 14 give 200 and the table
  // grows to 15.
  if (static_cast<uint32_t>(table->h_stored) * 100u / table->h_size <= 199u) return;
  uint16_t new_size = static_cast<uint16_t>(2 * table->h_size + 1);
  auto *buckets = static_cast<hash_link *>(zalloc(sizeof(hash_link) * new_size));
  if (buckets == nullptr) return;
  for (uint16_t b = 0; b < table->h_size; ++b) {
    hash_link *l = table->h_buckets[b].hl_next;
    while (l != nullptr) {
      hash_link *next = l->hl_next;
      // The stored code places the item, so no key is hashed again. Pushing at the head changes
      // the chain order, and a walk that spans a growth may skip or repeat items.
      hash_link *head = &buckets[l->hl_code % new_size];
      l->hl_next = head->hl_next;
      head->hl_next = l;
      l = next;
    }
  }
  // Poison the old heads so a stale cursor shows up at once.
  std::memset(table->h_buckets, 0xB0, sizeof(hash_link) * table->h_size);
  release(table->h_buckets);
  table->h_buckets = buckets;
  table->h_size = new_size;
}

// The first item of the first non-empty bucket from index `from` on.
void *scan_from(const hash *table, unsigned from, hash_iter *iterp) {
  for (unsigned b = from; b < table->h_size; ++b) {
    hash_link *l = table->h_buckets[b].hl_next;
    if (l != nullptr) {
      iterp->hi_bucket = static_cast<uint16_t>(b);
      iterp->hi_last_item = item_of(table, l);
      return iterp->hi_last_item;
    }
  }
  // Marks the end of the walk. hash_next asserts a non-null last item, so callers stop at the
  // first NULL.
  iterp->hi_bucket = table->h_size;
  iterp->hi_last_item = nullptr;
  return nullptr;
}

// The string comparers expect an item to begin with a pointer to its key text.
const char *key_of(const void *item) { return *static_cast<const char *const *>(item); }

}  // namespace

namespace wbr_tables {

// Builds the table step by step and, if an allocation fails, frees what it has and returns NULL.
// Fields not set here keep the zero from zalloc, among them h_stored. A size other than 0 stays
// fixed for the table's life.
hash *hash_create(pool *pool, uint16_t size, int link_offset, hash_hash_fn hashfn,
                  hash_compare_fn comparefn, hash_clone_fn clonefn, hash_destructor_fn destructor,
                  bool register_with_pool) noexcept {
  auto *table = static_cast<hash *>(zalloc(sizeof(hash)));
  if (table == nullptr) return nullptr;
  if (size == 0) {
    size = kDefaultSize;
    table->h_autoresize = 1;
  }
  table->h_refcount = 1;
  table->h_size = size;
  table->h_offset = link_offset;
  table->h_replace = 1;
  // The two defaults belong together: both ignore ASCII case. Any other pair must likewise give
  // equal codes to keys that compare equal, or lookups miss stored items.
  table->h_hash = hashfn != nullptr ? hashfn : hash_string_icase_new;
  table->h_compare = comparefn != nullptr ? comparefn : hash_string_comparer_icase;
  table->h_clone = clonefn;
  table->h_destructor = destructor;
  table->h_lock = xthread_rmutex_new();
  if (table->h_lock == nullptr) {
    release(table);
    return nullptr;
  }
  // Zeroed heads are empty chains, so no further set-up is needed.
  table->h_buckets = static_cast<hash_link *>(zalloc(sizeof(hash_link) * size));
  if (table->h_buckets == nullptr) {
    xthread_rmutex_delete(table->h_lock);
    release(table);
    return nullptr;
  }
  // The cleanup is hash_delete, which drops one reference; code that needs the table beyond the
  // pool takes its own with hash_reference.
  if (register_with_pool && pool != nullptr)
    pool_add_cleanup_real(pool, pool_routine(hash_delete), table, "hash.c", __LINE__);
  return table;
}

}  // namespace wbr_tables

extern "C" {

hash *hash_new(uint16_t size, int link_offset, hash_hash_fn hashfn, hash_compare_fn comparefn,
               hash_destructor_fn destructor) noexcept {
  return wbr_tables::hash_create(nullptr, size, link_offset, hashfn, comparefn, nullptr,
                                 destructor, false);
}

hash *hash_new_with_clone(uint16_t size, int link_offset, hash_hash_fn hashfn,
                          hash_compare_fn comparefn, hash_clone_fn clonefn,
                          hash_destructor_fn destructor) noexcept {
  return wbr_tables::hash_create(nullptr, size, link_offset, hashfn, comparefn, clonefn,
                                 destructor, false);
}

hash *hash_pnew(pool *pool, uint16_t size, int link_offset, hash_hash_fn hashfn,
                hash_compare_fn comparefn, hash_destructor_fn destructor) noexcept {
  return wbr_tables::hash_create(pool, size, link_offset, hashfn, comparefn, nullptr, destructor,
                                 true);
}

hash *hash_reference(hash *table) noexcept {
  assert(0 != table);
  Locked guard(table);
  assert(0 != table->h_refcount);
  ++table->h_refcount;
  return table;
}

void hash_delete(hash *table) noexcept {
  assert(0 != table);
  {
    // The inner scope ends the guard before the mutex is deleted below; the early return unlocks
    // as well.
    Locked guard(table);
    assert(0 != table->h_refcount);
    if (--table->h_refcount > 0) return;
  }
  xthread_rmutex_delete(table->h_lock);
  // Destructors run after the lock is gone, so they must not call back into this table.
  table->h_lock = nullptr;
  if (table->h_destructor != nullptr) {
    for (uint16_t b = 0; b < table->h_size; ++b) {
      hash_link *l = table->h_buckets[b].hl_next;
      while (l != nullptr) {
        hash_link *next = l->hl_next;  // read first: the destructor may free the item
        table->h_destructor(item_of(table, l));
        l = next;
      }
    }
  }
  release(table->h_buckets);
  release(table);
}

// Returns 0 when the item is in the table, or 1 when an equal key is present and h_replace is off;
// the item then stays with the caller. The key only finds the place and is not stored, so it must
// match the key that the comparer reads from the item.
int hash_add(hash *table, const void *key, void *item) noexcept {
  assert(0 != table);
  assert(0 != item);
  Locked guard(table);
  // Growth has to come before find_prev, because it replaces the bucket array and relinks every
  // chain, which would leave prev stale.
  maybe_grow(table);
  uint16_t code = 0;
  hash_link *link = link_of(table, item);
  hash_link *prev = find_prev(table, key, &code);
  if (prev != nullptr) {
    hash_link *present = prev->hl_next;
    void *old = item_of(table, present);
    // Re-adding the stored item must not destroy it.
    if (old == item) return 0;
    if (!table->h_replace) return 1;
    link->hl_code = code;
    // The new item takes over the old one's place in the chain, so h_stored does not change.
    link->hl_next = present->hl_next;
    prev->hl_next = link;
    present->hl_next = nullptr;
    // Runs last, when the old item is fully unlinked. The key may lie inside that item and is not
    // read after this point.
    if (table->h_destructor != nullptr) table->h_destructor(old);
    return 0;
  }
  // New items go to the front of their chain, so a walk meets the latest one in a bucket first.
  hash_link *head = &table->h_buckets[code % table->h_size];
  link->hl_code = code;
  link->hl_next = head->hl_next;
  head->hl_next = link;
  ++table->h_stored;
  return 0;
}

// Returns 0, or 2 when no item matches. Without a destructor the item is only unlinked and its
// memory remains the caller's concern.
int hash_remove(hash *table, const void *key) noexcept {
  assert(0 != table);
  Locked guard(table);
  hash_link *prev = find_prev(table, key, nullptr);
  if (prev == nullptr) return 2;
  hash_link *found = prev->hl_next;
  prev->hl_next = found->hl_next;
  found->hl_next = nullptr;
  --table->h_stored;
  if (table->h_destructor != nullptr) table->h_destructor(item_of(table, found));
  return 0;
}

// The lock covers just the lookup. The caller must see to it that the item is not removed while
// the returned pointer is in use.
void *hash_get(const hash *table, const void *key) noexcept {
  assert(0 != table);
  Locked guard(table);
  hash_link *prev = find_prev(table, key, nullptr);
  return prev != nullptr ? item_of(table, prev->hl_next) : nullptr;
}

void *hash_first(const hash *table, hash_iter *iterp) noexcept {
  assert(0 != table);
  assert(0 != iterp);
  iterp->hi_bucket = 0;
  iterp->hi_last_item = nullptr;
  Locked guard(table);
  return scan_from(table, 0, iterp);
}

// Continues from the link inside the last returned item, so that item must still be in the table.
// hash_remove clears the link, and a destructor may free the item; to remove during a walk, fetch
// the next item first.
void *hash_next(const hash *table, hash_iter *iterp) noexcept {
  assert(0 != table);
  assert(0 != iterp);
  assert(0 != iterp->hi_last_item);
  Locked guard(table);
  hash_link *next = link_of(table, iterp->hi_last_item)->hl_next;
  if (next != nullptr) {
    iterp->hi_last_item = item_of(table, next);
    return iterp->hi_last_item;
  }
  // The chain is finished, so the search resumes at the following bucket.
  return scan_from(table, iterp->hi_bucket + 1u, iterp);
}

void hash_apply(hash *table, hash_apply_fn fn, void *user) noexcept {
  assert(0 != table);
  if (fn == nullptr) return;
  Locked guard(table);
  for (uint16_t b = 0; b < table->h_size; ++b) {
    hash_link *l = table->h_buckets[b].hl_next;
    while (l != nullptr) {
      // Read before the call so that fn may remove the item it was given. It must not remove the
      // following one, which is already held here.
      hash_link *next = l->hl_next;
      fn(item_of(table, l), user);
      l = next;
    }
  }
}

hash *hash_clone(const hash *orig, pool *pool) noexcept {
  if (orig == nullptr || orig->h_clone == nullptr) return nullptr;
  auto *table = static_cast<hash *>(zalloc(sizeof(hash)));
  if (table == nullptr) return nullptr;
  Locked guard(orig);
  *table = *orig;
  // The struct copy brought over the size, offset, callbacks and flags. The count, reference, lock
  // and buckets must be the clone's own, and are replaced from here on.
  table->h_refcount = 1;
  table->h_stored = 0;
  table->h_lock = xthread_rmutex_new();
  if (table->h_lock == nullptr) {
    release(table);
    return nullptr;
  }
  table->h_buckets = static_cast<hash_link *>(zalloc(sizeof(hash_link) * table->h_size));
  if (table->h_buckets == nullptr) {
    xthread_rmutex_delete(table->h_lock);
    release(table);
    return nullptr;
  }
  for (uint16_t b = 0; b < orig->h_size; ++b) {
    // Both tables have the same size, so bucket b maps to bucket b, and appending at the tail
    // keeps the chain order.
    hash_link *tail = &table->h_buckets[b];
    for (hash_link *l = orig->h_buckets[b].hl_next; l != nullptr; l = l->hl_next) {
      void *copy = orig->h_clone(item_of(orig, l));
      if (copy == nullptr) {
        // Drops the only reference, which destroys the copies made so far along with the table.
        hash_delete(table);
        return nullptr;
      }
      hash_link *cl = link_of(table, copy);
      cl->hl_code = l->hl_code;
      // A copy made byte by byte would still point into the original's chain.
      cl->hl_next = nullptr;
      tail->hl_next = cl;
      tail = cl;
      ++table->h_stored;
    }
  }
  assert(orig->h_stored == table->h_stored);
  if (pool != nullptr)
    pool_add_cleanup_real(pool, pool_routine(hash_delete), table, "hash.c", __LINE__);
  return table;
}

// Walks every chain under the lock, so the cost grows with the table. Chains of 0, 2 and 1 items
// give 2 used buckets, 3 items and a longest chain of 2.
void hash_stat(const hash *table, hash_stats *stats) noexcept {
  assert(0 != table);
  assert(0 != stats);
  Locked guard(table);
  stats->hs_buckets = table->h_size;
  stats->hs_used_buckets = 0;
  stats->hs_items_stored = 0;
  stats->hs_longest_chain = 0;
  for (uint16_t b = 0; b < table->h_size; ++b) {
    int32_t len = 0;
    for (hash_link *l = table->h_buckets[b].hl_next; l != nullptr; l = l->hl_next) ++len;
    if (len > 0) ++stats->hs_used_buckets;
    if (len > stats->hs_longest_chain) stats->hs_longest_chain = len;
    stats->hs_items_stored += len;
  }
  // Recounting the chains checks that each add and remove kept h_stored in step.
  assert(stats->hs_items_stored == table->h_stored);
}

void hash_debug(const hash *table) noexcept {
  assert(0 != table);
  Locked guard(table);
  for (uint16_t b = 0; b < table->h_size; ++b) {
    hash_link *l = table->h_buckets[b].hl_next;
    if (l == nullptr) continue;
    std::printf("%4d:", b);
    // Prints the 16-bit codes, not the keys; repeated numbers in a row are full hash collisions.
    for (; l != nullptr; l = l->hl_next) std::printf(" %d", l->hl_code);
    std::printf("\n");
  }
}

// Adds each byte times its position's coefficient and keeps the low 16 bits: "ab" gives 1 * 97 + 3
// * 98 = 391. A byte of 0xE9 counts as -23; the unsigned sum makes wrapping well defined.
uint16_t hash_stringn(const void *key, size_t length) noexcept {
  assert(0 != key);
  const auto *s = static_cast<const unsigned char *>(key);
  size_t n = length < kHashedPositions ? length : kHashedPositions;
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<unsigned>(coeff(i) * sbyte(s[i]));
  return static_cast<uint16_t>(sum);
}

uint16_t hash_string(const void *key) noexcept {
  assert(0 != key);
  // The bound spares long keys a full scan, since later bytes do not count.
  return hash_stringn(key, strnlen(static_cast<const char *>(key), kHashedPositions));
}

// Folds case with std::tolower, which follows the C locale, whereas hash_string_icase_new folds
// only A to Z.
uint16_t hash_string_icasen(const void *key, size_t length) noexcept {
  assert(0 != key);
  const auto *s = static_cast<const unsigned char *>(key);
  size_t n = length < kHashedPositions ? length : kHashedPositions;
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i)
    sum += static_cast<unsigned>(coeff(i) * sbyte(static_cast<unsigned char>(std::tolower(s[i]))));
  return static_cast<uint16_t>(sum);
}

uint16_t hash_string_icase(const void *key) noexcept {
  assert(0 != key);
  return hash_string_icasen(key, strnlen(static_cast<const char *>(key), kHashedPositions));
}

uint16_t hash_string_icase_new(const void *key) noexcept {
  assert(0 != key);
  const auto *s = static_cast<const unsigned char *>(key);
  unsigned sum = 0;
  for (size_t i = 0; i < kHashedPositions && s[i] != 0; ++i) {
    // Only odd positions count: "abc" and "xbz" both give 3 * 98 = 294, and one-character keys
    // give 0. The comparer tells such keys apart.
    if ((i & 1) == 0) continue;
    unsigned char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    sum += static_cast<unsigned>(coeff(i) * sbyte(c));
  }
  return static_cast<uint16_t>(sum);
}

// The argument order is fixed: a bare key first, then a stored item whose key is fetched through
// key_of.
int hash_string_comparer(const void *key, const void *item) noexcept {
  assert(0 != key);
  return std::strcmp(static_cast<const char *>(key), key_of(item));
}

int hash_string_comparer_icase(const void *key, const void *item) noexcept {
  assert(0 != key);
  const auto *a = static_cast<const unsigned char *>(key);
  const auto *b = reinterpret_cast<const unsigned char *>(key_of(item));
  for (;; ++a, ++b) {
    // Folds ASCII letters only, as hash_string_icase_new does, so that keys equal here also share
    // a code.
    int ca = (*a >= 'A' && *a <= 'Z') ? *a + 32 : *a;
    int cb = (*b >= 'A' && *b <= 'Z') ? *b + 32 : *b;
    // Stops at the first difference or at a shared end: "abc" against "ABD" gives 99 - 100 = -1. A
    // shorter key ends here too, since its NUL differs from the other's letter.
    if (ca != cb || ca == 0) return ca - cb;
  }
}

}  // extern "C"
