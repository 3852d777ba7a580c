/*
 * Builds a one-entry zip archive in memory from a span of bytes. PackContent deflates the text
 * first, because the deflated size fixes the offsets of the later records and the first deflate
 * block decides the text bit of the internal attributes. It then allocates the archive at its
 * final size and fills in the local header, data, central header and end record at computed
 * offsets. The overload without a stamp gets one from DosDateTimeOf.
 */
#include "content/content_packer.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "content/deflate_census.h"
#include "content/zip_format.h"
#include "engine/base/byte_order.h"

namespace tarvalo {
namespace {

constexpr std::string_view kEntryName = "Test.ddd";
constexpr uint16_t kVersion = 20;  // made by and needed: 2.0, MS-DOS attribute conventions
constexpr int kLevel = 6;
constexpr int kMemoryLevel = 8;
constexpr uint32_t kArchiveBit = 0x20;
constexpr size_t kDeflateInputPiece = size_t{1} << 30;

// A raw deflater (no zlib or gzip wrapper), ended on every path.
class TRawDeflater {
 public:
  TRawDeflater() {
    // Negative window bits select raw deflate, which zip entry data requires. The census depends
    // on it too, as it takes the first bit of the stream for the start of a block header.
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~TRawDeflater() { deflateEnd(&stream_); }
  // zlib's internal state points back to its z_stream, so a copied stream could be neither used
  // nor ended properly.
  TRawDeflater(const TRawDeflater&) = delete;
  TRawDeflater& operator=(const TRawDeflater&) = delete;

  z_stream& Stream() { return stream_; }

 private:
  // Zeroed before deflateInit2 runs, because null allocator fields make zlib use its default ones.
  z_stream stream_{};
};

std::vector<uint8_t> RawDeflate(std::span<const uint8_t> text) {
  TRawDeflater deflater;
  z_stream& stream = deflater.Stream();
  // Room for the whole output up front, so the loop never has to renew next_out. The bound depends
  // on the level and window, hence the call after initialisation.
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(text.size())));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  size_t fed = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    size_t count = std::min(kDeflateInputPiece, text.size() - fed);
    stream.next_in = text.data() + fed;
    stream.avail_in = static_cast<uInt>(count);
    fed += count;
    // Z_FINISH goes with the last piece. An empty text gets it on the first pass and yields the
    // two bytes 03 00.
    rc = deflate(&stream, fed == text.size() ? Z_FINISH : Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  }
  out.resize(stream.total_out);
  return out;
}

// The shared middle of the local and the central header: version needed to CRC and sizes.
void PutEntryFields(uint8_t* p, TDosDateTime stamp, uint32_t crc, uint32_t compressedSize,
                    uint32_t textSize) {
  // `p` points at the version-needed field, at 4 in the local and 6 in the central header. The CRC
  // thus lands at 4 + 10 = 14 or 6 + 10 = 16.
  tarn::PutU16(p, kVersion);
  tarn::PutU16(p + 2, 0);  // flags
  tarn::PutU16(p + 4, zip::kMethodDeflated);
  tarn::PutU16(p + 6, stamp.time);
  tarn::PutU16(p + 8, stamp.date);
  tarn::PutU32(p + 10, crc);
  tarn::PutU32(p + 14, compressedSize);
  tarn::PutU32(p + 18, textSize);
  tarn::PutU16(p + 22, static_cast<uint16_t>(kEntryName.size()));
  tarn::PutU16(p + 24, 0);  // extra field length
}

void PutName(uint8_t* p) { std::copy(kEntryName.begin(), kEntryName.end(), p); }

}  // namespace

TDosDateTime DosDateTimeOf(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  int year = local.tm_year + 1900;
  // Month and day count from 1, so the earliest stamp is 1 January 1980 and not a zero date.
  if (year < 1980) return TDosDateTime{0, (1 << 5) | 1};
  if (year > 2107) return TDosDateTime{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  TDosDateTime stamp;
  // 13:45:30 gives 26624 + 1440 + 15 = 0x6DAF; odd seconds round down.
  stamp.time =
      static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  stamp.date =
      static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return stamp;
}

std::vector<uint8_t> PackContent(std::span<const uint8_t> text, TDosDateTime stamp) {
  // This limit also keeps the sizes and offsets below within 32 bits, so their casts lose nothing.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("text too large for a content archive");
  }
  std::vector<uint8_t> deflated = RawDeflate(text);
  uint16_t internalAttributes =
      LiteralsLookLikeText(CountFirstBlockLiterals(deflated).value()) ? 1 : 0;
  uint32_t crc = static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), text.data(), text.size()));
  auto compressedSize = static_cast<uint32_t>(deflated.size());
  auto textSize = static_cast<uint32_t>(text.size());
  size_t nameSize = kEntryName.size();
  size_t centralOffset = zip::kLocalHeaderSize + nameSize + deflated.size();
  size_t centralSize = zip::kCentralHeaderSize + nameSize;

  // Zero-filled, so fields not written below read as 0, among them the comment lengths, disk
  // numbers and local header offset. An empty text takes 30 + 8 + 2 + 46 + 8 + 22 = 116 bytes.
  std::vector<uint8_t> archive(centralOffset + centralSize + zip::kEndRecordSize);
  uint8_t* local = archive.data();
  tarn::PutU32(local, zip::kLocalSignature);
  PutEntryFields(local + zip::local::kVersionNeeded, stamp, crc, compressedSize, textSize);
  PutName(local + zip::kLocalHeaderSize);
  std::copy(deflated.begin(), deflated.end(), local + zip::kLocalHeaderSize + nameSize);

  uint8_t* central = archive.data() + centralOffset;
  tarn::PutU32(central, zip::kCentralSignature);
  tarn::PutU16(central + zip::central::kVersionMadeBy, kVersion);
  PutEntryFields(central + zip::central::kVersionNeeded, stamp, crc, compressedSize, textSize);
  tarn::PutU16(central + zip::central::kInternalAttributes, internalAttributes);
  tarn::PutU32(central + zip::central::kExternalAttributes, kArchiveBit);
  PutName(central + zip::kCentralHeaderSize);

  uint8_t* end = central + centralSize;
  tarn::PutU32(end, zip::kEndSignature);
  tarn::PutU16(end + zip::end::kDiskEntries, 1);
  tarn::PutU16(end + zip::end::kTotalEntries, 1);
  tarn::PutU32(end + zip::end::kDirectorySize, static_cast<uint32_t>(centralSize));
  tarn::PutU32(end + zip::end::kDirectoryOffset, static_cast<uint32_t>(centralOffset));
  return archive;
}

std::vector<uint8_t> PackContent(std::span<const uint8_t> text) {
  return PackContent(text, DosDateTimeOf(std::time(nullptr)));
}

}  // namespace tarvalo
