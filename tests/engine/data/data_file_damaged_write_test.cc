// Changes on a table whose files are damaged: each change that would write by a damaged
// header, free list or BLOB reference is refused with the engine's error before any byte of
// the three files changes, shared and exclusive alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/blob/blob_file_format.h"
#include "engine/data/data_file.h"
#include "engine/data/field_value.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;

using tarntest::Field;
using tarntest::Index;

// Append needs room for a new memo, delete gives a memo's blocks back, and update does both; which
// kinds a BLOB damage stops follows from this.
enum TChangeKind { kAppend, kUpdate, kDelete };

const char* KindName(TChangeKind kind) {
  return kind == kAppend ? "append" : kind == kUpdate ? "update" : "delete";
}

// Notes: Name (string 20, primary index), Code (integer, "ByCode"), Memo (BLOB). Records 1..3
// hold a memo of one block each; record 2 is deleted, so its block heads the free list.
class DamagedWriteTest : public testing::Test {
 protected:
  static constexpr int kName = 1, kCode = 2, kMemo = 3;

  void SetUp() override {
    TDataFile table;
    table.SetFileName(path_);
    table.SetExclusive(true);
    table.CreateTableFiles({Field("Name", kTypeString, 20), Field("Code", kTypeInteger), Field("Memo", kTypeBlob)},
                           {Index("", {kName}), Index("ByCode", {kCode})}, {});
    for (int r = 1; r <= 3; ++r) {
      std::vector<uint8_t> image;
      table.InitRecord(image);
      WriteFieldValue(table.GetFieldDescriptor(kName), image, "name" + std::to_string(r));
      WriteFieldValue(table.GetFieldDescriptor(kCode), image, int64_t{r});
      // Record 1 gets 100 bytes of 'b', record 2 of 'c', record 3 of 'd'. The memo is set on the
      // image before the append, since the appended record has to carry its reference.
      table.SetBlobValue(kMemo, image, std::vector<uint8_t>(100, static_cast<uint8_t>('a' + r)));
      table.AppendRecord(image);
    }
    // The layout is kept while the table is open, because MemoReference later finds the field in
    // plain file bytes with no table at hand.
    memoOffset_ = table.GetFieldDescriptor(kMemo).FieldOffset;
    fieldCount_ = static_cast<uint16_t>(table.FieldDescriptors().size());
    recordSize_ = table.TableRecordSize();
    table.DeleteRecord(2);
    table.CloseTable();
  }

public:
  // The BLOB reference of record `r` in the data file's bytes.
  uint8_t* MemoReference(std::vector<uint8_t>& data, int32_t r) const {
    // The reference begins one byte past the field's offset. The method is public because the
    // damage lambdas call it through a DamagedWriteTest&, and the derived test class may not reach
    // a protected member through a reference to its base.
    return data.data() + RecordPosition(r, fieldCount_, recordSize_) + memoOffset_ + 1;
  }

protected:
  std::vector<std::vector<uint8_t>> Files() const {
    // The order data, index, BLOB is relied on by the tests, which use positions 0, 1 and 2.
    return {tarntest::ReadFileBytes(path_), tarntest::ReadFileBytes(indexPath_),
            tarntest::ReadFileBytes(blobPath_)};
  }

  // One change on the table as it is on disk (opening it included); the engine error it
  // raises, 0 when it is made.
  uint16_t Change(TChangeKind kind, bool exclusive, std::string& message) {
    // A new table object for each change, so that nothing read in an earlier round hides the bytes
    // now on disk.
    TDataFile table;
    table.SetFileName(path_);
    table.SetExclusive(exclusive);
    uint16_t code = 0;
    try {
      // Opening is inside the try because a damage may already be refused here, which counts the
      // same as a refusal by the change.
      table.OpenTable();
      std::vector<uint8_t> image;
      if (kind == kAppend) {
        table.InitRecord(image);
        WriteFieldValue(table.GetFieldDescriptor(kName), image, std::string("new"));
        WriteFieldValue(table.GetFieldDescriptor(kCode), image, int64_t{9});
        // As long as the memos from SetUp, so it needs one block, and the free list has one to
        // give.
        table.SetBlobValue(kMemo, image, std::vector<uint8_t>(100, 'n'));
        table.AppendRecord(image);
      } else if (kind == kUpdate) {
        // Starting from the stored record keeps its name and its present memo reference, so the
        // update has an old chain to replace.
        image = table.ReadRecord(1);
        WriteFieldValue(table.GetFieldDescriptor(kCode), image, int64_t{7});
        // 1500 bytes in place of 100: the update has to deal with the old chain and also find room
        // for a longer one.
        table.SetBlobValue(kMemo, image, std::vector<uint8_t>(1500, 'u'));
        table.UpdateRecord(1, image, true);
      } else {
        table.DeleteRecord(1);
      }
    } catch (const ETarnEngineError& e) {
      code = e.Code();
      message = e.what();
    }
    // Reached after a refusal too, so whatever closing writes is on disk before the caller
    // compares the files.
    table.CloseTable();
    return code;
  }

  TEngineScope engine_;
  // Must stay declared before the three paths, whose initializers call it.
  tarntest::TempDir dir_;
  std::string path_ = dir_.File("Notes.DAT");
  std::string indexPath_ = dir_.File("Notes.IDX");
  std::string blobPath_ = dir_.File("Notes.BLB");
  int memoOffset_ = 0;
  uint16_t fieldCount_ = 0;
  uint16_t recordSize_ = 0;
};

// Refused lists just the kinds of change that must fail with Code; a kind left out is not tried
// with that damage.
struct TDamage {
  const char* Name;
  // Damages the bytes of the three files: data, index, BLOB.
  std::function<void(DamagedWriteTest&, std::vector<uint8_t>&, std::vector<uint8_t>&, std::vector<uint8_t>&)> Apply;
  uint16_t Code;
  std::vector<TChangeKind> Refused;
};

uint8_t* DescriptorOf(std::vector<uint8_t>& index, int slot) {
  return index.data() + kHdrDescriptors + kDescriptorSize * slot;
}

TEST_F(DamagedWriteTest, ChangesByDamagedBytesAreRefusedAndLeaveTheFilesAsTheyWere) {
  const std::vector<TDamage> damages = {
      {"primary root past the index end",
       [](DamagedWriteTest&, std::vector<uint8_t>&, std::vector<uint8_t>& index, std::vector<uint8_t>&) {
         // Eight pages beyond the end that the index header itself records.
         PutI32(DescriptorOf(index, kPrimaryIndex) + kDescRoot, GetI32(index.data() + kHdrEndOffset) + 8 * kIndexPageSize);
       },
       errIndexBuffersCorrupt, {kAppend, kUpdate, kDelete}},
      {"secondary free chain head off a page boundary",
       [](DamagedWriteTest&, std::vector<uint8_t>&, std::vector<uint8_t>& index, std::vector<uint8_t>&) {
         PutI32(DescriptorOf(index, 1) + kDescFreeChain, kIndexPageSize + 100);
       },
       errIndexBuffersCorrupt, {kAppend, kUpdate, kDelete}},
      {"unused slot's root far outside the file",
       [](DamagedWriteTest&, std::vector<uint8_t>&, std::vector<uint8_t>& index, std::vector<uint8_t>&) {
         // The table defines two indexes, in slots 0 and 1, so no change would walk this tree; the
         // refusal has to come from a check of the descriptors themselves.
         PutI32(DescriptorOf(index, 7) + kDescRoot, 0x40000000);
       },
       errIndexBuffersCorrupt, {kAppend, kUpdate, kDelete}},
      {"index end offset past the file's length",
       [](DamagedWriteTest&, std::vector<uint8_t>&, std::vector<uint8_t>& index, std::vector<uint8_t>&) {
         PutI32(index.data() + kHdrEndOffset, static_cast<int32_t>(index.size()) + 4 * kIndexPageSize);
       },
       errIndexBuffersCorrupt, {kAppend, kUpdate, kDelete}},
      {"BLOB end far past the file's length",
       [](DamagedWriteTest&, std::vector<uint8_t>&, std::vector<uint8_t>&, std::vector<uint8_t>& blob) {
         PutU32(blob.data() + kBlobEndOfFileOffset, static_cast<uint32_t>(blob.size()) + 100 * 512);
       },
       errBlobBuffersCorrupt, {kAppend, kUpdate, kDelete}},
      {"free list head is a block record 3 still holds",
       [](DamagedWriteTest& t, std::vector<uint8_t>& data, std::vector<uint8_t>&, std::vector<uint8_t>& blob) {
         // An append or update taking this block would write over record 3's memo. Delete takes no
         // block from the list, so it is not listed.
         PutU32(blob.data() + kBlobFirstFreeOffset, GetU32(t.MemoReference(data, 3)));
       },
       errBlobBuffersCorrupt, {kAppend, kUpdate}},
      {"record 1 refers to record 3's chain",
       [](DamagedWriteTest& t, std::vector<uint8_t>& data, std::vector<uint8_t>&, std::vector<uint8_t>&) {
         // Two records now share one chain, and giving up record 1's memo would free blocks that
         // record 3 still uses. An append does not touch record 1's reference, so it is not
         // listed.
         PutU32(t.MemoReference(data, 1), GetU32(t.MemoReference(data, 3)));
       },
       errBlobBuffersCorrupt, {kUpdate, kDelete}},
  };
  const std::vector<std::vector<uint8_t>> sound = Files();
  for (const TDamage& damage : damages) {
    for (bool exclusive : {false, true}) {
      for (TChangeKind kind : damage.Refused) {
        SCOPED_TRACE(testing::Message() << damage.Name << ", " << KindName(kind)
                                        << (exclusive ? ", exclusive" : ", shared"));
        // Fresh copies each round, so damages do not add up; they also serve afterwards as the
        // expected contents.
        std::vector<uint8_t> data = sound[0], index = sound[1], blob = sound[2];
        damage.Apply(*this, data, index, blob);
        tarntest::WriteFileBytes(path_, data);
        tarntest::WriteFileBytes(indexPath_, index);
        tarntest::WriteFileBytes(blobPath_, blob);
        std::string message;
        EXPECT_EQ(Change(kind, exclusive, message), damage.Code);
        // The text has to name the error number as well, not just the exception's code.
        EXPECT_NE(message.find(std::to_string(damage.Code)), std::string::npos) << message;
        const std::vector<std::vector<uint8_t>> after = Files();
        // Compared with the damaged bytes, not the sound ones, and with nothing masked: even a new
        // last-write time in the data header would fail.
        EXPECT_TRUE(after[0] == data) << "data file changed";
        EXPECT_TRUE(after[1] == index) << "index file changed";
        EXPECT_TRUE(after[2] == blob) << "BLOB file changed";
      }
    }
  }
}

// The same changes on the sound table are made: the checks refuse damage, not these tables.
TEST_F(DamagedWriteTest, SoundTableTakesTheChanges) {
  const std::vector<std::vector<uint8_t>> sound = Files();
  for (bool exclusive : {false, true}) {
    for (TChangeKind kind : {kAppend, kUpdate, kDelete}) {
      SCOPED_TRACE(testing::Message() << KindName(kind) << (exclusive ? ", exclusive" : ", shared"));
      // All three files are put back before each change, since these changes succeed: without it
      // the exclusive update would meet record 1 already deleted by the shared round.
      tarntest::WriteFileBytes(path_, sound[0]);
      tarntest::WriteFileBytes(indexPath_, sound[1]);
      tarntest::WriteFileBytes(blobPath_, sound[2]);
      std::string message;
      EXPECT_EQ(Change(kind, exclusive, message), 0) << message;
    }
  }
}

}  // namespace
