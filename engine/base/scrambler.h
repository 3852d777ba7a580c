// The byte scrambler of enciphered tables and the two seeds it is used with.
//
// The seeds are part of the file format: every enciphered table ever written depends on them,
// so the defaults below must never change once tables exist. A program that keeps its own
// tables apart may choose other seeds with SetScrambleSeeds, before it opens any table; the
// seeds are process-wide and are not stored in the files.
#pragma once

#include <cstdint>

namespace tarn {

struct TScrambleSeed {
  uint8_t A = 0;
  uint8_t B = 0;
};

// An odd difference B - A keeps every key byte non-zero, so no byte passes through unchanged.
inline constexpr TScrambleSeed kDefaultTableDataSeed{0x3D, 0xA8};
inline constexpr TScrambleSeed kDefaultPasswordSeed{0x71, 0x1E};

// Byte i becomes itself XOR ((A + i) mod 256) XOR ((B - i) mod 256). Its own inverse; the key
// stream restarts at byte 0 of every call and repeats every 256 bytes. `length` is the 16-bit
// count of the table formats: pieces longer than 65535 bytes are not passed in one call.
void Scramble(void* buffer, uint16_t length, TScrambleSeed seed);

// The seed for all scrambled table contents (records, field descriptors, index and BLOB pieces).
TScrambleSeed TableDataSeed();
// The seed for the stored password and the table description.
TScrambleSeed PasswordSeed();
void SetScrambleSeeds(TScrambleSeed tableData, TScrambleSeed password);

}  // namespace tarn
