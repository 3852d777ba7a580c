/*
 * Decodes the first block of a raw deflate stream just far enough to count its literals, without
 * rebuilding the text. CountFirstBlockLiterals reads the block header and hands one shared
 * TBitReader to the routine for that block type, so each step must consume exactly its own bits
 * for the next to start in the right place. Coded blocks first get a length code and a distance
 * code, fixed or read from the stream, and are then walked symbol by symbol. Failures travel up as
 * false and end as nullopt. LiteralsLookLikeText then judges the finished counts.
 */
#include "content/deflate_census.h"

#include <vector>

namespace tarvalo {
namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kLengthSymbols = 286;  // literals, end of block and lengths in use
constexpr int kDistanceSymbols = 30;
constexpr int kEndOfBlock = 256;

// Bits of a deflate stream, least significant bit of each byte first.
class TBitReader {
 public:
  explicit TBitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // False when the stream ends first.
  bool Read(int count, uint32_t& value) {
    // A count of 0 succeeds with value 0, which symbols without extra bits rely on. After a
    // failure the bits read so far stay consumed.
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (bitPos_ >= bytes_.size() * 8) return false;
      uint32_t bit = (bytes_[bitPos_ / 8] >> (bitPos_ % 8)) & 1u;
      value |= bit << i;
      ++bitPos_;
    }
    return true;
  }

  void AlignToByte() { bitPos_ = (bitPos_ + 7) / 8 * 8; }
  size_t BytePos() const { return bitPos_ / 8; }
  // Exact only on a byte boundary, since BytePos rounds down; CountStoredBlock aligns before it
  // asks.
  size_t BytesLeft() const { return bytes_.size() - BytePos(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t bitPos_ = 0;
};

// A canonical Huffman code given by its code lengths: counts per length and the symbols in
// code order.
class THuffmanCode {
 public:
  // False for an over-subscribed set of lengths.
  bool Build(const std::vector<uint8_t>& lengths) {
    counts_.fill(0);
    // Lengths index `counts_` unchecked and must not exceed 15. The callers keep to this: 3-bit
    // fields give at most 7, and run-length symbols below 16 give at most 15.
    for (uint8_t length : lengths) ++counts_[length];
    int left = 1;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
      // `left` is the number of codes still free at this length. A remainder at the end is
      // accepted, so a distance code with a single symbol or none can be built; Decode returns -1
      // for the unused codes.
      left = left * 2 - counts_[bits];
      if (left < 0) return false;
    }
    // Start of each length's group in `symbols_`. Lengths {2, 1, 0, 2} give offsets 0 and 1 for
    // lengths 1 and 2, and symbols 1, 0, 3 in code order.
    std::array<int, kMaxCodeBits + 1> offsets{};
    for (int bits = 1; bits < kMaxCodeBits; ++bits)
      offsets[bits + 1] = offsets[bits] + counts_[bits];
    symbols_.assign(lengths.size(), 0);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) symbols_[offsets[lengths[symbol]]++] = static_cast<int>(symbol);
    }
    return true;
  }

  // The next symbol, or -1 for a code that is not in use or a stream that ends first.
  int Decode(TBitReader& bits) const {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      uint32_t bit;
      if (!bits.Read(1, bit)) return -1;
      code |= static_cast<int>(bit);
      int count = counts_[length];
      // `first` is the lowest code of this length and `index` the place of its symbol. With the
      // lengths {2, 1, 0, 2}, bits 1, 1 miss at length 1, then give code 3, first 2 and index 1,
      // so symbols_[2] = 3.
      if (code - first < count) return symbols_[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  std::array<int, kMaxCodeBits + 1> counts_{};
  std::vector<int> symbols_;
};

constexpr std::array<uint8_t, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint8_t, 30> kDistanceExtraBits = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                        4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                        9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool CountStoredBlock(TBitReader& bits, TLiteralCounts& counts) {
  bits.AlignToByte();
  uint32_t length;
  uint32_t complement;
  if (!bits.Read(16, length) || !bits.Read(16, complement)) return false;
  // The second field must be the bitwise complement of the length: 5 goes with 0xFFFA. Checking
  // the length against the bytes left means the reads in the loop cannot run out.
  if ((length ^ 0xFFFF) != complement || length > bits.BytesLeft()) return false;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t byte;
    bits.Read(8, byte);
    ++counts[byte];
  }
  return true;
}

// Counts literals up to the end of the block; lengths and distances are only skipped.
bool CountCodedBlock(TBitReader& bits, const THuffmanCode& lengthCode,
                     const THuffmanCode& distanceCode, TLiteralCounts& counts) {
  for (;;) {
    int symbol = lengthCode.Decode(bits);
    // The fixed code also assigns codes to symbols 286 and 287, which would index past
    // kLengthExtraBits.
    if (symbol < 0 || symbol >= kLengthSymbols) return false;
    if (symbol < kEndOfBlock) {
      ++counts[static_cast<size_t>(symbol)];
      continue;
    }
    if (symbol == kEndOfBlock) return true;
    uint32_t extra;
    // Extra bits are read just to reach the next code. Symbol 265 has index 8 and so one extra
    // bit. Copied bytes are not literals, so no window of earlier output is needed.
    if (!bits.Read(kLengthExtraBits[static_cast<size_t>(symbol - 257)], extra)) return false;
    int distance = distanceCode.Decode(bits);
    if (distance < 0 || distance >= kDistanceSymbols) return false;
    if (!bits.Read(kDistanceExtraBits[static_cast<size_t>(distance)], extra)) return false;
  }
}

bool BuildFixedCodes(THuffmanCode& lengthCode, THuffmanCode& distanceCode) {
  std::vector<uint8_t> lengths(288);
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  }
  // Symbols 30 and 31 get no code, so their bit patterns decode to -1.
  return lengthCode.Build(lengths) && distanceCode.Build(std::vector<uint8_t>(kDistanceSymbols, 5));
}

// Reads the code lengths of a dynamic block (the code-length code, then the run-length coded
// lengths of both codes) and builds both codes.
bool ReadDynamicCodes(TBitReader& bits, THuffmanCode& lengthCode, THuffmanCode& distanceCode) {
  static constexpr std::array<uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  uint32_t lengthCount;
  uint32_t distanceCount;
  uint32_t codeLengthCount;
  if (!bits.Read(5, lengthCount) || !bits.Read(5, distanceCount) ||
      !bits.Read(4, codeLengthCount)) {
    return false;
  }
  lengthCount += 257;
  distanceCount += 1;
  codeLengthCount += 4;
  if (lengthCount > kLengthSymbols || distanceCount > kDistanceSymbols) return false;
  // Lengths arrive in kOrder, and those the stream leaves out stay 0, meaning unused.
  std::vector<uint8_t> codeLengthLengths(19, 0);
  for (uint32_t i = 0; i < codeLengthCount; ++i) {
    uint32_t length;
    if (!bits.Read(3, length)) return false;
    codeLengthLengths[kOrder[i]] = static_cast<uint8_t>(length);
  }
  THuffmanCode codeLengthCode;
  if (!codeLengthCode.Build(codeLengthLengths)) return false;
  // Both codes' lengths go into one list because a repeat may run from the first code into the
  // second.
  std::vector<uint8_t> lengths;
  while (lengths.size() < lengthCount + distanceCount) {
    int symbol = codeLengthCode.Decode(bits);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths.push_back(static_cast<uint8_t>(symbol));
      continue;
    }
    uint32_t repeat;
    uint8_t value = 0;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first. Symbols 17
      // and 18 repeat zero, 3 to 10 and 11 to 138 times.
      if (lengths.empty() || !bits.Read(2, repeat)) return false;
      value = lengths.back();
      repeat += 3;
    } else if (symbol == 17) {
      if (!bits.Read(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!bits.Read(7, repeat)) return false;
      repeat += 11;
    }
    // A run past the announced total means damage; refusing it makes the loop end at exactly that
    // total.
    if (lengths.size() + repeat > lengthCount + distanceCount) return false;
    lengths.insert(lengths.end(), repeat, value);
  }
  // Without a code for end of block the block could never finish. The index is valid as
  // lengthCount is at least 257.
  if (lengths[kEndOfBlock] == 0) return false;
  std::vector<uint8_t> distanceLengths(lengths.begin() + lengthCount, lengths.end());
  lengths.resize(lengthCount);
  return lengthCode.Build(lengths) && distanceCode.Build(distanceLengths);
}

}  // namespace

std::optional<TLiteralCounts> CountFirstBlockLiterals(std::span<const uint8_t> deflated) {
  TBitReader bits(deflated);
  uint32_t isFinal;
  uint32_t type;
  // isFinal is read to move past it; later blocks are not looked at. Type 3 matches no branch and
  // leaves `ok` false.
  if (!bits.Read(1, isFinal) || !bits.Read(2, type)) return std::nullopt;
  TLiteralCounts counts{};
  THuffmanCode lengthCode;
  THuffmanCode distanceCode;
  bool ok = false;
  if (type == 0) {
    ok = CountStoredBlock(bits, counts);
  } else if (type == 1) {
    ok = BuildFixedCodes(lengthCode, distanceCode) &&
         CountCodedBlock(bits, lengthCode, distanceCode, counts);
  } else if (type == 2) {
    ok = ReadDynamicCodes(bits, lengthCode, distanceCode) &&
         CountCodedBlock(bits, lengthCode, distanceCode, counts);
  }
  // A failed block may have left partial counts, which are dropped here.
  if (!ok) return std::nullopt;
  return counts;
}

bool LiteralsLookLikeText(const TLiteralCounts& counts) {
  uint64_t textLike = 0;
  uint64_t binaryLike = 0;
  for (size_t value = 0; value < counts.size(); ++value) {
    (value >= 7 && value <= 127 ? textLike : binaryLike) += counts[value];
  }
  // Integer division: 43 text-like literals tolerate 10 others but not 11. A block without
  // literals counts as text, since 0 >= 0.
  return textLike / 4 >= binaryLike;
}

}  // namespace tarvalo
