// Encrypted string children: RC4 against published key streams and an
// independent implementation, hex form, keys.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "vq_crypt_internal.h"
#include "support/vq_ptr.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"

namespace {

using wbr_test::Elem;

// Checks RC4 at three levels: the internal state functions, the exported buffer call, and string
// children whose content is the cipher text in hex. RC4 XORs the text with a key stream, so
// encrypting zeros shows the stream itself and applying the same key again restores the text;
// several checks rest on this. Results are compared with fixed streams, with a Python run over
// random cases and with round trips. The default key is a global buffer, which one test changes
// and clears again.
constexpr char kKey[] = "0123456789ABCDEF";
// Sixteen characters like kKey, so a failed reading under it comes from the key's value and not
// from its length.
constexpr char kOtherKey[] = "fedcba9876543210";

std::string Hex(const unsigned char *p, size_t n) {
  std::string s;
  // Two digits and the terminator that snprintf adds.
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    s += two;
  }
  return s;
}

// Takes the digits in pairs, so "0102" gives the bytes 1 and 2, and a single digit left at the end
// is dropped. std::stoi throws on a pair that does not start with a hex digit.
std::vector<unsigned char> Bytes(const std::string &hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A null result is recorded as a failure and read as "", so the calling test can go on. The
// returned text belongs to the caller and is released with vq_free. Copying it as a C string stops
// at the first zero byte.
std::string Decrypt(const vq_elem *e, const char *name, const char *key) {
  char *text = vq_child_get_string_encrypted(e, name, key);
  EXPECT_NE(text, nullptr);
  std::string s = text != nullptr ? text : "";
  vq_free(text);
  return s;
}

// Key streams of RFC 6229 for its two 128-bit keys, at the offsets given.
TEST(VqCrypt, KeyStreamMatchesRfc6229) {
  const struct {
    const char *key;
    size_t offset;
    const char *stream;
  } rows[] = {
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
      {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
      {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
      {"ebb46227c6cc8b37641910833222772a", 0, "720c94b63edf44e131d950ca211a5a30"},
      {"ebb46227c6cc8b37641910833222772a", 16, "c366fdeacf9ca80436be7c358424d20b"},
      {"ebb46227c6cc8b37641910833222772a", 240, "b3394a40aabf75cba42282ef25a0059f"},
      {"ebb46227c6cc8b37641910833222772a", 256, "4847d81da4942dbc249defc48c922b9f"},
      {"ebb46227c6cc8b37641910833222772a", 4096, "5bbeb4787d59e5373fdbea6c6f75c29b"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.key) + "@" + std::to_string(r.offset));
    std::vector<unsigned char> key = Bytes(r.key);
    // The stream can only be reached from its start, so everything before the offset is produced
    // too: for offset 240 that is 256 bytes, of which the last 16 are compared.
    std::vector<unsigned char> zeros(r.offset + 16, 0), out(r.offset + 16, 0xff);
    wbr::vq::Rc4 state;
    wbr::vq::Rc4Init(&state, key.data(), key.size());
    wbr::vq::Rc4Apply(&state, zeros.data(), out.data(), out.size());
    EXPECT_EQ(Hex(out.data() + r.offset, 16), r.stream);
    // The exported call prepares the same state from a 16-character key.
    std::string text_key(key.begin(), key.end());
    // The exported call takes its key as a C string, which a zero byte would cut short. Neither
    // key in the table holds one, so this part runs for every row.
    if (text_key.find('\0') == std::string::npos) {
      std::vector<unsigned char> again(out.size(), 0xff);
      ASSERT_EQ(vq_encrypt_basic(text_key.c_str(), zeros.data(), again.data(), again.size()), 1);
      EXPECT_EQ(again, out);
    }
  }
}

// python3's cryptography package (OpenSSL's ARC4) is the reference for
// random texts under random keys.
TEST(VqCrypt, ChildContentMatchesAnIndependentArc4) {
  wbr_test::TempDir dir;
  // The fixed seed gives the same cases on every run of one build, so a failure can be repeated.
  std::mt19937 rng(6229);
  std::string cases, expected;
  for (int i = 0; i < 40; ++i) {
    std::string key, text;
    for (int k = 0; k < 16; ++k) key += static_cast<char>(std::uniform_int_distribution<int>(33, 126)(rng));
    int len = std::uniform_int_distribution<int>(0, 300)(rng);
    // Zero is left out because the text is passed as a C string and would end there.
    for (int k = 0; k < len; ++k) text += static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng));
    Elem p(vq_elem_new("p"));
    vq_elem *c = vq_child_add_string_encrypted(p.get(), "secret", text.c_str(), key.c_str());
    ASSERT_NE(c, nullptr);
    expected += std::string(vq_elem_get_content(c)) + "\n";
    EXPECT_EQ(Decrypt(p.get(), "secret", key.c_str()), text);
    // Line i here and line i of expected belong to the same case. Both sides are in hex, so spaces
    // and line breaks in a text cannot split a line. An empty text leaves only the key on its
    // line, which the script allows for, and gives an empty line in expected.
    cases += Hex(reinterpret_cast<const unsigned char *>(key.data()), key.size()) + " " +
             Hex(reinterpret_cast<const unsigned char *>(text.data()), text.size()) + "\n";
  }
  wbr_test::write_file(dir.file("cases"), cases);
  wbr_test::write_file(dir.file("arc4.py"),
                       "import sys\n"
                       "try:\n"
                       "    from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4\n"
                       "except ImportError:  # releases before 43 keep it with the others\n"
                       "    from cryptography.hazmat.primitives.ciphers.algorithms import ARC4\n"
                       "from cryptography.hazmat.primitives.ciphers import Cipher\n"
                       "for line in open(sys.argv[1]):\n"
                       "    parts = line.split()\n"
                       "    key, text = bytes.fromhex(parts[0]), bytes.fromhex(parts[1] if len(parts) > 1 else '')\n"
                       "    print(Cipher(ARC4(key), mode=None).encryptor().update(text).hex())\n");
  int status = -1;
  std::string got = wbr_test::run_command(std::string(WBR_PYTHON) + " " + dir.file("arc4.py") + " " +
                                              dir.file("cases"),
                                          &status);
  ASSERT_EQ(status, 0) << got;
  EXPECT_EQ(got, expected);
}

TEST(VqCrypt, HexFormAndKeys) {
  Elem p(vq_elem_new("p"));
  // An empty text is a valid value: it gives a child with empty content and reads back as "", not
  // as null.
  vq_elem *empty = vq_child_add_string_encrypted(p.get(), "empty", "", kKey);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(vq_elem_get_content(empty), "");
  char *text = vq_child_get_string_encrypted(p.get(), "empty", kKey);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  vq_free(text);

  vq_elem *a = vq_child_add_string_encrypted(p.get(), "a", "password-1", kKey);
  vq_elem *b = vq_child_add_string_encrypted(p.get(), "b", "password-2", kKey);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::string ca = vq_elem_get_content(a), cb = vq_elem_get_content(b);
  // Two digits for each of the ten characters.
  EXPECT_EQ(ca.size(), 20u);
  EXPECT_EQ(ca.find_first_not_of("0123456789abcdef"), std::string::npos);  // lower case
  // The texts differ only in their tenth character, so the first nine bytes, 18 digits, encrypt
  // alike and only the last two digits differ.
  EXPECT_EQ(ca.substr(0, 18), cb.substr(0, 18));  // same key stream from the start
  EXPECT_NE(ca, cb);

  EXPECT_EQ(Decrypt(p.get(), "a", kKey), "password-1");
  // A wrong key is not detected: the call still returns a text, only a different one.
  std::string wrong = Decrypt(p.get(), "a", kOtherKey);
  EXPECT_NE(wrong.substr(0, 3), "pas");

  // Upper-case digits read like lower-case ones; an odd digit is ignored.
  std::string upper = ca;
  for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  vq_child_add_string(p.get(), "upper", (upper + "7").c_str());
  EXPECT_EQ(Decrypt(p.get(), "upper", kKey), "password-1");
  vq_child_add_string(p.get(), "three", "4a5");
  unsigned char one = 0x4a, plain = 0;
  // Encrypting and decrypting are the same operation, so this gives the character that the one
  // full pair "4a" must decrypt to.
  vq_encrypt_basic(kKey, &one, &plain, 1);
  EXPECT_EQ(Decrypt(p.get(), "three", kKey), std::string(1, static_cast<char>(plain)));

  // The g is no hex digit, so the whole call fails, although the pair before it is good.
  vq_child_add_string(p.get(), "bad", "4ag0");
  errno = 0;
  EXPECT_EQ(vq_child_get_string_encrypted(p.get(), "bad", kKey), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // A missing child also gives null but leaves errno alone, so a caller who clears errno first can
  // tell it from bad content.
  errno = 0;
  EXPECT_EQ(vq_child_get_string_encrypted(p.get(), "missing", kKey), nullptr);
  EXPECT_EQ(errno, 0);
}

TEST(VqCrypt, DefaultKeyIsTheHostsAndNeverImplied) {
  ASSERT_STREQ(vq_hexchars, "0123456789abcdef");
  Elem p(vq_elem_new("p"));
  // The nines make any write to the output visible after a refused call.
  unsigned char in[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};

  // Not provided: every call that needs it fails and writes nothing.
  ASSERT_EQ(vq_default_key[0], '\0');
  errno = 0;
  EXPECT_EQ(vq_child_add_string_encrypted(p.get(), "s", "text", nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // The refused call must not leave a half-made child behind.
  EXPECT_EQ(vq_elem_has_children(p.get()), 0);
  errno = 0;
  EXPECT_EQ(vq_encrypt_basic(nullptr, in, out, sizeof in), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(out[0], 9);
  vq_child_add_string(p.get(), "plain", "00");
  errno = 0;
  EXPECT_EQ(vq_child_get_string_encrypted(p.get(), "plain", nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // A default key of the wrong length counts as not provided.
  std::snprintf(vq_default_key, sizeof vq_default_key, "%s", "short");
  errno = 0;
  EXPECT_EQ(vq_encrypt_basic(nullptr, in, out, sizeof in), 0);
  EXPECT_EQ(errno, EINVAL);

  // Provided by the host: used whenever no key is given.
  std::memcpy(vq_default_key, kKey, sizeof vq_default_key);
  vq_elem *c = vq_child_add_string_encrypted(p.get(), "s", "text", nullptr);
  ASSERT_NE(c, nullptr);
  // Written with no key and read with kKey given, which shows that both name the same key.
  EXPECT_EQ(Decrypt(p.get(), "s", kKey), "text");
  EXPECT_EQ(Decrypt(p.get(), "s", nullptr), "text");
  // The buffer outlives this test, which itself expects it to be empty at the start, as when tests
  // are repeated in one process.
  std::memset(vq_default_key, 0, sizeof vq_default_key);
}

TEST(VqCrypt, ArgumentErrors) {
  Elem p(vq_elem_new("p"));
  // The call under test is evaluated as the argument, before the body runs, so errno here is the
  // one it set. Clearing it afterwards keeps one case from passing on the error of the case
  // before.
  auto einval = [](bool failed) {
    EXPECT_TRUE(failed);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
  };
  errno = 0;
  einval(vq_child_add_string_encrypted(nullptr, "n", "t", kKey) == nullptr);
  einval(vq_child_add_string_encrypted(p.get(), nullptr, "t", kKey) == nullptr);
  einval(vq_child_add_string_encrypted(p.get(), "n", nullptr, kKey) == nullptr);
  einval(vq_child_get_string_encrypted(nullptr, "n", kKey) == nullptr);
  einval(vq_child_get_string_encrypted(p.get(), nullptr, kKey) == nullptr);
  einval(vq_encrypt_basic(kKey, nullptr, nullptr, 4) == 0);
  // With a length of 0 the null buffers are accepted, while the same call with length 4 is
  // refused.
  EXPECT_EQ(vq_encrypt_basic(kKey, nullptr, nullptr, 0), 1);
  EXPECT_EQ(vq_elem_has_children(p.get()), 0);
}

TEST(VqCrypt, ATextTooLongForItsHexFormIsRefused) {
  // Its encrypted bytes and their hex need three bytes a character: on a
  // 32-bit target that size wraps for texts of a third of the address space.
  if (sizeof(size_t) > 4) GTEST_SKIP() << "the size wraps only with a 32-bit size_t";
  // The smallest length whose threefold wraps: with 32 bits n is 1431655766, and three times that
  // is 4294967298, which wraps to 2. A buffer of that size would be far too small for the text.
  const size_t n = SIZE_MAX / 3 + 1;
  char *big = static_cast<char *>(std::malloc(n + 1));
  if (big == nullptr) GTEST_SKIP() << "no room for the text";
  std::memset(big, 'x', n);
  big[n] = '\0';
  Elem p(vq_elem_new("p"));
  errno = 0;
  EXPECT_EQ(vq_child_add_string_encrypted(p.get(), "s", big, kKey), nullptr);
  // Reported as lack of memory, not as a bad argument.
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(vq_elem_has_children(p.get()), 0);
  std::free(big);
}

#ifndef NDEBUG
// Builds without NDEBUG keep the assertion, so the call ends the process. The pattern is matched
// against the assertion's text on stderr, so rewording that expression breaks the test. The
// threadsafe style runs the binary again for the dying call instead of going on from a fork of
// this process.
TEST(VqCryptDeathTest, AGivenKeyMustHaveSixteenCharacters) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unsigned char b = 0;
  EXPECT_DEATH(vq_encrypt_basic("short", &b, &b, 1), "keyleng==16");
}
#else
// With NDEBUG the assertion is compiled away, and the same call must instead return 0 with EINVAL.
TEST(VqCrypt, AGivenKeyOfAnotherLengthIsRefused) {
  unsigned char b = 0;
  errno = 0;
  EXPECT_EQ(vq_encrypt_basic("short", &b, &b, 1), 0);
  EXPECT_EQ(errno, EINVAL);
}
#endif

}  // namespace
