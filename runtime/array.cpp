// Growable arrays of untyped pointers with a sentinel null item.
#include <cassert>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "array_internal.h"
#include "hash_internal.h"
#include "pool_internal.h"
#include "wbembrismi/array.h"
#include "wbembrismi/stab.h"

// A reference-counted array of pointers that can own its items through a destructor. Unused slots,
// and one extra slot after the capacity, hold the array's null item, which also answers reads
// outside the range. Additions that need room go through array_grow, which allocates the slot
// block on first need. Deleting, emptying and overwriting through array_set destroy items, while
// removing, popping or shifting one hands it to the caller. The operations that work on keys
// compact the kept items and close the gap behind them. Nothing here locks, so threads that share
// an array must do so themselves.
struct array {
  int capacity;  // item slots; the slot block has one more, the terminator
  int count;
  int refcount;
  int alloc_failures;
  // Null until the first growth, while capacity is 0.
  void **slots;
  array_destructor_fn destructor;
  void *null_item;
};

namespace {

using Array = struct array;
using wbr_tables::release;

constexpr int kFirstCapacity = 16;
// Differs from a null pointer, so by default a null pointer is an ordinary item.
void *const kNullItem = reinterpret_cast<void *>(static_cast<uintptr_t>(0x80818283u));

void fill_null(Array *array, int from, int to_inclusive) {
  for (int i = from; i <= to_inclusive; ++i) array->slots[i] = array->null_item;
}

inline void destroy(const Array *array, void *item) {
  if (array->destructor != nullptr && item != array->null_item) array->destructor(item);
}

// Removes slot i, the later items moving down one slot.
void close_gap(Array *array, int i) {
  // With 4 items and i = 1, two pointers move down, slot 3 gets the null item and count becomes 3.
  std::memmove(array->slots + i, array->slots + i + 1,
               sizeof(void *) * static_cast<size_t>(array->count - i - 1));
  array->slots[--array->count] = array->null_item;
}

// After a walk that kept its first `kept` items of slots 0..walked-1
// compacted at the front: the slots from walked on move down behind them.
void close_walk(Array *array, int kept, int walked) {
  // For example, of 6 items 4 were walked and 3 kept: slots 4 and 5 move to 3 and 4, slot 5 gets
  // the null item and count drops to 5.
  std::memmove(array->slots + kept, array->slots + walked,
               sizeof(void *) * static_cast<size_t>(array->count - walked));
  int removed = walked - kept;
  fill_null(array, array->count - removed, array->count - 1);
  array->count -= removed;
}

// The walks of the key-based operations stop at the first null item.
int walk_end(const Array *array) {
  int n = 0;
  while (n < array->count && array->slots[n] != array->null_item) ++n;
  return n;
}

// Case-insensitive set of the keys of array's items (NULL keys left out).
// NULL when out of memory.
stab *key_set(const Array *array, array_keyof_fn keyof) {
  stab *seen = stab_new(nullptr);
  if (seen == nullptr) return nullptr;
  for (int i = 0, n = walk_end(array); i < n; ++i) {
    const char *key = keyof(array->slots[i]);
    // A partial set would miss keys unnoticed, so it is dropped and the caller leaves its arrays
    // as they are.
    if (key != nullptr && stab_add(seen, key, "") != 0) {
      stab_delete(seen);
      return nullptr;
    }
  }
  return seen;
}

inline bool has_key(const stab *seen, const char *key) {
  return key != nullptr && stab_key(seen, key) != nullptr;
}

// The comparator and its extra arguments travel with the sort (qsort_r), so
// sorts on different threads never share state.
struct SortArgs {
  array_compare1_fn compare1;
  array_compare2_fn compare2;
  void *arg1;
  void *arg2;
};

// The sort passes slot addresses, not items, so a comparator gets a pointer to each item pointer.
int sort_trampoline1(const void *a, const void *b, void *d) {
  auto *sa = static_cast<SortArgs *>(d);
  return sa->compare1(a, b, sa->arg1);
}

int sort_trampoline2(const void *a, const void *b, void *d) {
  auto *sa = static_cast<SortArgs *>(d);
  return sa->compare2(a, b, sa->arg1, sa->arg2);
}

// Sorts with extra arguments; without a comparator, the default sort.
void sort_with_args(Array *array, bool no_compare, SortArgs args,
                    int (*trampoline)(const void *, const void *, void *)) {
  if (array->slots == nullptr) return;
  if (no_compare) {
    array_sort_0(array, nullptr);
    return;
  }
  // args is this call's own copy and lives until the sort returns. The trampolines take the extra
  // pointer last, as glibc's qsort_r passes it.
  qsort_r(array->slots, static_cast<size_t>(array->count), sizeof(void *), trampoline, &args);
}

}  // namespace

namespace wbr_tables {

// Makes room for n items, or keeps the present block and returns 3. A later growth rounds up to a
// multiple of the current capacity: from 16, n = 17 gives (17 + 15) / 16 * 16 = 32, and n = 50
// gives 64.
int array_grow(Array *array, int n) noexcept {
  int new_capacity;
  if (array->slots == nullptr) {
    new_capacity = n > kFirstCapacity ? n : kFirstCapacity;
  } else {
    if (n <= array->capacity) return 0;
    long long rounded =
        (static_cast<long long>(n) + array->capacity - 1) / array->capacity * array->capacity;
    if (rounded > INT_MAX - 1) {
      ++array->alloc_failures;
      return 3;
    }
    new_capacity = static_cast<int>(rounded);
  }
  size_t bytes = sizeof(void *) * (static_cast<size_t>(new_capacity) + 1);
  if (bytes / sizeof(void *) != static_cast<size_t>(new_capacity) + 1) {
    ++array->alloc_failures;
    return 3;
  }
  auto *slots = static_cast<void **>(wbr_tables::resize(array->slots, bytes));
  if (slots == nullptr) {
    // Keep the old block: a failed growth must not lose the items.
    ++array->alloc_failures;
    return 3;
  }
  // Slots between count and the old capacity already hold the null item, so filling starts at the
  // old terminator.
  int from = array->slots == nullptr ? 0 : array->capacity;
  array->slots = slots;
  array->capacity = new_capacity;
  fill_null(array, from, new_capacity);
  return 0;
}

int array_alloc_failures(const Array *array) noexcept { return array->alloc_failures; }
int array_capacity(const Array *array) noexcept { return array->capacity; }

}  // namespace wbr_tables

extern "C" {

array *array_pnew(pool *pool, array_destructor_fn destructor) noexcept {
  auto *array = static_cast<Array *>(wbr_tables::zalloc(sizeof(Array)));
  if (array == nullptr) return nullptr;
  array->refcount = 1;
  array->destructor = destructor;
  array->null_item = kNullItem;
  // The pool's cleanup gives up the reference counted above, so the creator of a pooled array must
  // not delete it as well unless it took another reference.
  if (pool != nullptr) pool_add_cleanup_real(pool, pool_routine(array_delete), array, "array.c", __LINE__);
  return array;
}

array *array_new(array_destructor_fn destructor) noexcept { return array_pnew(nullptr, destructor); }

array *array_reference(Array *array) noexcept {
  assert(0 != array);
  ++array->refcount;
  return array;
}

void array_delete(Array *array) noexcept {
  assert(0 != array);
  if (--array->refcount > 0) return;
  for (int i = 0; i < array->count; ++i) destroy(array, array->slots[i]);
  release(array->slots);
  release(array);
}

void *array_empty(Array *array) noexcept {
  assert(0 != array);
  // Works from the back and clears each slot before its destructor runs, so a destructor that
  // looks at the array no longer finds the item. The slot block is kept for reuse.
  while (array->count > 0) {
    int i = --array->count;
    void *item = array->slots[i];
    array->slots[i] = array->null_item;
    destroy(array, item);
  }
  return array->null_item;
}

int array_set(Array *array, int index, void *item) noexcept {
  assert(0 != array);
  assert(item != array_null(array));
  // index may equal count, which appends, but may not exceed it, so no holes arise.
  if (index < 0 || index > array->count) return 1;
  if (index < array->count) {
    void *old = array->slots[index];
    array->slots[index] = item;
    // Storing the same pointer again must not destroy the item that was just stored.
    if (old != item) destroy(array, old);
    return 0;
  }
  if (index == array->capacity) {
    if (index == INT_MAX - 1) return 3;
    int rc = wbr_tables::array_grow(array, index + 1);
    if (rc != 0) return rc;
  }
  array->slots[array->count++] = item;
  return 0;
}

int array_append(Array *array, void *item) noexcept {
  assert(0 != array);
  return array_set(array, array->count, item);
}
int array_appendn(Array *array, void *item) noexcept { return array_append(array, item); }
int array_push(Array *array, void *item) noexcept { return array_append(array, item); }

int array_append_many(Array *array, ...) noexcept {
  assert(0 != array);
  va_list ap;
  va_start(ap, array);
  int rc = 0;
  for (;;) {
    void *item = va_arg(ap, void *);
    // The argument list has to end with this array's null item; with the default one, a plain null
    // pointer is appended like other items.
    if (item == array->null_item) break;
    rc = array_set(array, array->count, item);
    // After a failure the items before it stay in the array, and the failed one and the rest
    // remain the caller's.
    if (rc != 0) break;
  }
  va_end(ap);
  return rc;
}

int array_replace(Array *array, int index, void *item) noexcept {
  assert(0 != array);
  if (index < 0 || index >= array->count) return 1;
  // Unlike array_set, this does not destroy the old item, which the caller has to deal with, and
  // it accepts the null item.
  array->slots[index] = item;
  return 0;
}

void *array_get(const Array *array, int index) noexcept {
  assert(0 != array);
  if (index < 0 || index >= array->count) return array->null_item;
  return array->slots[index];
}

int array_size(const Array *array) noexcept {
  assert(array);
  return array->count;
}

void *array_remove(Array *array, const void *item) noexcept {
  assert(0 != array);
  for (int i = 0; i < array->count; ++i) {
    // Compares pointers, not contents; the first match goes back to the caller undestroyed.
    if (array->slots[i] == item) {
      void *found = array->slots[i];
      close_gap(array, i);
      return found;
    }
  }
  return array->null_item;
}

void *array_pop(Array *array) noexcept {
  assert(0 != array);
  if (array->count == 0) return array->null_item;
  void *item = array->slots[--array->count];
  array->slots[array->count] = array->null_item;
  return item;
}

void *array_shift(Array *array) noexcept {
  assert(0 != array);
  if (array->count == 0) return array->null_item;
  void *item = array->slots[0];
  close_gap(array, 0);
  return item;
}

int array_unshift(Array *array, void *item) noexcept {
  assert(0 != array);
  if (array->count >= array->capacity) {
    if (array->count == INT_MAX - 1) return 3;
    int rc = wbr_tables::array_grow(array, array->count + 1);
    if (rc != 0) return rc;
  }
  std::memmove(array->slots + 1, array->slots, sizeof(void *) * static_cast<size_t>(array->count));
  array->slots[0] = item;
  ++array->count;
  return 0;
}

int array_swap(Array *array, int index_a, int index_b) noexcept {
  assert(0 != array);
  if (index_a < 0 || index_a >= array->count || index_b < 0 || index_b >= array->count) return 1;
  void *t = array->slots[index_a];
  array->slots[index_a] = array->slots[index_b];
  array->slots[index_b] = t;
  return 0;
}

int array_cat(Array *array, Array *source) noexcept {
  assert(0 != array);
  assert(array != source);
  if (source == nullptr || source->count == 0) return 0;
  if (source->count > INT_MAX - 1 - array->count) {
    ++array->alloc_failures;
    return 3;
  }
  int rc = wbr_tables::array_grow(array, array->count + source->count);
  if (rc != 0) return rc;
  std::memcpy(array->slots + array->count, source->slots,
              sizeof(void *) * static_cast<size_t>(source->count));
  array->count += source->count;
  // The items now belong to array and fall under its destructor; source stays usable, empty and
  // with its block.
  fill_null(source, 0, source->count - 1);
  source->count = 0;
  return 0;
}

void *array_first(const Array *array, int *iterp) noexcept {
  assert(0 != array);
  assert(0 != iterp);
  *iterp = 0;
  return array_get(array, 0);
}

void *array_next(const Array *array, int *iterp) noexcept {
  assert(0 != array);
  assert(0 != iterp);
  // Stops at count, so with 3 items the position goes 0, 1, 2, 3 and stays there; array_previous
  // then returns to 2, the last item.
  if (*iterp < array->count) ++*iterp;
  return array_get(array, *iterp);
}

void *array_last(const Array *array, int *iterp) noexcept {
  assert(0 != array);
  assert(0 != iterp);
  *iterp = array->count - 1;
  return array_get(array, *iterp);
}

void *array_previous(const Array *array, int *iterp) noexcept {
  assert(0 != array);
  assert(0 != iterp);
  if (*iterp >= 0) --*iterp;
  return array_get(array, *iterp);
}

int array_is_first_item(const Array *array, const int *iterp) noexcept {
  assert(0 != array);
  (void)array;
  assert(0 != iterp);
  return *iterp == 0;
}

int array_is_last_item(const Array *array, const int *iterp) noexcept {
  assert(0 != array);
  assert(0 != iterp);
  // Also true past the end and for an empty array, where count - 1 is -1.
  return *iterp >= array->count - 1;
}

void array_apply(Array *array, array_apply_fn fn, void *user) noexcept {
  assert(0 != array);
  if (fn == nullptr) return;
  for (int i = 0; i < array->count; ++i) fn(array->slots[i], user);
}

array *array_extract(Array *array, int start, int end) noexcept {
  assert(0 != array);
  if (start < 0) start = 0;
  if (end >= array->count) end = array->count - 1;
  // After clamping, the range must hold at least one item, which rules out an empty array. With 5
  // items and the range 1 to 3, items 4 and 0 are destroyed and the other three move to the front.
  assert(end >= start);
  for (int i = end + 1; i < array->count; ++i) destroy(array, array->slots[i]);
  for (int i = 0; i < start; ++i) destroy(array, array->slots[i]);
  int kept = end - start + 1;
  std::memmove(array->slots, array->slots + start, sizeof(void *) * static_cast<size_t>(kept));
  fill_null(array, kept, array->count - 1);
  array->count = kept;
  return array;
}

// Uses up the caller's reference to orig whatever the result. Accepted items move to a new array
// with the same destructor and the others are destroyed; null means that the result could not be
// built.
array *array_grep(Array *orig, array_filter_fn grepper, void *user) noexcept {
  assert(0 != orig);
  assert(0 != grepper);
  Array *out = array_new(orig->destructor);
  if (out != nullptr) {
    bool failed = false;
    // Take the items out from the first; each is kept or destroyed.
    for (int i = 0; i < orig->count; ++i) {
      void *item = orig->slots[i];
      orig->slots[i] = orig->null_item;
      if (!failed && grepper(item, user) != 0) {
        if (array_append(out, item) == 0) continue;
        failed = true;  // an incomplete result is no result
      }
      destroy(orig, item);
    }
    orig->count = 0;
    if (failed) {
      array_delete(out);
      out = nullptr;
    }
  }
  array_delete(orig);
  return out;
}

void array_sort_0(Array *array, array_compare_fn compare) noexcept {
  assert(0 != array);
  if (array->slots == nullptr) return;
  // Without a comparator the items have to be C strings or null pointers.
  std::qsort(array->slots, static_cast<size_t>(array->count), sizeof(void *),
             compare != nullptr ? compare : array_string_icase_sorter);
}

void array_sort_1(Array *array, array_compare1_fn compare, void *arg) noexcept {
  assert(0 != array);
  sort_with_args(array, compare == nullptr, SortArgs{compare, nullptr, arg, nullptr},
                 sort_trampoline1);
}

void array_sort_2(Array *array, array_compare2_fn compare, void *arg1, void *arg2) noexcept {
  assert(0 != array);
  sort_with_args(array, compare == nullptr, SortArgs{nullptr, compare, arg1, arg2},
                 sort_trampoline2);
}

int array_compare_0(Array *a, Array *b, array_compare_fn compare) noexcept {
  assert(0 != a);
  assert(0 != b);
  // A shorter array ranks first without a look at the items. With equal counts both arrays are
  // sorted in place, so callers see their order change.
  if (a->count < b->count) return -1;
  if (a->count > b->count) return 1;
  if (compare == nullptr) compare = array_string_icase_sorter;
  array_sort_0(a, compare);
  array_sort_0(b, compare);
  for (int i = 0; i < a->count; ++i) {
    int r = compare(&a->slots[i], &b->slots[i]);
    if (r != 0) return r;
  }
  return 0;
}

// The first item with a given key stays, and items without a key all stay: the strings "a", "B",
// "A", "c" become "a", "B", "c", as keys ignore case. Without memory for the set the array is left
// unchanged.
void array_uniq(Array *array, array_keyof_fn keyof) noexcept {
  assert(0 != array);
  if (array->slots == nullptr || array->count <= 1) return;
  stab *seen = stab_new(nullptr);
  if (seen == nullptr) return;
  int n = walk_end(array), out = 0;
  for (int i = 0; i < n; ++i) {
    void *item = array->slots[i];
    const char *key = keyof(item);
    if (has_key(seen, key)) {
      destroy(array, item);
      continue;
    }
    // A key that cannot be remembered keeps its item: nothing is lost.
    if (key != nullptr) stab_add(seen, key, "");
    array->slots[out++] = item;
  }
  close_walk(array, out, n);
  stab_delete(seen);
}

void array_remove_multiple(Array *array, Array *remove, array_keyof_fn keyof) noexcept {
  assert(0 != array && 0 != remove);
  if (array->slots == nullptr || remove->slots == nullptr) return;
  stab *seen = key_set(remove, keyof);
  if (seen == nullptr) return;
  int n = walk_end(array), out = 0;
  for (int i = 0; i < n; ++i) {
    void *item = array->slots[i];
    // The key has to be looked up before the item is destroyed, since it may be the item itself,
    // as with array_string_keyof.
    if (has_key(seen, keyof(item))) {
      destroy(array, item);
      continue;
    }
    array->slots[out++] = item;
  }
  close_walk(array, out, n);
  stab_delete(seen);
}

// Moves the items whose keys occur in both arrays out of the smaller one, second_array on a tie,
// into a new array; the larger stays unchanged. The strings a, b, c and B, d give B and leave d
// behind. No match gives an empty array, while an empty input or lack of memory gives null.
array *array_intersect(Array *first_array, Array *second_array, array_keyof_fn keyof) noexcept {
  assert(0 != first_array && 0 != second_array);
  if (first_array->slots == nullptr || second_array->slots == nullptr ||
      first_array->count == 0 || second_array->count == 0)
    return nullptr;
  bool first_larger = first_array->count >= second_array->count;
  Array *larger = first_larger ? first_array : second_array;
  Array *smaller = first_larger ? second_array : first_array;
  stab *keys = key_set(larger, keyof);
  if (keys == nullptr) return nullptr;
  Array *out = array_new(first_array->destructor);
  int n = walk_end(smaller), matches = 0;
  for (int i = 0; i < n; ++i)
    if (has_key(keys, keyof(smaller->slots[i]))) ++matches;
  // Room for every match first, so nothing moves unless all of it can.
  if (out == nullptr || (matches > 0 && wbr_tables::array_grow(out, matches) != 0)) {
    if (out != nullptr) array_delete(out);
    stab_delete(keys);
    return nullptr;
  }
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    void *item = smaller->slots[i];
    // keyof has to answer as it did in the counting pass, because the items are stored below
    // without a capacity check.
    if (has_key(keys, keyof(item)))
      out->slots[out->count++] = item;
    else
      smaller->slots[kept++] = item;
  }
  close_walk(smaller, kept, n);
  stab_delete(keys);
  return out;
}

void *array_null(const Array *array) noexcept {
  assert(0 != array);
  return array->null_item;
}

void array_get_opts(const Array *array, array_opts *opts) noexcept {
  assert(0 != array);
  assert(0 != opts);
  opts->ao_null = array->null_item;
}

int array_set_opts(Array *array, const array_opts *opts) noexcept {
  assert(0 != array);
  assert(0 != opts);
  // Slots already filled keep the former null item, so this call belongs before the first item is
  // added.
  array->null_item = opts->ao_null;
  return 0;
}

array_destructor_fn array_destructor(const Array *array) noexcept {
  assert(0 != array);
  return array->destructor;
}

void **array_items(const Array *array) noexcept {
  assert(0 != array);
  // The block still belongs to the array: the pointer is null before the first growth and stale
  // after a growth that moves the block. The slot after the last item holds the null item.
  return array->slots;
}

int array_string_icase_sorter(const void *slot_a, const void *slot_b) noexcept {
  const char *a = *static_cast<const char *const *>(slot_a);
  const char *b = *static_cast<const char *const *>(slot_b);
  // A null string sorts before the others: null against "x" gives 0 - 1 = -1, and two nulls give
  // 0.
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return strcasecmp(a, b);
}

int array_numeric_string_sorter(const void *slot_a, const void *slot_b, void *direction) noexcept {
  const char *a = *static_cast<const char *const *>(slot_a);
  const char *b = *static_cast<const char *const *>(slot_b);
  // Base 0 reads "0x10" as 16 and "010" as 8; null and text without a leading number count as 0.
  long na = a != nullptr ? std::strtol(a, nullptr, 0) : 0;
  long nb = b != nullptr ? std::strtol(b, nullptr, 0) : 0;
  // Comparing instead of subtracting avoids overflow. "0x10" against "9" gives 1, and a direction
  // of -1 turns that into -1, so larger numbers come first.
  int order = na < nb ? -1 : (na > nb ? 1 : 0);
  return order * ARRAY_ARG_INT(direction);
}

const char *array_string_keyof(const void *item) noexcept { return static_cast<const char *>(item); }

}  // extern "C"
