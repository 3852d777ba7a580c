/*
 * Checks the byte scrambler and the password list. Scramble combines a buffer in place by xor with
 * a key stream computed from a two-byte seed and each byte's index, so the same call both
 * scrambles and restores. The seeds in use are shared settings that SetScrambleSeeds replaces; the
 * password list is a plain ordered collection of texts.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/password_list.h"
#include "engine/base/scrambler.h"

namespace tarn {
namespace {

std::vector<uint8_t> Sample(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 5);
  return bytes;
}

// Argument-dependent lookup from gtest's templates does not reach this unnamed namespace, so seeds
// are compared with == inside EXPECT_TRUE, not with EXPECT_EQ.
bool operator==(TScrambleSeed a, TScrambleSeed b) { return a.A == b.A && a.B == b.B; }

TEST(ScramblerTest, ChangesEachByteByTheSeedStream) {
  struct TCase {
    TScrambleSeed seed;
    size_t index;
    uint8_t key;  // (A + i) xor (B - i), modulo 256
  };
  // For index 300 the offset wraps to 44, 0x2C: 0x3D + 0x2C is 0x69 and 0xA8 - 0x2C is 0x7C.
  const TCase cases[] = {
      {{0x00, 0x00}, 0, 0x00},   {{0x00, 0x00}, 1, 0x01 ^ 0xFF}, {{0x10, 0x20}, 0, 0x30},
      {{0xFF, 0x01}, 2, 0x01 ^ 0xFF}, {{0x3D, 0xA8}, 300, 0x69 ^ 0x7C},
  };
  for (const TCase& c : cases) {
    // Xor with zero leaves the key itself in the buffer.
    std::vector<uint8_t> zeros(c.index + 1, 0);
    Scramble(zeros.data(), static_cast<uint16_t>(zeros.size()), c.seed);
    EXPECT_EQ(zeros[c.index], c.key) << "byte " << c.index;
  }
}

TEST(ScramblerTest, IsItsOwnInverseAndRepeatsEvery256Bytes) {
  for (TScrambleSeed seed : {kDefaultTableDataSeed, kDefaultPasswordSeed, TScrambleSeed{0x12, 0x34}}) {
    std::vector<uint8_t> original = Sample(1000);
    std::vector<uint8_t> bytes = original;
    Scramble(bytes.data(), 1000, seed);
    EXPECT_NE(bytes, original);
    for (size_t i = 0; i + 256 < bytes.size(); ++i) {
      EXPECT_EQ(bytes[i] ^ original[i], bytes[i + 256] ^ original[i + 256]) << i;
    }
    Scramble(bytes.data(), 1000, seed);
    EXPECT_EQ(bytes, original);
  }
}

TEST(ScramblerTest, EachCallStartsTheStreamAfresh) {
  std::vector<uint8_t> whole = Sample(20);
  std::vector<uint8_t> pieces = whole;
  Scramble(whole.data(), 20, kDefaultTableDataSeed);
  Scramble(pieces.data(), 10, kDefaultTableDataSeed);
  // Bytes 10 to 19 get the keys of 0 to 9 here, so restoring needs the same block boundaries as
  // scrambling.
  Scramble(pieces.data() + 10, 10, kDefaultTableDataSeed);
  EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.begin() + 10),
            std::vector<uint8_t>(pieces.begin(), pieces.begin() + 10));
  EXPECT_NE(std::vector<uint8_t>(whole.begin() + 10, whole.end()),
            std::vector<uint8_t>(pieces.begin() + 10, pieces.end()));
}

TEST(ScramblerTest, DefaultSeedsChangeEveryByte) {
  for (TScrambleSeed seed : {kDefaultTableDataSeed, kDefaultPasswordSeed}) {
    // 256 bytes cover a full period. A key is zero where A + i equals B - i modulo 256; an odd
    // difference between A and B rules that out.
    std::vector<uint8_t> bytes(256, 0);
    Scramble(bytes.data(), 256, seed);
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_NE(bytes[i], 0) << i;
  }
}

TEST(ScramblerTest, SeedsCanBeChosenBeforeTablesOpen) {
  EXPECT_TRUE(TableDataSeed() == kDefaultTableDataSeed);
  EXPECT_TRUE(PasswordSeed() == kDefaultPasswordSeed);
  SetScrambleSeeds(TScrambleSeed{1, 2}, TScrambleSeed{3, 4});
  EXPECT_TRUE(TableDataSeed() == (TScrambleSeed{1, 2}));
  EXPECT_TRUE(PasswordSeed() == (TScrambleSeed{3, 4}));
  // Puts the defaults back, which a repeated run of this test expects at its start.
  SetScrambleSeeds(kDefaultTableDataSeed, kDefaultPasswordSeed);
}

TEST(PasswordListTest, AddRemoveAndClear) {
  TPasswordList list;
  for (const char* password : {"one", "", "two", "one", "Three"}) list.Add(password);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"one", "two", "one", "Three"}))
      << "the list itself keeps duplicates; the session avoids them";
  EXPECT_TRUE(list.Contains("Three"));
  EXPECT_FALSE(list.Contains("three"));
  // Takes out the first match; the later "one" stays.
  list.Remove("one");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"two", "one", "Three"}));
  list.Remove("missing");
  EXPECT_EQ(list.Count(), 3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace tarn
