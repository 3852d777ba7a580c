// A table's BLOB file as its data file opens, reads, creates and closes it: tables from the
// independent data file writer with BLOB files from the independent BLOB writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/scrambler.h"
#include "engine/data/data_file.h"
#include "tests/engine/blob/blob_format_writer.h"
#include "tests/support/table_writer.h"
#include "tests/support/test_support.h"
#include "tests/engine/data/table_definitions.h"

namespace {

using tarntest::ErrorOf;

using namespace tarn;
namespace tw = tarntest;

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Since 7 is odd, the bytes repeat only after 256 positions: index 0 gives 3, 36 gives 255 and 37
// wraps to 6. Blocks of one chain therefore hold different bytes, and a value read with blocks
// skipped, repeated or swapped does not compare equal.
std::vector<uint8_t> Pattern(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Two BLOB fields between ordinary ones; record 1 has a long memo and a picture, record 2 a
// short memo, record 3 no BLOB data, record 4 a reference into record 1's chain.
struct TBlobTable {
  tw::TableSpec spec;
  tarntest::TBlobFormatWriter blobs;
  // The lengths are chosen to need several blocks. A block spends 18 bytes on its own header, so a
  // 64-byte block carries 46: this memo takes 22 blocks, the picture 3 and the short memo 1. With
  // 512-byte blocks the memo still needs 3, at 494 bytes each.
  std::vector<uint8_t> longMemo = Pattern(1000);
  std::vector<uint8_t> picture = Pattern(130);
  std::vector<uint8_t> shortMemo = Text("short note");
  uint32_t longMemoAt = 0;
  uint32_t shortMemoAt = 0;

  explicit TBlobTable(uint32_t blockSize) : blobs(blockSize) {
    spec.blobBlockSize = blockSize;
    spec.fields = {tw::AutoIncField("ID"), tw::StringField("Title", 10),
                   tw::TypedField("Notes", tw::kFtBlob, tw::kStMemo), tw::IntegerField("Pages"),
                   tw::TypedField("Picture", tw::kFtBlob, 26)};
    // The second argument is the owning record, so it must match the position of the row that
    // refers to the chain, counted from 1. The rows below keep to this except the fourth, which
    // borrows the chain owned by record 1.
    longMemoAt = blobs.AddChain(longMemo, 1);
    uint32_t pictureAt = blobs.AddChain(picture, 1);
    shortMemoAt = blobs.AddChain(shortMemo, 2);
    blobs.AddFreeBlock();
    spec.rows.push_back({tw::Null(), tw::Str("one"), tw::Blob(longMemoAt), tw::I32(1), tw::Blob(pictureAt)});
    spec.rows.push_back({tw::Null(), tw::Str("two"), tw::Blob(shortMemoAt), tw::I32(2), tw::Null()});
    spec.rows.push_back({tw::Null(), tw::Str("three"), tw::Null(), tw::I32(3), tw::Null()});
    spec.rows.push_back({tw::Null(), tw::Str("four"), tw::Blob(longMemoAt), tw::I32(4), tw::Null()});
  }
};

class DataFileBlobTest : public testing::Test {
 protected:
  // Passwords belong to the file session and not to a table object, so they are dropped here too,
  // for a test that an ASSERT ends before its own cleanup.
  void TearDown() override { GetCurrentFileSession()->RemoveAllPasswords(); }

  void Write(const tw::TableSpec& spec, const std::vector<uint8_t>& blobBytes) {
    tw::WriteDataFile(dataPath_, spec);
    tarntest::WriteFileBytes(blobPath_, blobBytes);
  }

  void OpenReading(TDataFile& file) {
    file.SetFileName(dataPath_);
    file.SetReadOnly(true);
    file.OpenTable();
  }

  // The record image holds only a reference to the BLOB, so the record is read first and its image
  // handed on. Each call reads the record again, which lets a test see changes made between two
  // calls. An error from either read reaches the caller.
  std::vector<uint8_t> BlobOf(TDataFile& file, int32_t recordNumber, int fieldNumber) {
    std::vector<uint8_t> image = file.ReadRecord(recordNumber);
    return file.ReadBlobValue(recordNumber, fieldNumber, image);
  }

  // The engine code `action` fails with, 0 when it does not.
  TEngineScope engine_;
  tarntest::TempDir dir_;
  // Both paths are built from dir_ in their initializers, so dir_ has to stay declared before
  // them.
  std::string dataPath_ = dir_.File("Topics.DAT");
  std::string blobPath_ = dir_.File("Topics.BLB");
};

TEST_F(DataFileBlobTest, ReadsBlobValuesThroughTheBlobFile) {
  for (bool encrypted : {false, true}) {
    for (uint32_t blockSize : {64u, 512u}) {
      SCOPED_TRACE(testing::Message() << "block size " << blockSize << (encrypted ? ", encrypted" : ""));
      TBlobTable table(blockSize);
      if (encrypted) {
        table.spec.password = "Sesame";
        // The session must know the password before OpenReading, which passes none itself.
        GetCurrentFileSession()->AddPassword("Sesame");
      }
      TScrambleSeed seed = TableDataSeed();
      Write(table.spec, table.blobs.Image(encrypted, seed.A, seed.B));
      TDataFile file;
      OpenReading(file);
      ASSERT_NE(file.BlobFile(), nullptr);
      EXPECT_EQ(file.BlobFile()->BlockSize(), blockSize);
      EXPECT_EQ(file.BlobFile()->Header().EndOfFile, table.blobs.Bytes().size());
      EXPECT_EQ(BlobOf(file, 1, 3), table.longMemo);
      EXPECT_EQ(BlobOf(file, 1, 5), table.picture);
      EXPECT_EQ(BlobOf(file, 2, 3), table.shortMemo);
      // A null reference reads as an empty value and not as an error, both in a record that has
      // another BLOB (2) and in one that has none (3).
      EXPECT_EQ(BlobOf(file, 2, 5), std::vector<uint8_t>());
      EXPECT_EQ(BlobOf(file, 3, 3), std::vector<uint8_t>());
      // A reference into another record's chain is damage, never an empty value.
      EXPECT_EQ(ErrorOf([&] { BlobOf(file, 4, 3); }), errBlobBuffersCorrupt);
      // Checked after the refused read of record 4, so it also shows that a failing read leaves no
      // BLOB open.
      EXPECT_EQ(file.BlobFile()->OpenBlobCount(), 0);
      EXPECT_FALSE(file.BlobFile()->HoldsReadLock());  // taken for each read, then given back
      std::vector<uint8_t> image = file.ReadRecord(1);
      // Field numbers count from 1, so 2 is the string field Title, which has no BLOB reference to
      // follow.
      EXPECT_EQ(ErrorOf([&] { file.ReadBlobValue(1, 2, image); }), errInvalidBlobField);
      GetCurrentFileSession()->RemoveAllPasswords();
    }
  }
}

TEST_F(DataFileBlobTest, DamagedChainsRaiseAndChangeNothing) {
  const uint32_t bs = 64;
  // In a block, the next block's position is at offset 4 and the owner at offset 10; `first + bs`
  // is the second block of the chain. Position 100 lies inside the 512-byte header, and 1 << 20 is
  // far beyond this small file. Ending the chain at the second block leaves 2 * 46 = 92 of the
  // 1000 bytes, which is reported as the end of the BLOB and not as corruption.
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&, uint32_t first)> spoil;
    uint16_t code;
  } cases[] = {
      {"next block inside the header", [](auto& f, uint32_t first) { tw::Le32(f, first + 4, 100); },
       errBlobBuffersCorrupt},
      {"next block past the end", [](auto& f, uint32_t first) { tw::Le32(f, first + 4, 1u << 20); },
       errBlobBuffersCorrupt},
      {"next block off the grid", [](auto& f, uint32_t first) { tw::Le32(f, first + 4, first + bs + 1); },
       errBlobBuffersCorrupt},
      {"chain loops back", [](auto& f, uint32_t first) { tw::Le32(f, first + bs + 4, first); },
       errBlobBuffersCorrupt},
      {"later block of another record", [](auto& f, uint32_t first) { tw::Le32(f, first + bs + 10, 9); },
       errBlobBuffersCorrupt},
      {"chain ends early", [](auto& f, uint32_t first) { tw::Le32(f, first + bs + 4, 0); }, errEndOfBlob},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because spoil changes the writer's bytes in place and damage would
    // otherwise pile up.
    TBlobTable table(bs);
    c.spoil(table.blobs.Bytes(), table.longMemoAt);
    Write(table.spec, table.blobs.Bytes());
    // Taken after the damage and before the open, so the comparison below catches a repair as well
    // as any other write.
    std::vector<uint8_t> dataBefore = tarntest::ReadFileBytes(dataPath_);
    std::vector<uint8_t> blobBefore = tarntest::ReadFileBytes(blobPath_);
    {
      // The table lives in an inner scope so that it is gone before the files are compared; a
      // write made while closing would show up too.
      TDataFile file;
      OpenReading(file);
      EXPECT_EQ(ErrorOf([&] { BlobOf(file, 1, 3); }), c.code);
      EXPECT_EQ(file.BlobFile()->OpenBlobCount(), 0);
      EXPECT_FALSE(file.BlobFile()->HoldsReadLock());
      EXPECT_EQ(BlobOf(file, 2, 3), table.shortMemo);  // the file stays usable
    }
    EXPECT_EQ(tarntest::ReadFileBytes(dataPath_), dataBefore);
    EXPECT_EQ(tarntest::ReadFileBytes(blobPath_), blobBefore);
  }
}

TEST_F(DataFileBlobTest, OpeningNeedsASoundBlobFile) {
  // Offset 8 holds the version, which is 3 in a file the engine creates. A length of 300 cuts into
  // the 512-byte header. The end of file at offset 13 must lie a whole number of blocks past the
  // header: 600 - 512 = 88 is no multiple of 64.
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;  // null: no BLOB file at all
    uint16_t code;
  } cases[] = {
      {"missing", nullptr, errInvalidPath},
      {"wrong version", [](auto& f) { f[8] = 2; }, errWrongVersion},
      {"short header", [](auto& f) { f.resize(300); }, errReadFailed},
      {"end off the grid", [](auto& f) { tw::Le32(f, 13, 600); }, errHeaderCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBlobTable table(64);
    Write(table.spec, table.blobs.Bytes());
    // An empty std::function tests false, which selects the case that removes the file just
    // written.
    if (c.spoil) {
      std::vector<uint8_t> bytes = table.blobs.Bytes();
      c.spoil(bytes);
      tarntest::WriteFileBytes(blobPath_, bytes);
    } else {
      std::remove(blobPath_.c_str());
    }
    TDataFile file;
    EXPECT_EQ(ErrorOf([&] { OpenReading(file); }), c.code);
    // A failed open must leave nothing half open: the data file counts as closed although only its
    // BLOB file was at fault.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.BlobFile(), nullptr);
  }
}

TEST_F(DataFileBlobTest, TableWithoutBlobFieldsHasNoBlobFile) {
  tw::TableSpec spec;
  spec.fields = {tw::StringField("Title", 10)};
  spec.rows.push_back({tw::Str("x")});
  tw::WriteDataFile(dataPath_, spec);
  TDataFile file;
  // No BLOB file was written to this test's directory, so the open succeeds only if it does not
  // look for one.
  OpenReading(file);
  EXPECT_EQ(file.BlobFile(), nullptr);
}

// The header says there are no BLOB fields, a descriptor says otherwise: nothing to read from.
TEST_F(DataFileBlobTest, BlobFieldWithoutBlobFileIsRefused) {
  TBlobTable table(64);
  // The files are built and written by hand here, since the header has to be altered in between
  // and no BLOB file may exist. The open itself succeeds; the refusal comes when the field is
  // read.
  std::vector<uint8_t> bytes = tw::BuildDataFile(table.spec);
  tw::Le16(bytes, 25, 0);
  tarntest::WriteFileBytes(dataPath_, bytes);
  tarntest::WriteFileBytes(dir_.File("Topics.IDX"), tw::BuildIndexFile(table.spec));
  TDataFile file;
  OpenReading(file);
  EXPECT_EQ(ErrorOf([&] { BlobOf(file, 1, 3); }), errInvalidBlobField);
}

TEST_F(DataFileBlobTest, CreatedTableHasItsBlobFile) {
  TFieldDescriptor title;
  title.FieldName = "Title";
  title.FieldType = kTypeString;
  title.FieldSize = 20;
  TFieldDescriptor notes;
  notes.FieldName = "Notes";
  notes.FieldType = kTypeBlob;
  notes.FieldSubType = kSubMemo;
  TTableCreateOptions options;
  options.BlobBlockSize = 100;
  std::vector<uint8_t> value = Pattern(300);  // four blocks of 82 bytes
  {
    TDataFile file;
    file.SetFileName(dataPath_);
    file.SetExclusive(true);
    file.CreateTableFiles({title, notes}, options);
    // Read while the table is still open: the 512-byte header is already on disk when creation
    // returns, before any value is stored.
    std::vector<uint8_t> blob = tarntest::ReadFileBytes(blobPath_);
    ASSERT_EQ(blob.size(), 512u);
    EXPECT_EQ(tw::Rd32(blob, 0), 1u);   // ChangeCount after the first header write
    EXPECT_EQ(blob[8], 3);              // Version
    EXPECT_EQ(tw::Rd32(blob, 9), 0u);   // FirstFreeBlock
    EXPECT_EQ(tw::Rd32(blob, 13), 512u);  // EndOfFile

    std::vector<uint8_t> image;
    file.InitRecord(image);
    PutI32(image.data() + kRecordIDOffset, file.HandOutRecordID());
    // This has to come before WriteRecord, because it puts the reference to the new chain into the
    // image; a record written earlier would not lead to the value.
    file.WriteBlobValue(1, 2, image, value);
    file.WriteRecord(1, image);
  }
  std::vector<uint8_t> blob = tarntest::ReadFileBytes(blobPath_);
  // 300 bytes fill three blocks of 82 (246) and put 54 in a fourth, which still takes its full 100
  // bytes in the file. The end of file is thus 512 + 400 = 912, with blocks at 512, 612, 712 and
  // 812.
  ASSERT_EQ(blob.size(), 512u + 4 * 100);
  EXPECT_EQ(tw::Rd32(blob, 13), 912u);
  // The raw helpers check the layout without the engine, so a mistake made alike in its writing
  // and reading cannot pass unnoticed.
  EXPECT_EQ(tarntest::ReadRawChain(blob, 512, 100), value);
  for (uint32_t at = 512; at < 912; at += 100) EXPECT_EQ(tarntest::ReadRawBlock(blob, at, 100).owner, 1u);

  TDataFile file;
  OpenReading(file);
  EXPECT_EQ(BlobOf(file, 1, 2), value);
}

// With strict change detection every read sees what another user wrote last; a change of BLOB
// values alone moves the BLOB file's counter and perhaps the data file's, never the index's.
TEST_F(DataFileBlobTest, StrictReaderSeesAnotherUsersBlobChange) {
  for (bool dataCounterToo : {false, true}) {
    SCOPED_TRACE(dataCounterToo ? "both counters" : "BLOB counter only");
    TBlobTable table(64);
    Write(table.spec, table.blobs.Bytes());
    TDataFile file;
    // Must precede the open, as the mode cannot be changed on an open table.
    file.SetStrictChangeDetection(true);
    OpenReading(file);
    // Reads the old value first, so that anything the reader keeps from it is out of date when the
    // file changes below.
    ASSERT_EQ(BlobOf(file, 2, 3), table.shortMemo);

    std::vector<uint8_t> changed = table.blobs.Bytes();
    // Offset 18 is the first data byte of the block, so "short note" becomes "Short note" with
    // length and chain unchanged.
    changed[table.shortMemoAt + 18] = 'S';
    // The change counter at offset 0 is raised along with the data, as it is what tells the reader
    // that its copy is stale.
    tw::Le32(changed, 0, tw::Rd32(changed, 0) + 1);
    tarntest::WriteFileBytes(blobPath_, changed);
    if (dataCounterToo) {
      table.spec.changeCount += 1;
      tw::WriteDataFile(dataPath_, table.spec);
    }
    EXPECT_EQ(BlobOf(file, 2, 3), Text("Short note"));
  }
}

TEST_F(DataFileBlobTest, StrictModeChangesOnlyWhileClosed) {
  TBlobTable table(64);
  Write(table.spec, table.blobs.Bytes());
  TDataFile file;
  OpenReading(file);
  EXPECT_EQ(ErrorOf([&] { file.SetStrictChangeDetection(true); }), errFileInUse);
  // The refused call must also leave the setting as it was, not merely report the error.
  EXPECT_FALSE(file.StrictChangeDetection());
}

}  // namespace
