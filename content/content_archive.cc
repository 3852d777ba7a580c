#include "content/content_archive.h"

#define ZLIB_CONST
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string_view>

#include "content/zip_format.h"
#include "engine/base/byte_order.h"

namespace tarvalo {
namespace {

constexpr std::array<uint8_t, 5> kArchiveMark = {0x50, 0x4B, 0x03, 0x04, 0x14};
// The end record is searched for in the last 0xFFF8 bytes only.
constexpr size_t kEndSearchWindow = 65528;
constexpr size_t kInputPieceSize = 16000;
// Room beyond what the input at hand can produce, for output the inflater still holds back.
constexpr size_t kOutputPieceSize = 32768;
// No deflate stream expands by more than this, so it bounds what an entry's input can yield.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr std::string_view kContentEntryName = "test.ddd";

// An entry as its central header describes it, or, when the central directory is lost, its
// local header.
struct TZipEntry {
  std::string name;  // path separators read as "\"
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  int32_t uncompressedSize = 0;  // signed, as the reader has always taken it
  uint64_t localHeaderOffset = 0;
  // False for a local header whose CRC and sizes follow the data in a data descriptor.
  bool sizesKnown = true;
};

struct TEndRecord {
  uint16_t thisDisk = 0;
  uint16_t directoryDisk = 0;
  uint16_t totalEntries = 0;
  uint32_t directoryOffset = 0;
};

bool Fits(std::span<const uint8_t> bytes, uint64_t offset, uint64_t count) {
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

uint16_t U16(std::span<const uint8_t> bytes, uint64_t offset) {
  return tarn::GetU16(bytes.data() + offset);
}

uint32_t U32(std::span<const uint8_t> bytes, uint64_t offset) {
  return tarn::GetU32(bytes.data() + offset);
}

// Scans backwards from 22 bytes before the end; the first signature met is the end record.
std::optional<TEndRecord> FindEndRecord(std::span<const uint8_t> archive) {
  if (archive.size() < zip::kEndRecordSize) return std::nullopt;
  size_t windowStart = archive.size() - std::min(archive.size(), kEndSearchWindow);
  for (size_t pos = archive.size() - zip::kEndRecordSize + 1; pos-- > windowStart;) {
    if (U32(archive, pos) != zip::kEndSignature) continue;
    TEndRecord end;
    end.thisDisk = U16(archive, pos + zip::end::kThisDisk);
    end.directoryDisk = U16(archive, pos + zip::end::kDirectoryDisk);
    end.totalEntries = U16(archive, pos + zip::end::kTotalEntries);
    end.directoryOffset = U32(archive, pos + zip::end::kDirectoryOffset);
    return end;
  }
  return std::nullopt;
}

// Names are kept as stored: "Test.ddd" is the same in every OEM code page, and no byte above
// 0x7F lowercases to one of its letters, so the code page never changes which entry is chosen.
std::string EntryName(std::span<const uint8_t> bytes) {
  std::string name(bytes.begin(), bytes.end());
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

bool IsContentEntryName(std::string_view name) {
  return name.size() == kContentEntryName.size() &&
         std::equal(name.begin(), name.end(), kContentEntryName.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// Reads up to `end.totalEntries` central headers; stops early at a short or foreign record.
std::vector<TZipEntry> ReadCentralDirectory(std::span<const uint8_t> archive,
                                            const TEndRecord& end) {
  std::vector<TZipEntry> entries;
  uint64_t pos = end.directoryOffset;
  for (unsigned i = 0; i < end.totalEntries; ++i) {
    if (!Fits(archive, pos, zip::kCentralHeaderSize) ||
        U32(archive, pos) != zip::kCentralSignature) {
      break;
    }
    uint16_t nameLength = U16(archive, pos + zip::central::kNameLength);
    uint64_t tailLength = uint64_t{nameLength} + U16(archive, pos + zip::central::kExtraLength) +
                          U16(archive, pos + zip::central::kCommentLength);
    if (!Fits(archive, pos + zip::kCentralHeaderSize, tailLength)) break;
    TZipEntry entry;
    entry.name = EntryName(archive.subspan(pos + zip::kCentralHeaderSize, nameLength));
    entry.flags = U16(archive, pos + zip::central::kFlags);
    entry.method = U16(archive, pos + zip::central::kMethod);
    entry.crc = U32(archive, pos + zip::central::kCrc);
    entry.compressedSize = U32(archive, pos + zip::central::kCompressedSize);
    entry.uncompressedSize =
        static_cast<int32_t>(U32(archive, pos + zip::central::kUncompressedSize));
    entry.localHeaderOffset = U32(archive, pos + zip::central::kLocalHeaderOffset);
    entries.push_back(std::move(entry));
    pos += zip::kCentralHeaderSize + tailLength;
  }
  return entries;
}

// Rebuilds the entry list from the local headers, walking from the start of the archive over
// each entry's data; stops at the first place that holds no local header.
std::vector<TZipEntry> ReadLocalHeaders(std::span<const uint8_t> archive) {
  std::vector<TZipEntry> entries;
  uint64_t pos = 0;
  while (Fits(archive, pos, zip::kLocalHeaderSize) && U32(archive, pos) == zip::kLocalSignature) {
    uint16_t nameLength = U16(archive, pos + zip::local::kNameLength);
    if (!Fits(archive, pos + zip::kLocalHeaderSize, nameLength)) break;
    TZipEntry entry;
    entry.name = EntryName(archive.subspan(pos + zip::kLocalHeaderSize, nameLength));
    entry.flags = U16(archive, pos + zip::local::kFlags);
    entry.method = U16(archive, pos + zip::local::kMethod);
    entry.crc = U32(archive, pos + zip::local::kCrc);
    entry.compressedSize = U32(archive, pos + zip::local::kCompressedSize);
    entry.uncompressedSize =
        static_cast<int32_t>(U32(archive, pos + zip::local::kUncompressedSize));
    entry.localHeaderOffset = pos;
    entry.sizesKnown = (entry.flags & zip::kFlagDataDescriptor) == 0;
    pos += zip::kLocalHeaderSize + nameLength + U16(archive, pos + zip::local::kExtraLength) +
           uint64_t{entry.compressedSize} + (entry.sizesKnown ? 0 : zip::kDataDescriptorSize);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<TZipEntry> ListEntries(std::span<const uint8_t> archive) {
  std::optional<TEndRecord> end = FindEndRecord(archive);
  if (!end) throw EContentError("Incomplete Zip File");
  // Spanned archives are not content archives: nothing in them is read.
  if (end->thisDisk != 0 || end->directoryDisk != 0) return {};
  if (end->totalEntries == 0) return {};
  if (!Fits(archive, end->directoryOffset, 4) ||
      U32(archive, end->directoryOffset) != zip::kCentralSignature) {
    std::vector<TZipEntry> entries = ReadLocalHeaders(archive);
    if (entries.empty()) throw EContentError("Not a valid zip file!");
    return entries;
  }
  return ReadCentralDirectory(archive, *end);
}

// min(round(done * 100 / total), 100), halves rounding to even; 0 when the total is not positive.
int Percentage(uint64_t done, int32_t total) {
  if (total <= 0) return 0;
  uint64_t divisor = static_cast<uint64_t>(total);
  uint64_t quotient = done * 100 / divisor;
  uint64_t twiceRest = 2 * (done * 100 % divisor);
  if (twiceRest > divisor || (twiceRest == divisor && (quotient & 1) != 0)) ++quotient;
  return static_cast<int>(std::min<uint64_t>(quotient, 100));
}

// Collects one entry's output piece by piece, with its CRC-32, reporting progress per piece.
// Output is written straight into the text buffer; room is zero-filled once and kept.
class TEntryOutput {
 public:
  TEntryOutput(int32_t declaredSize, const TUnpackProgress& progress)
      : declaredSize_(declaredSize), progress_(progress) {}

  // The free room behind the output, made at least `count` bytes long.
  std::span<uint8_t> Room(size_t count) {
    if (bytes_.size() - used_ < count) bytes_.resize(used_ + count);
    return std::span<uint8_t>(bytes_).subspan(used_);
  }

  // Takes the first `count` bytes of the room as the next piece of output.
  void Commit(size_t count) {
    if (count == 0) return;
    crc_ = libdeflate_crc32(crc_, bytes_.data() + used_, count);
    used_ += count;
    if (progress_) progress_(Percentage(used_, declaredSize_));
  }

  size_t Size() const { return used_; }
  uint32_t Crc() const { return crc_; }
  bool Reports() const { return static_cast<bool>(progress_); }
  std::vector<uint8_t> Take() {
    bytes_.resize(used_);
    return std::move(bytes_);
  }

 private:
  int32_t declaredSize_;
  const TUnpackProgress& progress_;
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
  uint32_t crc_ = 0;
};

// A raw inflater (no zlib or gzip wrapper), ended on every path.
class TRawInflater {
 public:
  TRawInflater() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~TRawInflater() { inflateEnd(&stream_); }
  TRawInflater(const TRawInflater&) = delete;
  TRawInflater& operator=(const TRawInflater&) = delete;

  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
};

struct TDecompressorFree {
  void operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
  }
};

// Inflates `input` in one call; false when the data is damaged, ends before the stream does,
// or would yield more than `limit` bytes. Bytes after the end of the stream are left alone,
// as the piecewise inflater leaves them. The buffer is what the declared size allows, held to
// what the input can produce, so a lying size field cannot make it grow beyond the real data.
bool InflateWhole(std::span<const uint8_t> input, uint64_t limit, TEntryOutput& output) {
  std::unique_ptr<libdeflate_decompressor, TDecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) throw std::bad_alloc();
  const uint64_t capacity = std::min(limit, kMaxDeflateRatio * input.size() + kOutputPieceSize);
  // One byte more than the capacity keeps the room's data valid for an empty entry; it is
  // never offered to the inflater.
  std::span<uint8_t> room = output.Room(static_cast<size_t>(capacity) + 1);
  size_t consumed = 0;
  size_t produced = 0;
  const libdeflate_result rc = libdeflate_deflate_decompress_ex(
      decompressor.get(), input.data(), input.size(), room.data(), static_cast<size_t>(capacity),
      &consumed, &produced);
  if (rc != LIBDEFLATE_SUCCESS) return false;
  output.Commit(produced);
  return true;
}

// Inflates `input` in pieces, reporting progress per piece; false as for InflateWhole. The room
// offered to one inflate call is what the declared size still allows, held to what the input
// at hand can produce.
bool InflatePieces(std::span<const uint8_t> input, uint64_t limit, TEntryOutput& output) {
  TRawInflater inflater;
  z_stream& stream = inflater.Stream();
  size_t fed = 0;
  for (;;) {
    if (stream.avail_in == 0 && fed < input.size()) {
      size_t count = std::min(kInputPieceSize, input.size() - fed);
      stream.next_in = input.data() + fed;
      stream.avail_in = static_cast<uInt>(count);
      fed += count;
    }
    // One byte more than the limit allows shows an entry that is longer than declared.
    uint64_t allowed = limit - output.Size() + 1;
    uint64_t wanted = std::min(allowed, kMaxDeflateRatio * stream.avail_in + kOutputPieceSize);
    std::span<uint8_t> room = output.Room(static_cast<size_t>(wanted));
    size_t offered = static_cast<size_t>(std::min<uint64_t>(room.size(), allowed));
    stream.next_out = room.data();
    stream.avail_out = static_cast<uInt>(offered);
    int rc = inflate(&stream, Z_NO_FLUSH);
    size_t produced = offered - stream.avail_out;
    if (produced > limit - output.Size()) return false;
    output.Commit(produced);
    if (rc == Z_STREAM_END) return true;
    // Z_BUF_ERROR: no progress was possible, so the input ran out before the stream ended.
    if (rc != Z_OK) return false;
  }
}

// Whole-buffer inflate is the faster; progress needs the output piece by piece.
bool InflateEntry(std::span<const uint8_t> input, uint64_t limit, TEntryOutput& output) {
  return output.Reports() ? InflatePieces(input, limit, output)
                          : InflateWhole(input, limit, output);
}

// Copies a stored entry in pieces; a value that ends before the entry's data does is an error.
void CopyStoredEntry(std::span<const uint8_t> available, uint64_t size, TEntryOutput& output) {
  uint64_t copied = 0;
  while (copied < size) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(kInputPieceSize, size - copied));
    if (!Fits(available, copied, count)) throw EContentError("");
    std::span<uint8_t> room = output.Room(count);
    std::copy_n(available.data() + copied, count, room.data());
    output.Commit(count);
    copied += count;
  }
}

// The entry's text when it extracted completely and its CRC-32 matches, else nullopt.
std::optional<std::vector<uint8_t>> ExtractEntry(std::span<const uint8_t> archive,
                                                 const TZipEntry& entry,
                                                 const TUnpackProgress& progress) {
  if (!entry.sizesKnown || (entry.flags & zip::kFlagEncrypted) != 0) return std::nullopt;
  if (entry.method != zip::kMethodStored && entry.method != zip::kMethodDeflated) {
    return std::nullopt;
  }
  uint64_t header = entry.localHeaderOffset;
  if (!Fits(archive, header, zip::kLocalHeaderSize)) return std::nullopt;
  uint64_t dataStart = header + zip::kLocalHeaderSize +
                       U16(archive, header + zip::local::kNameLength) +
                       U16(archive, header + zip::local::kExtraLength);
  std::span<const uint8_t> available = dataStart < archive.size()
                                           ? archive.subspan(static_cast<size_t>(dataStart))
                                           : std::span<const uint8_t>();
  TEntryOutput output(entry.uncompressedSize, progress);
  if (entry.method == zip::kMethodStored) {
    CopyStoredEntry(available, entry.compressedSize, output);
  } else {
    uint64_t limit = static_cast<uint64_t>(std::max<int32_t>(entry.uncompressedSize, 0));
    std::span<const uint8_t> input =
        available.first(std::min<size_t>(available.size(), entry.compressedSize));
    if (!InflateEntry(input, limit, output)) return std::nullopt;
  }
  if (output.Crc() != entry.crc) return std::nullopt;
  if (progress) progress(0);
  return output.Take();
}

TUnpackResult UnpackArchive(std::span<const uint8_t> archive, const TUnpackProgress& progress) {
  TUnpackResult result;
  result.kind = TUnpackKind::Nothing;
  result.archiveSize = archive.size();
  // Only entries that completed are appended: a damaged one must not leave its partial output
  // in front of a good one.
  for (const TZipEntry& entry : ListEntries(archive)) {
    if (!IsContentEntryName(entry.name)) continue;
    std::optional<std::vector<uint8_t>> text = ExtractEntry(archive, entry, progress);
    if (!text) continue;
    if (result.kind == TUnpackKind::Archive) {
      result.text.insert(result.text.end(), text->begin(), text->end());
    } else {
      result.kind = TUnpackKind::Archive;
      result.text = std::move(*text);
    }
  }
  return result;
}

}  // namespace

TContentClass ClassifyContent(std::optional<std::span<const uint8_t>> field) {
  if (!field) return TContentClass::Null;
  if (field->size() >= kArchiveMark.size() &&
      std::equal(kArchiveMark.begin(), kArchiveMark.end(), field->begin())) {
    return TContentClass::Archive;
  }
  return TContentClass::Raw;
}

TUnpackResult UnpackContent(std::optional<std::span<const uint8_t>> field,
                            const TUnpackProgress& progress) {
  TContentClass contentClass = ClassifyContent(field);
  if (contentClass == TContentClass::Archive) return UnpackArchive(*field, progress);
  TUnpackResult result;
  if (contentClass == TContentClass::Raw) {
    result.kind = TUnpackKind::Raw;
    result.text.assign(field->begin(), field->end());
  }
  return result;
}

}  // namespace tarvalo
