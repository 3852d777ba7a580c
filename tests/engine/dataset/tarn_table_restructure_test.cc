// Restructuring tables through the cursor: the restructure definition lists, the bookmark
// table restructured to its own definition as the application does at every start, real
// changes with the progress and data-lost events, and the checks made before any file is
// touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/rename_journal.h"
#include "engine/data/data_file.h"
#include "engine/dataset/restructure_defs.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "tests/engine/dataset/topic_table.h"
#include "tests/support/test_support.h"

namespace {

using platform::ftAutoInc;
using platform::ftBCD;
using platform::ftBytes;
using platform::ftDate;
using platform::ftInteger;
using platform::ftMemo;
using platform::ftString;
using platform::ftVarBytes;
using platform::ftWord;
using tarn::TTarnTable;
using tarntest::TableIn;
using tarntest::WalkIntegers;

// Changes the structure of tables through a cursor and compares records, files and reported events
// with what each change should give. A test fills the cursor's field and index definition lists,
// calls RestructureTable on the closed cursor, and then reads the table back through a cursor. The
// fixture's Table hands out a cursor whose events land in progress_ and lost_, while onLost_ lets
// a test answer a reported loss. DatabaseErrorText and EngineErrorCode turn an expected exception
// into a value to compare, with "no error" and 0 when nothing was thrown.
std::string DatabaseErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::EDatabaseError& error) {
    return error.what();
  }
  return "no error";
}

// Zero means that the action ran through. An exception that is not an ETarnEngineError is not
// caught here and ends the calling test as a failure.
uint16_t EngineErrorCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const tarn::ETarnEngineError& error) {
    return error.Code();
  }
  return 0;
}

// ---- The definition lists ------------------------------------------------------------

TEST(RestructureDefinitions, FieldListRefusesBadFieldsAndStaysAsItWas) {
  TTarnTable table;
  table.SetName("Bookmarks");
  tarn::TRestructureFieldDefs& fields = table.RestructureFieldDefs();
  fields.Add("Topic", ftString, 100, false, "", "", "", "", 3);
  // The sizes lie on both sides of each limit: a string of 250 passes and 251 does not, a BCD of 8
  // passes and 9 does not, bytes of 1 pass and 0 do not. "Raw", "Amount" and "Body" are first
  // refused and later accepted, which works only if a refused field leaves no trace of its name in
  // the list.
  const struct {
    const char* name;
    platform::TFieldType type;
    uint16_t size;
    std::string error;  // empty: accepted
  } cases[] = {
      {"", ftInteger, 0, "Field name missing"},
      {"TOPIC", ftString, 10, "Duplicate field name 'TOPIC'"},
      {"Number", ftInteger, 4, "Invalid field size"},
      {"Text", ftString, 0, "Invalid field size"},
      {"Text", ftString, 251, "Invalid field size"},
      {"Raw", ftBytes, 0, "Invalid field size"},
      {"Raw", ftVarBytes, 251, "Invalid field size"},
      {"Amount", ftBCD, 9, "Invalid field size"},
      {"Body", ftMemo, 1, "Invalid field size"},
      {"Longest", ftString, 250, ""},
      {"Raw", ftBytes, 1, ""},
      {"Varying", ftVarBytes, 250, ""},
      {"Amount", ftBCD, 8, ""},
      {"Whole", ftBCD, 0, ""},
      {"Body", ftMemo, 0, ""},
  };
  int count = fields.Count();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    // Every case uses field number 9. The list accepts repeated numbers; it is RestructureTable
    // that refuses two fields taking the same existing field.
    std::string error = DatabaseErrorText([&] { fields.Add(c.name, c.type, c.size, false, "", "", "", "", 9); });
    EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
    if (c.error.empty()) ++count;
    EXPECT_EQ(fields.Count(), count);
  }
  EXPECT_EQ(fields[0].Name, "Topic");
  // Six of the cases are accepted, so the count ends at 7 and "Body" is the entry at index 6.
  EXPECT_EQ(fields[count - 1].Name, "Body");
}

TEST(RestructureDefinitions, FieldListKeepsWhatWasAddedAndFindsByNameRegardlessOfCase) {
  TTarnTable table;
  // The cursor's name is the prefix of the message that Find raises below.
  table.SetName("Bookmarks");
  tarn::TRestructureFieldDefs& fields = table.RestructureFieldDefs();
  fields.Add("ID", ftAutoInc, 0, false, "", "", "", "", 1);
  // The field number 4 is independent of the place in the list, which is 1.
  fields.Add("Note", ftString, 100, true, "none", "a", "z", "what was noted", 4);
  EXPECT_EQ(fields.IndexOf("note"), 1);
  EXPECT_EQ(fields.IndexOf("Topic"), -1);
  // This reference leads into the list, so it must not be used after the Clear below. Find raises
  // for an unknown name, where IndexOf returns -1.
  const tarn::TRestructureFieldDef& note = fields.Find("NOTE");
  EXPECT_EQ(note.Name, "Note");
  EXPECT_EQ(note.DataType, ftString);
  EXPECT_EQ(note.Size, 100);
  EXPECT_TRUE(note.Required);
  EXPECT_EQ(note.DefaultValue, "none");
  EXPECT_EQ(note.MinValue, "a");
  EXPECT_EQ(note.MaxValue, "z");
  EXPECT_EQ(note.Description, "what was noted");
  EXPECT_EQ(note.FieldNo, 4);
  EXPECT_EQ(DatabaseErrorText([&] { fields.Find("Nope"); }), "Bookmarks: Field 'Nope' not found");
  fields.Clear();
  EXPECT_EQ(fields.Count(), 0);
  EXPECT_EQ(fields.IndexOf("ID"), -1);
  // A list is empty at first and grows again after Clear.
  EXPECT_EQ(table.RestructureIndexDefs().Count(), 0);
  fields.Add("ID", ftAutoInc, 0, false, "", "", "", "", 1);
  EXPECT_EQ(fields.Count(), 1);
}

TEST(RestructureDefinitions, IndexListRefusesADuplicateNameRegardlessOfCase) {
  tarn::TRestructureIndexDefs indexes;
  // The primary index goes by the empty name, which counts as a name like others: a second index
  // with an empty name is refused as a duplicate.
  indexes.Add("", "ID", platform::ixPrimary | platform::ixUnique, 0);
  indexes.Add("ByTopic", "TopicID;Topic", platform::ixCaseInsensitive, 3);
  EXPECT_EQ(DatabaseErrorText([&] { indexes.Add("BYTOPIC", "Topic", 0, 0); }),
            "Duplicate index name 'BYTOPIC'");
  EXPECT_EQ(DatabaseErrorText([&] { indexes.Add("", "Topic", 0, 0); }), "Duplicate index name ''");
  // No index page can have another compression: such an index would lose every key.
  EXPECT_EQ(DatabaseErrorText([&] { indexes.Add("Packed", "Topic", 0, 4); }),
            "Invalid compression 4 for index 'Packed'");
  // The three refused indexes left nothing behind, and the two accepted ones keep their places.
  ASSERT_EQ(indexes.Count(), 2);
  EXPECT_EQ(indexes.IndexOf("bytopic"), 1);
  EXPECT_EQ(indexes.IndexOf(""), 0);
  EXPECT_EQ(indexes.IndexOf("Other"), -1);
  EXPECT_EQ(indexes[1].Fields, "TopicID;Topic");
  EXPECT_EQ(indexes[1].Options, platform::ixCaseInsensitive);
  EXPECT_EQ(indexes[1].Compression, 3);
  indexes.Clear();
  EXPECT_EQ(indexes.Count(), 0);
}

// ---- Restructuring the bookmark table --------------------------------------------------

struct TBookmark {
  int topicID;
  std::string topic;
  // An empty note is not written by AddBookmarks, so the field stays null.
  std::string note;
};

struct TLost {
  // As the cases of EachKindOfLossReachesOnDataLost show: 1 is a duplicate key, 2 a value outside
  // its bounds, 3 a field left out and 4 a value that does not convert.
  int cause;
  // The name of the index for a duplicate key, otherwise the name of the field.
  std::string context;
  // Lets EXPECT_EQ compare whole lists of losses, order included.
  bool operator==(const TLost&) const = default;
};

using TProgress = std::vector<std::pair<int32_t, int>>;

class RestructureThroughCursor : public testing::Test {
 protected:
  // The extension is given in small letters, yet the files on disk are Bookmark.DAT and
  // Bookmark.IDX; the expected file lists depend on that.
  static constexpr const char* kTable = "Bookmark.dat";

  void SetUp() override {
    auto table = TableIn(dir_.path(), kTable);
    tarntest::DefineBookmarkTable(*table);
    table->CreateTable();
  }

  // A new, empty bookmark table in place of the one there was.
  void Recreate() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    // Only the files are renewed. The recorded events stay, so a test that looks at lost_
    // afterwards has to clear it itself.
    SetUp();
  }

  // A cursor on the bookmark table whose events are recorded.
  std::unique_ptr<TTarnTable> Table() {
    auto table = TableIn(dir_.path(), kTable);
    table->SetName("Bookmarks");
    // The handlers capture the fixture, so the cursor must not outlive the test that asked for it.
    table->OnRestructureProgress = [this](TTarnTable& sender, int32_t step, int percent) {
      EXPECT_EQ(sender.Name(), "Bookmarks");
      progress_.push_back({step, percent});
    };
    table->OnDataLost = [this](TTarnTable& sender, int cause, const std::string& context,
                               bool& continueWork, bool& stopAsking) {
      EXPECT_EQ(sender.Name(), "Bookmarks");
      // Each report has to arrive with the defaults "go on" and "keep asking"; a handler that
      // changes nothing therefore lets the restructure continue.
      EXPECT_TRUE(continueWork);
      EXPECT_FALSE(stopAsking);
      lost_.push_back({cause, context});
      // The loss is recorded first, so the number passed on counts from 1 and includes the present
      // call. onLost_ is looked up at each call, which lets a test replace it after the cursor was
      // made.
      onLost_(lost_.size(), continueWork, stopAsking);
    };
    return table;
  }

  // The bookmark table's own definition as restructure definitions.
  static void DefineSameRestructure(TTarnTable& table) {
    tarn::TRestructureFieldDefs& fields = table.RestructureFieldDefs();
    // Cleared first so that the same cursor can be defined again, whatever an earlier case added
    // to its lists.
    fields.Clear();
    // The last argument is the number of the existing field that supplies the values. With 1 to 4
    // in the old order, and types and sizes unchanged, nothing has to be converted.
    fields.Add("ID", ftAutoInc, 0, false, "", "", "", "", 1);
    fields.Add("TopicID", ftWord, 0, false, "", "", "", "", 2);
    fields.Add("Topic", ftString, 100, false, "", "", "", "", 3);
    fields.Add("Note", ftString, 100, false, "", "", "", "", 4);
    table.RestructureIndexDefs().Clear();
    table.RestructureIndexDefs().Add("", "ID", platform::ixPrimary | platform::ixUnique, 0);
  }

  static void Restructure(TTarnTable& table, bool noBackups) {
    // After the first four numbers come whether to encipher, the password, the table description,
    // the BLOB block size and whether to do without backups.
    table.RestructureTable(0, 0, 1, 0, false, "", "", 512, noBackups);
  }

  // Three bookmarks, of which the second is deleted again: IDs 1 and 3 remain in slots 1, 3.
  void AddBookmarks() {
    auto table = TableIn(dir_.path(), kTable);
    table->Open();
    // The first topic has 80 characters, so that a test which shortens the field to 50 can see the
    // cut.
    for (const TBookmark& bookmark : std::vector<TBookmark>{
             {7, std::string(80, 'a'), "first"}, {8, "Basics", ""}, {9, "Loops", "twelve"}}) {
      table->Append();
      table->FieldByName("TopicID").SetAsInteger(bookmark.topicID);
      table->FieldByName("Topic").SetAsString(bookmark.topic);
      // Skipped for the second bookmark, which leaves its note null instead of writing an empty
      // text.
      if (!bookmark.note.empty()) table->FieldByName("Note").SetAsString(bookmark.note);
      table->Post();
    }
    table->First();
    table->Next();
    table->Delete();
    table->Close();
  }

  // Per record in ID order: each field's text, "null" for a blank one.
  std::vector<std::vector<std::string>> Rows() {
    auto table = TableIn(dir_.path(), kTable);
    table->Open();
    std::vector<std::vector<std::string>> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      std::vector<std::string> row;
      // AsString gives an empty text for a null field, so null needs a word of its own to be told
      // from a stored empty text.
      for (platform::TField* field : table->Fields())
        row.push_back(field->IsNull() ? "null" : field->AsString());
      rows.push_back(row);
    }
    table->Close();
    return rows;
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    // The directory iterator gives no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Element 0 is the data file and element 1 the index file.
  std::vector<std::vector<uint8_t>> Bytes() const { return tarntest::TableFiles(dir_.path(), "Bookmark"); }

  tarntest::TempDir dir_;
  TProgress progress_;
  std::vector<TLost> lost_;
  // By default the handler leaves both flags alone, so a loss is recorded and the restructure goes
  // on.
  std::function<void(size_t calls, bool& continueWork, bool& stopAsking)> onLost_ = [](size_t, bool&, bool&) {};
};

// The byte offsets at which two equally long files differ.
std::vector<size_t> Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> offsets;
  // Only the common length is compared, so the caller has to check first that the sizes are equal.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) offsets.push_back(i);
  }
  return offsets;
}

TEST_F(RestructureThroughCursor, TheSameDefinitionChangesNoRecordAndLeavesNoBackups) {
  AddBookmarks();
  const std::vector<std::vector<std::string>> rows = Rows();
  const std::vector<std::vector<uint8_t>> before = Bytes();

  auto table = Table();
  DefineSameRestructure(*table);
  Restructure(*table, true);

  // No progress is reported because no record is copied when the definition stays the same.
  EXPECT_TRUE(progress_.empty());
  EXPECT_TRUE(lost_.empty());
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->DatabaseInUse());
  EXPECT_EQ(Files(), (std::vector<std::string>{"Bookmark.DAT", "Bookmark.IDX"}));
  EXPECT_EQ(Rows(), rows);
  // Only the counters the engine keeps in the headers move: the data file's change count
  // (bytes 0..3) and time of the last write (27..34), and the index file's change counter.
  const std::vector<std::vector<uint8_t>> after = Bytes();
  ASSERT_EQ(after[0].size(), before[0].size());
  ASSERT_EQ(after[1].size(), before[1].size());
  for (size_t offset : Differences(before[0], after[0])) {
    EXPECT_TRUE(offset < 4 || (offset >= 27 && offset < 35)) << "data file byte " << offset;
  }
  for (size_t offset : Differences(before[1], after[1])) {
    EXPECT_LT(offset, 8u) << "index file byte " << offset;
  }

  table->Open();
  EXPECT_EQ(table->Handle()->Header().RecordSize, 216);
  EXPECT_EQ(table->Handle()->Header().NextRecordNumber, 4);  // no slot was closed up
  EXPECT_EQ(table->RecordCount(), 2);
  table->Close();
}

// As the application sets its table up: created when missing, then restructured every time.
TEST_F(RestructureThroughCursor, ANewBookmarkTableIsRestructuredAgainAndAgain) {
  // Each round takes a new cursor, as a new start of a program would, and must find the files in a
  // state that can be restructured once more.
  for (int start = 0; start < 3; ++start) {
    auto table = Table();
    DefineSameRestructure(*table);
    Restructure(*table, true);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Bookmark.DAT", "Bookmark.IDX"}));
  }
  auto table = Table();
  table->Open();
  EXPECT_EQ(table->RecordSize(), 216u);
  table->Append();
  table->FieldByName("TopicID").SetAsInteger(5);
  table->Post();
  // Restructuring uses up no ID: after three rounds the first record still gets 1.
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 1);
  table->Close();
  EXPECT_TRUE(progress_.empty());
}

TEST_F(RestructureThroughCursor, NewFieldsAndSizesCopyEveryRecordWithProgress) {
  AddBookmarks();
  auto table = Table();
  DefineSameRestructure(*table);
  tarn::TRestructureFieldDefs& fields = table->RestructureFieldDefs();
  // Only the field list is replaced; the primary index that DefineSameRestructure set stays in the
  // index list.
  fields.Clear();
  fields.Add("ID", ftAutoInc, 0, false, "", "", "", "", 1);
  // The old table has the field numbers 1 to 4, so 100 matches none of them and the field is null
  // in the copied records. Title below carries number 3 and so takes Topic's values in spite of
  // its other name.
  fields.Add("Added", ftDate, 0, false, "", "", "", "when it was set", 100);  // a new field
  fields.Add("Title", ftString, 50, false, "", "", "", "", 3);                // Topic, shorter
  fields.Add("TopicID", ftInteger, 0, false, "", "", "", "", 2);               // moved, wider
  fields.Add("Note", ftString, 100, false, "", "", "", "", 4);
  // Index fields are named by their new names and stand for the fields they take values from.
  table->RestructureIndexDefs().Add("ByTopic", "TopicID;Title", platform::ixCaseInsensitive, 0);
  // The percentages expected below are rounded down: slot 1 of 3 gives 33 and slot 2 of 3 gives
  // 66.
  Restructure(*table, false);

  // Slots 1 to 3 were visited; the deleted one is not copied.
  EXPECT_EQ(progress_, (TProgress{{1, 33}, {2, 66}, {3, 100}}));
  // Cutting the topic from 80 to 50 characters is not reported as a loss.
  EXPECT_TRUE(lost_.empty());
  // Backups were asked for here, so the old data and index files remain beside the new ones.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Bookmark.DAT", "Bookmark.DBK", "Bookmark.IBK",
                                               "Bookmark.IDX"}));
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"1", "null", std::string(50, 'a'), "7", "first"},
                                                           {"3", "null", "Loops", "9", "twelve"}}));
  auto reader = TableIn(dir_.path(), kTable);
  reader->UpdateIndexDefs();
  ASSERT_EQ(reader->IndexDefs().Count(), 2);
  EXPECT_EQ(reader->IndexDefs()[1].Name, "ByTopic");
  EXPECT_EQ(reader->IndexDefs()[1].Fields, "TopicID;Title");
  reader->SetIndexName("ByTopic");
  reader->Open();
  EXPECT_EQ(WalkIntegers(*reader, "TopicID"), (std::vector<int32_t>{7, 9}));
  EXPECT_EQ(reader->Handle()->FindFieldDescriptor("Added").FieldDescription, "when it was set");
  EXPECT_EQ(reader->Handle()->Header().NextRecordNumber, 3);  // record numbers close up
  EXPECT_EQ(reader->Handle()->Header().LastRecordID, 3);      // and IDs go on
  reader->Append();
  reader->Post();
  // The new ID follows the header's LastRecordID of 3 and not the two records present, so it is 4.
  EXPECT_EQ(reader->FieldByName("ID").AsInteger(), 4);
  reader->Close();
  // The cursor that restructured sees the new index definitions too.
  table->UpdateIndexDefs();
  EXPECT_EQ(table->IndexDefs().Count(), 2);
}

TEST_F(RestructureThroughCursor, IndexOptionsAndCompressionReachTheIndexFile) {
  AddBookmarks();
  auto table = Table();
  DefineSameRestructure(*table);
  table->RestructureIndexDefs().Clear();
  // The fields are unchanged; the other compression and the second index are what makes this more
  // than a restructure to the same definition.
  table->RestructureIndexDefs().Add("", "ID", platform::ixPrimary | platform::ixUnique, 3);
  table->RestructureIndexDefs().Add("ByTopic", "Topic;TopicID", platform::ixDescending | platform::ixCaseInsensitive, 1);
  Restructure(*table, true);
  EXPECT_EQ(progress_, (TProgress{{1, 33}, {2, 66}, {3, 100}}));  // the indexes were rebuilt
  EXPECT_EQ(Files(), (std::vector<std::string>{"Bookmark.DAT", "Bookmark.IDX"}));

  table->Open();
  const tarn::TIndexFile& index = table->Handle()->IndexFile();
  EXPECT_EQ(index.GetIndexDescriptor(0).Compression, 3);
  const tarn::TIndexDescriptor byTopic = index.GetIndexDescriptor(1);
  EXPECT_EQ(byTopic.Name, "ByTopic");
  EXPECT_EQ(byTopic.Compression, 1);
  EXPECT_EQ(byTopic.Descending, 1);
  EXPECT_EQ(byTopic.CaseInsensitive, 1);
  EXPECT_EQ(byTopic.Unique, 0);
  EXPECT_EQ(byTopic.FieldCount, 2);
  // The numbers are those of the table's fields in the order of the index: Topic is field 3 and
  // TopicID field 2.
  EXPECT_EQ(byTopic.FieldNumbers[0], 3);
  EXPECT_EQ(byTopic.FieldNumbers[1], 2);
  // The flag is set even in an entry beyond the two fields in use, since the option makes the
  // whole index descending.
  EXPECT_EQ(byTopic.FieldDescending[15], 1);
  table->Close();
  table->SetIndexName("ByTopic");
  table->Open();
  std::vector<std::string> topics;
  for (; !table->Eof(); table->Next()) topics.push_back(table->FieldByName("Topic").AsString());
  // This order needs both options. Descending without regard to case puts "Loops" before the a's
  // because L comes after A; by byte value a small 'a' (97) ranks above 'L' (76), and the order
  // would be reversed.
  EXPECT_EQ(topics, (std::vector<std::string>{"Loops", std::string(80, 'a')}));
  table->Close();
}

// What each kind of loss reports through the table's event, and that the restructure goes on.
TEST_F(RestructureThroughCursor, EachKindOfLossReachesOnDataLost) {
  // A loss is reported for each record and field. Two records remain, so leaving out Topic and
  // Note gives four reports, record by record; the deleted bookmark gives none.
  const struct {
    const char* what;
    std::function<void(TTarnTable&)> define;
    std::vector<TLost> lost;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"a field left out",
       [](TTarnTable& table) { table.RestructureFieldDefs().Clear();
         table.RestructureFieldDefs().Add("ID", ftAutoInc, 0, false, "", "", "", "", 1);
         table.RestructureFieldDefs().Add("TopicID", ftWord, 0, false, "", "", "", "", 2); },
       {{3, "Topic"}, {3, "Note"}, {3, "Topic"}, {3, "Note"}},
       {{"1", "7"}, {"3", "9"}}},
      {"a value that does not convert",
       [](TTarnTable& table) { table.RestructureFieldDefs().Clear();
         table.RestructureFieldDefs().Add("ID", ftAutoInc, 0, false, "", "", "", "", 1);
         table.RestructureFieldDefs().Add("TopicID", ftWord, 0, false, "", "", "", "", 2);
         table.RestructureFieldDefs().Add("Topic", ftString, 100, false, "", "", "", "", 3);
         // Neither "first" nor "twelve" is a number, so both notes become 0, not null, and the
         // records themselves are kept.
         table.RestructureFieldDefs().Add("Note", ftInteger, 0, false, "", "", "", "", 4); },
       {{4, "Note"}, {4, "Note"}},
       {{"1", "7", std::string(80, 'a'), "0"}, {"3", "9", "Loops", "0"}}},
      {"a value outside its bounds",
       [](TTarnTable& table) { table.RestructureFieldDefs().Clear();
         table.RestructureFieldDefs().Add("ID", ftAutoInc, 0, false, "", "", "", "", 1);
         // With a minimum of 8 the TopicID 7 is too small. The whole record 1 is dropped, not only
         // the value, while 9 passes.
         table.RestructureFieldDefs().Add("TopicID", ftWord, 0, false, "", "8", "", "", 2);
         table.RestructureFieldDefs().Add("Topic", ftString, 100, false, "", "", "", "", 3);
         table.RestructureFieldDefs().Add("Note", ftString, 100, false, "", "", "", "", 4); },
       {{2, "TopicID"}},
       {{"3", "9", "Loops", "twelve"}}},
      {"a duplicate key",
       [](TTarnTable& table) {
         // Number 50 matches no old field, so both records take the default 1 in Kind and collide
         // in the unique index that follows. The first one copied stays and record 3 is dropped.
         table.RestructureFieldDefs().Add("Kind", ftInteger, 0, false, "1", "", "", "", 50);
         table.RestructureIndexDefs().Add("Once", "Kind", platform::ixUnique, 0); },
       {{1, "Once"}},
       {{"1", "7", std::string(80, 'a'), "first", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recreate();
    AddBookmarks();
    // The fixture collects losses over all cases, so without this the second case would still see
    // those of the first.
    lost_.clear();
    auto table = Table();
    DefineSameRestructure(*table);
    // Runs after the common definition: three cases replace its field list, the last one only adds
    // to it.
    c.define(*table);
    Restructure(*table, true);
    EXPECT_EQ(lost_, c.lost);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Bookmark.DAT", "Bookmark.IDX"}));
  }
}

// Continue false stops the restructure and leaves the table as it was; StopAsking lets it go
// on without further reports; without a handler it goes on as well.
TEST_F(RestructureThroughCursor, TheEventDecidesWhetherTheRestructureGoesOn) {
  AddBookmarks();
  const std::vector<std::vector<uint8_t>> before = Bytes();
  const std::vector<std::vector<std::string>> rows = Rows();
  auto dropNote = [](TTarnTable& table) {
    DefineSameRestructure(table);
    tarn::TRestructureFieldDefs& fields = table.RestructureFieldDefs();
    fields.Clear();
    fields.Add("ID", ftAutoInc, 0, false, "", "", "", "", 1);
    fields.Add("TopicID", ftWord, 0, false, "", "", "", "", 2);
    fields.Add("Topic", ftString, 100, false, "", "", "", "", 3);
  };

  onLost_ = [](size_t, bool& continueWork, bool&) { continueWork = false; };
  auto table = Table();
  dropNote(*table);
  Restructure(*table, true);
  // One report only, although record 3 has a note to lose as well: the first refusal ends the
  // work. Restructure then returns without an exception.
  EXPECT_EQ(lost_, (std::vector<TLost>{{3, "Note"}}));
  EXPECT_TRUE(progress_.empty());
  // Even the counters in the headers are unchanged, which is stricter than what a restructure to
  // the same definition allows.
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"Bookmark.DAT", "Bookmark.IDX"}));
  EXPECT_EQ(Rows(), rows);

  lost_.clear();
  onLost_ = [](size_t, bool& continueWork, bool& stopAsking) {
    stopAsking = true;
    continueWork = false;  // not heeded once no more reports are wanted
  };
  // The definitions set by dropNote are still in the cursor's lists after the stopped attempt, so
  // they need not be given again.
  Restructure(*table, true);
  // Both records lose their note, but the second loss is not reported once stopAsking is set.
  EXPECT_EQ(lost_, (std::vector<TLost>{{3, "Note"}}));
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"1", "7", std::string(80, 'a')}, {"3", "9", "Loops"}}));

  // Without a handler nothing is asked.
  Recreate();
  AddBookmarks();
  // Made by TableIn and not by Table, so that no event handler is attached.
  auto quiet = TableIn(dir_.path(), kTable);
  dropNote(*quiet);
  tarn::TRestructureFieldDefs& fields = quiet->RestructureFieldDefs();
  fields.Add("Note", ftString, 10, false, "", "", "", "", 40);  // a new field of that name
  Restructure(*quiet, true);
  // The new Note is null because its number 40 takes nothing from the old field of the same name;
  // names do not link fields.
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"1", "7", std::string(80, 'a'), "null"},
                                                           {"3", "9", "Loops", "null"}}));
}

// Every definition error comes before any file is touched, and the database is let go.
TEST_F(RestructureThroughCursor, RefusedDefinitionsTouchNoFile) {
  AddBookmarks();
  const std::vector<std::vector<uint8_t>> before = Bytes();
  const std::vector<std::string> files = Files();
  auto table = Table();
  // DatabaseInUse is checked as well, because a refusal must not leave the cursor holding its
  // database.
  auto expectUntouched = [&] {
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(Files(), files);
    EXPECT_FALSE(table->DatabaseInUse());
    EXPECT_TRUE(lost_.empty());
  };

  DefineSameRestructure(*table);
  table->RestructureIndexDefs().Add("ByMissing", "Topic;Missing", 0, 0);
  EXPECT_EQ(DatabaseErrorText([&] { Restructure(*table, true); }), "Bookmarks: Field 'Missing' not found");
  expectUntouched();

  table->Open();
  // Defined afresh to remove the bad index from before, so that the open cursor is the only reason
  // left to refuse.
  DefineSameRestructure(*table);
  EXPECT_EQ(DatabaseErrorText([&] { Restructure(*table, true); }),
            "Bookmarks: " + std::string(platform::SDataSetOpen));
  // Closed before the check, as an open cursor keeps the database in use.
  table->Close();
  expectUntouched();

  const struct {
    const char* what;
    std::function<void(TTarnTable&)> spoil;
    uint16_t code;
  } cases[] = {
      {"encrypted without a password",
       [](TTarnTable& t) { t.RestructureTable(0, 0, 1, 0, true, "", "", 512, true); }, tarn::errInvalidPassword},
      {"a password of blanks",
       [](TTarnTable& t) { t.RestructureTable(0, 0, 1, 0, true, "   ", "", 512, true); }, tarn::errInvalidPassword},
      {"a field number beyond any field",
       [](TTarnTable& t) {
         // Cut to 16 bits, 65538 would become 2 and pass for TopicID's number, so the full value
         // has to be checked.
         t.RestructureFieldDefs().Add("Far", ftInteger, 0, false, "", "", "", "", 65536 + 2);
         Restructure(t, true);
       },
       tarn::errInvalidFieldDef},
      {"a negative field number",
       [](TTarnTable& t) {
         t.RestructureFieldDefs().Add("Before", ftInteger, 0, false, "", "", "", "", -1);
         Restructure(t, true);
       },
       tarn::errInvalidFieldDef},
      {"two fields taking the same field",
       [](TTarnTable& t) {
         // Number 3 already supplies Topic, and one old field may not feed two new ones.
         t.RestructureFieldDefs().Add("Again", ftString, 100, false, "", "", "", "", 3);
         Restructure(t, true);
       },
       tarn::errInvalidFieldDef},
      {"an index without fields",
       [](TTarnTable& t) {
         t.RestructureIndexDefs().Add("Empty", "", 0, 0);
         Restructure(t, true);
       },
       tarn::errInvalidKeySize},
      {"a default that is no number",
       [](TTarnTable& t) {
         t.RestructureFieldDefs().Add("Count", ftInteger, 0, false, "many", "", "", "", 50);
         Restructure(t, true);
       },
       tarn::errInvalidValidityCheck},
      {"a field of no stored type",
       [](TTarnTable& t) {
         t.RestructureFieldDefs().Add("Odd", platform::ftUnknown, 0, false, "", "", "", "", 50);
         Restructure(t, true);
       },
       tarn::errInvalidFieldDef},
      {"a BLOB block size below 64",
       [](TTarnTable& t) { t.RestructureTable(0, 0, 1, 0, false, "", "", 32, true); }, tarn::errBlobBlockSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes out what the previous case added, so that each refusal has a single cause.
    DefineSameRestructure(*table);
    EXPECT_EQ(EngineErrorCode([&] { c.spoil(*table); }), c.code);
    expectUntouched();
  }
}

// ---- An enciphered table -----------------------------------------------------------------

// The engine asks the cursor's session for the password of the table it restructures, and a
// table can be enciphered and deciphered again through the cursor.
TEST(RestructureEncrypted, PasswordsComeFromTheSession) {
  tarntest::TempDir dir;
  {
    // This cursor stays with the default session and writes a table that is not enciphered.
    auto table = TableIn(dir.path(), "Bookmark.dat");
    tarntest::DefineBookmarkTable(*table);
    table->CreateTable();
    table->Open();
    table->Append();
    table->FieldByName("TopicID").SetAsInteger(12);
    table->FieldByName("Topic").SetAsString("Hidden");
    table->Post();
    table->Close();
  }
  // Declared ahead of the cursor that uses it, so that it is destroyed after it.
  tarn::TTarnSession session;
  session.SetSessionName("Cipher");
  session.Open();
  auto table = TableIn(dir.path(), "Bookmark.dat");
  // The name ties the cursor to the session above, which is then the one asked for the password.
  table->SetSessionName("Cipher");
  auto define = [&] {
    tarn::TRestructureFieldDefs& fields = table->RestructureFieldDefs();
    fields.Clear();
    fields.Add("ID", ftAutoInc, 0, false, "", "", "", "", 1);
    fields.Add("TopicID", ftWord, 0, false, "", "", "", "", 2);
    fields.Add("Topic", ftString, 100, false, "", "", "", "", 3);
    fields.Add("Note", ftString, 100, false, "", "", "", "", 4);
    table->RestructureIndexDefs().Clear();
    table->RestructureIndexDefs().Add("", "ID", platform::ixPrimary | platform::ixUnique, 0);
  };
  define();
  // Enciphers with the given password and stores "Marks" as the table's description; both are
  // checked after the table is opened again.
  table->RestructureTable(0, 0, 1, 0, true, "Open Sesame", "Marks", 512, true);

  // The session learnt the password only for the restructure.
  EXPECT_EQ(EngineErrorCode([&] { table->Open(); }), tarn::errPasswordRequired);
  int asked = 0;
  session.OnPassword = [&](tarn::TTarnSession& sender, bool& continueOpen) {
    ++asked;
    // The handler has to supply the password and also set continueOpen for the opening to go on.
    sender.AddPassword("Open Sesame");
    continueOpen = true;
  };
  table->Open();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(table->Handle()->Header().Encrypted, 1);
  EXPECT_EQ(table->Handle()->TableDescription(), "Marks");
  EXPECT_EQ(table->FieldByName("Topic").AsString(), "Hidden");
  table->Close();

  // Deciphered again by a session that is asked for the password while restructuring.
  session.RemoveAllPasswords();
  // Counted anew: the session has just forgotten its passwords, so the restructure must ask once
  // to read the enciphered table.
  asked = 0;
  define();
  // With enciphering off the password argument has no effect, as the opening without any password
  // below shows.
  table->RestructureTable(0, 0, 1, 0, false, "ignored", "", 512, true);
  EXPECT_EQ(asked, 1);
  // A cursor on the default session, which was never given the password, so opening proves that
  // the table is plain.
  auto plain = TableIn(dir.path(), "Bookmark.dat");
  plain->Open();
  EXPECT_EQ(plain->Handle()->Header().Encrypted, 0);
  EXPECT_EQ(plain->FieldByName("Topic").AsString(), "Hidden");
  plain->Close();
  EXPECT_TRUE(std::filesystem::exists(dir.File("Bookmark.DAT")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("Bookmark.DBK")));
}

// A restructure that died while its new files took the table's names: the data file may be
// aside for a moment, yet the table exists (a program must not create a new, empty one in its
// place) and opens as the new table.
TEST(RestructureSwitchOver, ATableCaughtBetweenItsRenamesExistsAndOpens) {
  tarntest::TempDir dir;
  // A second, complete table whose files play the part of the newly written ones.
  tarntest::TempDir other;
  tarntest::CreateSampleTopicTable(dir.path());
  tarntest::CreateSampleTopicTable(other.path());
  const std::string stem = std::filesystem::path(tarntest::kTopicTableName).stem();
  std::vector<tarn::TRenameJournal::TStep> steps;
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    // The backup extension keeps the first letter: .DAT becomes .DBK, .IDX becomes .IBK and .BLB
    // becomes .BBK.
    std::string backup = std::string(".") + extension[1] + "BK";
    // A file that the table does not have gets neither a new file nor a step in the journal.
    if (!std::filesystem::exists(dir.File(stem + extension))) continue;
    std::filesystem::rename(other.File(stem + extension), dir.File(std::string("N") + extension));
    steps.push_back({stem + extension, stem + backup});
  }
  // These steps come after all the backup steps, because a new file can take a name only once the
  // old file has left it.
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    if (std::filesystem::exists(dir.File(std::string("N") + extension)))
      steps.push_back({std::string("N") + extension, stem + extension});
  }
  {
    tarn::TRenameJournal journal;
    // The journal is written before the first rename, so that the steps still to do can be found
    // after a break. Only the first step is then carried out.
    journal.Begin(dir.File(stem + ".RNJ"), steps);
    std::filesystem::rename(dir.File(stem + ".DAT"), dir.File(stem + ".DBK"));
  }  // the writer dies here
  ASSERT_FALSE(std::filesystem::exists(dir.File(stem + ".DAT")));
  auto table = TableIn(dir.path(), tarntest::kTopicTableName);
  // Exists does more than look: it completes the switch-over, after which the journal is gone and
  // the backup is still there.
  EXPECT_TRUE(table->Exists());
  EXPECT_FALSE(std::filesystem::exists(dir.File(stem + ".RNJ")));
  EXPECT_TRUE(std::filesystem::exists(dir.File(stem + ".DBK")));
  table->Open();
  EXPECT_EQ(WalkIntegers(*table, "ID").size(), tarntest::SampleTopicRows().size());
}

}  // namespace
