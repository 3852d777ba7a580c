// The index header, descriptors and their management, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/scrambler.h"
#include "tests/engine/index/index_fixture.h"

namespace tarntest {
namespace {

using tarn::TIndexDescriptor;
using tarn::TIndexFile;

// Checks the index file's header page, its descriptor slots and the operations that change them,
// by comparing the open index object with the bytes on disk. Each test builds a three-field table
// and passes it to a fixture, which creates the file exclusively and writes its header once before
// the test body starts. Tests then define, select or drop indexes, or reopen the file in shared
// mode. Many end with the fixture's verifier, which flushes pages and header first. Table settings
// that shape the file must therefore be made before the fixture is constructed.
struct TTwoFieldTable {
  TTwoFieldTable() {
    table.AddField(tarn::kTypeInteger);
    table.AddField(tarn::kTypeString, 10);
    table.AddField(tarn::kTypeBlob);
  }
  TIndexDescriptor Secondary(const std::string& name) {
    // The key length must match the field: presence byte, ten characters and terminator make 12,
    // and the 4-byte record ID suffix brings it to 16.
    return TTestTable::Definition(name, {2}, 16);
  }
  TTestTable table;
};

TEST(IndexFileTest, NewFileHasOnlyItsHeader) {
  TTwoFieldTable t;
  TIndexFixture fixture(t.table);
  std::vector<uint8_t> bytes = ReadFileBytes(fixture.Path());
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(tarn::GetI32(bytes.data()), 1);
  EXPECT_EQ(bytes[8], 3);
  EXPECT_EQ(tarn::GetI32(bytes.data() + 9), 4096);
  // Descriptors are 120 bytes each and start at offset 14, so slot 31, the last one, begins at 14
  // + 3720 = 3734.
  const uint8_t* sysDeleted = bytes.data() + 14 + 31 * 120;
  EXPECT_EQ(tarn::GetShortString(sysDeleted, 30), "Sys Deleted");
  // Five bytes are one status byte and a four-byte record ID.
  EXPECT_EQ(tarn::GetU16(sysDeleted + 31), 5);
  fixture.Index().DefinePrimaryIndex(TTestTable::Definition("", {1}, 5, 1));
  EXPECT_TRUE(fixture.Verify().empty());
}

TEST(IndexFileTest, HeaderIsWrittenOnlyWhenModifiedOrForced) {
  TTwoFieldTable t;
  TIndexFixture fixture(t.table);
  TIndexFile& index = fixture.Index();
  // The fixture's forced write already brought the counter to 1. With nothing modified this call
  // must leave it there; the modified write then gives 2 and the forced one 3.
  index.WriteHeader(false);
  EXPECT_EQ(index.ChangeCounter(), 1);
  index.IncRecordCount();
  index.WriteHeader(false);
  EXPECT_EQ(index.ChangeCounter(), 2);
  index.WriteHeader(true);
  EXPECT_EQ(index.ChangeCounter(), 3);
  EXPECT_FALSE(index.HeaderChanged());
  EXPECT_EQ(tarn::GetI32(ReadFileBytes(fixture.Path()).data() + tarn::kHdrRecordCount), 1);
}

TEST(IndexFileTest, AnotherWriterIsNoticedByTheChangeCounter) {
  TTwoFieldTable t;
  TIndexFixture fixture(t.table);
  // Shared mode, so that a second index object can open the same file.
  fixture.Reopen(false);
  TIndexFile other(t.table);
  other.SetFileName(fixture.Path());
  other.OpenFile();
  other.IncRecordCount();
  other.WriteHeader(false);
  // Ask this before reading the record count: GetRecordCount picks up the other writer's header,
  // after which no change is reported any more.
  EXPECT_TRUE(fixture.Index().HeaderChanged());
  EXPECT_EQ(fixture.Index().GetRecordCount(), 1);
  EXPECT_FALSE(fixture.Index().HeaderChanged());
}

TEST(IndexFileTest, WrongVersionFailsToOpen) {
  TTwoFieldTable t;
  TIndexFixture fixture(t.table);
  fixture.Index().CloseFile();
  std::vector<uint8_t> bytes = ReadFileBytes(fixture.Path());
  // Byte 8 holds the format version, which is 3 in a new file.
  bytes[8] = 2;
  WriteFileBytes(fixture.Path(), bytes);
  EXPECT_EQ(EngineErrorOf([&] { fixture.Index().OpenFile(); }), tarn::errWrongVersion);
  EXPECT_FALSE(fixture.Index().IsOpen());
}

TEST(IndexFileTest, EncipheredFileHoldsScrambledImages) {
  TTwoFieldTable t;
  // Must precede the fixture, whose constructor already writes the header to disk.
  t.table.SetEncrypted(true);
  TIndexFixture fixture(t.table);
  TIndexFile& index = fixture.Index();
  index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 5, 1));
  std::vector<uint8_t> record = t.table.NewRecord(1);
  t.table.SetInt(record, 1, 42);
  std::vector<uint8_t> key(tarn::kKeyBufferSize);
  index.BuildKey(record.data(), key.data());
  index.InsertKey(key.data(), 1);
  fixture.Reopen(false);
  std::vector<uint8_t> bytes = ReadFileBytes(fixture.Path());
  // One header block and one page, since a single key fits in the root leaf. The two blocks are
  // scrambled separately, each from the same seed, so each is unscrambled on its own below.
  ASSERT_EQ(bytes.size(), 8192u);
  std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 4096);
  EXPECT_NE(header[8], 3);
  tarn::Scramble(header.data(), 4096, tarn::TableDataSeed());
  EXPECT_EQ(header[8], 3);
  std::vector<uint8_t> page(bytes.begin() + 4096, bytes.end());
  tarn::Scramble(page.data(), 4096, tarn::TableDataSeed());
  EXPECT_EQ(page[0], tarn::kPageRootLeaf);
  EXPECT_EQ(tarn::GetU16(page.data() + 1), 1);
  // Reads the key back through the reopened index, which has to decipher the page itself.
  EXPECT_TRUE(index.KeyExists(key.data()));
  index.IncRecordCount();
  index.WriteHeader(false);
  EXPECT_FALSE(index.HeaderChanged());
  EXPECT_TRUE(fixture.Verify().empty());
}

TEST(IndexFileTest, DescriptorChangesNeedExclusiveUse) {
  TTwoFieldTable t;
  TIndexFixture fixture(t.table);
  fixture.Reopen(false);
  TIndexFile& index = fixture.Index();
  // The file was reopened shared, and the mode is refused even though these definitions are
  // otherwise acceptable.
  EXPECT_EQ(EngineErrorOf([&] { index.AddSecondaryIndex(t.Secondary("ByName")); }),
            tarn::errNeedExclusive);
  EXPECT_EQ(EngineErrorOf([&] { index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 5)); }),
            tarn::errNeedExclusive);
  EXPECT_EQ(EngineErrorOf([&] { index.DropIndex(true); }), tarn::errNeedExclusive);
}

TEST(IndexFileTest, DefinitionErrorsInTheirOrder) {
  TTwoFieldTable t;
  TIndexFixture fixture(t.table);
  TIndexFile& index = fixture.Index();
  index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 5, 1));
  EXPECT_EQ(EngineErrorOf([&] { index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 5)); }),
            tarn::errPrimaryIndexExists);
  TIndexDescriptor tooMany = t.Secondary("Wide");
  // Only the count is raised; the limit has to be reported before the fields are looked at.
  tooMany.FieldCount = 17;
  struct TCase {
    TIndexDescriptor Definition;
    uint16_t Code;
  };
  const TCase cases[] = {
      {tooMany, tarn::errIndexLimits},
      {t.Secondary(""), tarn::errIndexNameMissing},
      {t.Secondary("1st"), tarn::errInvalidIndexName},
      {TTestTable::Definition("Blob", {3}, 5), tarn::errInvalidIndexFieldType},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(EngineErrorOf([&] { index.AddSecondaryIndex(c.Definition); }), c.Code)
        << c.Definition.Name;
  index.AddSecondaryIndex(t.Secondary("BYNAME"));
  // Names match without regard to case or trailing blanks, so this one collides with BYNAME.
  EXPECT_EQ(EngineErrorOf([&] { index.AddSecondaryIndex(t.Secondary("ByName ")); }),
            tarn::errIndexExists);
  // BYNAME and I2 to I30 make 1 + 29 = 30 secondary indexes, filling slots 1 to 30 between the
  // primary in slot 0 and Sys Deleted in slot 31. The total also shows that the rejected
  // definitions took no slot.
  for (int i = 2; i <= 30; ++i) index.AddSecondaryIndex(t.Secondary("I" + std::to_string(i)));
  EXPECT_EQ(index.GetSecondaryIndexCount(), 30);
  EXPECT_EQ(EngineErrorOf([&] { index.AddSecondaryIndex(t.Secondary("Extra")); }),
            tarn::errIndexLimits);
  EXPECT_EQ(index.GetSecondaryIndexCount(), 30);
  EXPECT_TRUE(fixture.Verify().empty());
}

TEST(IndexFileTest, TableWithoutPrimaryFieldsHasNoPrimaryIndex) {
  TTwoFieldTable t;
  TIndexFixture fixture(t.table);
  TIndexFile& index = fixture.Index();
  // An empty descriptor stands for no primary index: slot 0 stays all zeros and the records are in
  // natural order.
  index.DefinePrimaryIndex(TIndexDescriptor());
  EXPECT_TRUE(index.GetNoPrimaryIndex());
  uint8_t zeros[120] = {};
  EXPECT_EQ(std::memcmp(index.HeaderImage().data() + 14, zeros, 120), 0);
  EXPECT_TRUE(index.NaturalOrder());
}

TEST(IndexFileTest, SelectionByNameIgnoresCaseAndFallsBackToPrimary) {
  TTwoFieldTable t;
  TIndexFixture fixture(t.table);
  TIndexFile& index = fixture.Index();
  index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 5, 1));
  index.AddSecondaryIndex(t.Secondary("ByName"));
  index.SelectIndexByName("BYNAME");
  EXPECT_EQ(index.CurrentIndex(), 1);
  EXPECT_EQ(index.CurrentKeys().Length(), 16);
  // An unknown name raises no error but selects slot 0, the primary index, whose name is empty.
  index.SelectIndexByName("Unknown");
  EXPECT_EQ(index.CurrentIndex(), 0);
  EXPECT_EQ(index.CurrentIndexName(), "");
}

TEST(IndexFileTest, DroppingAnIndexMovesTheLaterOnesDownAndKeepsItsPages) {
  TTwoFieldTable t;
  TIndexFixture fixture(t.table);
  TIndexFile& index = fixture.Index();
  index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 5, 1));
  for (int i = 1; i <= 4; ++i) index.AddSecondaryIndex(t.Secondary("S" + std::to_string(i)));
  // DropIndex acts on the current index, so this selects S2 both for the inserts and for the drop.
  index.SelectIndex(2);
  std::vector<int32_t> pages;
  for (int32_t v = 0; v < 1000; ++v) {
    std::vector<uint8_t> record = t.table.NewRecord(v + 1);
    t.table.SetString(record, 2, "k" + std::to_string(v));
    std::vector<uint8_t> key(tarn::kKeyBufferSize);
    index.BuildKey(record.data(), key.data());
    index.InsertKey(key.data(), v + 1);
  }
  std::vector<uint8_t> before = index.HeaderImage();
  index.DropIndex(true);
  EXPECT_EQ(index.GetSecondaryIndexCount(), 3);
  EXPECT_EQ(index.GetIndexDescriptor(1).Name, "S1");
  EXPECT_EQ(index.GetIndexDescriptor(2).Name, "S3");
  EXPECT_EQ(index.GetIndexDescriptor(3).Name, "S4");
  // The dropped descriptor moves to the slot just past the last live one. It loses its root but
  // keeps its pages as a free chain, so they aren't lost to the file.
  EXPECT_EQ(index.GetIndexDescriptor(4).Name, "S2");
  EXPECT_EQ(index.RootOf(4), 0);
  int32_t chain = index.FreeChainOf(4);
  EXPECT_NE(chain, 0);
  const int kSlot31 = tarn::kHdrDescriptors + 31 * tarn::kDescriptorSize;
  // The 240 bytes cover slot 31 and the 120 bytes behind it; moving descriptors down must not
  // shift either.
  EXPECT_TRUE(std::equal(before.begin() + kSlot31, before.begin() + kSlot31 + 240,
                         index.HeaderImage().begin() + kSlot31));
  EXPECT_TRUE(fixture.Verify().empty());
  int32_t end = index.EndOffset();
  // S5 takes slot 4 and inherits the chain left there. Its first key takes the head of that chain
  // as root page, so the file does not grow.
  index.AddSecondaryIndex(t.Secondary("S5"));
  index.SelectIndex(4);
  std::vector<uint8_t> record = t.table.NewRecord(1);
  t.table.SetString(record, 2, "again");
  std::vector<uint8_t> key(tarn::kKeyBufferSize);
  index.BuildKey(record.data(), key.data());
  index.InsertKey(key.data(), 1);
  EXPECT_EQ(index.RootOf(4), chain);
  EXPECT_EQ(index.EndOffset(), end);
  EXPECT_TRUE(fixture.Verify().empty());
}

}  // namespace
}  // namespace tarntest
