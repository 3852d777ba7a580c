/*
 * XORs a buffer with a key stream computed from a two-byte seed, and holds the two process-wide
 * seeds as packed atomics.
 */
#include "engine/base/scrambler.h"

#include <atomic>

namespace tarn {

namespace {

// Two bytes each, kept as one value so that a reader never sees half of a change.
uint16_t Pack(TScrambleSeed seed) { return static_cast<uint16_t>(seed.A | (seed.B << 8)); }
TScrambleSeed Unpack(uint16_t packed) {
  return TScrambleSeed{static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8)};
}

std::atomic<uint16_t> tableDataSeed{Pack(kDefaultTableDataSeed)};
std::atomic<uint16_t> passwordSeed{Pack(kDefaultPasswordSeed)};

}  // namespace

void Scramble(void* buffer, uint16_t length, TScrambleSeed seed) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < length; ++i) {
    auto up = static_cast<uint8_t>(seed.A + i);
    auto down = static_cast<uint8_t>(seed.B - i);
    // With the seed 3D, A8 (hex) the key is 95 for byte 0 (3D XOR A8) and 99 for byte 1 (3E XOR
    // A7).
    bytes[i] = static_cast<uint8_t>(bytes[i] ^ up ^ down);
  }
}

TScrambleSeed TableDataSeed() { return Unpack(tableDataSeed.load()); }
TScrambleSeed PasswordSeed() { return Unpack(passwordSeed.load()); }

void SetScrambleSeeds(TScrambleSeed tableData, TScrambleSeed password) {
  // Each store is atomic by itself, but the pair is not.
  tableDataSeed.store(Pack(tableData));
  passwordSeed.store(Pack(password));
}

}  // namespace tarn
