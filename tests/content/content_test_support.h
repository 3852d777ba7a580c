// Helpers of the content archive tests: sample texts, and a small zip writer whose every field
// a test can set, so that damaged and unusual archives are easy to describe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_archive.h"
#include "content/content_packer.h"

namespace contenttest {

// 2024-03-05 10:20:30, as DOS time and date.
inline constexpr tarvalo::TDosDateTime kStamp{(10 << 11) | (20 << 5) | 15,
                                              (44 << 9) | (3 << 5) | 5};

std::vector<uint8_t> Bytes(std::string_view text);
// A deterministic RTF document of exactly `size` bytes (at least 16).
std::vector<uint8_t> SampleRtf(size_t size);
// Deterministic bytes that deflate cannot shrink.
std::vector<uint8_t> NoiseBytes(size_t size);
std::vector<uint8_t> RawDeflate(std::span<const uint8_t> text, int level = 6);
uint32_t Crc32(std::span<const uint8_t> bytes);

tarvalo::TUnpackResult Unpack(std::span<const uint8_t> value,
                              const tarvalo::TUnpackProgress& progress = {});
std::string ToString(std::span<const uint8_t> bytes);

// One entry of a TestZip; the sizes and the CRC default to those of `data` and `text`.
struct TestEntry {
  std::string name = "Test.ddd";
  uint16_t method = 8;
  uint16_t flags = 0;
  uint16_t versionNeeded = 20;
  std::vector<uint8_t> data;  // the bytes stored after the local header
  std::vector<uint8_t> text;  // what the entry holds, for the default CRC and size
  std::optional<uint32_t> crc;
  std::optional<uint32_t> compressedSize;
  std::optional<uint32_t> uncompressedSize;
  std::optional<uint32_t> localHeaderOffset;  // in the central header
  std::vector<uint8_t> localExtra;
};

// A deflated entry of `text`.
TestEntry Deflated(std::string name, std::span<const uint8_t> text);
// A stored entry of `text`.
TestEntry Stored(std::string name, std::span<const uint8_t> text);

struct TestZipOptions {
  std::optional<uint32_t> directoryOffset;
  std::optional<uint16_t> totalEntries;
  uint16_t thisDisk = 0;
  uint16_t directoryDisk = 0;
  std::vector<uint8_t> comment;
};

std::vector<uint8_t> TestZip(const std::vector<TestEntry>& entries,
                             const TestZipOptions& options = {});

}  // namespace contenttest
