// An independent writer of data files (".DAT") for tests, built from the file layout alone:
// header, field descriptors and records for every field type, with switches that damage the
// result in the ways a reader must notice. It shares no code with the engine's data file.
//
//   tarntest::TableSpec spec;
//   spec.fields = {tarntest::StringField("Name", 20), tarntest::IntegerField("Count")};
//   spec.rows = {{tarntest::Str("Anna"), tarntest::I32(3)}, {tarntest::Null(), tarntest::I32(-1)}};
//   tarntest::WriteDataFile(dir.File("People.DAT"), spec);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarntest {

// Type codes of the field descriptors.
enum : uint8_t {
  kFtString = 1, kFtDate = 2, kFtBlob = 3, kFtBoolean = 4, kFtSmallint = 5, kFtInteger = 6,
  kFtFloat = 7, kFtBCD = 8, kFtBytes = 9, kFtTime = 10, kFtDateTime = 11, kFtWord = 12,
  kFtInteger13 = 13, kFtVarBytes = 15,
};
enum : uint8_t { kStCurrency = 21, kStMemo = 22, kStAutoInc = 29 };

struct FieldSpec {
  std::string name;
  uint8_t type = kFtString;
  uint8_t subtype = 0;
  uint8_t size = 0;      // characters for strings, bytes for bytes and varbytes
  uint8_t decimals = 0;  // BCD
  bool required = false;
  std::string description;
  std::string minValue;
  std::string maxValue;
  std::string defaultValue;
  bool computed = false;  // not stored in records (tables made elsewhere)
};

FieldSpec StringField(const std::string& name, uint8_t size);
FieldSpec AutoIncField(const std::string& name);
FieldSpec TypedField(const std::string& name, uint8_t type, uint8_t subtype = 0);
FieldSpec IntegerField(const std::string& name);
FieldSpec BCDField(const std::string& name, uint8_t decimals);
FieldSpec BytesField(const std::string& name, uint8_t type, uint8_t size);

// One value: its bytes as stored (the writer pads them with zeros to the field's physical
// size), or nothing for a blank field. The autoincrement field's cell is ignored: it is the
// record's RecordID.
using Cell = std::optional<std::vector<uint8_t>>;
Cell Null();
Cell Str(const std::string& text);  // the characters, then a zero byte
Cell I16(int16_t v);
Cell U16(uint16_t v);
Cell I32(int32_t v);
Cell I64(int64_t v);  // the stored BCD integer
Cell F64(double v);
Cell Bool(bool v);
Cell Raw(const std::vector<uint8_t>& bytes);
Cell Blob(uint32_t reference);

struct RowSpec {
  RowSpec(std::initializer_list<Cell> values) : cells(values) {}
  RowSpec(std::vector<Cell> values, uint8_t status, int32_t link, int32_t id)
      : cells(std::move(values)), status(status), link(link), recordID(id) {}
  std::vector<Cell> cells;
  uint8_t status = 0;    // 0 active, 1 deleted
  int32_t link = -1;     // -1: the record's own number
  int32_t recordID = -1;  // -1: the record's number
};

// Ways to spoil the file.
struct Damage {
  std::optional<uint8_t> formatVersion;
  std::optional<int32_t> nextRecordNumber;  // instead of rows + 1
  std::optional<uint16_t> recordSize;       // instead of the computed one
  int badOffsetField = 0;                   // 1-based field whose FieldOffset is off by one
  int badFieldNumber = 0;                   // 1-based field whose FieldNumber is wrong
  size_t extraBytes = 0;                    // partial record after the last whole one
  std::optional<size_t> truncateTo;         // cut the whole file to this many bytes
  std::optional<uint16_t> fieldCount;       // header FieldCount instead of fields.size()
};

struct TableSpec {
  std::vector<FieldSpec> fields;
  std::vector<RowSpec> rows;
  std::string description;
  std::string password;  // not empty: the table is encrypted with it
  uint16_t languageID = 0;
  uint16_t sortID = 0;
  uint32_t blobBlockSize = 512;
  int32_t changeCount = 0;
  int32_t firstFreeRecord = 0;
  std::optional<int32_t> lastRecordID;  // default: the number of rows
  uint16_t userWord1 = 1;
  uint16_t userWord2 = 0;
  Damage damage;
  bool writeIndexFile = true;  // WriteDataFile also writes BuildIndexFile beside the data file
};

// The record size and the record offset of each field (5 for the autoincrement field, 0 for
// computed fields) as the layout rules give them.
struct Layout {
  uint16_t recordSize = 0;
  std::vector<uint16_t> offsets;
  std::vector<uint8_t> physicalSizes;
};
Layout ComputeLayout(const std::vector<FieldSpec>& fields);

std::vector<uint8_t> BuildDataFile(const TableSpec& spec);
// The index file of a table without primary index: its 4096-byte header alone (enciphered
// with the table).
std::vector<uint8_t> BuildIndexFile(const TableSpec& spec);
// The data file at `path` and, unless spec.writeIndexFile is off, BuildIndexFile at the same
// path with ".IDX".
void WriteDataFile(const std::string& path, const TableSpec& spec);

// The scrambler formula with the format's two seeds, for checking enciphered bytes.
void ScrambleBytes(uint8_t* bytes, size_t length, bool passwordSeed);

}  // namespace tarntest
