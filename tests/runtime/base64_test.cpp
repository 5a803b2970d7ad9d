/*
 * Tests base64 coding and the option parser qorl_getopt, each first against fixed expectations and
 * then against an independent implementation: the coreutils base64 command and glibc's getopt. The
 * coding tests run data through the length, encode and decode calls and compare text, bytes and
 * returned sizes. For the parsers, every call is turned into one line of text, so a whole run
 * becomes a list of strings that can be compared at once. glibc's parser keeps its state in
 * globals and has to be reset before each run, while ours keeps it in a record passed by the
 * caller.
 */
#include "wbembrismi/base64.h"

#include <getopt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "text_test_util.h"

using text_test::str;
using text_test::Text;

namespace {

TEST(Base64, Rfc4648Vectors) {
  struct {
    const char* plain;
    const char* coded;
  } rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
              {"ab", "YWI="}};
  for (const auto& r : rows) {
    size_t n = std::strlen(r.plain);
    Text e(base64_encode(r.plain));
    EXPECT_EQ(str(e.get()), r.coded);
    // The length includes the terminating zero: the 4 bytes of "foob" become 8 characters, so 9 is
    // expected. base64_encode_binary returns the same figure.
    EXPECT_EQ(base64_encode_len(n), std::strlen(r.coded) + 1);
    char buf[16];
    EXPECT_EQ(base64_encode_binary(buf, r.plain, n), std::strlen(r.coded) + 1);
    EXPECT_STREQ(buf, r.coded);
    Text d(base64_decode(r.coded));
    EXPECT_EQ(str(d.get()), r.plain);
  }
}

TEST(Base64, DecodeStopsOutsideTheAlphabet) {
  struct {
    const char* coded;
    std::string plain;
    // Room for whole groups of three bytes plus one: 8 alphabet characters make 2 groups, so 2 * 3
    // + 1 = 7, and even a single character is given 3 + 1 = 4. It is a buffer size, not the
    // decoded length.
    size_t len;  // base64_decode_len
  } rows[] = {
      {"YWJj", "abc", 4},
      {"YWI=", "ab", 4},         // 3 alphabet characters
      {"YW I=", "a", 4},         // stops at the blank: two characters, one byte
      {"Y", "", 4},              // a single character carries no byte
      {"", "", 1},
      {"Zm9v\nYmFy", "foo", 4},  // no line breaks accepted
      {"Zm9vYmFy", "foobar", 7},
      {"-_", "", 1},              // the URL-safe alphabet is not this one
  };
  for (const auto& r : rows) {
    EXPECT_EQ(base64_decode_len(r.coded), r.len) << r.coded;
    unsigned char out[16];
    // The return value counts decoded bytes only, without a terminator, so "YWI=" gives 2.
    EXPECT_EQ(base64_decode_binary(out, r.coded), r.plain.size()) << r.coded;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), r.plain.size()), r.plain);
    Text d(base64_decode(r.coded));
    EXPECT_EQ(str(d.get()), r.plain) << r.coded;
  }
}

// coreutils base64 agrees on random binary input, both ways.
TEST(Base64, AgreesWithCoreutils) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(1234);
  wbr_test::TempDir dir;
  // The lengths cover every remainder modulo 3, and so each amount of padding. 57 bytes fill
  // exactly 76 characters, the width at which the command would break lines without -w0.
  for (size_t n : {1u, 2u, 3u, 4u, 5u, 57u, 1000u, 4099u}) {
    std::string bin(n, '\0');
    for (char& c : bin) c = static_cast<char>(rng());
    wbr_test::write_file(dir.file("bin"), bin);
    std::vector<char> coded(base64_encode_len(n));
    // The vector includes the terminator, which lets the later std::string(coded.data()) end at
    // the right place.
    ASSERT_EQ(base64_encode_binary(coded.data(), bin.data(), n), coded.size());
    int status = -1;
    std::string want = wbr_test::run_command("base64 -w0 " + dir.file("bin"), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(std::string(coded.data()), want) << n;

    // The buffer can be larger than the data: one byte is coded with 2 alphabet characters and
    // gets 4 bytes of room. Only the first got bytes may be compared.
    std::vector<unsigned char> back(base64_decode_len(coded.data()));
    size_t got = base64_decode_binary(back.data(), coded.data());
    EXPECT_EQ(got, n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), got), bin);
    wbr_test::write_file(dir.file("coded"), coded.data());
    EXPECT_EQ(wbr_test::run_command("base64 -d " + dir.file("coded"), &status), bin);
    EXPECT_EQ(status, 0);
  }
}

// One call's outcome: the result, optarg, optind afterwards and, for '?',
// optopt.
std::string step(int r, const char* arg, int ind, int opt) {
  // The end mark is written as digits because -1 is not a character. optopt is printed for '?'
  // alone, since its value after other results is not part of the comparison.
  std::ostringstream s;
  if (r == -1) s << "-1";
  else s << static_cast<char>(r);
  s << " arg=" << (arg ? arg : "-") << " ind=" << ind;
  if (r == '?') s << " opt=" << static_cast<char>(opt);
  return s.str();
}

// The pointers lead into the strings themselves, so words must outlive the result and stay
// unchanged. The closing nullptr matches the argv that main receives.
std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> v;
  for (std::string& w : words) v.push_back(w.data());
  v.push_back(nullptr);
  return v;
}

// The words are taken by value, which keeps the argv pointers valid for the whole run. A record
// passed in is used as it stands; only the local one is initialised here.
std::vector<std::string> run_ours(std::vector<std::string> words, const char* options,
                                  getopt_state* state = nullptr) {
  getopt_state own;
  if (state == nullptr) state = getopt_init(&own);
  std::vector<char*> argv = argv_of(words);
  std::vector<std::string> steps;
  // The bound keeps a parser that never reports the end from hanging the test; the result then
  // simply differs from the expected list.
  for (int i = 0; i < 20; ++i) {
    int r = qorl_getopt(static_cast<int>(words.size()), argv.data(), options, state);
    steps.push_back(step(r, state->optarg, state->optind, state->optopt));
    if (r == -1) break;
  }
  return steps;
}

std::vector<std::string> run_glibc(std::vector<std::string> words, const char* options) {
  std::vector<char*> argv = argv_of(words);
  std::vector<std::string> steps;
  optind = 0;  // full re-initialisation of glibc's parser
  // Silences glibc's own error messages, which would otherwise go to stderr for the unknown and
  // incomplete options.
  opterr = 0;
  std::string posix = std::string("+") + options;  // never permute, like ours
  for (int i = 0; i < 20; ++i) {
    int r = getopt(static_cast<int>(words.size()), argv.data(), posix.c_str());
    steps.push_back(step(r, optarg, optind, optopt));
    if (r == -1) break;
  }
  return steps;
}

TEST(Getopt, SpecSequence) {
  std::vector<std::string> words = {"testpoint", "-qv", "-n", "name", "-e1", "rest", "-r", "2"};
  // The index moves on only when a word is used up: after "q" it is still 1 because "v" waits in
  // the same word. "rest" is no option, so parsing ends at 5 and "-r" is not read.
  std::vector<std::string> want = {"q arg=- ind=1", "v arg=- ind=2", "n arg=name ind=4", "e arg=1 ind=5",
                                   "-1 arg=- ind=5"};
  EXPECT_EQ(run_ours(words, "d:p:m:n:e:r:s:qv"), want);
}

TEST(Getopt, PlusWordsUnknownAndMissing) {
  // A word with a leading plus is returned as option '+' with the remaining text as its argument,
  // and parsing goes on after it.
  EXPECT_EQ(run_ours({"p", "+word", "-q"}, "qv"),
            (std::vector<std::string>{"+ arg=word ind=2", "q arg=- ind=3", "-1 arg=- ind=3"}));
  // A plus alone carries no text and ends the options like an ordinary word.
  EXPECT_EQ(run_ours({"p", "+"}, "qv"), (std::vector<std::string>{"-1 arg=- ind=1"}));
  EXPECT_EQ(run_ours({"p", "-x"}, "qv"), (std::vector<std::string>{"? arg=- ind=2 opt=x", "-1 arg=- ind=2"}));
  // The missing argument is reported as '?' with the option's letter in optopt, and the index
  // still moves past the word, so the next call ends.
  EXPECT_EQ(run_ours({"p", "-q", "-n"}, "n:q"),
            (std::vector<std::string>{"q arg=- ind=2", "? arg=- ind=3 opt=n", "-1 arg=- ind=3"}));
  // A record never initialised is initialised at its first use.
  getopt_state raw;
  // Filling the record with a pattern makes sure that its magic field does not match, which is how
  // an uninitialised record is recognised.
  std::memset(&raw, 0x5a, sizeof raw);
  EXPECT_EQ(run_ours({"p", "-v"}, "qv", &raw), (std::vector<std::string>{"v arg=- ind=2", "-1 arg=- ind=2"}));
  EXPECT_EQ(raw.magic, static_cast<unsigned>(GETOPT_STATE_MAGIC));
  EXPECT_EQ(raw.flag, 1);
  getopt_state s;
  EXPECT_EQ(getopt_init(&s), &s);
  EXPECT_EQ(s.position, 1);
  EXPECT_EQ(s.optind, 1);
  EXPECT_EQ(s.optopt, 0);
  EXPECT_EQ(s.optarg, nullptr);
}

// Where they are meant to agree, glibc's getopt (POSIX mode, no messages) is
// the reference.
TEST(Getopt, AgreesWithGlibc) {
  const char* options = "d:p:m:n:e:r:s:qv";
  std::vector<std::vector<std::string>> cases = {
      {"p"},
      {"p", "-q"},
      {"p", "-qv"},
      {"p", "-vq", "-q"},
      {"p", "-n", "name"},
      {"p", "-nname"},
      {"p", "-qvn", "name", "x"},
      {"p", "-qvnname", "x"},
      {"p", "-q", "--", "-v"},
      {"p", "--"},
      {"p", "-q", "-", "-v"},
      {"p", "a", "-q"},
      {"p", "-x"},
      {"p", "-qxv"},
      {"p", "-:"},
      {"p", "-n"},
      {"p", "-q", "-e"},
      {"p", "-e", "-q"},
      {"p", "-e", "--"},
      {"p", "-qv", "-n", "name", "-e1", "rest", "-r", "2"},
      {"p", "-d", "", "-p", "x y"},
      {"p", "-s1", "-m", "2", "-r3", "-v", "file"},
  };
  // The shown text puts each word in brackets, so a failing case can be read even when a word is
  // empty or has a blank.
  for (const auto& words : cases) {
    std::string shown;
    for (const auto& w : words) shown += "[" + w + "] ";
    EXPECT_EQ(run_ours(words, options), run_glibc(words, options)) << shown;
  }
}

}  // namespace
