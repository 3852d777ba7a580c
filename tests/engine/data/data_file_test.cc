// Opening, reading and creating data files, on tables written by the independent test writer.
#include "engine/data/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/value_codec.h"
#include "tests/engine/blob/blob_format_writer.h"
#include "tests/support/table_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;
using tarntest::Cell;
namespace tw = tarntest;

// Tables come from the test writer, which shares no code path with the engine under test here; the
// tests open them through TDataFile and compare what the engine reports with what went into the
// spec. A test opens for reading through OpenReading or, when a failure code matters, through
// OpenError.
class DataFileTest : public testing::Test {
 protected:
  // Passwords belong to the session and not to one file, so they are dropped after each test; a
  // test that expects errPasswordRequired relies on the session not knowing the password.
  void TearDown() override { GetCurrentFileSession()->RemoveAllPasswords(); }

  // A table with BLOB fields gets an empty BLOB file beside it, so that it opens.
  std::string Write(const tw::TableSpec& spec, const std::string& name = "T.DAT") {
    std::string path = dir_.File(name);
    tw::WriteDataFile(path, spec);
    bool hasBlobs = std::any_of(spec.fields.begin(), spec.fields.end(),
                                [](const tw::FieldSpec& f) { return f.type == tw::kFtBlob; });
    if (hasBlobs) {
      // The last four characters of the name are replaced, so "T.DAT" becomes "T.BLB". A name
      // passed to Write therefore needs a dot and a three-letter extension.
      tarntest::WriteFileBytes(path.substr(0, path.size() - 4) + ".BLB",
                               tarntest::TBlobFormatWriter(spec.blobBlockSize).Bytes());
    }
    return path;
  }

  // The name and the mode have to be set before OpenTable, which acts on both. Failures reach the
  // caller as ETarnEngineError.
  void OpenReading(TDataFile& file, const std::string& path) {
    file.SetFileName(path);
    file.SetReadOnly(true);
    file.OpenTable();
  }

  // Opens `path` and returns the engine code it fails with (0 when it opens).
  uint16_t OpenError(const std::string& path, TDataFile::TPasswordCallback callback = nullptr) {
    TDataFile file;
    file.SetPasswordCallback(std::move(callback));
    try {
      OpenReading(file, path);
    } catch (const ETarnEngineError& e) {
      // A refused open must also leave the object closed, so each test that uses OpenError checks
      // this as well.
      EXPECT_FALSE(file.IsOpen());
      return e.Code();
    }
    return 0;
  }

  // Members are destroyed in reverse order, so the directory goes first and the engine scope
  // outlives it. TDataFile objects are locals of the tests and are gone before either.
  TEngineScope engine_;
  tarntest::TempDir dir_;
};

// Sixteen fields and three slots: a filled record, a blank one and a deleted one. Several tests
// count on these numbers, such as field 10 being Amount, field 17 and slot 4 not existing, and the
// next RecordID being 9.
tw::TableSpec EveryTypeSpec() {
  tw::TableSpec spec;
  spec.fields = {tw::AutoIncField("ID"),
                 tw::StringField("Name", 10),
                 tw::TypedField("Born", tw::kFtDate),
                 tw::TypedField("Memo", tw::kFtBlob, tw::kStMemo),
                 tw::TypedField("Flag", tw::kFtBoolean),
                 tw::TypedField("Small", tw::kFtSmallint),
                 tw::IntegerField("Count"),
                 tw::TypedField("Rate", tw::kFtFloat),
                 tw::TypedField("Cost", tw::kFtFloat, tw::kStCurrency),
                 tw::BCDField("Amount", 2),
                 tw::BytesField("Raw", tw::kFtBytes, 3),
                 tw::TypedField("At", tw::kFtTime),
                 tw::TypedField("Stamp", tw::kFtDateTime),
                 tw::TypedField("Word", tw::kFtWord),
                 tw::TypedField("Int13", tw::kFtInteger13),
                 tw::BytesField("Var", tw::kFtVarBytes, 4)};
  // Cells stand in field order. The integer 1234572 for Amount holds the digits 123457 followed by
  // the number of decimals, 2, and so reads as 1234.57. The time 45296789 is 12:34:56.789 in
  // milliseconds, and Stamp is day 730120 in milliseconds plus one second.
  spec.rows.push_back({tw::Null(), tw::Str("Anna"), tw::I32(730120), tw::Blob(513), tw::Bool(true),
                       tw::I16(-7), tw::I32(-100000), tw::F64(0.1), tw::F64(19.99),
                       tw::I64(1234572), tw::Raw({0xAB, 0x01, 0xFF}), tw::I32(45296789),
                       tw::F64(730120.0 * 86400000 + 1000), tw::U16(65535), tw::I32(13),
                       tw::Raw({1, 2, 3, 4})});
  // The numbers after the cells are the record status, the RecordLink and the RecordID. The blank
  // row is live with RecordID 7, the last one is deleted with RecordID 8.
  std::vector<Cell> blank(spec.fields.size(), tw::Null());
  spec.rows.emplace_back(blank, 0, 99, 7);  // a stale RecordLink is not trusted
  spec.rows.emplace_back(blank, 1, 0, 8);   // deleted, end of the free chain
  // The header points at slot 3, whose own link is 0, so the free chain is one slot long.
  spec.firstFreeRecord = 3;
  // The largest RecordID used in the rows, so that the next one handed out is 9.
  spec.lastRecordID = 8;
  return spec;
}

TEST_F(DataFileTest, ReadsEveryFieldType) {
  TDataFile file;
  OpenReading(file, Write(EveryTypeSpec()));
  ASSERT_EQ(file.SlotCount(), 3);
  std::vector<uint8_t> r = file.ReadRecord(1);
  auto field = [&](const char* name) { return ReadFieldValue(file.FindFieldDescriptor(name), r); };
  // The cell was written as null, yet an autoincrement field reads as a number, here 1 for the
  // first record.
  EXPECT_EQ(std::get<int64_t>(field("ID")), 1);
  EXPECT_EQ(std::get<std::string>(field("Name")), "Anna");
  EXPECT_EQ(std::get<TDateValue>(field("Born")).Day, 730120);
  // Only the reference stored in the record is read here. The BLOB file beside the table is empty,
  // so fetching the memo's content is no part of this test.
  EXPECT_EQ(std::get<TBlobFieldReference>(field("Memo")).Reference, 513u);
  EXPECT_EQ(std::get<bool>(field("Flag")), true);
  EXPECT_EQ(std::get<int64_t>(field("Small")), -7);
  EXPECT_EQ(std::get<int64_t>(field("Count")), -100000);
  EXPECT_EQ(std::get<double>(field("Rate")), 0.1);
  EXPECT_EQ(std::get<double>(field("Cost")), 19.99);
  EXPECT_EQ(codec::BCDToText(std::get<TBCDValue>(field("Amount")).Stored), "1234.57");
  EXPECT_EQ(std::get<TBytesValue>(field("Raw")).Bytes, (std::vector<uint8_t>{0xAB, 0x01, 0xFF}));
  EXPECT_EQ(std::get<TTimeValue>(field("At")).Ms, 45296789);
  EXPECT_EQ(std::get<TDateTimeValue>(field("Stamp")).Ms, 730120.0 * 86400000 + 1000);
  // The largest 16-bit value must come back as 65535; read as a signed number it would be -1.
  EXPECT_EQ(std::get<int64_t>(field("Word")), 65535);
  EXPECT_EQ(std::get<int64_t>(field("Int13")), 13);
  EXPECT_EQ(std::get<TBytesValue>(field("Var")).Bytes, (std::vector<uint8_t>{1, 2, 3, 4}));

  std::vector<uint8_t> second = file.ReadRecord(2);
  // The file holds 99 here. For a live record the engine puts in the slot's own number, 2, while
  // the deleted slot 3 below keeps its stored link, because that is what continues the free chain.
  EXPECT_EQ(GetI32(second.data() + kRecordLinkOffset), 2);
  EXPECT_EQ(GetI32(second.data() + kRecordIDOffset), 7);
  // Starts at 2 because field 1 is the autoincrement field, which is not expected to read as null.
  for (int n = 2; n <= file.FieldCount(); ++n) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ReadFieldValue(file.GetFieldDescriptor(n), second)))
        << n;
  }
  std::vector<uint8_t> deleted = file.ReadRecord(3);
  EXPECT_EQ(deleted[kRecordStatusOffset], 1);
  EXPECT_EQ(GetI32(deleted.data() + kRecordLinkOffset), 0);
  EXPECT_EQ(file.Header().FirstFreeRecord, 3);
}

TEST_F(DataFileTest, DescriptorsByNumberAndName) {
  TDataFile file;
  OpenReading(file, Write(EveryTypeSpec()));
  EXPECT_EQ(file.GetFieldDescriptor(2).FieldName, "Name");
  // Names are found without regard to case, and field numbers count from 1.
  EXPECT_EQ(file.FindFieldDescriptor("aMOUNT").FieldNumber, 10);
  // Numbers 0 and 17 lie just outside the valid range of 1 to 16. All three lookups have to fail
  // with the same code.
  for (const std::function<void()>& lookUp : std::vector<std::function<void()>>{
           [&] { file.GetFieldDescriptor(0); }, [&] { file.GetFieldDescriptor(17); },
           [&] { file.FindFieldDescriptor("Nope"); }}) {
    try {
      lookUp();
      ADD_FAILURE() << "an unknown field was found";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.Code(), errInvalidField);
    }
  }
  // Slots run from 1 to 3, so these are the first numbers outside at either end.
  EXPECT_THROW(file.ReadRecord(0), ETarnEngineError);
  EXPECT_THROW(file.ReadRecord(4), ETarnEngineError);
}

TEST_F(DataFileTest, FindsTheFileWhateverTheCaseAndExtension) {
  Write(EveryTypeSpec(), "People.DAT");
  // The last name carries the index file's extension and must still lead to the data file.
  for (const char* name : {"People", "people.dat", "PEOPLE.Dat", "People.IDX"}) {
    TDataFile file;
    OpenReading(file, dir_.File(name));
    // The reported name has the spelling found on disk, not the one that was asked for.
    EXPECT_EQ(file.FileName(), dir_.File("People.DAT")) << name;
  }
}

// One way to spoil a table: `spoil` changes the spec before the file is written, and `code` is the
// error that opening it must give.
struct DamageCase {
  const char* name;
  std::function<void(tw::TableSpec&)> spoil;
  uint16_t code;
};

TEST_F(DataFileTest, DamagedFilesAreRefusedAndLeftAsTheyWere) {
  // The header takes 127 bytes and each descriptor 768. A file cut at 100 bytes thus ends inside
  // the header, and one cut at 1127 inside the second descriptor. NextRecordNumber is one above
  // the slot count, so with three slots both 5 and 0 contradict the file length.
  const DamageCase cases[] = {
      {"wrong version", [](tw::TableSpec& s) { s.damage.formatVersion = 4; }, errWrongVersion},
      {"partial record", [](tw::TableSpec& s) { s.damage.extraBytes = 5; }, errHeaderCorrupt},
      {"record count", [](tw::TableSpec& s) { s.damage.nextRecordNumber = 5; }, errHeaderCorrupt},
      {"no slot number", [](tw::TableSpec& s) { s.damage.nextRecordNumber = 0; }, errHeaderCorrupt},
      {"field offset", [](tw::TableSpec& s) { s.damage.badOffsetField = 3; }, errHeaderCorrupt},
      {"autoinc offset", [](tw::TableSpec& s) { s.damage.badOffsetField = 1; }, errHeaderCorrupt},
      {"field number", [](tw::TableSpec& s) { s.damage.badFieldNumber = 2; }, errHeaderCorrupt},
      {"record size", [](tw::TableSpec& s) { s.damage.recordSize = 40; }, errHeaderCorrupt},
      {"too many fields", [](tw::TableSpec& s) { s.damage.fieldCount = 1025; }, errHeaderCorrupt},
      {"fewer descriptors", [](tw::TableSpec& s) { s.damage.fieldCount = 2; }, errHeaderCorrupt},
      {"truncated header", [](tw::TableSpec& s) { s.damage.truncateTo = 100; }, errReadFailed},
      {"truncated descriptors", [](tw::TableSpec& s) { s.damage.truncateTo = 127 + 1000; },
       errReadFailed},
      {"unknown locale", [](tw::TableSpec& s) { s.languageID = 0x7FFF; }, errNoLanguageDriver},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh spec, so that damage does not add up and the code can be
    // traced to one cause.
    tw::TableSpec spec = EveryTypeSpec();
    c.spoil(spec);
    std::string path = Write(spec);
    std::vector<uint8_t> before = tarntest::ReadFileBytes(path);
    EXPECT_EQ(OpenError(path), c.code);
    // Comparing every byte shows that a refused open did not try to repair or rewrite the file.
    EXPECT_EQ(tarntest::ReadFileBytes(path), before);
  }
}

TEST_F(DataFileTest, CollationTableFollowsTheLocale) {
  tw::TableSpec spec;
  spec.fields = {tw::StringField("Name", 4)};
  TDataFile plain;
  OpenReading(plain, Write(spec, "Plain.DAT"));
  // Without a locale in the spec the table maps each byte to itself, which means sorting by
  // character code.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(plain.CollationTable()[i], i);

  spec.languageID = 0x0409;
  TDataFile english;
  OpenReading(english, Write(spec, "English.DAT"));
  std::vector<uint8_t> order(english.CollationTable(), english.CollationTable() + 256);
  // The table lists character codes in sorting order, so a character's rank is the index at which
  // its code is found.
  auto position = [&](char c) { return std::find(order.begin(), order.end(), static_cast<uint8_t>(c)) - order.begin(); };
  EXPECT_LT(position('a'), position('B'));  // letters sort by the locale, not by code
  // Once sorted, the copy must hold 0 to 255 exactly once each. A missing or doubled code would
  // make different characters sort as one or leave one without a rank.
  std::sort(order.begin(), order.end());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST_F(DataFileTest, StoredPhysicalSizeIsNotTrusted) {
  tw::TableSpec spec;
  spec.fields = {tw::StringField("Name", 4), tw::IntegerField("N")};
  spec.rows.push_back({tw::Str("abcd"), tw::I32(5)});
  std::string path = Write(spec);
  std::vector<uint8_t> bytes = tarntest::ReadFileBytes(path);
  // The first descriptor follows the 127-byte header, and this byte lies 88 bytes into it.
  bytes[127 + 88] = 200;  // PhysicalSize of the string field
  tarntest::WriteFileBytes(path, bytes);
  TDataFile file;
  OpenReading(file, path);
  // The engine works the size out from the field's type and length: 4 characters give 5 bytes,
  // whatever the file says.
  EXPECT_EQ(file.GetFieldDescriptor(1).PhysicalSize, 5);
  EXPECT_EQ(std::get<std::string>(ReadFieldValue(file.GetFieldDescriptor(1), file.ReadRecord(1))), "abcd");
}

// Two live records with RecordIDs 1 and 2, and a description, which is stored scrambled like the
// password.
tw::TableSpec EncryptedSpec(const std::string& password) {
  tw::TableSpec spec;
  spec.fields = {tw::AutoIncField("ID"), tw::StringField("Secret", 12)};
  spec.rows.push_back({tw::Null(), tw::Str("hidden text")});
  spec.rows.push_back({tw::Null(), tw::Str("more")});
  spec.password = password;
  spec.description = "Private notes";
  return spec;
}

TEST_F(DataFileTest, EncryptedTableOpensWhenTheSessionKnowsThePassword) {
  std::string path = Write(EncryptedSpec("Sesame"));
  // No callback is set on this file, so the password has to be in the session before the table is
  // opened.
  GetCurrentFileSession()->AddPassword("Sesame");
  TDataFile file;
  OpenReading(file, path);
  EXPECT_TRUE(file.TableEncrypted());
  EXPECT_EQ(file.TableDescription(), "Private notes");
  EXPECT_EQ(file.TablePassword(), "Sesame");
  EXPECT_EQ(file.GetFieldDescriptor(2).FieldName, "Secret");
  EXPECT_EQ(std::get<std::string>(ReadFieldValue(file.GetFieldDescriptor(2), file.ReadRecord(1))),
            "hidden text");
  EXPECT_EQ(GetI32(file.ReadRecord(2).data() + kRecordIDOffset), 2);
}

TEST_F(DataFileTest, EncryptedTableAsksThePasswordCallback) {
  std::string path = Write(EncryptedSpec("Sesame"));
  // With no callback and no matching password the open fails straight away.
  EXPECT_EQ(OpenError(path), errPasswordRequired);

  int calls = 0;
  // A callback that returns true asks for another try. It does so on calls 1 and 2 without adding
  // a password, and returns false on call 3, which ends the open with the error.
  EXPECT_EQ(OpenError(path, [&] { return ++calls < 3; }), errPasswordRequired);
  EXPECT_EQ(calls, 3);

  GetCurrentFileSession()->AddPassword("sesame");  // another case is another password
  calls = 0;
  auto supply = [&] {
    ++calls;
    // The first call adds a password that does not fit, the second the right one, so the open
    // succeeds after two calls. Had "sesame" been accepted, there would have been none.
    GetCurrentFileSession()->AddPassword(calls == 1 ? "wrong" : "Sesame");
    return true;
  };
  EXPECT_EQ(OpenError(path, supply), 0);
  EXPECT_EQ(calls, 2);
}

TEST_F(DataFileTest, EncryptedDescriptorsLongerThanOneScrambleCall) {
  tw::TableSpec spec;
  // A hundred descriptors of 768 bytes make 76800 bytes to unscramble, and the name of the last
  // one shows that the work was right up to the end.
  for (int i = 0; i < 100; ++i) spec.fields.push_back(tw::IntegerField("F" + std::to_string(i + 1)));
  std::vector<Cell> row;
  for (int i = 0; i < 100; ++i) row.push_back(tw::I32(i * 3));
  spec.rows.emplace_back(row, 0, 1, 1);
  spec.password = "pw";
  std::string path = Write(spec);
  GetCurrentFileSession()->AddPassword("pw");
  TDataFile file;
  OpenReading(file, path);
  EXPECT_EQ(file.GetFieldDescriptor(100).FieldName, "F100");
  // Field 99 was filled at i = 98, so it holds 294.
  EXPECT_EQ(std::get<int64_t>(ReadFieldValue(file.GetFieldDescriptor(99), file.ReadRecord(1))), 98 * 3);
}

TEST_F(DataFileTest, CreatedTableMatchesTheFormat) {
  std::string path = dir_.File("New.DAT");
  TFieldDescriptor text;
  text.FieldName = "Text";
  text.FieldType = kTypeString;
  text.FieldSize = 100;
  {
    // The block ends the file object's life before the bytes are read back from disk.
    TDataFile file;
    file.SetFileName(path);
    file.SetExclusive(true);
    file.CreateTableFiles({text}, TTableCreateOptions{});
    // The field starts at byte 9 and fills the record up to byte 110, two bytes more than its 100
    // characters.
    EXPECT_EQ(file.Header().RecordSize, 111);
    EXPECT_EQ(file.GetFieldDescriptor(1).FieldOffset, 9);
  }
  std::vector<uint8_t> bytes = tarntest::ReadFileBytes(path);
  // The 127-byte header and one descriptor of 768 bytes; a new table has no records.
  ASSERT_EQ(bytes.size(), 895u);
  TDataHeader h = TDataHeader::Read(bytes.data());
  // Slots count from 1, so an empty table names slot 1 as the next.
  EXPECT_EQ(h.NextRecordNumber, 1);
  EXPECT_EQ(h.LastRecordID, 0);
  EXPECT_EQ(h.UserWord1, 1);
  EXPECT_EQ(h.UserWord2, 0);
  EXPECT_EQ(h.BlobBlockSize, 512u);

  tw::TableSpec spec;
  spec.fields = {tw::StringField("Text", 100)};
  std::vector<uint8_t> expected = tw::BuildDataFile(spec);
  // The header's values are checked one by one above. From byte 127 on, the descriptor must equal
  // the independent writer's byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 127, bytes.end()),
            std::vector<uint8_t>(expected.begin() + 127, expected.end()));

  TDataFile reopened;
  OpenReading(reopened, path);
  EXPECT_EQ(reopened.SlotCount(), 0);
}

TEST_F(DataFileTest, CreatedEncryptedTableReadsWithTheIndependentScrambler) {
  std::string path = dir_.File("Locked.DAT");
  TFieldDescriptor name;
  name.FieldName = "Name";
  name.FieldType = kTypeString;
  name.FieldSize = 8;
  TTableCreateOptions options;
  options.Password = "Key1";
  options.Description = "Mine";
  {
    TDataFile file;
    file.SetFileName(path);
    file.SetExclusive(true);
    file.CreateTableFiles({name}, options);
  }
  EXPECT_FALSE(GetCurrentFileSession()->HasPassword("Key1"));  // only known while creating
  std::vector<uint8_t> bytes = tarntest::ReadFileBytes(path);
  // Each text is preceded by its length, at 87 for the password and 35 for the description. The
  // lengths are stored unscrambled, which is why they can be used here before the texts are
  // readable.
  tw::ScrambleBytes(&bytes[88], bytes[87], true);
  tw::ScrambleBytes(&bytes[36], bytes[35], true);
  // The single descriptor is unscrambled as one run of 768 bytes; its name is a length-prefixed
  // string two bytes in.
  tw::ScrambleBytes(&bytes[127], 768, false);
  EXPECT_EQ(bytes[86], 1);
  EXPECT_EQ(std::string(bytes.begin() + 88, bytes.begin() + 92), "Key1");
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "Mine");
  EXPECT_EQ(GetShortString(&bytes[127 + 2], 30), "Name");
}

TEST_F(DataFileTest, CreationRefusesBadPasswordsAndDefinitions) {
  TFieldDescriptor good;
  good.FieldName = "A";
  good.FieldType = kTypeInteger;
  TFieldDescriptor invalid = good;
  invalid.FieldType = 0;
  TFieldDescriptor huge = good;
  huge.FieldType = kTypeString;
  huge.FieldSize = 250;
  // Both helpers change one thing in a copy of the valid definition, so that each case can be
  // refused for that reason alone.
  auto named = [&](const char* name) {
    TFieldDescriptor f = good;
    f.FieldName = name;
    return f;
  };
  TFieldDescriptor tooWide = huge;
  tooWide.FieldSize = 251;
  // 300 strings of 250 characters need at least 75000 bytes, though each field is valid by itself.
  std::vector<TFieldDescriptor> wide(300, huge);
  // The names must differ, or the duplicate name check could refuse the table instead of the
  // record size check.
  for (size_t i = 0; i < wide.size(); ++i) wide[i].FieldName = "F" + std::to_string(i);
  auto with = [&](auto change) {
    TFieldDescriptor f = good;
    change(f);
    return f;
  };
  TFieldDescriptor badDefault = good;
  badDefault.DefaultValue = "forty";
  // Several cases sit one step past a limit: 16 characters for a password, 251 for a string, 31
  // for a name. The pairs "10" and "9" show that bounds are compared as numbers, since as text
  // "10" sorts before "9" and both cases would pass.
  const struct {
    const char* name;
    std::vector<TFieldDescriptor> fields;
    std::string password;
    uint16_t code;
  } cases[] = {
      {"password of 16", {good}, "0123456789abcdef", errInvalidPassword},
      // Stored cut to its first 15 characters, it could never open the table again.
      {"password of 16 with a blank", {good}, " 123456789abcdef", errInvalidPassword},
      {"blank password", {good}, "   ", errInvalidPassword},
      {"type 0", {invalid}, "", errInvalidFieldDef},
      {"record too long", wide, "", errMaxRecordSize},
      {"duplicate name", {named("Name"), named("nAME")}, "", errInvalidFieldName},
      {"name not a letter first", {named("1st")}, "", errInvalidFieldName},
      {"empty name", {named("   ")}, "", errInvalidFieldName},
      {"string above 250", {tooWide}, "", errInvalidFieldDef},
      {"default not a number", {badDefault}, "", errInvalidValidityCheck},
      {"no fields", {}, "", errFieldLimits},
      {"string of size 0", {with([](auto& f) { f.FieldType = kTypeString, f.FieldSize = 0; })}, "", errInvalidFieldDef},
      {"bytes of size 0", {with([](auto& f) { f.FieldType = kTypeBytes, f.FieldSize = 0; })}, "", errInvalidFieldDef},
      {"BCD with 10 decimals", {with([](auto& f) { f.FieldType = kTypeBCD, f.FieldDecimals = 10; })}, "",
       errInvalidFieldDef},
      {"type 14", {with([](auto& f) { f.FieldType = 14; })}, "", errInvalidFieldDef},
      {"name of 31 characters", {named("N123456789012345678901234567890")}, "", errInvalidFieldName},
      {"min above max", {with([](auto& f) { f.MinValue = "10", f.MaxValue = "9"; })}, "", errInvalidValidityCheck},
      {"default below min", {with([](auto& f) { f.MinValue = "10", f.DefaultValue = "9"; })}, "",
       errInvalidValidityCheck},
      {"date min above max",
       {with([](auto& f) { f.FieldType = kTypeDate, f.MinValue = "12/31/2001", f.MaxValue = "01/01/2001"; })}, "",
       errInvalidValidityCheck},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDataFile file;
    file.SetFileName(dir_.File("Bad.DAT"));
    file.SetExclusive(true);
    TTableCreateOptions options;
    options.Password = c.password;
    try {
      file.CreateTableFiles(c.fields, options);
      ADD_FAILURE() << "created";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.Code(), c.code);
    }
    // Creation that fails must not leave the object open either.
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST_F(DataFileTest, HeaderWritesCountChanges) {
  std::string path = Write(EveryTypeSpec());
  TDataFile file;
  file.SetFileName(path);
  file.SetExclusive(true);
  file.OpenTable();
  // Nothing has changed since the open, so without being forced the header stays as it is and the
  // change count in its first four bytes remains 0.
  file.WriteHeader(false);
  EXPECT_EQ(GetI32(tarntest::ReadFileBytes(path).data()), 0);  // unchanged: not written
  file.WriteHeader(true);
  EXPECT_EQ(GetI32(tarntest::ReadFileBytes(path).data()), 1);
  // This changes the header in memory only. Closing the table then writes it, which raises the
  // count from 1 to 2 and stores the last RecordID, 8 + 1 = 9, at byte 17.
  file.HandOutRecordID();
  file.CloseTable();
  std::vector<uint8_t> bytes = tarntest::ReadFileBytes(path);
  EXPECT_EQ(GetI32(bytes.data()), 2);
  EXPECT_EQ(GetI32(bytes.data() + 17), 9);
  EXPECT_EQ(bytes[113], 1);  // written because it had changed
}

TEST_F(DataFileTest, RecordIDsWrapAfterTheLargest) {
  tw::TableSpec spec;
  spec.fields = {tw::IntegerField("N")};
  // The largest signed 32-bit number; adding one would overflow, so numbering starts again at 1.
  spec.lastRecordID = 2147483647;
  std::string path = Write(spec);
  TDataFile file;
  file.SetFileName(path);
  file.SetExclusive(true);
  file.OpenTable();
  EXPECT_EQ(file.HandOutRecordID(), 1);
}

TEST_F(DataFileTest, WrittenRecordsExtendTheFile) {
  std::string path = Write(EncryptedSpec("pw"));
  GetCurrentFileSession()->AddPassword("pw");
  {
    TDataFile file;
    file.SetFileName(path);
    file.SetExclusive(true);
    file.OpenTable();
    std::vector<uint8_t> image;
    file.InitRecord(image);
    // WriteRecord stores the image as given, so the caller puts the RecordID in first. InitRecord
    // comes before both, because it sets up the whole image.
    PutI32(image.data() + kRecordIDOffset, file.HandOutRecordID());
    WriteFieldValue(file.GetFieldDescriptor(2), image, std::string("third"));
    // The table has two slots, so slot 3 is the next one and writing it makes the file longer.
    file.WriteRecord(3, image);
    // With three slots now, only slot 4 could be added. Writing slot 5 would leave a gap and is
    // refused.
    EXPECT_THROW(file.WriteRecord(5, image), ETarnEngineError);
  }
  TDataFile file;
  OpenReading(file, path);
  // The slot count comes from a fresh open, so it also shows that the header was saved when the
  // first object went away.
  ASSERT_EQ(file.SlotCount(), 3);
  std::vector<uint8_t> third = file.ReadRecord(3);
  EXPECT_EQ(std::get<std::string>(ReadFieldValue(file.GetFieldDescriptor(2), third)), "third");
  EXPECT_EQ(GetI32(third.data() + kRecordIDOffset), 3);
}

TEST_F(DataFileTest, NewRecordsGetTheDefaultValues) {
  auto withDefault = [](tw::FieldSpec f, const char* text) {
    f.defaultValue = text;
    return f;
  };
  tw::TableSpec spec;
  spec.fields = {withDefault(tw::StringField("S", 5), "abc"),
                 withDefault(tw::TypedField("B", tw::kFtBoolean), "true"),
                 withDefault(tw::IntegerField("I"), "42"),
                 withDefault(tw::TypedField("F", tw::kFtFloat), "1.5"),
                 withDefault(tw::BCDField("M", 2), "12.5"),
                 withDefault(tw::TypedField("D", tw::kFtDate), "1/2/2000"),
                 withDefault(tw::TypedField("T", tw::kFtTime), "1:30:00 PM"),
                 tw::IntegerField("None")};
  TDataFile file;
  // Reading mode is enough, since InitRecord only fills an image in memory.
  OpenReading(file, Write(spec));
  ASSERT_TRUE(file.HasDefaults());
  std::vector<uint8_t> image;
  file.InitRecord(image);
  auto value = [&](int n) { return ReadFieldValue(file.GetFieldDescriptor(n), image); };
  EXPECT_EQ(std::get<std::string>(value(1)), "abc");
  EXPECT_EQ(std::get<bool>(value(2)), true);
  EXPECT_EQ(std::get<int64_t>(value(3)), 42);
  EXPECT_EQ(std::get<double>(value(4)), 1.5);
  // 12.5 is padded to the field's two decimals, giving 1250, and the number of decimals follows as
  // the last digit.
  EXPECT_EQ(std::get<TBCDValue>(value(5)).Stored, 12502);
  // The text is read month first: day 730120 is January 1, 2000, so January 2 is 730121. Read day
  // first it would be February 1, 730151.
  EXPECT_EQ(std::get<TDateValue>(value(6)).Day, 730121);
  // 1:30 PM is 13.5 hours, or 48600 seconds, in milliseconds.
  EXPECT_EQ(std::get<TTimeValue>(value(7)).Ms, 48600000);
  // A field without a default stays null, even when others in the table have one.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(value(8)));
}

}  // namespace
