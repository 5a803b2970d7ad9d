// Hash tables: the provided hash codes bit for bit, bucket choice and
// iteration order, growth, replacement, removal, cloning and references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "wbembrismi/hash.h"
#include "wbembrismi/pool.h"

namespace {

// The table links items through the embedded hash_link, found by its offset, so the item itself is
// the chain node. The provided comparers read a key pointer at the start of the item, so key has
// to stay first.
struct Item {
  const char *key;  // first field: what the provided routines read
  int value;
  hash_link link;
  int *destroyed;
};

// Only the pointer to the key is stored, so the text must outlive the item. The counter is
// optional and may be shared by many items.
Item *make(const char *key, int value = 0, int *destroyed = nullptr) {
  return new Item{key, value, {}, destroyed};
}

// Counts before deleting, because the counter's address is stored in the item.
void destroy_item(void *p) {
  auto *it = static_cast<Item *>(p);
  if (it->destroyed != nullptr) ++*it->destroyed;
  delete it;
}

// Clones items; fails on the call given by fail_on (1-based), when set.
int clone_calls = 0;
// Zero turns the failure off. Both variables are global, so a test sets them before it clones and
// resets this one afterwards.
int clone_fail_on = 0;
// Adding 1000 to the value marks a copy. The link starts empty because the new table fills it in,
// and the counter is shared, so destroyed copies are counted along with the originals.
void *clone_item(const void *p) {
  ++clone_calls;
  if (clone_fail_on != 0 && clone_calls == clone_fail_on) return nullptr;
  const auto *it = static_cast<const Item *>(p);
  return new Item{it->key, it->value + 1000, {}, it->destroyed};
}

// The null routines select the provided defaults, which ignore case. Size 0 asks for the smallest
// table that grows as items are added.
hash *new_table(uint16_t size) {
  return hash_new_with_clone(size, offsetof(Item, link), nullptr, nullptr, clone_item,
                             destroy_item);
}

// nullptr can mark the end here because a null item is refused by hash_add.
std::vector<std::string> keys_in_order(const hash *t) {
  std::vector<std::string> out;
  hash_iter it;
  for (void *p = hash_first(t, &it); p != nullptr; p = hash_next(t, &it))
    out.push_back(static_cast<Item *>(p)->key);
  return out;
}

// An independent reference for the default code: the formula in python.
uint16_t python_default_code(const std::string &key) {
  // Only the first 128 bytes are read, and of these only the odd positions add to the sum, each
  // times a weight that repeats every 16. For "ab" this is 3 * 98 = 294; "a" has no odd position
  // and gives 0.
  std::string script =
      "import sys\n"
      "C=[1,3,7,11,13,17,23,29,31,37,41,43,47,53,59,61]\n"
      "s=bytes.fromhex(sys.argv[1])[:128]\n"
      "t=0\n"
      "for i,ch in enumerate(s):\n"
      "  if i%2==1:\n"
      "    c=ch+32 if 65<=ch<=90 else ch\n"
      "    t+=C[i%16]*(c-256 if c>127 else c)\n"
      "print(t%65536)\n";
  // Hex digits let any byte, blanks and values above 127 included, pass through the shell
  // unchanged.
  std::string hex;
  char b[3];
  for (unsigned char c : key) {
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  wbr_test::TempDir dir;
  wbr_test::write_file(dir.file("ref.py"), script);
  int status = -1;
  std::string out = wbr_test::run_command(std::string(WBR_PYTHON) + " " + dir.file("ref.py") + " " + hex, &status);
  EXPECT_EQ(status, 0);
  return static_cast<uint16_t>(std::stoul(out));
}

TEST(HashCodes, ProvidedRoutinesMatchTheirVectors) {
  // Only the first 128 characters count, so 200 and 128 times the same letter must give the same
  // code.
  const std::string long_a(200, 'a');
  const std::string a128(128, 'a');
  // hash_string counts every position: "ab" is 1 * 97 + 3 * 98 = 391. Bytes above 127 are negative
  // and the sum wraps to 16 bits, so "\xFF" gives -1, which is 65535. The literal "\xFF" "a" is
  // split because the hex escape would otherwise take the "a" as another digit.
  struct Row {
    const char *name;
    uint16_t got;
    uint16_t want;
  } rows[] = {
      {"icase_new ab", hash_string_icase_new("ab"), 294},
      {"icase_new AB", hash_string_icase_new("AB"), 294},
      {"icase_new a", hash_string_icase_new("a"), 0},
      {"icase_new z", hash_string_icase_new("z"), 0},
      {"icase_new empty", hash_string_icase_new(""), 0},
      // Only odd positions count: 3*'b' + 11*'d'.
      {"icase_new abcd", hash_string_icase_new("abcd"), 3 * 98 + 11 * 100},
      {"icase_new xbzd", hash_string_icase_new("xbzd"), 3 * 98 + 11 * 100},
      // Only A-Z fold; a byte above 127 is negative.
      {"icase_new a\\xC1", hash_string_icase_new("a\xC1"), static_cast<uint16_t>(3 * -63)},
      {"string ab", hash_string("ab"), 391},
      {"string AB", hash_string("AB"), 1 * 65 + 3 * 66},
      {"string \\xFF", hash_string("\xFF"), 65535},
      {"string \\xFFa", hash_string("\xFF" "a"), static_cast<uint16_t>(-1 + 3 * 97)},
      {"string 200 a", hash_string(long_a.c_str()), hash_string(a128.c_str())},
      {"stringn abc 2", hash_stringn("abc", 2), 391},
      {"stringn 0", hash_stringn("abc", 0), 0},
      {"icase AB", hash_string_icase("AB"), 391},
      {"icasen ABC 2", hash_string_icasen("ABC", 2), 391},
  };
  for (const Row &r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}

TEST(HashCodes, DefaultAgreesWithPythonReference) {
  // The choice covers mixed case, punctuation, bytes above 127 and a key whose tail lies beyond
  // the 128 bytes that count.
  const std::string keys[] = {"xmlns",   "version",        "vunit", "originator_id",
                              "app-name", "api-intent",    "Content-Length",
                              std::string(150, 'Q') + "tail", "\x80\x81\xFE\xFF mixed"};
  for (const std::string &k : keys) EXPECT_EQ(hash_string_icase_new(k.c_str()), python_default_code(k)) << k;
}

TEST(HashCompare, DefaultFoldsOnlyAsciiLetters) {
  Item abc{"abc", 0, {}, nullptr};
  Item accent{"\xC1", 0, {}, nullptr};
  EXPECT_EQ(hash_string_comparer_icase("ABC", &abc), 0);
  // The sign tells how the given key sorts against the item's key, so the smaller "ABB" gives a
  // negative result.
  EXPECT_LT(hash_string_comparer_icase("ABB", &abc), 0);
  EXPECT_GT(hash_string_comparer_icase("abcd", &abc), 0);
  EXPECT_NE(hash_string_comparer_icase("\xE1", &accent), 0);  // no Latin-1 folding
  EXPECT_EQ(hash_string_comparer_icase("\xC1", &accent), 0);
  EXPECT_NE(hash_string_comparer("ABC", &abc), 0);
  EXPECT_EQ(hash_string_comparer("abc", &abc), 0);
}

TEST(HashTable, AddGetRemoveAndReplace) {
  int destroyed = 0;
  hash *t = new_table(101);
  ASSERT_NE(t, nullptr);
  Item *a = make("alpha", 1, &destroyed);
  EXPECT_EQ(hash_add(t, a->key, a), 0);
  EXPECT_EQ(hash_get(t, "ALPHA"), a);
  EXPECT_EQ(hash_get(t, "beta"), nullptr);

  // Re-adding the stored item keeps it alive.
  EXPECT_EQ(hash_add(t, a->key, a), 0);
  // Adding an item over itself must not run the destructor, or the table would be left with a
  // freed pointer.
  EXPECT_EQ(destroyed, 0);

  // Replacing destroys the old item, keeps the count and the chain position.
  Item *b = make("beta", 2, &destroyed);
  hash_add(t, b->key, b);
  uint16_t bucket_of_alpha = hash_string_icase_new("alpha") % 101;
  uint16_t bucket_of_beta = hash_string_icase_new("beta") % 101;
  // The bucket counts checked below hold only if the two keys do not share a bucket, so this is
  // made sure of first.
  ASSERT_NE(bucket_of_alpha, bucket_of_beta);
  Item *a2 = make("Alpha", 3, &destroyed);
  EXPECT_EQ(hash_add(t, "alpha", a2), 0);
  // Only the first alpha is destroyed. The lookup ignores case, so "alpha" finds the item even
  // though its own key is "Alpha".
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(hash_get(t, "alpha"), a2);
  hash_stats st;
  hash_stat(t, &st);
  EXPECT_EQ(st.hs_items_stored, 2);
  EXPECT_EQ(st.hs_buckets, 101);
  EXPECT_EQ(st.hs_used_buckets, 2);
  EXPECT_EQ(st.hs_longest_chain, 1);

  // A missing key gives 2 and destroys nothing, which the counter check after the next removal
  // confirms.
  EXPECT_EQ(hash_remove(t, "nothing"), 2);
  EXPECT_EQ(hash_remove(t, "BETA"), 0);
  EXPECT_EQ(destroyed, 2);
  hash_stat(t, &st);
  EXPECT_EQ(st.hs_items_stored, 1);
  hash_delete(t);
  // The last one is the replacement for alpha, destroyed together with the table.
  EXPECT_EQ(destroyed, 3);
}

TEST(HashTable, ReplaceKeepsChainPositionAndIterationIsNewestFirst) {
  // One-character keys all have code 0, so they share bucket 0.
  hash *t = new_table(101);
  // Each new item goes to the front of its chain, so the walk returns the keys in reverse order of
  // insertion.
  for (const char *k : {"a", "b", "c"}) hash_add(t, k, make(k));
  EXPECT_EQ(keys_in_order(t), (std::vector<std::string>{"c", "b", "a"}));
  // The capital letter makes the replacement visible in the list, while the key "b" passed to
  // hash_add still matches the old item.
  Item *b2 = make("B");
  hash_add(t, "b", b2);
  EXPECT_EQ(keys_in_order(t), (std::vector<std::string>{"c", "B", "a"}));
  hash_delete(t);
}

TEST(HashTable, IteratesBucketByBucket) {
  // Codes chosen through the hash routine: "ab" -> 294 (bucket 294 % 7 = 0),
  // "a" -> 0 (bucket 0), "ac" -> 297 (bucket 3), "ae" -> 303 (bucket 2).
  hash *t = new_table(7);
  for (const char *k : {"ac", "a", "ae", "ab"}) hash_add(t, k, make(k));
  // Buckets come in rising order: 0 holds "ab" in front of the older "a", then follow bucket 2
  // with "ae" and bucket 3 with "ac". The order of insertion matters only within a bucket.
  EXPECT_EQ(keys_in_order(t), (std::vector<std::string>{"ab", "a", "ae", "ac"}));
  std::vector<std::string> applied;
  hash_apply(
      t,
      [](void *item, void *user) {
        static_cast<std::vector<std::string> *>(user)->push_back(static_cast<Item *>(item)->key);
      },
      &applied);
  EXPECT_EQ(applied, keys_in_order(t));
  hash_delete(t);
}

TEST(HashTable, EmptyTableIterationEndsAtOnce) {
  // A table without items must end the walk at the first call.
  hash *t = new_table(0);
  hash_iter it;
  EXPECT_EQ(hash_first(t, &it), nullptr);
  hash_delete(t);
}

TEST(HashTable, SizeZeroGrowsAtTwoItemsPerBucket) {
  hash *t = new_table(0);
  hash_stats st;
  // All keys are built before the first is added: the items keep pointers into these strings, and
  // a vector that still grew could move them.
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back("key" + std::to_string(i));
  for (int i = 0; i < 14; ++i) hash_add(t, keys[i].c_str(), make(keys[i].c_str()));
  hash_stat(t, &st);
  EXPECT_EQ(st.hs_buckets, 7);
  // Growth is checked before the insertion: with 14 items stored, 7 buckets hold two each, so the
  // table first goes to 2 * 7 + 1 = 15.
  hash_add(t, keys[14].c_str(), make(keys[14].c_str()));  // 14 stored before: grows first
  hash_stat(t, &st);
  EXPECT_EQ(st.hs_buckets, 15);
  EXPECT_EQ(st.hs_items_stored, 15);
  for (int i = 15; i < 200; ++i) hash_add(t, keys[i].c_str(), make(keys[i].c_str()));
  hash_stat(t, &st);
  // The steps come at 14, 30, 62 and 126 stored items. The next would need 254, so 200 items stay
  // at 127 buckets.
  EXPECT_EQ(st.hs_buckets, 127);  // 7, 15, 31, 63, 127
  // Every item must still be found after the moves to new buckets.
  for (int i = 0; i < 200; ++i) EXPECT_NE(hash_get(t, keys[i].c_str()), nullptr) << keys[i];
  hash_delete(t);

  hash *fixed = new_table(101);
  for (int i = 0; i < 200; ++i) hash_add(fixed, keys[i].c_str(), make(keys[i].c_str()));
  hash_stat(fixed, &st);
  EXPECT_EQ(st.hs_buckets, 101);
  EXPECT_EQ(st.hs_items_stored, 200);
  hash_delete(fixed);
}

TEST(HashTable, ReferencesDelayTheDelete) {
  int destroyed = 0;
  hash *t = new_table(11);
  Item *a = make("a", 0, &destroyed);
  hash_add(t, a->key, a);
  // The same table is returned with one more holder, so the first hash_delete leaves it usable and
  // only the second destroys the item.
  EXPECT_EQ(hash_reference(t), t);
  hash_delete(t);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(hash_get(t, "a"), a);
  hash_delete(t);
  EXPECT_EQ(destroyed, 1);
}

TEST(HashTable, CloneCopiesInOrderWithStoredCodes) {
  hash *t = new_table(7);
  for (const char *k : {"ac", "a", "ae", "ab", "b"}) hash_add(t, k, make(k, 1));
  clone_calls = 0;
  clone_fail_on = 0;
  hash *c = hash_clone(t, nullptr);
  ASSERT_NE(c, nullptr);
  // Inserting the copies at the front of each chain would reverse them; bucket 0 with "b", "ab"
  // and "a" would show it.
  EXPECT_EQ(keys_in_order(c), keys_in_order(t));
  // 1 + 1000 proves that this is the clone's own item, not the source's.
  EXPECT_EQ(static_cast<Item *>(hash_get(c, "ae"))->value, 1001);
  EXPECT_NE(hash_get(c, "ae"), hash_get(t, "ae"));
  hash_stats sc, stt;
  hash_stat(c, &sc);
  hash_stat(t, &stt);
  EXPECT_EQ(sc.hs_items_stored, 5);
  EXPECT_EQ(sc.hs_buckets, stt.hs_buckets);
  hash_delete(c);
  hash_delete(t);
}

TEST(HashTable, CloneFailingOnThirdItemDestroysTheTwoCopies) {
  int destroyed = 0;
  hash *t = new_table(101);
  for (const char *k : {"k1", "k2", "k3", "k4"}) hash_add(t, k, make(k, 0, &destroyed));
  clone_calls = 0;
  // The third call returns nullptr after two copies were made. Those two must be destroyed, and
  // the clone as a whole fails.
  clone_fail_on = 3;
  EXPECT_EQ(hash_clone(t, nullptr), nullptr);
  clone_fail_on = 0;
  EXPECT_EQ(destroyed, 2);
  // The source's lock was released: the table is still usable.
  EXPECT_NE(hash_get(t, "k1"), nullptr);
  hash_delete(t);
  // The two copies and the four original items share one counter, which gives 6.
  EXPECT_EQ(destroyed, 6);

  // Without a clone routine there is no way to copy items, so hash_clone returns nullptr, as it
  // does for a null table.
  hash *noclone = hash_new(0, offsetof(Item, link), nullptr, nullptr, destroy_item);
  EXPECT_EQ(hash_clone(noclone, nullptr), nullptr);
  EXPECT_EQ(hash_clone(nullptr, nullptr), nullptr);
  hash_delete(noclone);
}

TEST(HashTable, PoolDeletionDropsItsReference) {
  int destroyed = 0;
  pool *p = pool_new();
  ASSERT_NE(p, nullptr);
  hash *t = hash_pnew(p, 0, offsetof(Item, link), hash_string, hash_string_comparer, destroy_item);
  ASSERT_NE(t, nullptr);
  Item *a = make("Key", 0, &destroyed);
  hash_add(t, a->key, a);
  EXPECT_EQ(hash_get(t, "key"), nullptr);  // case-sensitive routines
  EXPECT_EQ(hash_get(t, "Key"), a);
  // This table is not in the pool, only its clone below is, so the two can be released separately.
  hash *c = hash_new_with_clone(0, offsetof(Item, link), nullptr, nullptr, clone_item, destroy_item);
  Item *b = make("b", 0, &destroyed);
  hash_add(c, b->key, b);
  clone_fail_on = 0;
  hash *copy = hash_clone(c, p);
  ASSERT_NE(copy, nullptr);
  hash_delete(c);
  // Deleting the source destroys its own item only; the clone keeps its copy.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(pool_size(p), 2);
  // The pool holds two tables with one item each, so releasing them takes the counter from 1 to 3.
  pool_delete(p);
  EXPECT_EQ(destroyed, 3);
}

TEST(HashTable, DebugPrintsCodesPerBucket) {
  hash *t = new_table(7);
  for (const char *k : {"a", "ab", "ac"}) hash_add(t, k, make(k));
  testing::internal::CaptureStdout();
  hash_debug(t);
  // Each bucket in use gets a line with its number and the codes of its chain, newest first: 294
  // for "ab" before 0 for "a". Empty buckets are left out.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "   0: 294 0\n   3: 297\n");
  hash_delete(t);
}

#ifndef NDEBUG
TEST(HashTableDeathTest, PreconditionsAssertWithTheirTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hash *t = new_table(7);
  EXPECT_DEATH(hash_add(t, "k", nullptr), "0 != item");
  EXPECT_DEATH(hash_get(nullptr, "k"), "0 != table");
  EXPECT_DEATH(hash_first(t, nullptr), "0 != iterp");
  // In a zeroed iterator hi_last_item is null, which stands for a hash_next without a preceding
  // hash_first.
  hash_iter it{};
  EXPECT_DEATH(hash_next(t, &it), "0 != iterp->hi_last_item");
  EXPECT_DEATH(hash_string_icase_new(nullptr), "0 != key");
  hash_delete(t);
}
#endif

}  // namespace
