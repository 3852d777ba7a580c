// Memo fields read and written through BLOB streams of the table cursor.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/engine_error.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/db_consts.h"
#include "platform/db/typed_fields.h"
#include "tests/engine/dataset/topic_table.h"
#include "tests/support/test_support.h"

namespace {

using tarntest::TableIn;

// Reads the whole stream whatever its position: it sizes the buffer from Size(), rewinds, then
// trims the text to the count Read returned, so a short read shows up as a shorter string. The
// position is left where the read ended, so callers that go on writing must seek first.
std::string ReadAll(platform::TStream& stream) {
  std::string text(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  text.resize(static_cast<size_t>(stream.Read(text.data(), static_cast<int64_t>(text.size()))));
  return text;
}

// Each test edits through table_ and then usually checks through a second cursor from Open(),
// which has to read the stored value and cannot lean on what table_ holds in memory.
class BlobStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tarntest::CreateSampleTopicTable(dir_.path());
    table_ = Open();
  }

  // A new cursor stands on the first record in Parent;Sequence order, the same record table_
  // starts on, so both can be compared without locating.
  std::unique_ptr<tarn::TTarnTable> Open() {
    auto table = TableIn(dir_.path(), tarntest::kTopicTableName);
    table->SetIndexFieldNames("Parent;Sequence");
    table->Open();
    return table;
  }

  platform::TField& Notes() { return table_->FieldByName("Notes"); }

  // Replaces the memo of the current record in an edit of its own, so it must be called in browse
  // state and leaves the cursor there.
  void StoreNotes(const std::string& text) {
    table_->Edit();
    {
      // The inner block destroys the stream before Post, so the value is handed over while the
      // record is still being edited.
      auto stream = table_->CreateBlobStream(Notes(), platform::bmWrite);
      EXPECT_EQ(stream->Write(text.data(), static_cast<int64_t>(text.size())),
                static_cast<int64_t>(text.size()));
    }
    table_->Post();
  }

  // Members are destroyed in reverse order, so declaring dir_ first lets the cursor go before the
  // directory its files are in.
  tarntest::TempDir dir_;
  std::unique_ptr<tarn::TTarnTable> table_;
};

TEST_F(BlobStreamTest, AMemoWrittenThroughAStreamIsStoredByThePost) {
  const std::string text = "{\\rtf1 notes " + std::string(2000, 'x') + "}";
  StoreNotes(text);
  EXPECT_EQ(Notes().AsString(), text);
  auto reopened = Open();
  EXPECT_EQ(reopened->FieldByName("Notes").AsString(), text);
  auto stream = reopened->CreateBlobStream(reopened->FieldByName("Notes"), platform::bmRead);
  EXPECT_EQ(stream->Size(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(ReadAll(*stream), text);
}

// Showing a memo takes the table's read lock only while the blocks are read: another program
// changes the table while this one still has the record, and even a read stream, open.
TEST_F(BlobStreamTest, ReadingAMemoLeavesNoLockThatKeepsWritersOut) {
  StoreNotes(std::string(3000, 'n'));
  auto reader = Open();
  const int id = reader->FieldByName("ID").AsInteger();
  EXPECT_EQ(reader->FieldByName("Notes").AsString(), std::string(3000, 'n'));
  auto stream = reader->CreateBlobStream(reader->FieldByName("Notes"), platform::bmRead);
  EXPECT_EQ(ReadAll(*stream), std::string(3000, 'n'));
  // The reader and its stream are still alive here, so an exit code of 0 shows that neither holds
  // a lock that stops the writer.
  const tarntest::RunResult update = tarntest::RunProgram(
      tarntest::BuildProgram("tools/tarn"),
      {"update", dir_.File(tarntest::kTopicTableName), "--key", "[" + std::to_string(id) + "]", "--set",
       R"({"Notes": "changed by another program"})"});
  EXPECT_EQ(update.exitCode, 0) << update.err;
  // The reader still has the record as it was before the update; Refresh makes it fetch the new
  // value.
  reader->Refresh();
  EXPECT_EQ(reader->FieldByName("Notes").AsString(), "changed by another program");
}

// Values of 5000, 5 and 700 characters make the stored memo shrink and grow again. The memo of the
// second record would show damage if blocks were given to both records.
TEST_F(BlobStreamTest, ReplacingAValueTwiceKeepsOnlyTheLatest) {
  StoreNotes(std::string(5000, 'a'));
  StoreNotes("short");
  StoreNotes(std::string(700, 'c'));
  table_->Next();
  StoreNotes("second record");
  table_->First();
  EXPECT_EQ(Notes().AsString(), std::string(700, 'c'));
  auto reopened = Open();
  EXPECT_EQ(reopened->FieldByName("Notes").AsString(), std::string(700, 'c'));
  reopened->Next();
  EXPECT_EQ(reopened->FieldByName("Notes").AsString(), "second record");
}

// Opening with bmWrite discards the old value at once, unlike bmReadWrite, which keeps it. As
// nothing is written before the post, the field ends up null rather than unchanged.
TEST_F(BlobStreamTest, AWriteStreamStartsEmpty) {
  StoreNotes("old value");
  table_->Edit();
  auto stream = table_->CreateBlobStream(Notes(), platform::bmWrite);
  EXPECT_EQ(stream->Size(), 0);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  stream.reset();
  table_->Post();
  EXPECT_TRUE(Notes().IsNull());
  EXPECT_EQ(Open()->FieldByName("Notes").AsString(), "");
}

// The second stream must see "abc" before any post, so the pending value belongs to the edit and
// not to the stream that wrote it.
TEST_F(BlobStreamTest, TwoStreamsOfOneEditShareTheValue) {
  table_->Edit();
  {
    auto first = table_->CreateBlobStream(Notes(), platform::bmWrite);
    first->Write("abc", 3);
  }
  {
    auto second = table_->CreateBlobStream(Notes(), platform::bmReadWrite);
    EXPECT_EQ(ReadAll(*second), "abc");
    second->Seek(0, platform::soFromEnd);
    second->Write("def", 3);
  }
  EXPECT_EQ(Notes().AsString(), "abcdef");
  table_->Post();
  EXPECT_EQ(Open()->FieldByName("Notes").AsString(), "abcdef");
}

// Each round appends 5 bytes in a new edit, so it starts from the value the previous post stored:
// 1200 + 3 * 5 = 1215 bytes. Writing the next record afterwards shows whether blocks still in use
// were handed out again.
TEST_F(BlobStreamTest, AppendingToAStoredValue) {
  StoreNotes(std::string(1200, 'a'));
  for (int round = 0; round < 3; ++round) {
    table_->Edit();
    {
      auto stream = table_->CreateBlobStream(Notes(), platform::bmReadWrite);
      stream->Seek(0, platform::soFromEnd);
      stream->Write("+tail", 5);
    }
    table_->Post();
  }
  const std::string expected = std::string(1200, 'a') + "+tail+tail+tail";
  EXPECT_EQ(Notes().AsString(), expected);
  table_->Next();
  StoreNotes(std::string(900, 'b'));  // takes blocks the old chains gave up, if any
  auto reopened = Open();
  EXPECT_EQ(reopened->FieldByName("Notes").AsString(), expected);
  reopened->Next();
  EXPECT_EQ(reopened->FieldByName("Notes").AsString(), std::string(900, 'b'));
}

TEST_F(BlobStreamTest, ReadingPastTheEndAndWritingBeyondIt) {
  table_->Edit();
  auto stream = table_->CreateBlobStream(Notes(), platform::bmReadWrite);
  stream->Write("12345", 5);
  stream->SetPosition(3);
  char buffer[10] = {};
  // From position 3 of 5 bytes only 2 remain, so the read is short and stops at position 5.
  EXPECT_EQ(stream->Read(buffer, 10), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(stream->Position(), 5);
  // Seeking past the end is allowed: 5 + 3 = 8. The one-byte write there makes the size 9 and
  // fills bytes 5 to 7 with zeros.
  EXPECT_EQ(stream->Seek(3, platform::soFromEnd), 8);
  stream->Write("!", 1);
  EXPECT_EQ(stream->Size(), 9);
  // The length 9 is given because a string built from the literal alone would end at the first
  // zero byte.
  EXPECT_EQ(ReadAll(*stream), std::string("12345\0\0\0!", 9));
  stream->SetPosition(2);
  // Truncate cuts at the current position, here 2. The cast is unchecked and relies on the cursor
  // creating TTarnBlobStream objects.
  static_cast<tarn::TTarnBlobStream&>(*stream).Truncate();
  EXPECT_EQ(ReadAll(*stream), "12");
  stream.reset();
  table_->Post();
  EXPECT_EQ(Notes().AsString(), "12");
}

TEST_F(BlobStreamTest, StreamsRefuseWritingOutsideEditAndOnReadOnlyFields) {
  StoreNotes("kept");
  try {
    // No Edit came before this call, so the refusal must come from the dataset state; the message
    // is checked to tell it from other database errors.
    table_->CreateBlobStream(Notes(), platform::bmWrite);
    FAIL() << "write stream in browse state";
  } catch (const platform::EDatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find(platform::SNotEditing), std::string::npos);
  }
  Notes().SetReadOnly(true);
  table_->Edit();
  // Now the record is being edited, so only the field's read-only flag can cause the refusal.
  // Reading stays allowed.
  EXPECT_THROW(table_->CreateBlobStream(Notes(), platform::bmReadWrite), platform::EDatabaseError);
  EXPECT_EQ(ReadAll(*table_->CreateBlobStream(Notes(), platform::bmRead)), "kept");
  table_->Cancel();
  Notes().SetReadOnly(false);
  EXPECT_EQ(Notes().AsString(), "kept");
}

TEST_F(BlobStreamTest, AReadStreamGivesTheBlobBack) {
  StoreNotes("value");
  for (int i = 0; i < 100; ++i) {  // more than the 64 BLOBs that can be open at once
    ASSERT_EQ(Notes().AsString(), "value");
  }
  // Zero open BLOBs after the loop shows that each read closed what it opened.
  EXPECT_EQ(table_->Handle()->BlobFile()->OpenBlobCount(), 0);
  // A read-write stream that only read leaves the stored value to the post.
  table_->Edit();
  { EXPECT_EQ(ReadAll(*table_->CreateBlobStream(Notes(), platform::bmReadWrite)), "value"); }
  table_->FieldByName("Status").SetAsInteger(3);
  table_->Post();
  EXPECT_EQ(Open()->FieldByName("Notes").AsString(), "value");
}

// With no current record there is no value to attach to, so reads and writes return 0 instead of
// raising.
TEST_F(BlobStreamTest, AnEmptyDatasetGivesAStreamThatIsNotOpened) {
  tarntest::TempDir empty;
  tarntest::CreateTopicTable(empty.path());
  auto table = TableIn(empty.path(), tarntest::kTopicTableName);
  table->Open();
  auto stream = table->CreateBlobStream(table->FieldByName("Notes"), platform::bmRead);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  EXPECT_EQ(stream->Write("x", 1), 0);
  EXPECT_EQ(stream->Size(), 0);
}

TEST_F(BlobStreamTest, AppendedRecordsStoreTheirMemos) {
  table_->Append();
  table_->FieldByName("ID").SetAsInteger(50);
  // Parent 9 puts the new record at the end of the Parent;Sequence order, where Last() finds it.
  table_->FieldByName("Parent").SetAsInteger(9);
  table_->FieldByName("Example").SetAsString("int main() {}");
  table_->FieldByName("Code").SetAsString(std::string(10000, 'z'));
  table_->Post();
  auto reopened = Open();
  reopened->Last();
  EXPECT_EQ(reopened->FieldByName("ID").AsInteger(), 50);
  EXPECT_EQ(reopened->FieldByName("Example").AsString(), "int main() {}");
  EXPECT_EQ(reopened->FieldByName("Code").AsString(), std::string(10000, 'z'));
  EXPECT_TRUE(reopened->FieldByName("Notes").IsNull());
}

TEST_F(BlobStreamTest, ClearingAMemoFreesItsValue) {
  StoreNotes(std::string(3000, 'q'));
  table_->Edit();
  Notes().Clear();
  table_->Post();
  EXPECT_TRUE(Notes().IsNull());
  auto reopened = Open();
  EXPECT_TRUE(reopened->FieldByName("Notes").IsNull());
  // The freed blocks are used again.
  const auto sizeBefore = tarntest::ReadFileBytes(dir_.File("Teknar-E.BLB")).size();
  table_->Edit();
  Notes().SetAsString(std::string(3000, 'r'));
  table_->Post();
  // The cursor is closed before the file is measured, so whatever closing writes is counted. The
  // new value is as long as the freed one, 3000 characters, so the file should not grow.
  table_->Close();
  EXPECT_EQ(tarntest::ReadFileBytes(dir_.File("Teknar-E.BLB")).size(), sizeBefore);
}

}  // namespace
