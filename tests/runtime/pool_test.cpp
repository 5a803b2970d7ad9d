/*
 * Checks the rules of a pool, which keeps an ordered list of registrations, each a routine with
 * its data and source position. Allocating from a pool registers the block, deleting the pool runs
 * the routines oldest first, and release or removal drops a registration without running it. A
 * null pool has two meanings: allocation calls take it as the default pool and register nothing,
 * while registration calls take it as the global pool. The tests look on through pool_size, the
 * text of pool_dump, and a list of the data that routines ran with.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "wbembrismi/pool.h"

namespace {

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format as it does for printf.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // Longer text would be cut at 511 characters, and a comparison with it would then fail, so
  // expected dumps must stay below that.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Returns what pool_dump prints. The flush empties stdio's buffer while the capture is still on.
std::string dump(pool* p) {
  testing::internal::CaptureStdout();
  pool_dump(p);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// A routine that records the data it ran with.
std::vector<void*> ran;
void record(void* data) { ran.push_back(data); }
// Does the same as record under another address, so tests can tell whether a pool distinguishes
// routines or only data.
void record_other(void* data) { ran.push_back(data); }

// Gives each test a new pool and deletes it afterwards. A test that deletes the pool itself must
// set p to null, or TearDown would delete it a second time.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is shared by all tests of this program, so what an earlier one left there has to
    // go.
    ran.clear();
    p = pool_new();
    ASSERT_NE(p, nullptr);
  }
  void TearDown() override {
    if (p != nullptr) pool_delete(p);
  }
  pool* p = nullptr;
};

TEST_F(PoolTest, SizeCountsRegistrations) {
  EXPECT_EQ(pool_size(p), 0);
  void* a = POOL_ALLOC(p, 10);
  void* b = POOL_ALLOC(p, 20);
  void* c = POOL_ALLOC(p, 30);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(pool_size(p), 3);
  // Takes the block out of the pool's list as well as freeing it, hence the count of two.
  pool_free(p, b);
  EXPECT_EQ(pool_size(p), 2);
  // Deleting frees a and c; b is gone already (ASan would see a double free).
}

TEST_F(PoolTest, DeleteRunsRoutinesOldestFirst) {
  // Only the addresses of these variables matter; they are never read.
  int d1, d2, d3;
  pool_add_cleanup(p, record, &d1);
  pool_add_cleanup(p, record_other, &d2);
  pool_add_cleanup(p, record, &d3);
  pool_delete(p);
  p = nullptr;
  EXPECT_EQ(ran, (std::vector<void*>{&d1, &d2, &d3}));
}

TEST_F(PoolTest, DebugTraceFollowsAllocationOrder) {
  // Called directly and not through the macro, so that file name and line are fixed and can be
  // expected in the trace.
  void* a = pool_alloc(p, 8, "a.c", 1);
  void* b = pool_alloc(p, 8, "b.c", 2);
  void* c = pool_alloc(p, 8, "c.c", 3);
  pool_debug_cleanup = 1;
  testing::internal::CaptureStdout();
  pool_delete(p);
  p = nullptr;
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // The flag is global. It is reset before the comparison, so later tests run without a trace
  // whatever the outcome.
  pool_debug_cleanup = 0;
  EXPECT_EQ(out, format("Freeing %p (allocated from a.c, line 1)\n"
                        "Freeing %p (allocated from b.c, line 2)\n"
                        "Freeing %p (allocated from c.c, line 3)\n",
                        a, b, c));
}

TEST_F(PoolTest, NoTraceWithoutTheDebugFlag) {
  ASSERT_NE(POOL_ALLOC(p, 8), nullptr);
  testing::internal::CaptureStdout();
  pool_delete(p);
  p = nullptr;
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A routine may free its own block through pool_free on the pool being
// deleted, whose lock the deleting thread holds.
pool* deleting_pool;
void free_own_block(void* block) {
  // Noted before the block is freed, so the test can see that the routine ran.
  ran.push_back(block);
  pool_free(deleting_pool, block);
}

TEST_F(PoolTest, RoutineMayFreeItsOwnBlockWhileThePoolIsDeleted) {
  void* block = malloc(16);
  ASSERT_NE(block, nullptr);
  pool_add_cleanup(p, free_own_block, block);
  // A second registration behind the first shows that the deletion carries on after a routine has
  // called back into the pool.
  pool_add_cleanup(p, record, &ran);
  // A routine receives only its data, so it has to find the pool through this variable, which must
  // be set before the deletion starts.
  deleting_pool = p;
  pool_delete(p);
  p = nullptr;
  EXPECT_EQ(ran, (std::vector<void*>{block, &ran}));
}

TEST_F(PoolTest, ReallocThatMovesLeavesOneRegistrationWithTheResizePosition) {
  void* block = pool_alloc(p, 16, "alloc.c", 11);
  // Registered after the block, so the dump can show whether the moved block keeps its old place
  // or goes to the end.
  void* spacer = pool_alloc(p, 16, "spacer.c", 12);
  ASSERT_TRUE(block && spacer);
  // Fifteen characters and their NUL fill the 16 bytes exactly.
  memcpy(block, "0123456789abcde", 16);
  // Growing from 16 bytes to one mebibyte is meant to force a move; the check below makes sure
  // that it did.
  void* moved = pool_realloc(p, block, 1 << 20, "resize.c", 77);
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved, block);
  EXPECT_STREQ(static_cast<char*>(moved), "0123456789abcde");
  EXPECT_EQ(pool_size(p), 2);
  EXPECT_EQ(dump(p), format("Pool %p:\n"
                            "  %p\t%-15s 12 (cleanup routine: %p)\n"
                            "  %p\t%-15s 77 (cleanup routine: %p)\n",
                            static_cast<void*>(p), spacer, "spacer.c",
                            reinterpret_cast<void*>(&free), moved, "resize.c",
                            reinterpret_cast<void*>(&free)));
}

TEST_F(PoolTest, ReallocInPlaceKeepsTheRegistration) {
  void* block = pool_alloc(p, 4096, "alloc.c", 11);
  ASSERT_NE(block, nullptr);
  void* same = pool_realloc(p, block, 2048, "resize.c", 22);
  ASSERT_NE(same, nullptr);
  // Shrinking normally leaves a block where it is, but the allocator may move it, and then there
  // is nothing to check here.
  if (same != block) GTEST_SKIP() << "this allocator moves shrunk blocks";
  EXPECT_EQ(pool_size(p), 1);
  EXPECT_NE(dump(p).find(format("  %p\t%-15s 11 ", block, "alloc.c")), std::string::npos);
}

TEST_F(PoolTest, ReallocEdgeSizes) {
  // NULL block: a new registered block.
  void* block = POOL_REALLOC(p, nullptr, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pool_size(p), 1);
  // Size 0 keeps a live block (never freed behind the pool's back).
  void* kept = POOL_REALLOC(p, block, 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(pool_size(p), 1);
  // A negative size fails and leaves the block registered.
  EXPECT_EQ(POOL_REALLOC(p, kept, -5), nullptr);
  // A new allocation with a negative size fails too and adds nothing to the count.
  EXPECT_EQ(POOL_ALLOC(p, -1), nullptr);
  EXPECT_EQ(pool_size(p), 1);
  // Deleting frees the surviving block exactly once.
}

TEST_F(PoolTest, DefaultPoolRegistersNothing) {
  EXPECT_EQ(pool_default(), nullptr);
  // Compared with a count taken beforehand, as other code in the process may have registrations in
  // the global pool.
  int before = pool_size(nullptr);
  void* a = POOL_ALLOC(pool_default(), 32);
  char* s = PSTRDUP(pool_default(), "text");
  void* r = POOL_REALLOC(pool_default(), a, 4096);
  ASSERT_TRUE(s && r);
  EXPECT_EQ(pool_size(nullptr), before);
  pool_free(pool_default(), r);
  pool_default_free(s);
  // Freeing null does nothing, with the default pool and with a named one alike.
  pool_free(pool_default(), nullptr);
  pool_free(p, nullptr);
  // A plain heap block that was never registered is simply freed.
  pool_free(pool_default(), malloc(7));
  pool_free(p, malloc(7));
  EXPECT_EQ(pool_size(p), 0);
}

TEST_F(PoolTest, ZallocAndStringCopies) {
  auto* z = static_cast<unsigned char*>(POOL_ZALLOC(p, 64));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0) << i;
  EXPECT_STREQ(PSTRDUP(p, "hello"), "hello");
  EXPECT_STREQ(PSTRNDUP(p, "hello", 3), "hel");
  EXPECT_STREQ(PSTRNDUP(p, "hi", 10), "hi");  // stops at the NUL
  EXPECT_STREQ(PSTRNDUP(p, "hello", 0), "");
  // Has no closing NUL, so the copy may read no further than the four bytes it was told to.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_STREQ(PSTRNDUP(p, unterminated, 4), "abcd");
  EXPECT_EQ(PSTRDUP(p, nullptr), nullptr);
  // The zeroed block and five strings, the empty one included. The copy of a null string is null
  // and registers nothing.
  EXPECT_EQ(pool_size(p), 6);
}

TEST_F(PoolTest, ReleaseRemovesOnlyTheOlderOfTwoRegistrations) {
  int d;
  pool_add_cleanup_real(p, record, &d, "first.c", 1);
  pool_add_cleanup_real(p, record, &d, "second.c", 2);
  // Release looks at the data alone and takes the oldest match, here the one from first.c.
  EXPECT_EQ(pool_release(p, &d), 1);
  EXPECT_EQ(pool_size(p), 1);
  std::string out = dump(p);
  EXPECT_NE(out.find("second.c"), std::string::npos);
  EXPECT_EQ(out.find("first.c"), std::string::npos);
  EXPECT_EQ(pool_release(p, &d), 1);
  // Both registrations are gone, and the result 0 says that nothing matched.
  EXPECT_EQ(pool_release(p, &d), 0);
  EXPECT_TRUE(ran.empty());  // released routines never run
}

TEST_F(PoolTest, RemoveCleanupNeedsBothRoutineAndData) {
  int d1, d2;
  pool_add_cleanup(p, record, &d1);
  pool_add_cleanup(p, record, &d2);
  pool_add_cleanup(p, record, &d1);
  pool_add_cleanup(p, record_other, &d1);
  // Removes every match, not just one: the first and third registrations go, so four become two.
  pool_remove_cleanup(p, record, &d1);
  EXPECT_EQ(pool_size(p), 2);
  pool_remove_cleanup(p, record_other, &d2);  // matches neither
  EXPECT_EQ(pool_size(p), 2);
  pool_delete(p);
  p = nullptr;
  // What is left is d2 with record and d1 with record_other, still in the order of registration.
  EXPECT_EQ(ran, (std::vector<void*>{&d2, &d1}));
}

TEST_F(PoolTest, DumpShowsEachRoutinesTag) {
  char* text = PSTRDUP(pool_default(), "first");
  char* none = nullptr;
  // No such file exists, so the clean-up finds nothing to delete when the pool goes.
  const char* file = "/nonexistent/dump-file";
  pool_add_cleanup_real(p, pool_cleanup_string, &text, "strings.c", 5);
  // The name is longer than the 15 columns kept for it; it is printed in full and only pushes the
  // line number to the right.
  pool_add_cleanup_real(p, pool_cleanup_string, &none, "a-rather-long-file-name.c", 6);
  pool_add_cleanup_real(p, pool_cleanup_file, const_cast<char*>(file), "files.c", 7);
  pool_add_cleanup_real(p, record, &text, "other.c", 8);
  // The string tag shows what the variable holds at the time of the dump.
  pool_free(pool_default(), text);
  // The pool knows the address of the variable, so this new string is what the dump shows and what
  // the clean-up later frees.
  text = PSTRDUP(pool_default(), "second");
  EXPECT_EQ(dump(p), format("Pool %p:\n"
                            "  %p\tstrings.c       5 (string: second)\n"
                            "  %p\ta-rather-long-file-name.c 6 (string: (null))\n"
                            "  %p\tfiles.c         7 (file: /nonexistent/dump-file)\n"
                            "  %p\tother.c         8 (cleanup routine: %p)\n",
                            static_cast<void*>(p), static_cast<void*>(&text),
                            static_cast<void*>(&none), file, static_cast<void*>(&text),
                            reinterpret_cast<void*>(&record)));
  pool_delete(p);
  p = nullptr;
  EXPECT_EQ(text, nullptr);  // freed by its clean-up
}

TEST(GlobalPool, NullMeansTheGlobalPoolToRegistrationCalls) {
  ran.clear();
  int d;
  int before = pool_size(nullptr);
  pool_add_cleanup(nullptr, record, &d);
  EXPECT_EQ(pool_size(nullptr), before + 1);
  std::string out = dump(nullptr);
  std::string first = out.substr(0, out.find('\n'));
  // The suffix has 14 characters, counting its leading space, and ends the first line of the dump.
  EXPECT_EQ(first.substr(first.size() - 14), " (global pool)");
  EXPECT_NE(out.find(format("  %p\t", static_cast<void*>(&d))), std::string::npos);
  pool_remove_cleanup(nullptr, record, &d);
  EXPECT_EQ(pool_size(nullptr), before);
  pool_add_cleanup(nullptr, record, &d);
  EXPECT_EQ(pool_release(nullptr, &d), 1);
  EXPECT_EQ(pool_size(nullptr), before);
  EXPECT_TRUE(ran.empty());
}

TEST(GlobalPool, ShutdownRunsItsRegistrationsAndLeavesDefaultFreesWorking) {
  // Shutting down runs all global registrations of the process, so it is done in a child, where it
  // cannot disturb other tests.
  EXPECT_EQ(wbr_test::in_child([] {
              ran.clear();
              int d1, d2;
              char* text = PSTRDUP(pool_default(), "logger identity");
              pool_add_cleanup(nullptr, record, &d1);
              pool_add_cleanup(nullptr, pool_cleanup_string, &text);
              pool_add_cleanup(nullptr, record, &d2);
              pool_shutdown();
              // The string's clean-up runs between the two but does not record itself; the cleared
              // variable below is the sign that it ran.
              EXPECT_EQ(ran, (std::vector<void*>{&d1, &d2}));
              EXPECT_EQ(text, nullptr);
              pool_shutdown();  // a second unload call changes nothing
              EXPECT_EQ(ran.size(), 2u);
              // Freeing through the default pool keeps working afterwards.
              pool_free(pool_default(), PSTRDUP(pool_default(), "late"));
              pool_default_free(malloc(3));
              pool* later = pool_new();
              // New pools can still be made after the shutdown.
              ASSERT_NE(later, nullptr);
              ASSERT_NE(POOL_ALLOC(later, 4), nullptr);
              pool_delete(later);
            }),
            0);
}

TEST(CleanupRoutines, FilesAreDeletedWhenNamed) {
  wbr_test::TempDir dir;
  std::string plain = dir.file("plain");
  std::string named = dir.file("named");
  wbr_test::write_file(plain, "x");
  wbr_test::write_file(named, "y");
  pool* p = pool_new();
  ASSERT_NE(p, nullptr);
  // This routine deletes the file but leaves the name alone, so the string that owns the name must
  // outlive the pool.
  pool_add_cleanup(p, pool_cleanup_file, const_cast<char*>(plain.c_str()));
  pool_add_cleanup(p, pool_cleanup_file, const_cast<char*>(""));
  // This routine frees the name too, so it needs a heap copy that nobody else frees. The empty
  // names name no file, but the heap copy among them must still be freed.
  pool_add_cleanup(p, pool_cleanup_file_and_name, PSTRDUP(pool_default(), named.c_str()));
  pool_add_cleanup(p, pool_cleanup_file_and_name, PSTRDUP(pool_default(), ""));
  pool_delete(p);
  struct stat st;
  EXPECT_NE(stat(plain.c_str(), &st), 0);
  EXPECT_NE(stat(named.c_str(), &st), 0);
  // The names given to pool_cleanup_file_and_name were freed (ASan: no leak).
}

TEST(CleanupRoutines, StringVariableIsFreedAndCleared) {
  char* text = PSTRDUP(pool_default(), "value");
  char* none = nullptr;
  pool* p = pool_new();
  ASSERT_NE(p, nullptr);
  pool_add_cleanup(p, pool_cleanup_string, &text);
  // A variable that holds null at deletion time is passed over.
  pool_add_cleanup(p, pool_cleanup_string, &none);
  pool_delete(p);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(none, nullptr);
}

#ifndef NDEBUG
// The second call trips an assertion, so the test exists only in builds that keep assertions.
TEST(PoolDeathTest, SleepConfigurationIsOncePerProcess) {
  // In this style gtest starts the program anew for the dying statement, so the first call finds
  // the setting untouched and only the second one fails.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        pool_default_config_sleep(0, 1);
        pool_default_config_sleep(0, 1);
      },
      "!default_pool_config.pdc_sleep_inited");
}
#endif

}  // namespace
