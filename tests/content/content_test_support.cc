/*
 * Builds the inputs of the archive tests: repeatable texts, raw deflate streams and whole zip
 * archives written field by field. An entry can start from Deflated or Stored, a test may then
 * override single fields, and TestZip lays out the local headers with their data, the central
 * directory and the end record. The fields common to both headers come from one function, so such
 * an override appears in both places. The functions return their results by value and share no
 * changing state.
 */
#include "tests/content/content_test_support.h"

#include <zlib.h>

#include <stdexcept>

#include "engine/base/byte_order.h"

namespace contenttest {

std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Strings words from the table together behind an RTF opening, picked by a generator with a fixed
// seed, so that each run gets the same text.
std::vector<uint8_t> SampleRtf(size_t size) {
  static constexpr std::string_view kWords[] = {
      "pointer",   "reference",     "template",  "\\b class\\b0", "virtual",
      "iterator",  "\\i const\\i0", "allocator", "lambda",        "namespace",
      "\\par\r\n", "exception",     "overload",  "{\\f1 code}"};
  std::string text = "{\\rtf1\\ansi\\deff0 ";
  uint32_t seed = 12345;
  while (text.size() + 1 < size) {
    seed = seed * 1103515245 + 12345;
    // The upper half of the seed picks the word, because the low bits of such a generator repeat
    // after very few steps.
    text += kWords[(seed >> 16) % std::size(kWords)];
    text += ' ';
  }
  // Cuts the last word, possibly inside a control word, to leave one byte for the closing brace.
  // For size 16 the 18-byte opening is itself cut to 15. A size of 0 would wrap, hence the
  // minimum.
  text.resize(size - 1);
  text += '}';
  return Bytes(text);
}

std::vector<uint8_t> NoiseBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  // A shift-and-xor generator must not start from zero, since it would then give nothing but
  // zeros.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    b = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

std::vector<uint8_t> RawDeflate(std::span<const uint8_t> text, int level) {
  z_stream stream{};
  // Negative window bits ask zlib for a bare deflate stream without its own header and checksum,
  // which is the form a zip entry holds.
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // With a buffer of this bound, a single call with Z_FINISH is enough to complete the stream, so
  // no output loop is needed.
  std::vector<uint8_t> out(deflateBound(&stream, text.size()));
  stream.next_in = const_cast<Bytef*>(text.data());
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // Runs before the result is checked, so that the zlib state is released even when the next line
  // throws.
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
  // An empty input gives 0, which is also the correct CRC of no bytes.
  return static_cast<uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
}

tarvalo::TUnpackResult Unpack(std::span<const uint8_t> value,
                              const tarvalo::TUnpackProgress& progress) {
  return tarvalo::UnpackContent(value, progress);
}

std::string ToString(std::span<const uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TestEntry Deflated(std::string name, std::span<const uint8_t> text) {
  TestEntry entry;
  entry.name = std::move(name);
  entry.text.assign(text.begin(), text.end());
  entry.data = RawDeflate(text);
  return entry;
}

// Reuses Deflated for the name and text, then replaces the compressed data with the text itself,
// so both default sizes come out equal.
TestEntry Stored(std::string name, std::span<const uint8_t> text) {
  TestEntry entry = Deflated(std::move(name), text);
  entry.method = 0;
  entry.data = entry.text;
  return entry;
}

namespace {

void Append16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2];
  tarn::PutU16(b, v);
  out.insert(out.end(), b, b + 2);
}

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  tarn::PutU32(b, v);
  out.insert(out.end(), b, b + 4);
}

// Writes the run of fields that both headers share, from the needed version to the name length.
// The caller adds what comes before and after. An override changes only the number written, never
// the data, which is how a wrong CRC or size is made.
void AppendEntryFields(std::vector<uint8_t>& out, const TestEntry& e) {
  Append16(out, e.versionNeeded);
  Append16(out, e.flags);
  Append16(out, e.method);
  Append16(out, kStamp.time);
  Append16(out, kStamp.date);
  Append32(out, e.crc.value_or(Crc32(e.text)));
  Append32(out, e.compressedSize.value_or(static_cast<uint32_t>(e.data.size())));
  Append32(out, e.uncompressedSize.value_or(static_cast<uint32_t>(e.text.size())));
  Append16(out, static_cast<uint16_t>(e.name.size()));
}

}  // namespace

std::vector<uint8_t> TestZip(const std::vector<TestEntry>& entries, const TestZipOptions& options) {
  std::vector<uint8_t> out;
  std::vector<uint32_t> offsets;
  for (const TestEntry& e : entries) {
    // Taken before the signature is appended, so it points at the start of the local header.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    Append32(out, 0x04034B50);
    AppendEntryFields(out, e);
    Append16(out, static_cast<uint16_t>(e.localExtra.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.localExtra.begin(), e.localExtra.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  auto directoryOffset = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const TestEntry& e = entries[i];
    Append32(out, 0x02014B50);
    Append16(out, 20);
    AppendEntryFields(out, e);
    Append16(out, 0);  // extra
    Append16(out, 0);  // comment
    Append16(out, 0);  // disk
    Append16(out, 0);  // internal attributes
    Append32(out, 0x20);
    Append32(out, e.localHeaderOffset.value_or(offsets[i]));
    out.insert(out.end(), e.name.begin(), e.name.end());
  }
  // Measured from the real start of the directory, so it stays correct even when the written
  // directory offset is overridden.
  auto directorySize = static_cast<uint32_t>(out.size() - directoryOffset);
  Append32(out, 0x06054B50);
  Append16(out, options.thisDisk);
  Append16(out, options.directoryDisk);
  // The same number goes into both counts, the entries on this disk and the entries in all, so an
  // override keeps the two equal.
  uint16_t total = options.totalEntries.value_or(static_cast<uint16_t>(entries.size()));
  Append16(out, total);
  Append16(out, total);
  Append32(out, directorySize);
  Append32(out, options.directoryOffset.value_or(directoryOffset));
  Append16(out, static_cast<uint16_t>(options.comment.size()));
  out.insert(out.end(), options.comment.begin(), options.comment.end());
  return out;
}

}  // namespace contenttest
