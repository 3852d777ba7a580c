/*
 * Builds table files byte by byte from a TableSpec, so that tests can read tables with known
 * content or deliberate damage. The small field and cell functions describe the input, and
 * ComputeLayout fixes the sizes and offsets that header, descriptors and records must share.
 * BuildDataFile joins these three parts in that order, and WriteDataFile stores the result, with
 * an index file beside it on request. If the spec has a password, the descriptors, records and
 * index are scrambled with the data seed, and the header's two texts with the password seed.
 */
#include "tests/support/table_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/base/byte_order.h"
#include "tests/support/test_support.h"

namespace tarntest {

namespace {

constexpr size_t kHeaderSize = 127;
// Descriptors follow the header without a gap: the second one starts at 127 + 768 = 895.
constexpr size_t kDescriptorSize = 768;

// Such a field takes no space of its own in a record, because its value is the record ID.
bool IsAutoInc(const FieldSpec& f) { return f.type == kFtInteger && f.subtype == kStAutoInc; }

// Bytes of the value alone, without the presence byte before it. A string has one more than its
// declared size for the closing zero that Str appends.
uint8_t PhysicalSize(const FieldSpec& f) {
  switch (f.type) {
    case kFtString: return static_cast<uint8_t>(f.size + 1);
    case kFtDate: case kFtBlob: case kFtInteger: case kFtTime: case kFtInteger13: return 4;
    case kFtBoolean: case kFtSmallint: case kFtWord: return 2;
    case kFtFloat: case kFtBCD: case kFtDateTime: return 8;
    default: return f.size;
  }
}

// Writes a length byte and then the text, so the slot takes capacity + 1 bytes: a name at 2 with
// capacity 30 ends at 32, and the next slot starts at 33. Longer text is cut without an error, and
// the unused rest stays zero.
void PutText(uint8_t* p, size_t capacity, const std::string& text) {
  size_t n = std::min(text.size(), capacity);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, text.data(), n);
}

Cell Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

std::vector<uint8_t> BuildHeader(const TableSpec& spec, const Layout& layout) {
  std::vector<uint8_t> h(kHeaderSize, 0);
  const Damage& d = spec.damage;
  int blobCount = 0;
  for (const FieldSpec& f : spec.fields) blobCount += f.type == kFtBlob ? 1 : 0;
  tarn::PutI32(&h[0], spec.changeCount);
  tarn::PutU32(&h[4], spec.blobBlockSize);
  h[8] = d.formatVersion.value_or(3);
  tarn::PutI32(&h[9], spec.firstFreeRecord);
  // Three rows give 4 as the next number and 3 as the last record ID, unless the spec overrides
  // them.
  tarn::PutI32(&h[13], d.nextRecordNumber.value_or(static_cast<int32_t>(spec.rows.size()) + 1));
  tarn::PutI32(&h[17], spec.lastRecordID.value_or(static_cast<int32_t>(spec.rows.size())));
  tarn::PutU16(&h[21], d.recordSize.value_or(layout.recordSize));
  tarn::PutU16(&h[23], d.fieldCount.value_or(static_cast<uint16_t>(spec.fields.size())));
  tarn::PutU16(&h[25], static_cast<uint16_t>(blobCount));
  tarn::PutF64(&h[27], 1.5);
  bool encrypted = !spec.password.empty();
  PutText(&h[35], 50, spec.description);
  h[86] = encrypted ? 1 : 0;
  if (encrypted) {
    PutText(&h[87], 15, spec.password);
    // Both length bytes stay readable, since a reader needs them to know how many bytes to
    // unscramble.
    ScrambleBytes(&h[36], h[35], true);
    ScrambleBytes(&h[88], h[87], true);
  }
  tarn::PutU16(&h[103], spec.languageID);
  tarn::PutU16(&h[105], spec.sortID);
  tarn::PutU16(&h[107], spec.userWord1);
  tarn::PutU16(&h[109], spec.userWord2);
  return h;
}

std::vector<uint8_t> BuildDescriptors(const TableSpec& spec, const Layout& layout) {
  std::vector<uint8_t> all(kDescriptorSize * spec.fields.size(), 0);
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    const FieldSpec& f = spec.fields[i];
    uint8_t* p = &all[i * kDescriptorSize];
    int number = static_cast<int>(i) + 1;
    // Field numbers count from 1. A damaged descriptor carries the number of the field after it.
    tarn::PutU16(p, static_cast<uint16_t>(number == spec.damage.badFieldNumber ? number + 1 : number));
    PutText(p + 2, 30, f.name);
    PutText(p + 33, 50, f.description);
    p[84] = f.type;
    p[85] = f.subtype;
    p[86] = f.size;
    p[87] = f.decimals;
    p[88] = layout.physicalSizes[i];
    p[89] = f.decimals;
    uint16_t offset = layout.offsets[i];
    // Moves just the offset in the descriptor. The records keep the true layout, so the two
    // disagree by one byte.
    if (number == spec.damage.badOffsetField) ++offset;
    tarn::PutU16(p + 90, offset);
    p[92] = f.required ? 1 : 0;
    PutText(p + 94, 50, f.minValue);
    PutText(p + 145, 50, f.maxValue);
    PutText(p + 196, 50, f.defaultValue);
    p[247] = f.computed ? 1 : 0;
  }
  // Scrambled in one run, but as 768 is a multiple of 256 the key begins anew with each
  // descriptor.
  if (!spec.password.empty()) ScrambleBytes(all.data(), all.size(), false);
  return all;
}

std::vector<uint8_t> BuildRecord(const TableSpec& spec, const Layout& layout, size_t index) {
  const RowSpec& row = spec.rows[index];
  auto number = static_cast<int32_t>(index + 1);
  std::vector<uint8_t> r(layout.recordSize, 0);
  r[0] = row.status;
  // A negative link or record ID means the row's own number, so the third row gets 3.
  tarn::PutI32(&r[1], row.link < 0 ? number : row.link);
  tarn::PutI32(&r[5], row.recordID < 0 ? number : row.recordID);
  // A row may give fewer cells than there are fields, and the remaining fields then stay null.
  for (size_t i = 0; i < spec.fields.size() && i < row.cells.size(); ++i) {
    const FieldSpec& f = spec.fields[i];
    if (IsAutoInc(f) || f.computed || !row.cells[i]) continue;
    const std::vector<uint8_t>& value = *row.cells[i];
    // A longer value would spill into the next field. A shorter one is padded by the zeros already
    // there.
    if (value.size() > layout.physicalSizes[i]) {
      throw std::invalid_argument("value too long for field " + f.name);
    }
    // The offset points at the presence byte, and the value starts one byte later. For a null cell
    // this byte stays 0.
    r[layout.offsets[i]] = 1;
    std::memcpy(&r[layout.offsets[i] + 1u], value.data(), value.size());
  }
  // Each record starts the key again at 0, so it can be unscrambled without the others.
  if (!spec.password.empty()) ScrambleBytes(r.data(), r.size(), false);
  return r;
}

}  // namespace

// The size counts characters without the closing zero, so a field of size 10 holds 10 characters
// in 11 bytes.
FieldSpec StringField(const std::string& name, uint8_t size) {
  FieldSpec f;
  f.name = name;
  f.type = kFtString;
  f.size = size;
  return f;
}

FieldSpec AutoIncField(const std::string& name) { return TypedField(name, kFtInteger, kStAutoInc); }

FieldSpec TypedField(const std::string& name, uint8_t type, uint8_t subtype) {
  FieldSpec f;
  f.name = name;
  f.type = type;
  f.subtype = subtype;
  return f;
}

FieldSpec IntegerField(const std::string& name) { return TypedField(name, kFtInteger); }

FieldSpec BCDField(const std::string& name, uint8_t decimals) {
  FieldSpec f = TypedField(name, kFtBCD);
  f.decimals = decimals;
  return f;
}

FieldSpec BytesField(const std::string& name, uint8_t type, uint8_t size) {
  FieldSpec f = TypedField(name, type);
  f.size = size;
  return f;
}

Cell Null() { return std::nullopt; }

Cell Str(const std::string& text) {
  std::vector<uint8_t> v(text.begin(), text.end());
  v.push_back(0);
  return v;
}

Cell I16(int16_t v) {
  uint8_t b[2];
  tarn::PutI16(b, v);
  return Bytes(b, 2);
}

Cell U16(uint16_t v) {
  uint8_t b[2];
  tarn::PutU16(b, v);
  return Bytes(b, 2);
}

Cell I32(int32_t v) {
  uint8_t b[4];
  tarn::PutI32(b, v);
  return Bytes(b, 4);
}

Cell I64(int64_t v) {
  uint8_t b[8];
  tarn::PutI64(b, v);
  return Bytes(b, 8);
}

Cell F64(double v) {
  uint8_t b[8];
  tarn::PutF64(b, v);
  return Bytes(b, 8);
}

Cell Bool(bool v) { return U16(v ? 1 : 0); }

Cell Raw(const std::vector<uint8_t>& bytes) { return bytes; }

// Holds just the reference, as this writer does not produce the blob's content.
Cell Blob(uint32_t reference) {
  uint8_t b[4];
  tarn::PutU32(b, reference);
  return Bytes(b, 4);
}

Layout ComputeLayout(const std::vector<FieldSpec>& fields) {
  Layout layout;
  // The status byte, link and record ID fill bytes 0 to 8. A string of size 10 then sits at 9 and
  // takes 1 + 11 bytes, an integer after it sits at 21, and the record is 26 bytes long.
  size_t offset = 9;
  for (const FieldSpec& f : fields) {
    uint8_t size = PhysicalSize(f);
    layout.physicalSizes.push_back(size);
    if (IsAutoInc(f)) {
      // Points at the record ID. Neither this nor a computed field moves the running offset on.
      layout.offsets.push_back(5);
    } else if (f.computed) {
      layout.offsets.push_back(0);
    } else {
      layout.offsets.push_back(static_cast<uint16_t>(offset));
      offset += size + 1u;
    }
  }
  layout.recordSize = static_cast<uint16_t>(offset);
  return layout;
}

std::vector<uint8_t> BuildDataFile(const TableSpec& spec) {
  Layout layout = ComputeLayout(spec.fields);
  std::vector<uint8_t> file = BuildHeader(spec, layout);
  std::vector<uint8_t> descriptors = BuildDescriptors(spec, layout);
  file.insert(file.end(), descriptors.begin(), descriptors.end());
  for (size_t i = 0; i < spec.rows.size(); ++i) {
    std::vector<uint8_t> record = BuildRecord(spec, layout, i);
    file.insert(file.end(), record.begin(), record.end());
  }
  file.insert(file.end(), spec.damage.extraBytes, 0);
  // Cutting comes last and counts from the start of the finished file. The minimum keeps resize
  // from lengthening a shorter file.
  if (spec.damage.truncateTo) file.resize(std::min(file.size(), *spec.damage.truncateTo));
  return file;
}

// An index file without primary index: the header alone, with the record count of the live
// rows and the "Sys Deleted" slot, which is not kept without a primary index.
std::vector<uint8_t> BuildIndexFile(const TableSpec& spec) {
  std::vector<uint8_t> h(4096, 0);
  h[8] = 3;
  tarn::PutI32(&h[9], 4096);
  size_t sysDeleted = 14 + 120 * 31;
  PutText(&h[sysDeleted], 30, "Sys Deleted");
  tarn::PutU16(&h[sysDeleted + 31], 5);
  int32_t live = 0;
  // Rows with a status other than 0 are in the data file but do not count as live.
  for (const RowSpec& row : spec.rows) live += row.status == 0 ? 1 : 0;
  tarn::PutI32(&h[3974], live);
  h[3978] = 1;
  if (!spec.password.empty()) ScrambleBytes(h.data(), h.size(), false);
  return h;
}

void WriteDataFile(const std::string& path, const TableSpec& spec) {
  WriteFileBytes(path, BuildDataFile(spec));
  if (spec.writeIndexFile) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // A dot counts as an extension just after the last slash: /a.b/table becomes /a.b/table.IDX,
    // while /tmp/t.dat becomes /tmp/t.IDX.
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    WriteFileBytes((hasExtension ? path.substr(0, dot) : path) + ".IDX", BuildIndexFile(spec));
  }
}

// The format's seeds: table data 0x3D 0xA8, passwords 0x71 0x1E. Byte i is XORed with
// (A + i) mod 256 and (B - i) mod 256.
void ScrambleBytes(uint8_t* bytes, size_t length, bool passwordSeed) {
  uint8_t a = passwordSeed ? 0x71 : 0x3D;
  uint8_t b = passwordSeed ? 0x1E : 0xA8;
  for (size_t i = 0; i < length; ++i) {
    // XOR undoes itself, so a second run with the same seed restores the bytes. With the data
    // seed, byte 0 is changed by 0x3D ^ 0xA8 = 0x95. Once i exceeds b the difference wraps around,
    // and the mask brings it back into a byte: at i = 169 it is 0xFF.
    bytes[i] ^= static_cast<uint8_t>((a + i) & 0xFF) ^ static_cast<uint8_t>((b - i) & 0xFF);
  }
}

}  // namespace tarntest
