// The literal census of a deflate stream's first block: how often the block codes each byte
// value as a literal. The packer judges an entry text or binary by it, as the Info-ZIP deflater
// judges over its first block's literal frequencies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvalo {

using TLiteralCounts = std::array<uint64_t, 256>;

// Decodes the first block of a raw deflate stream and counts its literals; the bytes of a
// stored block count as literals. nullopt when the block is damaged or cut short.
std::optional<TLiteralCounts> CountFirstBlockLiterals(std::span<const uint8_t> deflated);

// Text when a quarter of the count of literals 7 to 127 (integer) is at least the count of
// literals 0 to 6 and 128 to 255.
bool LiteralsLookLikeText(const TLiteralCounts& counts);

}  // namespace tarvalo
