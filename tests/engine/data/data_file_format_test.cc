// The data file layout: header and descriptor bytes against the independent writer, and the
// derived record layout.
#include "engine/data/data_file_format.h"

#include <gtest/gtest.h>

#include "tests/support/table_writer.h"

namespace {

using namespace tarn;

// Sets the inputs of the layout; FieldOffset and PhysicalSize are left for DeriveLayout to fill
// in.
TFieldDescriptor Descriptor(const char* name, uint8_t type, uint8_t subType = 0, uint8_t size = 0) {
  TFieldDescriptor f;
  f.FieldName = name;
  f.FieldType = type;
  f.FieldSubType = subType;
  f.FieldSize = size;
  return f;
}

// The first field starts at 9, after the fixed part of the record. A string of 100 needs 101
// bytes, and a stored field takes one further byte: 9 + 101 + 1 = 111. Record 1 follows the
// 127-byte header and one 768-byte descriptor, so it lies at 895.
TEST(DataFileLayout, OneStringOfHundred) {
  std::vector<TFieldDescriptor> fields = {Descriptor("Text", kTypeString, 0, 100)};
  EXPECT_EQ(DeriveLayout(fields), 111u);
  EXPECT_EQ(fields[0].FieldOffset, 9);
  EXPECT_EQ(fields[0].PhysicalSize, 101);
  EXPECT_EQ(RecordPosition(1, 1, 111), 895);
}

// The autoincrement field lies at 5, inside the nine bytes before the first ordinary field, and
// adds nothing to the record. W therefore starts at 9 and takes 2 + 1 bytes, A starts at 12 and
// takes 101 + 1, B starts at 114 and ends at 216.
TEST(DataFileLayout, AutoIncWordAndTwoStrings) {
  std::vector<TFieldDescriptor> fields = {
      Descriptor("ID", kTypeInteger, kSubAutoInc), Descriptor("W", kTypeWord),
      Descriptor("A", kTypeString, 0, 100), Descriptor("B", kTypeString, 0, 100)};
  EXPECT_EQ(DeriveLayout(fields), 216u);
  EXPECT_EQ(fields[0].FieldOffset, 5);
  EXPECT_EQ(fields[1].FieldOffset, 9);
  EXPECT_EQ(fields[2].FieldOffset, 12);
  EXPECT_EQ(fields[3].FieldOffset, 114);
}

TEST(DataFileLayout, ComputedFieldsTakeNoRoom) {
  std::vector<TFieldDescriptor> fields = {Descriptor("A", kTypeInteger), Descriptor("C", kTypeFloat),
                                          Descriptor("B", kTypeSmallint)};
  // A computed field is skipped: its offset is 0 and B follows A directly, at 9 + 5 = 14. If C
  // were counted, its 8 + 1 bytes would move B to 23.
  fields[1].Computed = 1;
  EXPECT_EQ(DeriveLayout(fields), 9u + 5 + 3);
  EXPECT_EQ(fields[1].FieldOffset, 0);
  EXPECT_EQ(fields[2].FieldOffset, 14);
}

// The given size counts for strings, which add one byte, and for the byte types, which take it as
// it is. The other named types have a fixed width and are listed with size 0.
TEST(DataFileLayout, PhysicalSizeByType) {
  const struct {
    uint8_t type;
    uint8_t size;
    uint8_t physical;
  } cases[] = {{kTypeString, 20, 21}, {kTypeDate, 0, 4},     {kTypeBlob, 0, 4},
               {kTypeBoolean, 0, 2},  {kTypeSmallint, 0, 2}, {kTypeInteger, 0, 4},
               {kTypeFloat, 0, 8},    {kTypeBCD, 0, 8},      {kTypeBytes, 17, 17},
               {kTypeTime, 0, 4},     {kTypeDateTime, 0, 8}, {kTypeWord, 0, 2},
               {kTypeInteger13, 0, 4}, {14, 3, 10},          {kTypeVarBytes, 9, 9},
               {0, 5, 5},             {20, 6, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(PhysicalSizeOf(c.type, c.size), c.physical) << int(c.type);
  }
}

TEST(DataFileHeader, ReadsTheWritersBytesAndWritesThemBack) {
  tarntest::TableSpec spec;
  spec.fields = {tarntest::StringField("Name", 30)};
  spec.description = "People";
  spec.changeCount = 41;
  spec.firstFreeRecord = 0;
  spec.lastRecordID = 77;
  spec.languageID = 0x0409;
  spec.sortID = 1;
  spec.blobBlockSize = 1024;
  spec.userWord1 = 5;
  spec.userWord2 = 6;
  std::vector<uint8_t> file = tarntest::BuildDataFile(spec);

  TDataHeader h = TDataHeader::Read(file.data());
  EXPECT_EQ(h.ChangeCount, 41);
  EXPECT_EQ(h.BlobBlockSize, 1024u);
  EXPECT_EQ(h.FormatVersion, 3);
  EXPECT_EQ(h.NextRecordNumber, 1);
  EXPECT_EQ(h.LastRecordID, 77);
  EXPECT_EQ(h.RecordSize, 9 + 32);
  EXPECT_EQ(h.FieldCount, 1);
  EXPECT_EQ(h.LastWriteTime, 1.5);
  EXPECT_EQ(h.Description, "People");
  EXPECT_EQ(h.LanguageID, 0x0409);
  EXPECT_EQ(h.SortID, 1);
  EXPECT_EQ(h.UserWord1, 5);
  EXPECT_EQ(h.UserWord2, 6);

  // Filled with a value other than zero, so that a byte Write leaves out shows up in the
  // comparison even where the file holds zero.
  std::vector<uint8_t> written(kDataHeaderSize, 0xEE);
  h.Write(written.data());
  EXPECT_EQ(written, std::vector<uint8_t>(file.begin(), file.begin() + kDataHeaderSize));
}

TEST(DataFileHeader, DamagedLengthBytesStayInsideTheirField) {
  std::vector<uint8_t> bytes(kDataHeaderSize, 0);
  // Without a cap, 200 characters from byte 36 would run to byte 236 of a 127-byte buffer, and 99
  // from byte 88 to 187. Read cuts both to the room of their fields, 50 and 15.
  bytes[35] = 200;  // Description claims 200 characters
  bytes[87] = 99;   // Password claims 99
  TDataHeader h = TDataHeader::Read(bytes.data());
  EXPECT_EQ(h.Description.size(), 50u);
  EXPECT_EQ(h.Password.size(), 15u);
}

TEST(DataFileDescriptor, ReadsTheWritersBytesAndWritesThemBack) {
  tarntest::TableSpec spec;
  tarntest::FieldSpec field = tarntest::BCDField("Amount", 2);
  field.required = true;
  field.description = "What it costs";
  field.minValue = "0";
  field.maxValue = "1000";
  field.defaultValue = "1.5";
  spec.fields = {tarntest::AutoIncField("ID"), field};
  std::vector<uint8_t> file = tarntest::BuildDataFile(spec);
  // The second descriptor is used so that number and offset depend on a field before it: the
  // autoincrement ID takes no room, which leaves Amount at 9.
  const uint8_t* second = file.data() + kDataHeaderSize + kFieldDescriptorSize;

  TFieldDescriptor f = TFieldDescriptor::Read(second);
  EXPECT_EQ(f.FieldNumber, 2);
  EXPECT_EQ(f.FieldName, "Amount");
  EXPECT_EQ(f.FieldDescription, "What it costs");
  EXPECT_EQ(f.FieldType, kTypeBCD);
  EXPECT_EQ(f.FieldDecimals, 2);
  EXPECT_EQ(f.PhysicalSize, 8);
  EXPECT_EQ(f.PhysicalDecimals, 2);
  EXPECT_EQ(f.FieldOffset, 9);
  EXPECT_EQ(f.Required, 1);
  EXPECT_EQ(f.MinValue, "0");
  EXPECT_EQ(f.MaxValue, "1000");
  EXPECT_EQ(f.DefaultValue, "1.5");
  EXPECT_EQ(f.Computed, 0);

  std::vector<uint8_t> written(kFieldDescriptorSize, 0xEE);
  f.Write(written.data());
  EXPECT_EQ(written, std::vector<uint8_t>(second, second + kFieldDescriptorSize));
}

TEST(DataFileDescriptor, RuntimeSlotIsClearedWhenWritten) {
  std::vector<uint8_t> bytes(kFieldDescriptorSize, 0);
  // Write must put zeros over both bytes: copying them would leave 0x12 and 0x34, and skipping
  // them would leave the 0xEE of the target buffer.
  bytes[504] = 0x12;
  bytes[600] = 0x34;
  std::vector<uint8_t> written(kFieldDescriptorSize, 0xEE);
  TFieldDescriptor::Read(bytes.data()).Write(written.data());
  EXPECT_EQ(written, std::vector<uint8_t>(kFieldDescriptorSize, 0));
}

}  // namespace
