// Writes content archives in the reference shape: one entry "Test.ddd", deflated at level 6,
// no extra fields, comments or data descriptors. No operation of the application packs a
// tutorial; tools and tests use this to make archives.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <vector>

namespace tarvalo {

// An MS-DOS time and date as zip headers store them.
struct TDosDateTime {
  uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// The local time of `moment`, held to the years DOS dates can hold (1980 to 2107).
TDosDateTime DosDateTimeOf(std::time_t moment);

// The archive of `text`, stamped with `stamp`. Throws std::length_error for a text of 2 GB
// or more, which the reader could not take back.
std::vector<uint8_t> PackContent(std::span<const uint8_t> text, TDosDateTime stamp);

// The archive of `text`, stamped with the moment of packing.
std::vector<uint8_t> PackContent(std::span<const uint8_t> text);

}  // namespace tarvalo
