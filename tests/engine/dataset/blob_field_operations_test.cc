// The data file's operations on the BLOB field of a record buffer, which the cursor's BLOB
// streams use: their engine codes, and a changed BLOB that never touches the stored chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/data/data_file.h"
#include "tests/engine/dataset/topic_table.h"
#include "tests/support/test_support.h"

namespace {

class BlobFieldOperationsTest : public ::testing::Test {
 protected:
  // Saves a known text through the table first, so that the record has a stored BLOB chain. The
  // tests then work on image_, a copy of the current record, through the data file below the
  // table. stored_ keeps the reference the copy started with.
  void SetUp() override {
    tarntest::CreateSampleTopicTable(dir_.path());
    table_ = tarntest::TableIn(dir_.path(), tarntest::kTopicTableName);
    table_->Open();
    table_->Edit();
    table_->FieldByName("Notes").SetAsString("stored value");
    table_->Post();
    file_ = table_->Handle();
    notes_ = file_->FindFieldDescriptor("Notes").FieldNumber;
    image_.resize(file_->RecordImageSize());
    ASSERT_EQ(file_->ReadCurrent(image_.data(), false), 0);
    // The field's first byte is its status, so the reference begins one byte later.
    stored_ = tarn::GetU32(image_.data() + file_->FieldDescriptorOf(notes_).FieldOffset + 1);
    ASSERT_NE(stored_, 0u);
  }

  // Works only while the BLOB is open. It asks for exactly the current length, so the read ends
  // with code 0 and not with errEndOfBlob.
  std::string Read() {
    int32_t length = 0;
    EXPECT_EQ(file_->GetBlobFieldLength(notes_, image_.data(), length), 0);
    std::string text(static_cast<size_t>(length), '\0');
    int32_t read = 0;
    EXPECT_EQ(file_->ReadBlobField(notes_, image_.data(), 0, length, text.data(), read), 0);
    text.resize(static_cast<size_t>(read));
    return text;
  }

  // The tests compare this only after CloseBlobField, when the field holds a reference again or 0.
  uint32_t Reference() const {
    return tarn::GetU32(image_.data() + file_->FieldDescriptorOf(notes_).FieldOffset + 1);
  }

  tarntest::TempDir dir_;
  // Declared after dir_, so the table is destroyed before the directory that holds its files.
  // file_ is borrowed from the table and valid only as long as the table stays open.
  std::unique_ptr<tarn::TTarnTable> table_;
  tarn::TDataFile* file_ = nullptr;
  int notes_ = 0;
  std::vector<uint8_t> image_;
  uint32_t stored_ = 0;
};

TEST_F(BlobFieldOperationsTest, CodesForFieldsThatAreNotOpenBlobs) {
  const int parent = file_->FindFieldDescriptor("Parent").FieldNumber;
  // Parent is no BLOB field and 99 is no field at all, yet both give the same code.
  EXPECT_EQ(file_->OpenBlobField(parent, tarn::kBlobOpenRead, image_.data()), tarn::errInvalidBlobField);
  EXPECT_EQ(file_->OpenBlobField(99, tarn::kBlobOpenRead, image_.data()), tarn::errInvalidBlobField);
  // Nothing has been opened yet, so closing, measuring and writing all fail for want of a handle,
  // although the field holds a good reference.
  EXPECT_EQ(file_->CloseBlobField(notes_, image_.data()), tarn::errInvalidBlobHandle);
  int32_t length = 0;
  EXPECT_EQ(file_->GetBlobFieldLength(notes_, image_.data(), length), tarn::errInvalidBlobHandle);
  EXPECT_EQ(file_->WriteBlobField(notes_, image_.data(), 0, 1, "x"), tarn::errInvalidBlobHandle);
  EXPECT_FALSE(file_->IsBlobFieldOpen(notes_, image_.data()));
  // A negative value that is no open BLOB's handle.
  tarn::PutI32(image_.data() + file_->FieldDescriptorOf(notes_).FieldOffset + 1, -12345);
  // This case comes last because the line above overwrites the reference in image_.
  EXPECT_EQ(file_->OpenBlobField(notes_, tarn::kBlobOpenRead, image_.data()), tarn::errInvalidBlobOffset);
}

TEST_F(BlobFieldOperationsTest, ReadingOpensAndClosingGivesTheReferenceBack) {
  ASSERT_EQ(file_->OpenBlobField(notes_, tarn::kBlobOpenRead, image_.data()), 0);
  EXPECT_TRUE(file_->IsBlobFieldOpen(notes_, image_.data()));
  EXPECT_EQ(file_->OpenBlobField(notes_, tarn::kBlobOpenRead, image_.data()), 0);  // open already
  // The second open reuses the first, so the count stays at 1 and one close is enough.
  EXPECT_EQ(file_->BlobFile()->OpenBlobCount(), 1);
  EXPECT_EQ(Read(), "stored value");
  char tail[20] = {};
  int32_t read = 0;
  // "stored value" has 12 characters, so from offset 7 only 5 of the 20 requested are left. They
  // are delivered together with errEndOfBlob, and `read` tells how many are valid.
  EXPECT_EQ(file_->ReadBlobField(notes_, image_.data(), 7, 20, tail, read), tarn::errEndOfBlob);
  EXPECT_EQ(std::string(tail, static_cast<size_t>(read)), "value");
  ASSERT_EQ(file_->CloseBlobField(notes_, image_.data()), 0);
  EXPECT_EQ(Reference(), stored_);
  EXPECT_EQ(file_->BlobFile()->OpenBlobCount(), 0);
}

TEST_F(BlobFieldOperationsTest, AChangedBlobLeavesTheStoredChainAlone) {
  ASSERT_EQ(file_->OpenBlobField(notes_, tarn::kBlobOpenWrite, image_.data()), 0);
  // Six characters replace "stored" and the rest of the value stays, so an open for writing must
  // start from the stored text.
  ASSERT_EQ(file_->WriteBlobField(notes_, image_.data(), 0, 6, "CHANGE"), 0);
  EXPECT_EQ(Read(), "CHANGE value");
  ASSERT_EQ(file_->TruncateBlobField(notes_, image_.data(), 6), 0);
  EXPECT_EQ(Read(), "CHANGE");
  EXPECT_EQ(file_->BlobFile()->OpenBlobCount(), 1);
  // Closed without saving: nothing was stored, and the stored record still has its value.
  ASSERT_EQ(file_->CloseBlobField(notes_, image_.data()), 0);
  // The changed value was dropped and the buffer does not return to the old reference, unlike
  // after an open for reading. Writing this image back as it is would store a record without its
  // notes.
  EXPECT_EQ(Reference(), 0u);
  // Reads the record afresh by its number, since image_ no longer refers to the stored chain.
  const std::vector<uint8_t> record = file_->ReadRecord(file_->CurrentRecordNumber());
  const std::vector<uint8_t> value = file_->ReadBlobValue(file_->CurrentRecordNumber(), notes_, record);
  EXPECT_EQ(std::string(value.begin(), value.end()), "stored value");
}

}  // namespace
