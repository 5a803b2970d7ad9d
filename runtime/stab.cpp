// String tables: a hash table of 101 fixed buckets whose items are entries
// with inline buffers for short keys and values.
#include <regex.h>
#include <strings.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hash_internal.h"
#include "pool_internal.h"
#include "wbembrismi/stab.h"

namespace wbr_tables {
}  // namespace wbr_tables

namespace {

using wbr_tables::release;

constexpr uint16_t kStabSize = 101;
constexpr size_t kInline = 32;  // texts shorter than this need no allocation
// Room for the longest integer text, as the 64-bit minimum takes 20 characters plus the NUL. Such
// texts are shorter than kInline, so they stay inside the entry and need no allocation for the
// value.
constexpr size_t kNumberText = 32;

// One table item. st_key and st_value point either at the inline buffers of the same struct or at
// separate allocations, and comparing the pointers is the only way to tell which must be released.
// A byte copy of an entry therefore needs both pointers set anew, as entry_copy does. The hash
// table finds st_link by the offset passed in create.
struct stabent {
  char *st_key;  // first field: the provided hash routines read the key here
  char st_ikey[kInline];
  char *st_value;
  char st_ivalue[kInline];
  stab_value_destructor_fn st_vdestructor;
  hash_link st_link;
};

bool value_is_heap(const stabent *ent) {
  return ent->st_value != nullptr && ent->st_value != ent->st_ivalue;
}

// Runs and clears the value destructor: it receives the value read as a
// number, when that is non-zero.
void run_value_destructor(stabent *ent) {
  stab_value_destructor_fn fn = ent->st_vdestructor;
  if (fn == nullptr) return;
  // Cleared before the call, so the destructor cannot run a second time for the same value, even
  // if it leads back to this entry.
  ent->st_vdestructor = nullptr;
  long v = ent->st_value != nullptr ? std::strtol(ent->st_value, nullptr, 10) : 0;
  if (v != 0) fn(v);
}

void entry_free(void *item) noexcept {
  auto *ent = static_cast<stabent *>(item);
  if (ent->st_key != ent->st_ikey) release(ent->st_key);
  run_value_destructor(ent);
  if (value_is_heap(ent)) release(ent->st_value);
  release(ent);
}

// A new entry holding a copy of key and no value yet; NULL when out of memory.
stabent *entry_make(const char *key) {
  auto *ent = static_cast<stabent *>(wbr_tables::zalloc(sizeof(stabent)));
  if (ent == nullptr) return nullptr;
  size_t len = std::strlen(key);
  if (len < kInline) {
    std::memcpy(ent->st_ikey, key, len + 1);
    ent->st_key = ent->st_ikey;
  } else {
    ent->st_key = static_cast<char *>(wbr_tables::alloc(len + 1));
    if (ent->st_key == nullptr) {
      release(ent);
      return nullptr;
    }
    std::memcpy(ent->st_key, key, len + 1);
  }
  return ent;
}

// Gives the entry a new value. The value may be the entry's own text: the
// old heap copy is freed only once the new value is in place.
int entry_assign(stabent *ent, const char *value, stab_value_destructor_fn destructor) {
  // Runs while the old text is still in place, as the destructor's argument is parsed from it.
  // entry_free keeps the same order.
  run_value_destructor(ent);
  ent->st_vdestructor = destructor;
  char *old_heap = value_is_heap(ent) ? ent->st_value : nullptr;
  size_t len = std::strlen(value);
  int rc = 0;
  if (len < kInline) {
    // memmove, because value may point into st_ivalue itself, for example at the tail of the
    // current text.
    std::memmove(ent->st_ivalue, value, len + 1);
    ent->st_value = ent->st_ivalue;
  } else {
    auto *copy = static_cast<char *>(wbr_tables::alloc(len + 1));
    if (copy != nullptr) {
      std::memcpy(copy, value, len + 1);
      ent->st_value = copy;
    } else {
      // Running out of memory leaves the entry with an empty value rather than the old one, whose
      // destructor has already run. The callers pass the 3 on as their own result.
      ent->st_ivalue[0] = '\0';
      ent->st_value = ent->st_ivalue;
      rc = 3;
    }
  }
  release(old_heap);
  return rc;
}

void *entry_copy(const void *item) noexcept {
  const auto *src = static_cast<const stabent *>(item);
  auto *ent = static_cast<stabent *>(wbr_tables::alloc(sizeof(stabent)));
  if (ent == nullptr) return nullptr;
  std::memcpy(ent, src, sizeof(stabent));
  // The copy keeps the digits of a pointer value but not its destructor; otherwise both entries
  // would release the same object.
  ent->st_vdestructor = nullptr;
  // The bytes copied above include the pointers of src. Each is redirected to the copy's own
  // buffer or to a fresh duplicate, or the copy would refer to text that goes away with src.
  if (src->st_key == src->st_ikey) {
    ent->st_key = ent->st_ikey;
  } else if ((ent->st_key = pstrdup(pool_default(), src->st_key, __FILE__, __LINE__)) == nullptr) {
    release(ent);
    return nullptr;
  }
  if (!value_is_heap(src)) {
    ent->st_value = ent->st_ivalue;
  } else if ((ent->st_value = pstrdup(pool_default(), src->st_value, __FILE__, __LINE__)) ==
             nullptr) {
    // Makes the value count as inline, so entry_free releases no more than a duplicated key and
    // the entry itself.
    ent->st_value = ent->st_ivalue;
    entry_free(ent);
    return nullptr;
  }
  return ent;
}

stabent *entry_of(const stab *table, const char *key) {
  return static_cast<stabent *>(hash_get(table, key));
}

int add(stab *table, const char *key, const char *value, stab_value_destructor_fn destructor) {
  assert(0 != value);
  // An existing entry is updated in place and keeps the key spelling it was first stored with: in
  // a table without case, adding "FOO" over "Foo" leaves "Foo".
  stabent *ent = entry_of(table, key);
  if (ent == nullptr) {
    ent = entry_make(key);
    if (ent == nullptr) return 3;
    // The entry goes into the table with a valid, empty value. If entry_assign then runs out of
    // memory, the key stays in the table with an empty value and 3 is returned.
    ent->st_value = ent->st_ivalue;
    int rc = hash_add(table, ent->st_key, ent);
    if (rc != 0) {
      entry_free(ent);
      return rc;
    }
  }
  return entry_assign(ent, value, destructor);
}

// A new entry replaces an equal one. Its value is assigned before it goes
// in, so the value may be the text of the entry it replaces.
int add_nocheck(stab *table, const char *key, const char *value) {
  assert(0 != value);
  stabent *ent = entry_make(key);
  if (ent == nullptr) return 3;
  ent->st_value = ent->st_ivalue;
  // A failed assignment does not stop the insertion: the entry goes in with an empty value and the
  // 3 is returned at the end.
  int assigned = entry_assign(ent, value, nullptr);
  int rc = hash_add(table, ent->st_key, ent);
  if (rc != 0) {
    entry_free(ent);
    return rc;
  }
  return assigned;
}

// New table filled from the key, value pairs of ap; with has_first, the
// first key is first_key (the named argument of stab_new).
stab *create(pool *pool, int flags, bool has_first, const char *first_key, va_list ap) {
  bool with_case = (flags & STAB_CASE_SENSITIVE) != 0;
  stab *table = wbr_tables::hash_create(
      nullptr, kStabSize, static_cast<int>(offsetof(stabent, st_link)),
      with_case ? hash_string : hash_string_icase_new,
      with_case ? hash_string_comparer : hash_string_comparer_icase, entry_copy, entry_free, false);
  if (table == nullptr) return nullptr;
  // With has_first, ap holds only what follows the named argument, so the first key must not be
  // fetched from it. A null key ends the list; a null value ends it too and drops the key before
  // it.
  for (bool first = has_first;; first = false) {
    const char *key = first ? first_key : va_arg(ap, const char *);
    if (key == nullptr) break;
    const char *value = va_arg(ap, const char *);
    if (value == nullptr) break;
    if (stab_add(table, key, value) != 0) {
      hash_delete(table);
      return nullptr;
    }
  }
  // Registered only once complete: a failed creation leaves nothing behind.
  if (pool != nullptr)
    pool_add_cleanup_real(pool, pool_routine(stab_delete), table, "stab.c", __LINE__);
  return table;
}

int add_number(stab *table, const char *key, bool nocheck, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int add_number(stab *table, const char *key, bool nocheck, const char *fmt, ...) {
  char buf[kNumberText];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return nocheck ? add_nocheck(table, key, buf) : add(table, key, buf, nullptr);
}

bool is_false_text(const char *v) {
  static const char *const kFalse[] = {"0",    "00000000000000", "no",     "off",
                                       "false", "down",          "null",   "(null)",
                                       "disabled", "deleted"};
  // The whole text is compared without regard to case: "OFF" is false, while "00", or " no" with a
  // leading blank, matches nothing and counts as true.
  if (*v == '\0') return true;
  for (const char *f : kFalse)
    if (strcasecmp(v, f) == 0) return true;
  return false;
}

// The value read by parse and converted to T, or def when absent.
template <typename T, typename Parse>
T get_as(const stab *table, const char *key, T def, Parse parse) {
  // The null default tells an absent key from a stored text. A text that is not a number therefore
  // yields what parse makes of it, 0 for "abc", and not def.
  const char *v = stab_get_def(table, key, nullptr);
  return v != nullptr ? static_cast<T>(parse(v)) : def;
}

// strtol and strtoul as where long is 32 bits wide, the width these
// getters were made for: a number outside the result type saturates
// instead of wrapping when a 64-bit long is cut down.
int read_int(const char *v) {
  // strtoll itself saturates at the 64-bit limits, so even longer numbers end up in the checks
  // below. "3000000000" becomes 2147483647.
  long long n = std::strtoll(v, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

unsigned read_unsigned(const char *v) {
  int saved_errno = errno;
  errno = 0;
  unsigned long long n = std::strtoull(v, nullptr, 10);
  bool overflow = errno == ERANGE;
  errno = saved_errno;
  if (overflow) return UINT_MAX;
  while (std::isspace(static_cast<unsigned char>(*v))) ++v;
  // A '-' text is the negated magnitude; only the magnitude must fit.
  unsigned long long magnitude = *v == '-' ? 0 - n : n;
  // "-1" parses to the all-ones 64-bit value, whose magnitude is 1, and the cast gives 4294967295.
  // "-5000000000" has a magnitude of 5000000000 and saturates, as does "4294967296".
  if (magnitude > UINT_MAX) return UINT_MAX;
  return static_cast<unsigned>(n);
}

// Comparing instead of subtracting keeps the result right where a - b would overflow, as for
// INT_MIN against 1, or wrap for unsigned types.
template <typename T>
int sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Value and key directions of a value comparator's order argument.
void directions(void *order, int *value_dir, int *key_dir) {
  // Orders 1 and 2 sort values upwards, with keys upwards for 1 and downwards for 2. Negative
  // orders sort values downwards: -1 takes keys downwards as well, -2 takes them upwards.
  int o = ARRAY_ARG_INT(order);
  *value_dir = o < 0 ? -1 : 1;
  *key_dir = (o == 2 || o == -1) ? -1 : 1;
}

const char *slot_text(const void *slot) { return *static_cast<const char *const *>(slot); }
const stab *slot_table(const void *slot) { return *static_cast<const stab *const *>(slot); }

// Orders keys by what they map to in table; a and b are addresses of array slots holding the keys.
// Equal values fall back to the key text, which has its own direction: with order 2, the pairs a=1
// and b=1 come out as b, a.
template <typename Cmp>
int value_compare(const void *a, const void *b, void *table, void *order, Cmp cmp) {
  int vd, kd;
  directions(order, &vd, &kd);
  const auto *t = static_cast<const stab *>(table);
  const char *ka = slot_text(a), *kb = slot_text(b);
  int r = cmp(t, ka, kb);
  if (r != 0) return r * vd;
  return strcasecmp(ka, kb) * kd;
}

// Orders whole tables by their value under one key. The direction multiplies the result, so 1
// ascends, -1 descends and 0 makes all tables equal. Ties stay ties, as there is no second
// criterion.
template <typename Cmp>
int table_compare(const void *a, const void *b, void *key, void *direction, Cmp cmp) {
  return ARRAY_ARG_INT(direction) *
         cmp(slot_table(a), slot_table(b), static_cast<const char *>(key));
}

}  // namespace

namespace wbr_tables {
}  // namespace wbr_tables

extern "C" {


// The key, value list must end with a null key. The first key is the named argument, so
// stab_new(nullptr) gives an empty table without reading any further argument.
stab *stab_new(const char *key, ...) noexcept {
  va_list ap;
  va_start(ap, key);
  stab *t = create(nullptr, 0, true, key, ap);
  va_end(ap);
  return t;
}

stab *stab_pnew(pool *pool, ...) noexcept {
  va_list ap;
  va_start(ap, pool);
  stab *t = create(pool, 0, false, nullptr, ap);
  va_end(ap);
  return t;
}

stab *stab_new2(int flags, ...) noexcept {
  va_list ap;
  va_start(ap, flags);
  stab *t = create(nullptr, flags, false, nullptr, ap);
  va_end(ap);
  return t;
}

stab *stab_pnew2(pool *pool, int flags, ...) noexcept {
  va_list ap;
  va_start(ap, flags);
  stab *t = create(pool, flags, false, nullptr, ap);
  va_end(ap);
  return t;
}

stab *stab_clone(const stab *table, pool *pool) noexcept {
  // Cloned without the pool, then tied to it by the cleanup below, in the same way as create does
  // it. Since entry_copy leaves out value destructors, the clone does not own the objects behind
  // pointer values.
  stab *copy = hash_clone(table, nullptr);
  if (copy != nullptr && pool != nullptr)
    pool_add_cleanup_real(pool, pool_routine(stab_delete), copy, "stab.c", __LINE__);
  return copy;
}

stab *stab_reference(stab *table) noexcept { return hash_reference(table); }

void stab_delete(stab *table) noexcept {
  if (table != nullptr) hash_delete(table);
}

int stab_add(stab *table, const char *key, const char *value) noexcept {
  return add(table, key, value, nullptr);
}

int stab_add_nocheck(stab *table, const char *key, const char *value) noexcept {
  return add_nocheck(table, key, value);
}

int stab_addn(stab *table, const char *key, int value) noexcept {
  return add_number(table, key, false, "%d", value);
}
int stab_addn_nocheck(stab *table, const char *key, int value) noexcept {
  return add_number(table, key, true, "%d", value);
}
int stab_addu(stab *table, const char *key, unsigned value) noexcept {
  return add_number(table, key, false, "%u", value);
}
int stab_addu_nocheck(stab *table, const char *key, unsigned value) noexcept {
  return add_number(table, key, true, "%u", value);
}
// Signed, of the size's own width: the same text as "%d" where sizes are
// 32-bit, and no truncation where they are 64-bit.
int stab_addsz(stab *table, const char *key, size_t value) noexcept {
  return add_number(table, key, false, "%lld",
                    static_cast<long long>(static_cast<intptr_t>(value)));
}
int stab_addl(stab *table, const char *key, int64_t value) noexcept {
  return add_number(table, key, false, "%lld", static_cast<long long>(value));
}
int stab_addl_nocheck(stab *table, const char *key, int64_t value) noexcept {
  return add_number(table, key, true, "%lld", static_cast<long long>(value));
}
int stab_addlu(stab *table, const char *key, uint64_t value) noexcept {
  return add_number(table, key, false, "%llu", static_cast<unsigned long long>(value));
}
int stab_addlu_nocheck(stab *table, const char *key, uint64_t value) noexcept {
  return add_number(table, key, true, "%llu", static_cast<unsigned long long>(value));
}
int stab_addd(stab *table, const char *key, double value) noexcept {
  // %g keeps six significant digits, so 1234567.0 is stored as "1.23457e+06" and stab_getd returns
  // 1234570. The integer getters stop at the point and read 1.
  return add_number(table, key, false, "%g", value);
}
int stab_addb(stab *table, const char *key, int value) noexcept {
  return add(table, key, value != 0 ? "1" : "0", nullptr);
}

// Pointers are kept as their signed pointer-width value, so they read back
// whole whatever the platform's int width.
int stab_addp(stab *table, const char *key, const void *value) noexcept {
  return add_number(table, key, false, "%lld",
                    static_cast<long long>(reinterpret_cast<intptr_t>(value)));
}

// Hands value over to the entry: the destructor receives it when the value is replaced or the
// entry is freed. A null value is stored as "0", for which the destructor is not called. On a
// non-zero return the destructor is neither kept nor called, so value still belongs to the caller.
int stab_addp_ref(stab *table, const char *key, void *value,
                  stab_value_destructor_fn destructor) noexcept {
  char buf[kNumberText];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(reinterpret_cast<intptr_t>(value)));
  return add(table, key, buf, destructor);
}

int stab_remove(stab *table, const char *key) noexcept { return hash_remove(table, key); }

const char *stab_get_def(const stab *table, const char *key, const char *def) noexcept {
  if (table == nullptr) return def;
  const stabent *ent = entry_of(table, key);
  if (ent == nullptr) return def;
  assert(0 != ent->st_value);
  // The caller gets the entry's own text, not a copy. It is good until the key is given another
  // value or its entry goes away.
  return ent->st_value;
}

const char *stab_get(const stab *table, const char *key) noexcept {
  return stab_get_def(table, key, "");
}

int stab_getn_def(const stab *table, const char *key, int def) noexcept {
  return get_as(table, key, def, read_int);
}
int stab_getn(const stab *table, const char *key) noexcept { return stab_getn_def(table, key, 0); }

unsigned stab_getu_def(const stab *table, const char *key, unsigned def) noexcept {
  return get_as(table, key, def, read_unsigned);
}
unsigned stab_getu(const stab *table, const char *key) noexcept {
  return stab_getu_def(table, key, 0);
}

size_t stab_getsz_def(const stab *table, const char *key, size_t def) noexcept {
  // Parsed as signed to match stab_addsz: the largest size_t is stored as "-1", and the cast in
  // get_as turns it back.
  return get_as(table, key, def, [](const char *v) { return std::strtoll(v, nullptr, 10); });
}
size_t stab_getsz(const stab *table, const char *key) noexcept {
  return stab_getsz_def(table, key, 0);
}

int64_t stab_getl_def(const stab *table, const char *key, int64_t def) noexcept {
  return get_as(table, key, def, [](const char *v) { return std::strtoll(v, nullptr, 10); });
}
int64_t stab_getl(const stab *table, const char *key) noexcept {
  return stab_getl_def(table, key, 0);
}

uint64_t stab_getlu_def(const stab *table, const char *key, uint64_t def) noexcept {
  return get_as(table, key, def, [](const char *v) { return std::strtoull(v, nullptr, 10); });
}
uint64_t stab_getlu(const stab *table, const char *key) noexcept {
  return stab_getlu_def(table, key, 0);
}

double stab_getd_def(const stab *table, const char *key, double def) noexcept {
  return get_as(table, key, def, [](const char *v) { return std::strtod(v, nullptr); });
}
double stab_getd(const stab *table, const char *key) noexcept {
  return stab_getd_def(table, key, 0.0);
}

int stab_getb_def(const stab *table, const char *key, int def) noexcept {
  const char *v = stab_get_def(table, key, nullptr);
  if (v == nullptr) return def;
  return is_false_text(v) ? 0 : 1;
}
int stab_getb(const stab *table, const char *key) noexcept { return stab_getb_def(table, key, 0); }

void *stab_getp_def(const stab *table, const char *key, void *def) noexcept {
  const char *v = stab_get_def(table, key, nullptr);
  if (v == nullptr) return def;
  // A stored "0" gives null even when def is not null, because the key is present.
  return reinterpret_cast<void *>(static_cast<intptr_t>(std::strtoll(v, nullptr, 10)));
}
void *stab_getp(const stab *table, const char *key) noexcept {
  return stab_getp_def(table, key, nullptr);
}

// The key returned is the entry's own text and lasts as long as the entry. The iterator set here
// has to be passed on to stab_next. For a null table it stays unset, and the null result ends a
// loop at once.
const char *stab_first(const stab *table, hash_iter *iterp) noexcept {
  if (table == nullptr) return nullptr;
  const auto *ent = static_cast<const stabent *>(hash_first(table, iterp));
  return ent != nullptr ? ent->st_key : nullptr;
}

const char *stab_next(const stab *table, hash_iter *iterp) noexcept {
  if (table == nullptr) return nullptr;
  const auto *ent = static_cast<const stabent *>(hash_next(table, iterp));
  return ent != nullptr ? ent->st_key : nullptr;
}

int stab_size(const stab *table) noexcept {
  if (table == nullptr) return 0;
  hash_stats stats;
  hash_stat(table, &stats);
  return stats.hs_items_stored;
}

array *stab_keys(const stab *table) noexcept {
  // The array owns copies of the keys and frees them with pool_default_free, so they can outlast
  // the table. A null table gives an empty array; null is returned only when memory runs out.
  array *keys = array_new(pool_default_free);
  if (keys == nullptr || table == nullptr) return keys;
  hash_iter it;
  for (const char *k = stab_first(table, &it); k != nullptr; k = stab_next(table, &it)) {
    char *copy = pstrdup(pool_default(), k, __FILE__, __LINE__);
    if (copy == nullptr || array_append(keys, copy) != 0) {
      // Part of the keys would pass for all of them.
      release(copy);
      array_delete(keys);
      return nullptr;
    }
  }
  return keys;
}

array *stab_match_keys(const stab *table, const char *pattern, char **error) noexcept {
  regex_t re;
  // Matching ignores case even for a case-sensitive table. regexec accepts a match anywhere in the
  // key, so "ab" finds "xABy" and a whole-key match needs ^ and $.
  int rc = regcomp(&re, pattern, REG_EXTENDED | REG_ICASE);
  if (rc != 0) {
    // With an error holder, a bad pattern gives null and a message that becomes the caller's to
    // free. Without one, it looks like a pattern that matched nothing. regfree is left out because
    // the expression never compiled.
    if (error != nullptr) {
      char msg[256];
      regerror(rc, &re, msg, sizeof msg);
      const char *fmt = "Invalid regular expression: %s: %s";
      int n = std::snprintf(nullptr, 0, fmt, pattern, msg);
      auto *text = n >= 0 ? static_cast<char *>(wbr_tables::alloc(static_cast<size_t>(n) + 1))
                          : nullptr;
      if (text != nullptr) std::snprintf(text, static_cast<size_t>(n) + 1, fmt, pattern, msg);
      *error = text;
      return nullptr;
    }
    return array_new(nullptr);
  }
  // Created without a free function, as the elements are the table's own key texts. They must not
  // be used after their entries are removed.
  array *keys = array_new(nullptr);
  if (keys != nullptr && table != nullptr) {
    hash_iter it;
    for (const char *k = stab_first(table, &it); k != nullptr; k = stab_next(table, &it)) {
      if (regexec(&re, k, 0, nullptr, 0) == 0 && array_append(keys, const_cast<char *>(k)) != 0) {
        array_delete(keys);
        keys = nullptr;
        // Leaves the loop instead of returning, so that regfree below still runs.
        break;
      }
    }
  }
  regfree(&re);
  return keys;
}

const char *stab_key(const stab *table, const char *key) noexcept {
  if (table == nullptr) return nullptr;
  const stabent *ent = entry_of(table, key);
  return ent != nullptr ? ent->st_key : nullptr;
}

int stab_merge(stab *dest, const stab *source) noexcept {
  if (source == nullptr) return 0;
  int result = 0;
  hash_iter it;
  for (auto *ent = static_cast<const stabent *>(hash_first(source, &it)); ent != nullptr;
       ent = static_cast<const stabent *>(hash_next(source, &it))) {
    // Overwrites the values of equal keys in dest. A failed pair does not stop the walk, so the
    // others still arrive, and the last non-zero code is returned. Destructors stay with source,
    // so pointer values in dest are plain numbers.
    int rc = stab_add(dest, ent->st_key, ent->st_value);
    if (rc != 0) result = rc;
  }
  return result;
}

int stab_prune(stab *table) noexcept {
  if (table == nullptr) return 0;
  // No key list, so pruning cannot run out of memory half-way; each removal
  // starts the walk again, as it unlinks the entry under the cursor.
  int removed = 0;
  for (;;) {
    const char *empty = nullptr;
    hash_iter it;
    for (const char *k = stab_first(table, &it); k != nullptr && empty == nullptr;
         k = stab_next(table, &it)) {
      const char *v = stab_get_def(table, k, nullptr);
      if (v != nullptr && *v == '\0') empty = k;
    }
    // Ends when a full walk finds no empty value: with a and c empty among a, b and c, there are
    // three walks and the result is 2. A failed removal ends it as well, or the same key would be
    // found again and again.
    if (empty == nullptr || stab_remove(table, empty) != 0) return removed;
    ++removed;
  }
}

char *stab_debug_contents(const stab *table) noexcept {
  if (table == nullptr) return nullptr;
  // The 6 added per entry below counts the fixed characters of this format: the line break, the
  // three of " = " and the two quotes. For a = "1" that makes 1 + 1 + 6 = 8.
  static const char kFmt[] = "\n%s = \"%s\"";
  size_t total = 0;
  hash_iter it;
  for (auto *ent = static_cast<const stabent *>(hash_first(table, &it)); ent != nullptr;
       ent = static_cast<const stabent *>(hash_next(table, &it)))
    total += std::strlen(ent->st_key) + std::strlen(ent->st_value) + 6;
  if (total == 0) return nullptr;
  auto *text = static_cast<char *>(wbr_tables::alloc(total + 1));
  if (text == nullptr) return nullptr;
  size_t used = 0;
  for (auto *ent = static_cast<const stabent *>(hash_first(table, &it)); ent != nullptr;
       ent = static_cast<const stabent *>(hash_next(table, &it)))
    used += static_cast<size_t>(
        std::snprintf(text + used, total + 1 - used, kFmt, ent->st_key, ent->st_value));
  return text;
}

int stab_value_compare(const void *a, const void *b, void *table, void *order) noexcept {
  return value_compare(a, b, table, order, [](const stab *t, const char *ka, const char *kb) {
    return strcasecmp(stab_get(t, ka), stab_get(t, kb));
  });
}
// read_int saturates, so 3000000000 and 4000000000 tie here and are ordered by key;
// stab_value_comparel tells them apart.
int stab_value_comparen(const void *a, const void *b, void *table, void *order) noexcept {
  return value_compare(a, b, table, order, [](const stab *t, const char *ka, const char *kb) {
    return sign(stab_getn(t, ka), stab_getn(t, kb));
  });
}
// A stored "-1" reads as 4294967295 here and so sorts above smaller unsigned numbers.
int stab_value_compareu(const void *a, const void *b, void *table, void *order) noexcept {
  return value_compare(a, b, table, order, [](const stab *t, const char *ka, const char *kb) {
    return sign(stab_getu(t, ka), stab_getu(t, kb));
  });
}
int stab_value_comparel(const void *a, const void *b, void *table, void *order) noexcept {
  return value_compare(a, b, table, order, [](const stab *t, const char *ka, const char *kb) {
    return sign(stab_getl(t, ka), stab_getl(t, kb));
  });
}
// Reads fractions and exponents, which the integer comparators cut off: 1.5 and 1.2 tie in
// stab_value_comparen but not here.
int stab_value_compared(const void *a, const void *b, void *table, void *order) noexcept {
  return value_compare(a, b, table, order, [](const stab *t, const char *ka, const char *kb) {
    return sign(stab_getd(t, ka), stab_getd(t, kb));
  });
}

int stab_compare(const void *a, const void *b, void *key, void *direction) noexcept {
  return table_compare(a, b, key, direction, [](const stab *ta, const stab *tb, const char *k) {
    return strcasecmp(stab_get(ta, k), stab_get(tb, k));
  });
}
int stab_compare_with_case(const void *a, const void *b, void *key, void *direction) noexcept {
  return table_compare(a, b, key, direction, [](const stab *ta, const stab *tb, const char *k) {
    return std::strcmp(stab_get(ta, k), stab_get(tb, k));
  });
}
// A table without the key counts as 0, so it lands between the negative and the positive numbers.
int stab_comparen(const void *a, const void *b, void *key, void *direction) noexcept {
  return table_compare(a, b, key, direction, [](const stab *ta, const stab *tb, const char *k) {
    return sign(stab_getn(ta, k), stab_getn(tb, k));
  });
}
int stab_compareu(const void *a, const void *b, void *key, void *direction) noexcept {
  return table_compare(a, b, key, direction, [](const stab *ta, const stab *tb, const char *k) {
    return sign(stab_getu(ta, k), stab_getu(tb, k));
  });
}
// For values beyond the int range, which stab_comparen would saturate and could report as equal.
int stab_comparel(const void *a, const void *b, void *key, void *direction) noexcept {
  return table_compare(a, b, key, direction, [](const stab *ta, const stab *tb, const char *k) {
    return sign(stab_getl(ta, k), stab_getl(tb, k));
  });
}
int stab_compared(const void *a, const void *b, void *key, void *direction) noexcept {
  return table_compare(a, b, key, direction, [](const stab *ta, const stab *tb, const char *k) {
    return sign(stab_getd(ta, k), stab_getd(tb, k));
  });
}

}  // extern "C"
