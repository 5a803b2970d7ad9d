/*
 * Checks a random generator that serves its output as one byte stream, refilled by an ISAAC pass
 * for each 1024-byte block. The tests set the state through seed_for_test, draw through the public
 * calls, and compare the result with a Perl ISAAC, with the pass counter, or with the same bytes
 * drawn another way. The state outlives a single test, so a test that expects exact output has to
 * reseed first.
 */
#include "wbembrismi/quoril_rand.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "quoril_rand_internal.h"
#include "support/test_env.h"

namespace {

std::vector<uint32_t> draw_words(int n) {
  std::vector<uint32_t> w(n);
  for (auto& x : w) x = quoril_rand_getu();
  return w;
}

// Debian's pure-Perl ISAAC, seeded with the same words, hands out each
// pass's result words from the last to the first.
std::vector<uint32_t> perl_isaac(const std::vector<uint32_t>& seed, int passes) {
  std::ostringstream cmd;
  cmd << "perl -MMath::Random::ISAAC::PP -e '$r = Math::Random::ISAAC::PP->new(";
  for (size_t i = 0; i < seed.size(); ++i) cmd << (i ? "," : "") << seed[i];
  // The reversal is done inside the loop, so words are flipped within each group of 256 while the
  // passes stay in their order.
  cmd << "); for (1.." << passes << ") { @p = map { $r->irand } 1..256; "
      << "print join(\"\\n\", reverse @p), \"\\n\" }'";
  int status = 0;
  std::istringstream in(wbr_test::run_command(cmd.str(), &status));
  EXPECT_EQ(status, 0);
  std::vector<uint32_t> out;
  unsigned long long v;
  while (in >> v) out.push_back(static_cast<uint32_t>(v));
  return out;
}

TEST(QuorilRand, MatchesIndependentIsaac) {
  const std::vector<std::vector<uint32_t>> seeds = {
      {0}, {1, 2, 3}, {1766851200u, 123456u}, {0xffffffffu, 0x80000000u, 7}};
  for (const auto& seed : seeds) {
    wbr::rand::seed_for_test(seed.data(), seed.size());
    // Three full passes, so the state carried from one pass to the next is compared too.
    auto mine = draw_words(3 * 256);
    auto ref = perl_isaac(seed, 3);
    ASSERT_EQ(ref.size(), mine.size());
    EXPECT_EQ(mine, ref) << "seed of " << seed.size() << " words, first " << seed[0];
  }
}

TEST(QuorilRand, PassesRunAtBlockBoundaries) {
  const uint32_t seed[] = {42};
  wbr::rand::seed_for_test(seed, 1);
  EXPECT_EQ(wbr::rand::passes_for_test(), 0u);
  std::vector<unsigned char> block(1024);
  EXPECT_EQ(quoril_rand_bytes(block.data(), 1024), 0);
  EXPECT_EQ(wbr::rand::passes_for_test(), 1u);
  unsigned char one;
  // The 1024 bytes above used up the first block, so this single byte forces the second pass.
  EXPECT_EQ(quoril_rand_bytes(&one, 1), 1);
  EXPECT_EQ(wbr::rand::passes_for_test(), 2u);

  // Stirring resets the cursor: the next byte comes from a fresh pass.
  const unsigned char extra[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(quoril_rand_add(extra, 10), 10);
  EXPECT_EQ(wbr::rand::passes_for_test(), 2u);
  quoril_rand_bytes(&one, 1);
  EXPECT_EQ(wbr::rand::passes_for_test(), 3u);

  // A full block of stirring runs a pass of its own.
  std::vector<unsigned char> big(2048, 0x5a);
  // 2048 bytes are two blocks of 1024, which takes the count from 3 to 5 without any draw.
  quoril_rand_add(big.data(), 2048);
  EXPECT_EQ(wbr::rand::passes_for_test(), 5u);
}

TEST(QuorilRand, TypedDrawsUseTheByteStream) {
  const uint32_t seed[] = {9, 9, 9};
  wbr::rand::seed_for_test(seed, 3);
  unsigned char b[8];
  quoril_rand_bytes(b, 8);
  uint64_t expect = 0;
  // Assembles the bytes with b[0] lowest. The first 32-bit draw below is therefore the low half
  // and the second is the high half.
  for (int i = 7; i >= 0; --i) expect = (expect << 8) | b[i];

  wbr::rand::seed_for_test(seed, 3);
  EXPECT_EQ(quoril_rand_getlu(), expect);
  wbr::rand::seed_for_test(seed, 3);
  EXPECT_EQ(quoril_rand_getu(), static_cast<uint32_t>(expect));
  EXPECT_EQ(quoril_rand_getu(), static_cast<uint32_t>(expect >> 32));
}

TEST(QuorilRand, DoubleStaysBelowOne) {
  for (int i = 0; i < 100000; ++i) {
    double d = quoril_rand_getd();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
}

TEST(QuorilRand, SeedsFromTheClockOnFirstUse) {
  // In a fresh process two draws differ and the generator needs no seeding call.
  EXPECT_EQ(wbr_test::in_child([] {
              uint64_t a = quoril_rand_getlu(), b = quoril_rand_getlu();
              EXPECT_NE(a, b);
            }),
            0);
}

}  // namespace
