// String tables: key case, iteration order (attribute order on the wire),
// typed adders and getters, value destructors, whole-table calls and the
// comparators.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wbembrismi/array.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/stab.h"

namespace {

// Copies each key into a std::string, so the list stays valid after the table is changed or
// deleted.
std::vector<std::string> keys_of(const stab *t) {
  std::vector<std::string> out;
  hash_iter it;
  for (const char *k = stab_first(t, &it); k != nullptr; k = stab_next(t, &it)) out.push_back(k);
  return out;
}

// Reads the items as C strings and copies them, so the array may be deleted afterwards. It must
// not be used on arrays that hold anything else.
std::vector<std::string> strings_of(array *a) {
  std::vector<std::string> out;
  for (int i = 0; i < array_size(a); ++i) out.push_back(static_cast<const char *>(array_get(a, i)));
  return out;
}

TEST(StabOrder, EnvelopeAttributesIterateInWireOrder) {
  // Whatever order they are set in, a 101-bucket table gives this order.
  const std::vector<std::string> wire = {"version",  "xmlns",         "api-intent",
                                         "app-name", "originator_id", "vunit"};
  // Round 0 uses this order and round 1 its reverse. After round 1 the list is turned back and
  // rotated by two, so round 2 starts with "vunit" and ends with "version".
  std::vector<std::string> set_order = {"xmlns",    "version",   "vunit",
                                        "originator_id", "app-name", "api-intent"};
  for (int round = 0; round < 3; ++round) {
    stab *t = stab_new(nullptr);
    ASSERT_NE(t, nullptr);
    for (const std::string &k : set_order) ASSERT_EQ(stab_add(t, k.c_str(), "v"), 0);
    // Keys in one bucket come out newest first, so an order that survives reversed insertion means
    // the six keys sit in six different buckets. A change to the hash function or the bucket count
    // can break this and reorder the attributes on the wire.
    EXPECT_EQ(keys_of(t), wire) << "round " << round;
    hash_stats st;
    hash_stat(t, &st);
    EXPECT_EQ(st.hs_buckets, 101);
    stab_delete(t);
    std::reverse(set_order.begin(), set_order.end());
    if (round == 1) std::rotate(set_order.begin(), set_order.begin() + 2, set_order.end());
  }
}

TEST(StabOrder, SameBucketIsNewestFirstAndTablesNeverGrow) {
  stab *t = stab_new(nullptr);
  for (const char *k : {"a", "b", "c"}) stab_add(t, k, "1");  // all code 0
  EXPECT_EQ(keys_of(t), (std::vector<std::string>{"c", "b", "a"}));
  stab_add(t, "B", "2");  // re-assignment keeps the entry and its place
  EXPECT_EQ(keys_of(t), (std::vector<std::string>{"c", "b", "a"}));
  // With the three keys above this makes 503 entries in 101 buckets, about five in each, and the
  // bucket count must still not move.
  for (int i = 0; i < 500; ++i) stab_addn(t, ("k" + std::to_string(i)).c_str(), i);
  hash_stats st;
  hash_stat(t, &st);
  EXPECT_EQ(st.hs_buckets, 101);
  EXPECT_EQ(stab_size(t), 503);
  stab_delete(t);
}

TEST(StabKeys, CaseOfKeys) {
  stab *t = stab_new(nullptr);
  stab_add(t, "Content-Length", "1");
  // The lookup ignores case, so this replaces the value "1" but keeps the spelling that was stored
  // first.
  stab_add(t, "content-length", "2");
  EXPECT_EQ(stab_size(t), 1);
  EXPECT_STREQ(stab_key(t, "CONTENT-LENGTH"), "Content-Length");
  EXPECT_STREQ(stab_get(t, "content-LENGTH"), "2");
  // nocheck makes a new entry, with the new spelling.
  stab_add_nocheck(t, "CONTENT-length", "3");
  EXPECT_EQ(stab_size(t), 1);
  EXPECT_STREQ(stab_key(t, "content-length"), "CONTENT-length");
  stab_delete(t);

  // With the case-sensitive flag the two spellings are separate entries, and a third spelling
  // finds neither of them.
  stab *cs = stab_new2(STAB_CASE_SENSITIVE, "Content-Length", "1", "content-length", "2", nullptr);
  EXPECT_EQ(stab_size(cs), 2);
  EXPECT_STREQ(stab_get(cs, "Content-Length"), "1");
  EXPECT_STREQ(stab_get(cs, "content-length"), "2");
  EXPECT_EQ(stab_key(cs, "CONTENT-LENGTH"), nullptr);
  stab_delete(cs);
}

TEST(StabCreate, PairsEndAtFirstNull) {
  // The null stands where the value of "b" would be, so "b" is dropped and not stored with an
  // empty value.
  stab *t = stab_new("a", "1", "b", nullptr);
  EXPECT_EQ(stab_size(t), 1);
  EXPECT_STREQ(stab_get(t, "a"), "1");
  EXPECT_STREQ(stab_get_def(t, "b", "none"), "none");
  stab_delete(t);
  stab *e = stab_new(nullptr);
  EXPECT_EQ(stab_size(e), 0);
  // An empty table gives a null pointer here, not an empty text, so callers must check before
  // printing.
  EXPECT_EQ(stab_debug_contents(e), nullptr);
  stab_delete(e);
}

TEST(StabCreate, PoolTablesGoWithThePool) {
  pool *p = pool_new();
  stab *a = stab_pnew(p, "k", "v", nullptr);
  stab *b = stab_pnew2(p, STAB_CASE_SENSITIVE, "K", "v", nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(stab_get(a, "K"), "v");
  EXPECT_STREQ(stab_get_def(b, "k", "absent"), "absent");
  // Each table counts as one item of the pool. The pool owns both, which is why this test has no
  // stab_delete.
  EXPECT_EQ(pool_size(p), 2);
  pool_delete(p);  // ASan: both tables freed
}

TEST(StabValues, LongAndShortValuesAndSelfAssignment) {
  stab *t = stab_new(nullptr);
  // With the terminating null, 31 characters take 32 bytes and 32 characters take 33, so the first
  // two lengths lie on either side of a 32-byte limit. The third is clearly beyond it.
  const std::string v31(31, 'x'), v32(32, 'y'), v40(40, 'z');
  stab_add(t, "k", v31.c_str());
  EXPECT_EQ(stab_get(t, "k"), v31);
  stab_add(t, "k", v32.c_str());
  EXPECT_EQ(stab_get(t, "k"), v32);
  stab_add(t, "k", v40.c_str());
  // Goes from a long value back to a short one, so nothing of the 40 characters may show through.
  stab_add(t, "k", "abc");
  EXPECT_STREQ(stab_get(t, "k"), "abc");
  // A value may be assigned from the entry's own text, short or long.
  stab_add(t, "k", stab_get(t, "k"));
  EXPECT_STREQ(stab_get(t, "k"), "abc");
  stab_add(t, "k", v40.c_str());
  // The source pointer lies in the storage that is being replaced, so the new text has to be taken
  // before the old one is released.
  stab_add(t, "k", stab_get(t, "k"));
  EXPECT_EQ(stab_get(t, "k"), v40);
  // Skipping 30 of the 40 characters leaves 10. The source is now the middle of the old
  // allocation, so a check for equal start pointers alone would not catch this overlap.
  stab_add(t, "k", stab_get(t, "k") + 30);  // a tail of its own heap copy
  EXPECT_EQ(stab_get(t, "k"), std::string(10, 'z'));
  stab_add(t, "k", v40.c_str());
  // Here the whole old entry gives way to a new one, so the text must be copied before that entry
  // goes.
  stab_add_nocheck(t, "k", stab_get(t, "k"));
  EXPECT_EQ(stab_get(t, "k"), v40);
  // Long keys.
  const std::string longkey(70, 'K');
  stab_add(t, longkey.c_str(), "long");
  EXPECT_STREQ(stab_get(t, std::string(70, 'k').c_str()), "long");
  EXPECT_EQ(stab_key(t, longkey.c_str()), longkey);
  stab_delete(t);
}

TEST(StabValues, NullTableAndAbsentKeysGiveDefaults) {
  EXPECT_STREQ(stab_get(nullptr, "x"), "");
  EXPECT_EQ(stab_get(nullptr, "x"), stab_get(nullptr, "y"));  // one constant text
  EXPECT_EQ(stab_get_def(nullptr, "x", nullptr), nullptr);
  EXPECT_EQ(stab_getn_def(nullptr, "x", 7), 7);
  // The default comes back as given: 5 is not reduced to 1, unlike the value of a stored flag.
  EXPECT_EQ(stab_getb_def(nullptr, "x", 5), 5);
  EXPECT_EQ(stab_size(nullptr), 0);
  stab *t = stab_new(nullptr);
  EXPECT_EQ(stab_getu_def(t, "x", 9u), 9u);
  EXPECT_EQ(stab_getl_def(t, "x", -9), -9);
  EXPECT_EQ(stab_getlu_def(t, "x", 9u), 9u);
  EXPECT_EQ(stab_getd_def(t, "x", 2.5), 2.5);
  EXPECT_EQ(stab_getsz_def(t, "x", 4u), 4u);
  int here = 0;
  EXPECT_EQ(stab_getp_def(t, "x", &here), &here);
  EXPECT_EQ(stab_getn(t, "x"), 0);
  EXPECT_EQ(stab_getp(t, "x"), nullptr);
  EXPECT_EQ(stab_key(t, "x"), nullptr);
  // Removing an absent key is reported as 2, whereas a successful removal returns 0.
  EXPECT_EQ(stab_remove(t, "x"), 2);
  stab_delete(t);
}

TEST(StabValues, TypedAddersWriteTheseTexts) {
  stab *t = stab_new(nullptr);
  // The adders run inside the initializer list, which is evaluated from top to bottom, so the
  // table is complete before the loop reads it. Every row has its own key, because a repeated key
  // would overwrite an earlier text.
  struct Row {
    const char *key;
    int rc;
    const char *want;
  } rows[] = {
      {"n", stab_addn(t, "n", -42), "-42"},
      {"nn", stab_addn_nocheck(t, "nn", INT_MIN), "-2147483648"},
      {"u", stab_addu(t, "u", 4000000000u), "4000000000"},
      {"un", stab_addu_nocheck(t, "un", 0u), "0"},
      {"l", stab_addl(t, "l", INT64_MIN), "-9223372036854775808"},
      {"ln", stab_addl_nocheck(t, "ln", 1), "1"},
      {"lu", stab_addlu(t, "lu", UINT64_MAX), "18446744073709551615"},
      {"lun", stab_addlu_nocheck(t, "lun", 5), "5"},
      {"d1", stab_addd(t, "d1", 0.5), "0.5"},
      {"d2", stab_addd(t, "d2", 1e20), "1e+20"},
      {"b1", stab_addb(t, "b1", 7), "1"},
      {"b0", stab_addb(t, "b0", 0), "0"},
      {"sz", stab_addsz(t, "sz", 1234), "1234"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(r.rc, 0) << r.key;
    EXPECT_STREQ(stab_get(t, r.key), r.want) << r.key;
  }
  stab_delete(t);
}

TEST(StabValues, GettersReadTheseNumbers) {
  stab *t = stab_new("a", "12abc", "b", "abc", "c", "18446744073709551615", "d", "-3.25e2",
                     "e", "-9223372036854775808", "f", "4294967295", nullptr);
  // Reading stops at the first character that is not part of a number, so "12abc" gives 12, and
  // "abc", with no leading digits, gives 0.
  EXPECT_EQ(stab_getn(t, "a"), 12);
  EXPECT_EQ(stab_getn(t, "b"), 0);
  EXPECT_EQ(stab_getlu(t, "c"), UINT64_MAX);
  EXPECT_DOUBLE_EQ(stab_getd(t, "d"), -325.0);
  EXPECT_EQ(stab_getl(t, "e"), INT64_MIN);
  EXPECT_EQ(stab_getu(t, "f"), 4294967295u);
  stab_delete(t);
}

TEST(StabValues, IntGettersSaturateOutsideTheirRange) {
  // As strtol and strtoul give them where long is 32-bit: the same on
  // every target, never a number wrapped by the cut to 32 bits.
  struct Row {
    const char *value;
    // Values outside the int range stop at the nearer end. Cutting a 64-bit result to 32 bits
    // would instead turn "4294967296" into 0.
    int n;
    // A negative text is negated modulo 2^32 as long as its magnitude fits: "-3000000000" gives
    // 4294967296 - 3000000000 = 1294967296, and " -4294967295" gives 1. A magnitude that does not
    // fit, as in "-4294967296", gives UINT_MAX.
    unsigned u;
  } rows[] = {
      {"2147483647", INT_MAX, 2147483647u},
      {"2147483648", INT_MAX, 2147483648u},
      {"3000000000", INT_MAX, 3000000000u},
      {"-2147483648", INT_MIN, 2147483648u},
      {"-3000000000", INT_MIN, 1294967296u},
      {"4294967296", INT_MAX, UINT_MAX},
      {"99999999999999999999", INT_MAX, UINT_MAX},
      {"-1", -1, UINT_MAX},
      {" -4294967295", INT_MIN, 1u},
      {"-4294967296", INT_MIN, UINT_MAX},
      {"-99999999999999999999", INT_MIN, UINT_MAX},
      {"7x", 7, 7u},
  };
  stab *t = stab_new(nullptr);
  for (const Row &r : rows) {
    stab_add(t, "v", r.value);
    EXPECT_EQ(stab_getn(t, "v"), r.n) << r.value;
    EXPECT_EQ(stab_getu(t, "v"), r.u) << r.value;
  }
  stab_delete(t);
}

TEST(StabValues, SizesAndPointersRoundTrip) {
  stab *t = stab_new(nullptr);
  // 3000000000 does not fit in an int, and SIZE_MAX / 2 + 1 is the smallest size with the top bit
  // set, so its stored text is negative and must still read back as the same size.
  const size_t sizes[] = {0, 1, 3000000000u, SIZE_MAX, SIZE_MAX / 2 + 1};
  for (size_t s : sizes) {
    ASSERT_EQ(stab_addsz(t, "sz", s), 0);
    EXPECT_EQ(stab_getsz(t, "sz"), s) << stab_get(t, "sz");
  }
  // A size is written signed, of its own width.
  stab_addsz(t, "sz", SIZE_MAX);
  EXPECT_STREQ(stab_get(t, "sz"), "-1");

  int local = 0;
  // The value 0x80818283 has bit 31 set, so passing it through a signed 32-bit number would fill
  // the upper half of a 64-bit pointer with ones. UINTPTR_MAX covers the case where all bits are
  // set.
  void *ptrs[] = {&local, t, nullptr, reinterpret_cast<void *>(static_cast<uintptr_t>(0x80818283u)),
                  reinterpret_cast<void *>(UINTPTR_MAX)};
  for (void *p : ptrs) {
    ASSERT_EQ(stab_addp(t, "p", p), 0);
    EXPECT_EQ(stab_getp(t, "p"), p) << stab_get(t, "p");
  }
  stab_delete(t);
}

TEST(StabValues, FlagTexts) {
  stab *t = stab_new(nullptr);
  // The false words are compared whole and without regard to case, so "Off" is false but "offline"
  // is true. Spaces are not trimmed, so " 0" is true. Zeros are not read as a number either: "0"
  // and the run of fourteen are false, while "00" is true. The empty text is false.
  struct Row {
    const char *value;
    int want;
  } rows[] = {{"Off", 0},   {"FALSE", 0},    {"(NULL)", 0}, {"00000000000000", 0}, {"", 0},
              {"0", 0},     {"No", 0},       {"down", 0},   {"Null", 0},           {"DISABLED", 0},
              {"deleted", 0}, {"yes", 1},    {"on", 1},     {"1", 1},              {"00", 1},
              {"true", 1},  {"offline", 1},  {" 0", 1}};
  for (const Row &r : rows) {
    stab_add(t, "flag", r.value);
    EXPECT_EQ(stab_getb(t, "flag"), r.want) << "'" << r.value << "'";
    // The default of 7 must not show for a key that is present, even when its value is the empty
    // text.
    EXPECT_EQ(stab_getb_def(t, "flag", 7), r.want) << "'" << r.value << "'";
  }
  EXPECT_EQ(stab_getb_def(t, "absent", 7), 7);
  stab_delete(t);
}

// The destructor is a plain function that receives only the number, so the calls have to be logged
// in a variable outside the test. The test clears it before use.
std::vector<long> destroyed_values;
void record_value(long v) { destroyed_values.push_back(v); }

TEST(StabValues, ValueDestructorsRunOnReassignRemoveAndDelete) {
  destroyed_values.clear();
  stab *t = stab_new(nullptr);
  int objects[3];
  // The table hands the destructor a long, so the expected value goes through the same type. Where
  // long is narrower than a pointer, both sides are cut to its width.
  const long addr0 = static_cast<long>(reinterpret_cast<intptr_t>(&objects[0]));
  const long addr1 = static_cast<long>(reinterpret_cast<intptr_t>(&objects[1]));
  const long addr2 = static_cast<long>(reinterpret_cast<intptr_t>(&objects[2]));
  stab_addp_ref(t, "obj", &objects[0], record_value);
  EXPECT_EQ(stab_getp(t, "obj"), &objects[0]);
  stab_add(t, "OBJ", "plain");  // re-assignment: called once with the old number
  EXPECT_EQ(destroyed_values, std::vector<long>{addr0});
  stab_add(t, "obj", "again");  // destructor was cleared
  EXPECT_EQ(destroyed_values.size(), 1u);

  stab_addp_ref(t, "zero", nullptr, record_value);  // value "0": not called
  EXPECT_STREQ(stab_get(t, "zero"), "0");
  EXPECT_EQ(stab_remove(t, "zero"), 0);
  EXPECT_EQ(destroyed_values.size(), 1u);

  // Checks the removal path with a value that is not zero. The logged addr1 is compared further
  // down, after the clone is gone.
  stab_addp_ref(t, "rm", &objects[1], record_value);
  EXPECT_EQ(stab_remove(t, "rm"), 0);
  stab_addp_ref(t, "del", &objects[2], record_value);
  // Cloned while "del" still has its destructor. If the copy carried it along, deleting the copy
  // would log addr2 too early, and the table would log it a second time.
  stab *copy = stab_clone(t, nullptr);  // copies carry no destructor
  stab_delete(copy);
  EXPECT_EQ(destroyed_values, (std::vector<long>{addr0, addr1}));
  // Only "del" still has a destructor at this point, so deleting the table adds exactly one entry,
  // addr2.
  stab_delete(t);
  EXPECT_EQ(destroyed_values, (std::vector<long>{addr0, addr1, addr2}));
}

TEST(StabWhole, CloneMergeKeysAndDebugText) {
  const std::string longv(50, 'v'), longk(40, 'k');
  stab *t = stab_new("b", "2", "a", "1", longk.c_str(), longv.c_str(), nullptr);
  stab *c = stab_clone(t, nullptr);
  ASSERT_NE(c, nullptr);
  // "a" and "b" share a bucket and iterate newest first. A clone that simply added the keys in the
  // order it walked them would swap the two, so this also checks that the copy keeps the order
  // inside a bucket.
  EXPECT_EQ(keys_of(c), keys_of(t));
  // Changing the source after cloning shows that the copy holds its own text.
  stab_add(t, "a", "changed");
  EXPECT_STREQ(stab_get(c, "a"), "1");
  EXPECT_EQ(stab_get(c, longk.c_str()), longv);

  stab *m = stab_new("A", "old", "z", "26", nullptr);
  // Of the three keys in t, "a" matches the existing "A" and "b" and the long key are new, so the
  // size goes from 2 to 4. The value comes from t, while the spelling "A" stays.
  EXPECT_EQ(stab_merge(m, t), 0);
  EXPECT_EQ(stab_size(m), 4);
  EXPECT_STREQ(stab_get(m, "a"), "changed");
  EXPECT_STREQ(stab_key(m, "a"), "A");

  array *keys = stab_keys(t);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(strings_of(keys), keys_of(t));
  // The array owns copies of the keys: its destructor frees them in array_delete, so they do not
  // depend on the table.
  EXPECT_EQ(array_destructor(keys), pool_default_free);
  array_delete(keys);

  stab *d = stab_new("b", "x", "a", "", nullptr);
  char *text = stab_debug_contents(d);
  ASSERT_NE(text, nullptr);
  // Each pair starts with a newline, and the pairs follow iteration order, so the newer "a" comes
  // first. The caller owns the text and frees it with pool_default_free.
  EXPECT_STREQ(text, "\na = \"\"\nb = \"x\"");
  pool_default_free(text);
  // Prune drops the entries whose value is the empty text and returns how many went: first 1 for
  // "a", then 0 because nothing empty is left.
  EXPECT_EQ(stab_prune(d), 1);
  EXPECT_EQ(keys_of(d), std::vector<std::string>{"b"});
  EXPECT_EQ(stab_prune(d), 0);
  EXPECT_EQ(stab_prune(nullptr), 0);

  stab_delete(d);
  stab_delete(m);
  stab_delete(c);
  stab_delete(t);
}

TEST(StabWhole, MatchKeys) {
  stab *t = stab_new("Content-Type", "x", "Accept", "y", "X-Content", "z", nullptr);
  array *m = stab_match_keys(t, "^co", nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(strings_of(m), std::vector<std::string>{"Content-Type"});
  // Comparing the addresses proves that the array points at the table's own keys. They must not be
  // freed through the array, and they last only as long as their entries.
  EXPECT_EQ(array_get(m, 0), stab_key(t, "content-type"));  // borrowed, not copied
  EXPECT_EQ(array_destructor(m), nullptr);
  array_delete(m);
  // The pattern ignores case and may match anywhere in the key, so "X-Content" counts here,
  // whereas "^co" above left it out.
  m = stab_match_keys(t, "CONTENT", nullptr);
  EXPECT_EQ(array_size(m), 2);
  array_delete(m);

  char *error = nullptr;
  // A bad pattern has two outcomes. With an error pointer the call returns null and sets a message
  // that the caller must free; without one it returns an empty array, which still has to be
  // deleted.
  EXPECT_EQ(stab_match_keys(t, "(", &error), nullptr);
  ASSERT_NE(error, nullptr);
  // Finding the text at position 0 means that the message starts with it. The reason after the
  // prefix is only required not to be empty, so its wording is left open.
  EXPECT_EQ(std::string(error).rfind("Invalid regular expression: (: ", 0), 0u) << error;
  EXPECT_GT(std::strlen(error), std::strlen("Invalid regular expression: (: "));
  pool_default_free(error);
  m = stab_match_keys(t, "(", nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(array_size(m), 0);
  array_delete(m);
  stab_delete(t);
}

TEST(StabCompare, KeysByTheirValues) {
  stab *t = stab_new("a", "10", "b", "9", "c", "10", nullptr);
  struct Row {
    array_compare2_fn cmp;
    // The sign sets the direction of the values and the size sets how ties are broken. "a" and "c"
    // both hold 10: with 1 and -1 the keys run the same way as the values, with 2 and -2 the
    // opposite way. So -2 gives a, c, b: the tens first, with their keys ascending.
    int order;
    std::vector<std::string> want;
  } rows[] = {
      {stab_value_comparen, 1, {"b", "a", "c"}},
      {stab_value_comparen, -2, {"a", "c", "b"}},
      {stab_value_comparen, -1, {"c", "a", "b"}},
      {stab_value_comparen, 2, {"b", "c", "a"}},
      {stab_value_compareu, 1, {"b", "a", "c"}},
      {stab_value_comparel, -2, {"a", "c", "b"}},
      {stab_value_compared, 1, {"b", "a", "c"}},
      // As texts "10" < "9".
      {stab_value_compare, 1, {"a", "c", "b"}},
      {stab_value_compare, -1, {"b", "c", "a"}},
  };
  for (const Row &r : rows) {
    array *keys = array_new(nullptr);
    for (const char *k : {"b", "a", "c"}) array_append(keys, const_cast<char *>(k));
    // The array holds only keys, so the comparator needs the table as an argument to look up their
    // values. The order travels as a second argument, packed into a pointer.
    array_sort_2(keys, r.cmp, t, ARRAY_INT_ARG(r.order));
    EXPECT_EQ(strings_of(keys), r.want) << "order " << r.order;
    array_delete(keys);
  }
  stab_delete(t);
}

TEST(StabCompare, TablesByOneKey) {
  stab *t1 = stab_new("name", "beta", "n", "2", nullptr);
  stab *t2 = stab_new("name", "Alpha", "n", "10", nullptr);
  stab *t3 = stab_new("name", "alpha2", nullptr);  // n absent: reads as 0
  // Turns a sorted array of tables into their "name" values, so that rows can be compared as
  // texts.
  auto names = [](array *a) {
    std::vector<std::string> out;
    for (int i = 0; i < array_size(a); ++i)
      out.push_back(stab_get(static_cast<stab *>(array_get(a, i)), "name"));
    return out;
  };
  struct Row {
    array_compare2_fn cmp;
    const char *key;
    int dir;
    // As numbers, n is 0, 2 and 10 for alpha2, beta and Alpha, whereas as texts "10" would come
    // before "2". Both name comparators give one order here: ignoring case, "Alpha" is a prefix of
    // "alpha2", and with case 'A' sorts before 'a'.
    std::vector<std::string> want;
  } rows[] = {
      {stab_compare, "name", 1, {"Alpha", "alpha2", "beta"}},
      {stab_compare, "name", -1, {"beta", "alpha2", "Alpha"}},
      {stab_compare_with_case, "name", 1, {"Alpha", "alpha2", "beta"}},
      {stab_comparen, "n", 1, {"alpha2", "beta", "Alpha"}},
      {stab_compareu, "n", -1, {"Alpha", "beta", "alpha2"}},
      {stab_comparel, "n", 1, {"alpha2", "beta", "Alpha"}},
      {stab_compared, "n", 1, {"alpha2", "beta", "Alpha"}},
  };
  for (const Row &r : rows) {
    array *a = array_new(nullptr);
    // The variable argument list ends at the array's own null marker, so it has to be the last
    // argument.
    array_append_many(a, t1, t2, t3, array_null(a));
    array_sort_2(a, r.cmp, const_cast<char *>(r.key), ARRAY_INT_ARG(r.dir));
    EXPECT_EQ(names(a), r.want) << r.key << " " << r.dir;
    // The array was created without a destructor, so deleting it leaves the three tables alive for
    // the next row.
    array_delete(a);
  }
  stab_delete(t1);
  stab_delete(t2);
  stab_delete(t3);
}

#ifndef NDEBUG
TEST(StabDeathTest, NullValueAsserts) {
  // The threadsafe style runs the test binary again for the child process instead of carrying on
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  stab *t = stab_new(nullptr);
  // The pattern is the text of the failed assertion, so rewording the condition breaks this test.
  // Builds with NDEBUG have no assert, hence the guard around it.
  EXPECT_DEATH(stab_add(t, "k", nullptr), "0 != value");
  // Only the child process dies, so the parent still has to free its table.
  stab_delete(t);
}
#endif

}  // namespace
