// The SHA-256 of `tarn dump` against the standard test vectors and the system's sha256sum.
#include "tools/tarn/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace {

// Checks the hash code through its two ways in: Sha256Hex for a message held in one piece, and a
// TSha256 object fed by Update and closed by Final. Fixed digests anchor the result, and the other
// tests compare piecewise with whole hashing and with an outside program.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The 448-bit message has 56 bytes. Padding adds at least a marker byte and an 8-byte length, 65
// in all, so a second 64-byte block is needed.
TEST(Sha256Test, StandardVectors) {
  const struct {
    const char* name;
    std::vector<uint8_t> message;
    const char* digest;
  } cases[] = {
      {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       Bytes("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
             "klmnopqrlmnopqrsmnopqrstnopqrstu"),
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"million a", std::vector<uint8_t>(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(tarntool::Sha256Hex(c.message), c.digest) << c.name;
}

// Feeding the message in pieces gives the digest of the whole, wherever the pieces end.
TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
  std::vector<uint8_t> message(300);
  // 31 is odd, so the values repeat only after 256 bytes and blocks taken in the wrong order would
  // change the digest.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 31);
  tarntool::TSha256 once;
  once.Update(message);
  const tarntool::TSha256::TDigest whole = once.Final();
  for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 128u, 299u}) {
    tarntool::TSha256 hash;
    // The last piece is cut to what is left: with 299 the message arrives as 299 bytes and then 1.
    for (size_t at = 0; at < message.size(); at += piece)
      hash.Update(std::span(message).subspan(at, std::min(piece, message.size() - at)));
    EXPECT_EQ(hash.Final(), whole) << "pieces of " << piece;
  }
}

// Lengths around the padding boundaries (55, 56, 64 bytes) are where a digest goes wrong.
TEST(Sha256Test, AgreesWithSha256sum) {
  const char* program = "/usr/bin/sha256sum";
  if (access(program, X_OK) != 0) GTEST_SKIP() << "sha256sum is not installed";
  tarntest::TempDir dir;
  // The fixed seed gives the same data on each run.
  std::mt19937 random(20261222);
  for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u, 65537u}) {
    std::vector<uint8_t> data(length);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    std::string path = dir.File("data" + std::to_string(length));
    tarntest::WriteFileBytes(path, data);
    tarntest::RunResult r = tarntest::RunProgram(program, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // sha256sum prints the file name after the 64 hex digits.
    EXPECT_EQ(r.out.substr(0, 64), tarntool::Sha256Hex(data)) << length;
  }
}

}  // namespace
