// SHA-256 (FIPS 180-4), for the digests `tarn dump` shows of BLOB values. Incremental: feed
// bytes with Update in pieces of any size, then Final once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarntool {

// Invariants: buffered_ < 64 bytes wait in block_; totalBytes_ counts every byte fed so far.
class TSha256 {
 public:
  using TDigest = std::array<uint8_t, 32>;

  TSha256();
  void Update(std::span<const uint8_t> bytes);
  // Pads, finishes and returns the digest; the object must not be fed afterwards.
  TDigest Final();

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> block_{};
  size_t buffered_ = 0;
  uint64_t totalBytes_ = 0;
};

// The digest of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace tarntool
