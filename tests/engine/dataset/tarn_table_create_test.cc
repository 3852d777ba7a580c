// Tables created from field and index definitions, and enciphered tables opened through the
// session's password handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/db_consts.h"
#include "platform/db/typed_fields.h"
#include "tests/engine/dataset/topic_table.h"
#include "tests/support/test_support.h"

namespace {

using tarntest::TableIn;

// The bookmark layout is pinned byte by byte because a changed size or offset would no longer
// match tables of this layout. The offsets step by 4, 3 and 102 bytes, and the last field takes
// the remaining 216 - 114 = 102.
TEST(TarnCreateTable, TheBookmarkTableHasRecordsOf216Bytes) {
  tarntest::TempDir dir;
  auto table = TableIn(dir.path(), "Bookmark.dat");
  tarntest::DefineBookmarkTable(*table);
  EXPECT_FALSE(table->Exists());
  table->CreateTable();
  EXPECT_TRUE(table->Exists());
  // access returns 0 when the file is there, so the data and index files must exist and a .BLB
  // file must not. The name was given with .dat, but the file on disk ends in .DAT.
  EXPECT_EQ(::access(dir.File("Bookmark.DAT").c_str(), F_OK), 0);
  EXPECT_EQ(::access(dir.File("Bookmark.IDX").c_str(), F_OK), 0);
  EXPECT_NE(::access(dir.File("Bookmark.BLB").c_str(), F_OK), 0);

  table->Open();
  EXPECT_EQ(table->Handle()->Header().RecordSize, 216);
  EXPECT_EQ(table->RecordSize(), 216u);
  std::vector<int> offsets;
  for (const tarn::TFieldDescriptor& field : table->Handle()->FieldDescriptors()) {
    offsets.push_back(field.FieldOffset);
  }
  EXPECT_EQ(offsets, (std::vector<int>{5, 9, 12, 114}));
  EXPECT_EQ(table->FieldByName("ID").DataType(), platform::ftAutoInc);
  EXPECT_EQ(table->FieldByName("TopicID").DataType(), platform::ftWord);
  EXPECT_EQ(table->BookmarkSize(), 5u);

  // The engine numbers the bookmarks.
  for (int topic : {40, 41, 42}) {
    table->Append();
    table->FieldByName("TopicID").SetAsInteger(topic);
    // The 150 characters are more than the field holds. Post accepts them, and the loop below
    // reads back the first 100.
    table->FieldByName("Topic").SetAsString(std::string(150, 't'));
    table->Post();
  }
  std::vector<int32_t> ids;
  for (table->First(); !table->Eof(); table->Next()) {
    ids.push_back(table->FieldByName("ID").AsInteger());
    EXPECT_EQ(table->FieldByName("Topic").AsString(), std::string(100, 't'));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_THROW(table->CreateTable(), platform::EDatabaseError);  // open
}

// One table object writes the definitions and a second one, which was given none, reads them back,
// so what is compared comes from the stored table and not from the writer's memory.
TEST(TarnCreateTable, IndexDefinitionsRoundTrip) {
  tarntest::TempDir dir;
  auto table = TableIn(dir.path(), "Words");
  table->FieldDefs().Add("Word", platform::ftString, 30, true);
  table->FieldDefs().Add("Count", platform::ftSmallint);
  table->FieldDefs().Add("Weight", platform::ftBCD, 2);
  table->FieldDefs().Add("Seen", platform::ftDateTime);
  table->IndexDefs().Add("Main", "Word", platform::ixUnique);  // the primary whatever its options
  table->IndexDefs().Add("ByCount", "Count;Word", platform::ixDescending);
  table->IndexDefs().Add("Folded", "Word", platform::ixCaseInsensitive | platform::ixUnique);
  table->CreateTable();

  auto reader = TableIn(dir.path(), "Words");
  reader->UpdateIndexDefs();
  const platform::TIndexDefs& indexes = reader->IndexDefs();
  ASSERT_EQ(indexes.Count(), 3);
  // The primary index loses the name "Main" and comes back with an empty one, and ixPrimary is
  // added to the ixUnique it was given. Code that looks it up by its old name would not find it.
  EXPECT_EQ(indexes[0].Name, "");
  EXPECT_EQ(indexes[0].Fields, "Word");
  EXPECT_EQ(indexes[0].Options, platform::ixPrimary | platform::ixUnique);
  EXPECT_EQ(indexes[1].Name, "ByCount");
  EXPECT_EQ(indexes[1].Fields, "Count;Word");
  EXPECT_EQ(indexes[1].Options, platform::ixDescending);
  EXPECT_EQ(indexes[2].Name, "Folded");
  EXPECT_EQ(indexes[2].Options, platform::ixCaseInsensitive | platform::ixUnique);
  // Only UpdateIndexDefs was called on the reader, yet its field definitions are expected to be
  // filled as well.
  ASSERT_EQ(reader->FieldDefs().Count(), 4);
  EXPECT_TRUE(reader->FieldDefs()[0].Required);
  EXPECT_EQ(reader->FieldDefs()[2].DataType, platform::ftBCD);
  EXPECT_EQ(reader->FieldDefs()[2].Size, 2);
  // The definition gave only the 2 decimals; the precision of 20 is supplied when the definition
  // is read back.
  EXPECT_EQ(reader->FieldDefs()[2].Precision, 20);

  // Values of each kind, and the descending order of ByCount.
  reader->SetIndexName("ByCount");
  reader->Open();
  const struct {
    const char* word;
    int count;
    // Currency counts ten-thousandths, so 12500 is 1.25 and -500 is -0.05.
    int64_t weight;  // currency units
  } rows[] = {{"b", 2, 12500}, {"a", 5, -500}, {"c", 2, 0}};
  for (const auto& row : rows) {
    reader->Append();
    reader->FieldByName("Word").SetAsString(row.word);
    reader->FieldByName("Count").SetAsInteger(row.count);
    reader->FieldByName("Weight").SetAsCurrency({row.weight});
    reader->FieldByName("Seen").SetAsDateTime(45000.25);
    reader->Post();
  }
  std::vector<std::string> words;
  for (reader->First(); !reader->Eof(); reader->Next()) words.push_back(reader->FieldByName("Word").AsString());
  // The descending option covers both key fields. Count 5 puts "a" first, and the two rows with
  // count 2 follow with "c" before "b" because Word descends too.
  EXPECT_EQ(words, (std::vector<std::string>{"a", "c", "b"}));
  reader->First();
  EXPECT_EQ(reader->FieldByName("Weight").AsCurrency().scaled, -500);
  EXPECT_DOUBLE_EQ(reader->FieldByName("Seen").AsDateTime(), 45000.25);
  // BCD is stored with the field's decimals: -0.05 with 2 decimals is -52.
  const tarn::TRawFieldValue stored =
      reader->Handle()->GetFieldValue(3, reader->Handle()->ReadRecord(reader->Handle()->CurrentRecordNumber()));
  // Field numbers start at 1, so field 3 is Weight, and the cursor is still on "a", the first row
  // of ByCount. GetU64 gives an unsigned value; the cast brings back the sign.
  EXPECT_EQ(static_cast<int64_t>(tarn::GetU64(stored.Bytes.data())), -52);
  // A required field must have a value.
  reader->Append();
  // Word is left unset here. It was defined with the required flag, which is what Post must
  // enforce.
  reader->FieldByName("Count").SetAsInteger(1);
  try {
    reader->Post();
    FAIL() << "posted";
  } catch (const tarn::ETarnEngineError& error) {
    EXPECT_EQ(error.Code(), tarn::errValueRequired);
  }
  // A failed Post does not drop the new record: the cursor stays in insert state, so the caller
  // can correct the value and post again, or cancel.
  EXPECT_EQ(reader->State(), platform::dsInsert);
  reader->Cancel();
}

// The refusals arrive as different exceptions: a missing primary index and an oversized field
// raise the engine's error, while an index over an unknown field raises EDatabaseError.
TEST(TarnCreateTable, ATableNeedsAPrimaryIndexAndKnownFields) {
  tarntest::TempDir dir;
  auto table = TableIn(dir.path(), "Broken");
  table->FieldDefs().Add("Name", platform::ftString, 20);
  try {
    table->CreateTable();
    FAIL() << "created";
  } catch (const tarn::ETarnEngineError& error) {
    EXPECT_EQ(error.Code(), tarn::errIndexLimits);
  }
  // Now there is a primary index, so creation gets past the first refusal and fails on the field
  // name instead.
  table->IndexDefs().Add("", "Missing", platform::ixPrimary);
  EXPECT_THROW(table->CreateTable(), platform::EDatabaseError);
  // A refused creation must leave nothing behind, neither a table on disk nor a database held in
  // use.
  EXPECT_FALSE(table->Exists());
  EXPECT_FALSE(table->DatabaseInUse());

  // A name that exceeds the engine's sizes is refused by the engine, before any file exists.
  auto wide = TableIn(dir.path(), "Wide");
  // Adding a definition of 400 characters raises nothing; the size is judged only in CreateTable.
  wide->FieldDefs().Add("Text", platform::ftString, 400);
  wide->IndexDefs().Add("", "Text", platform::ixPrimary);
  EXPECT_THROW(wide->CreateTable(), tarn::ETarnEngineError);
  EXPECT_FALSE(wide->Exists());
}

TEST(TarnCreateTable, PersistentFieldsDefineTheTableWhenThereAreNoDefinitions) {
  tarntest::TempDir dir;
  auto table = TableIn(dir.path(), "Persistent");
  // The test owns the field objects; the table is only linked to them through SetDataSet.
  std::vector<std::unique_ptr<platform::TField>> fields;
  const struct {
    const char* name;
    platform::TFieldType type;
    int size;
  } kinds[] = {{"Key", platform::ftInteger, 0}, {"Label", platform::ftString, 12}, {"Body", platform::ftMemo, 0}};
  for (const auto& kind : kinds) {
    fields.push_back(platform::CreateFieldOfType(kind.type, kind.size));
    fields.back()->SetFieldName(kind.name);
    fields.back()->SetDataSet(table.get());
  }
  table->IndexDefs().Add("", "Key", platform::ixPrimary | platform::ixUnique);
  table->CreateTable();
  // No field definitions were added by hand, so these three were derived from the attached fields
  // during CreateTable.
  ASSERT_EQ(table->FieldDefs().Count(), 3);
  table->Open();
  // With persistent fields attached, opening uses them and does not make default fields of its
  // own.
  EXPECT_FALSE(table->DefaultFields());
  table->Append();
  table->FieldByName("Key").SetAsInteger(1);
  table->FieldByName("Label").SetAsString("label");
  table->FieldByName("Body").SetAsString("body text");
  table->Post();
  // Closing and reopening makes the memo come from the stored table and not from the buffers of
  // the record just posted.
  table->Close();
  table->Open();
  EXPECT_EQ(table->FieldByName("Body").AsString(), "body text");
  table->Close();
  // The fields vector was declared after the table and is destroyed before it, so each field is
  // detached while both sides still exist.
  for (auto& field : fields) field->SetDataSet(nullptr);
}

TEST(TarnCreateTable, InMemoryTablesLiveInTheEngineSession) {
  auto table = TableIn("/memory", "Scratch");
  // The flag is set before the first Exists and CreateTable, so both look in memory and "/memory"
  // serves only as a database name.
  table->SetInMemory(true);
  tarntest::DefineBookmarkTable(*table);
  EXPECT_FALSE(table->Exists());
  table->CreateTable();
  EXPECT_TRUE(table->Exists());
  EXPECT_NE(::access("/memory/Scratch.DAT", F_OK), 0);
  table->Open();
  table->Append();
  table->FieldByName("TopicID").SetAsInteger(7);
  table->Post();
  // The record must outlive the cursor that wrote it: after the reopen the count is still 1.
  table->Close();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(table->FieldByName("TopicID").AsInteger(), 7);
}

TEST(TarnCreateTable, AnExclusiveCursorKeepsOthersOut) {
  tarntest::TempDir dir;
  tarntest::CreateSampleTopicTable(dir.path());
  auto owner = TableIn(dir.path(), tarntest::kTopicTableName);
  owner->SetExclusive(true);
  owner->Open();
  auto other = TableIn(dir.path(), tarntest::kTopicTableName);
  EXPECT_THROW(other->Open(), tarn::ETarnEngineError);
  // A refused open leaves the object closed, so the same one can open the table once the owner has
  // gone.
  EXPECT_FALSE(other->Active());
  tarntest::AppendTopic(*owner, {0, 20, 9, "Kept in the caches until close"});
  owner->Close();
  other->Open();
  // The appended topic is counted here, so closing the owner both gave up the exclusive hold and
  // made its record visible to others.
  EXPECT_EQ(other->RecordCount(), 8);
}

// ---- Enciphered tables -------------------------------------------------------------------

class PasswordTest : public ::testing::Test {
 protected:
  // The table is built with the low-level data file and the password goes only into the create
  // options. The session therefore does not learn it, which the tests below depend on.
  void SetUp() override {
    session_.SetSessionName("Cipher");
    session_.Open();
    tarn::TTarnSession::TEnter enter(session_);
    tarn::TDataFile file;
    file.SetFileName(dir_.File("Secret"));
    file.SetExclusive(true);
    tarn::TFieldDescriptor field;
    field.FieldName = "Name";
    field.FieldType = tarn::kTypeString;
    field.FieldSize = 20;
    tarn::TIndexDescriptor primary;
    primary.FieldCount = 1;
    // Field numbers count from 1, so this makes Name the single key field.
    primary.FieldNumbers[0] = 1;
    primary.Unique = 1;
    tarn::TTableCreateOptions options;
    options.Password = "Open Sesame";
    file.CreateTableFiles({field}, {primary}, options);
    std::vector<uint8_t> image;
    file.InitRecord(image);
    // The descriptor is read back from the created file because the local one above has no offset
    // set, and WriteFieldValue needs to know where in the record the field lies.
    const tarn::TFieldDescriptor name = file.GetFieldDescriptor(1);
    tarn::WriteFieldValue(name, image, std::string("hidden"));
    file.AppendRecord(image);
    file.CloseTable();
  }

  // The table finds the fixture's session by its name, so this must match the name set in SetUp.
  std::unique_ptr<tarn::TTarnTable> Table() {
    auto table = TableIn(dir_.path(), "Secret");
    table->SetSessionName("Cipher");
    return table;
  }

  // Members are destroyed in reverse order, so the session goes before the directory that holds
  // its table.
  tarntest::TempDir dir_;
  tarn::TTarnSession session_;
};

TEST_F(PasswordTest, WithoutAPasswordTheOpenFailsWith10498) {
  EXPECT_FALSE(session_.FileSession()->HasPassword("Open Sesame"));
  auto table = Table();
  try {
    table->Open();
    FAIL() << "opened";
  } catch (const tarn::ETarnEngineError& error) {
    EXPECT_EQ(error.Code(), tarn::errPasswordRequired);
  }
  EXPECT_FALSE(table->Active());
  // The headless default of the dialog says no as well.
  int asked = 0;
  session_.OnPassword = [&](tarn::TTarnSession&, bool& continueOpen) {
    ++asked;
    // The flag arrives as false and the handler leaves it so. The open then fails after a single
    // question, without asking again.
    EXPECT_FALSE(continueOpen);
  };
  EXPECT_THROW(table->Open(), tarn::ETarnEngineError);
  EXPECT_EQ(asked, 1);
}

TEST_F(PasswordTest, OnPasswordSuppliesThePasswordUntilItIsRight) {
  std::vector<std::string> tries = {"open sesame", "Open Sesame"};
  size_t asked = 0;
  session_.OnPassword = [&](tarn::TTarnSession& sender, bool& continueOpen) {
    EXPECT_EQ(&sender, &session_);
    // Each answer with continueOpen set leads to another attempt. The first try differs only in
    // letter case and is refused. Should a third question come, at() throws, so the test cannot
    // loop without end.
    sender.AddPassword(tries.at(asked++));
    continueOpen = true;
  };
  auto table = Table();
  table->Open();
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "hidden");
  table->Close();
  // Known now: no more questions.
  table->Open();
  EXPECT_EQ(asked, 2u);
}

TEST_F(PasswordTest, ThePasswordDialogAnswersWhenThereIsNoHandler) {
  struct TDialog : tarn::TPasswordDialog {
    int shown = 0;
    bool Execute(tarn::TTarnSession& session) override {
      ++shown;
      // Returning false declines, and the open fails at once; the second open shows the dialog
      // again and gets the password.
      if (shown == 1) return false;
      session.AddPassword("Open Sesame");
      return true;
    }
  } dialog;
  tarn::SetPasswordDialog(&dialog);
  auto table = Table();
  EXPECT_THROW(table->Open(), tarn::ETarnEngineError);
  EXPECT_EQ(dialog.shown, 1);
  table->Open();
  EXPECT_EQ(dialog.shown, 2);
  EXPECT_EQ(table->RecordCount(), 1);
  // The registered pointer refers to a local object, so it must be cleared before the test
  // returns.
  tarn::SetPasswordDialog(nullptr);
}

TEST_F(PasswordTest, ASessionThatKnowsThePasswordOpensAtOnce) {
  session_.AddPassword("Open Sesame");
  // The password is already known, so any call of this handler marks the test as failed.
  session_.OnPassword = [](tarn::TTarnSession&, bool&) { FAIL() << "asked"; };
  auto table = Table();
  table->Open();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "hidden");
  // Another session does not know it.
  auto other = TableIn(dir_.path(), "Secret");
  // This table was not given the session name "Cipher", so the password added to that session does
  // not help it.
  EXPECT_THROW(other->Open(), tarn::ETarnEngineError);
}

}  // namespace
