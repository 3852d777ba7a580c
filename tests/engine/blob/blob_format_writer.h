// An independent writer and reader of the BLOB file layout, written from the layout tables
// alone (its own little-endian code and scrambler), to check the engine against the format
// rather than against itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tarntest {

inline void Le32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Le16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Rd32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}
inline uint16_t Rd16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}

// The scrambler as the format describes it, over one piece.
inline void ScramblePiece(uint8_t* p, size_t n, uint8_t a, uint8_t b) {
  for (size_t i = 0; i < n; ++i)
    p[i] ^= static_cast<uint8_t>((a + i) & 0xFF) ^ static_cast<uint8_t>((b - i) & 0xFF);
}

struct TRawBlock {
  uint32_t prev = 0, next = 0;
  uint16_t used = 0;
  uint32_t owner = 0, total = 0;
  std::vector<uint8_t> data;
};

class TBlobFormatWriter {
 public:
  explicit TBlobFormatWriter(uint32_t blockSize) : bs_(blockSize), file_(512, 0) {
    file_[8] = 3;
    Le32(file_, 13, 512);
  }

  uint32_t DataSize() const { return bs_ - 18; }

  // Appends a chain for `value` owned by `owner`; returns its first block's offset.
  uint32_t AddChain(const std::vector<uint8_t>& value, uint32_t owner) {
    size_t blocks = value.empty() ? 1 : (value.size() + DataSize() - 1) / DataSize();
    uint32_t first = End();
    for (size_t k = 0; k < blocks; ++k) {
      uint32_t at = AppendBlock();
      size_t from = k * DataSize();
      size_t n = std::min<size_t>(DataSize(), value.size() - from);
      Le32(file_, at + 0, k == 0 ? 0 : at - bs_);
      Le32(file_, at + 4, k + 1 < blocks ? at + bs_ : 0);
      Le16(file_, at + 8, static_cast<uint16_t>(n));
      Le32(file_, at + 10, owner);
      Le32(file_, at + 14, k == 0 ? static_cast<uint32_t>(value.size()) : 0);
      std::memcpy(&file_[at + 18], value.data() + from, n);
    }
    return first;
  }

  // Appends a block and puts it on the free list.
  uint32_t AddFreeBlock() {
    uint32_t at = AppendBlock();
    Le32(file_, at + 4, Rd32(file_, 9));
    Le32(file_, 9, at);
    return at;
  }

  void SetChangeCount(uint32_t count) { Le32(file_, 0, count); }
  std::vector<uint8_t>& Bytes() { return file_; }

  // The file as stored, scrambled piece by piece when `encrypted`.
  std::vector<uint8_t> Image(bool encrypted, uint8_t seedA, uint8_t seedB) const {
    std::vector<uint8_t> out = file_;
    if (!encrypted) return out;
    ScramblePiece(out.data(), 512, seedA, seedB);
    for (size_t at = 512; at + bs_ <= out.size(); at += bs_) {
      ScramblePiece(&out[at], 18, seedA, seedB);
      ScramblePiece(&out[at + 18], bs_ - 18, seedA, seedB);
    }
    return out;
  }

 private:
  uint32_t End() const { return Rd32(file_, 13); }
  uint32_t AppendBlock() {
    uint32_t at = End();
    file_.resize(at + bs_, 0);
    Le32(file_, 13, at + bs_);
    return at;
  }

  uint32_t bs_;
  std::vector<uint8_t> file_;
};

// Reads the block at `at` of a plain file image.
inline TRawBlock ReadRawBlock(const std::vector<uint8_t>& f, uint32_t at, uint32_t bs) {
  TRawBlock b;
  b.prev = Rd32(f, at);
  b.next = Rd32(f, at + 4);
  b.used = Rd16(f, at + 8);
  b.owner = Rd32(f, at + 10);
  b.total = Rd32(f, at + 14);
  b.data.assign(f.begin() + at + 18, f.begin() + at + bs);
  return b;
}

// Follows a chain in a plain file image and returns the value (at most `limit` blocks).
inline std::vector<uint8_t> ReadRawChain(const std::vector<uint8_t>& f, uint32_t first, uint32_t bs,
                                         size_t limit = 1 << 20) {
  std::vector<uint8_t> value;
  uint32_t total = Rd32(f, first + 14);
  for (uint32_t at = first; at != 0 && limit-- > 0 && value.size() < total;) {
    TRawBlock b = ReadRawBlock(f, at, bs);
    value.insert(value.end(), b.data.begin(), b.data.begin() + b.used);
    at = b.next;
  }
  return value;
}

}  // namespace tarntest
