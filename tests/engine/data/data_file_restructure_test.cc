// Restructuring tables on real files: the kind of change chosen, what each kind does to the
// files, conversions between field types, the data-lost and progress events, backups, and
// stopped restructures. Every table a restructure leaves is checked with `tarn verify`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/data/table_definition.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/table_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;
using tarntest::Field;
using tarntest::Index;
using TDefinition = TDataFile::TTableDefinition;

// There is no ID member, because the table hands out the ID itself when the record is appended.
struct TBook {
  std::string title;
  int32_t pages;
  std::string notes;  // empty: none
};

// One call of the data-lost callback: cause is one of the kLost codes and context names the field
// or index concerned. The comparison operator lets a test check the whole sequence of calls, order
// included.
struct TLost {
  int cause;
  std::string context;
  bool operator==(const TLost&) const = default;
};

// recordNumber is the slot's position and recordID the record's lasting identity. A full rebuild
// may change the first but must keep the second, so both are recorded.
struct TRow {
  int32_t recordNumber;
  int32_t recordID;
  std::vector<std::string> values;  // per field: its text, "null" when blank
};

// Gives each kind of value a text that can be compared in one vector of strings. The prefixes keep
// BCD, date and time values apart from plain integers, while date-time, bytes and BLOB values show
// only their kind, so their contents can't be checked through this function.
std::string ValueText(const TFieldValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The branches must be constexpr: members such as Stored, Day and Ms exist only in some
        // alternatives, and an ordinary if would have to compile every branch for every type.
        if constexpr (std::is_same_v<T, std::monostate>) return "null";
        else if constexpr (std::is_same_v<T, std::string>) return v;
        else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(v);
        else if constexpr (std::is_same_v<T, double>) {
          std::ostringstream out;
          out << v;
          return out.str();
        } else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, TBCDValue>) return "bcd " + std::to_string(v.Stored);
        else if constexpr (std::is_same_v<T, TDateValue>) return "day " + std::to_string(v.Day);
        else if constexpr (std::is_same_v<T, TTimeValue>) return "ms " + std::to_string(v.Ms);
        else if constexpr (std::is_same_v<T, TDateTimeValue>) return "datetime";
        else if constexpr (std::is_same_v<T, TBytesValue>) return "bytes";
        else return "blob";
      },
      value);
}

// Each helper opens the table at path_ with its own TDataFile and closes it again, because a
// restructure needs the table closed and a test reads raw file bytes in between. A typical test
// creates a table, adds books, takes the bytes it wants to compare, restructures, then looks at
// the rows, the files and the recorded callbacks.
class RestructureTest : public testing::Test {
 protected:
  static constexpr uint16_t kId = 1, kTitle = 2, kPages = 3, kNotes = 4;

  // Books: ID (autoincrement, primary), Title (string 100), Pages (integer), Notes (memo).
  static TDefinition Books() {
    TDefinition definition;
    definition.Fields = {Field("ID", kTypeInteger), Field("Title", kTypeString, 100),
                         Field("Pages", kTypeInteger), Field("Notes", kTypeBlob)};
    definition.Fields[0].FieldSubType = kSubAutoInc;
    definition.Fields[3].FieldSubType = kSubMemo;
    Number(definition);
    // The index without a name is the primary one, so every Books table has a primary key on ID.
    definition.Indexes = {Index("", {kId})};
    return definition;
  }

  // FieldNumbers as positions: every field keeps its place.
  static void Number(TDefinition& definition) {
    // A restructure pairs old and new fields by this number, not by name or position. A renamed
    // field keeps its data, and a field erased without renumbering the rest is dropped while the
    // others still find their values.
    for (size_t i = 0; i < definition.Fields.size(); ++i)
      definition.Fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
  }

  // Switches the later helpers to another table in the same directory. Files of earlier tables
  // stay there, so Files() would list them too.
  void Use(const std::string& name) { path_ = dir_.File(name + ".DAT"); }

  // Exclusive use is what RestructureTable demands; the other helpers share the setting for
  // simplicity of state, since each has the table to itself.
  void Prepare(TDataFile& file) {
    file.SetFileName(path_);
    file.SetExclusive(true);
    file.SetInMemory(inMemory_);
  }

  void Create(const TDefinition& definition) {
    TDataFile file;
    Prepare(file);
    file.CreateTableFiles(definition.Fields, definition.Indexes, definition.Options);
    file.CloseTable();
  }

  // The ID is left unset so that AppendRecord assigns the next autoincrement value: the first book
  // in a new table gets 1.
  void AddBooks(const std::vector<TBook>& books) {
    TDataFile file;
    Prepare(file);
    file.OpenTable();
    for (const TBook& book : books) {
      std::vector<uint8_t> image;
      file.InitRecord(image);
      WriteFieldValue(file.GetFieldDescriptor(kTitle), image, book.title);
      WriteFieldValue(file.GetFieldDescriptor(kPages), image, static_cast<int64_t>(book.pages));
      // Skipping the call leaves the BLOB field blank, which Rows() reads back as "null".
      if (!book.notes.empty())
        file.SetBlobValue(kNotes, image, std::vector<uint8_t>(book.notes.begin(), book.notes.end()));
      file.AppendRecord(image);
    }
    file.CloseTable();
  }

  // The slot stays in the data file, marked as deleted, until an append takes it or a full rebuild
  // leaves it out.
  void DeleteRecord(int32_t recordNumber) {
    TDataFile file;
    Prepare(file);
    file.OpenTable();
    file.DeleteRecord(recordNumber);
    file.CloseTable();
  }

  // Records both callbacks for the test. progress_ and lost_ grow over several calls, so a test
  // that compares them after more than one restructure must clear them in between.
  TDataFile::TRestructureResult Restructure(const TDefinition& definition) {
    TDataFile file;
    Prepare(file);
    return file.RestructureTable(
        definition, [this](int32_t slot, int percent) { progress_.push_back({slot, percent}); },
        [this](int cause, const std::string& context, bool& continueRestructure, bool& stopAsking) {
          // The loss is recorded before onLost_ is asked, so the count passed on includes the
          // current call: the first call sees 1.
          lost_.push_back({cause, context});
          onLost_(lost_.size(), continueRestructure, stopAsking);
        });
  }

  // Returns 0 when the restructure succeeds, so a definition that is wrongly accepted fails the
  // comparison with the expected code. Exceptions of other types pass through to the test.
  uint16_t RestructureError(const TDefinition& definition) {
    try {
      Restructure(definition);
    } catch (const ETarnEngineError& e) {
      return e.Code();
    }
    return 0;
  }

  // The live records in record order, BLOB fields as their text.
  std::vector<TRow> Rows() {
    TDataFile file;
    Prepare(file);
    file.OpenTable();
    std::vector<TRow> rows;
    // Goes by slots rather than by record count, since deleted slots lie between live ones and
    // would otherwise push the last records out of the loop.
    for (int32_t n = 1; n <= file.SlotCount(); ++n) {
      std::vector<uint8_t> image = file.ReadRecord(n);
      // A status byte other than 0 marks a slot that holds no live record.
      if (image[kRecordStatusOffset] != 0) continue;
      TRow row{n, GetI32(image.data() + kRecordIDOffset), {}};
      for (const TFieldDescriptor& field : file.FieldDescriptors()) {
        if (field.IsBlob()) {
          // BLOB contents lie outside the record image, so they are read separately. An empty
          // value and a blank one both come out as "null".
          std::vector<uint8_t> bytes = file.ReadBlobValue(n, field.FieldNumber, image);
          row.values.push_back(bytes.empty() ? "null" : std::string(bytes.begin(), bytes.end()));
        } else {
          row.values.push_back(ValueText(ReadFieldValue(field, image)));
        }
      }
      rows.push_back(row);
    }
    file.CloseTable();
    return rows;
  }

  TDataHeader Header() {
    TDataFile file;
    Prepare(file);
    file.OpenTable();
    // The header is copied out before the table is closed, so the caller doesn't depend on the
    // TDataFile.
    TDataHeader header = file.Header();
    file.CloseTable();
    return header;
  }

  // Checks the table with a separate program, which sees only what reached the disk. It therefore
  // can't be used for the in-memory table. Both the exit code and the start of the report must say
  // that the table is in order.
  void ExpectVerified() {
    tarntest::RunResult r = tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), {"verify", path_});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("{\"ok\": true,", 0), 0u) << r.out;
  }

  std::string VerifyReport() {
    return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), {"verify", path_}).out;
  }

  // A directory iterator gives no fixed order, so the names are sorted before tests compare them
  // with a literal list.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Names a sibling of the current table: with path_ at Books.DAT, ".DBK" gives Books.DBK in the
  // same directory.
  std::string FileOf(const char* extension) const { return ForceExtension(path_, extension); }
  std::vector<uint8_t> Bytes(const char* extension) const { return tarntest::ReadFileBytes(FileOf(extension)); }
  static std::vector<uint8_t> From(const std::vector<uint8_t>& bytes, size_t offset) {
    // The offset is limited to the file's size, so a file that is too short gives an empty vector
    // and a failed comparison instead of an iterator past the end.
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size())), bytes.end());
  }

  // Members are built in this order and destroyed in reverse: the engine is there before and after
  // everything else, and dir_ must stand before path_, whose initializer uses it.
  TEngineScope engine_;
  tarntest::TempDir dir_;
  std::string path_ = dir_.File("Books.DAT");
  // Read by Prepare on every open, so it has to be set before Create and left alone for the rest
  // of the test.
  bool inMemory_ = false;
  std::vector<std::pair<int32_t, int>> progress_;
  std::vector<TLost> lost_;
  // The default touches neither flag. The restructure then goes on after a loss and keeps asking,
  // so a test sets this only when it wants to stop or to silence the callback.
  std::function<void(size_t calls, bool& continueRestructure, bool& stopAsking)> onLost_ =
      [](size_t, bool&, bool&) {};
};

// Comes to 3199 and holds only for a table with the four Books fields. What lies before it may be
// rewritten by a restructure in place; from there on the records must keep their bytes.
constexpr size_t kBooksDataStart = 127 + 768 * 4;

TEST_F(RestructureTest, SameDefinitionRewritesInPlaceAndCopiesNothing) {
  Create(Books());
  AddBooks({{"One", 10, "first"}, {"Two", 20, ""}, {"Three", 30, "third"}});
  DeleteRecord(2);
  // Only the part after the definition is compared, and it includes the deleted slot 2, which must
  // survive untouched as well. The index file is treated the same way, with its first 4096 bytes
  // left out.
  std::vector<uint8_t> records = From(Bytes(".DAT"), kBooksDataStart);
  std::vector<uint8_t> pages = From(Bytes(".IDX"), 4096);
  std::vector<uint8_t> blobs = Bytes(".BLB");

  TDataFile::TRestructureResult result = Restructure(Books());
  EXPECT_EQ(result.Kind, TRestructureKind::kRewriteInPlace);
  EXPECT_EQ(result.RecordsCopied, 0);
  // No record is visited, so there is no progress to report.
  EXPECT_TRUE(progress_.empty());
  EXPECT_EQ(From(Bytes(".DAT"), kBooksDataStart), records);
  EXPECT_EQ(From(Bytes(".IDX"), 4096), pages);
  EXPECT_EQ(Bytes(".BLB"), blobs);
  EXPECT_EQ(Files(), (std::vector<std::string>{"Books.BLB", "Books.DAT", "Books.IDX"}));
  ExpectVerified();
}

TEST_F(RestructureTest, NamesAndDescriptionsAreRewrittenInPlace) {
  TDefinition books = Books();
  books.Indexes.push_back(Index("ByTitle", {kTitle}));
  Create(books);
  AddBooks({{"One", 10, ""}, {"Two", 20, ""}});
  std::vector<uint8_t> pages = From(Bytes(".IDX"), 4096);

  // Only names and descriptions change here, while field numbers, types and key fields stay. No
  // key or record image is affected, which is why the index pages are expected back unchanged.
  books.Indexes[1].Name = "TitleOrder";
  books.Fields[1].FieldName = "Name";
  books.Fields[1].FieldDescription = "what it is called";
  books.Options.Description = "Shelf";
  EXPECT_EQ(Restructure(books).Kind, TRestructureKind::kRewriteInPlace);

  TDataFile file;
  Prepare(file);
  file.OpenTable();
  // Finding the new name under the old number shows that the field was renamed, not dropped and
  // added.
  EXPECT_EQ(file.FindFieldDescriptor("Name").FieldNumber, kTitle);
  EXPECT_EQ(file.FindFieldDescriptor("Name").FieldDescription, "what it is called");
  EXPECT_EQ(file.IndexFile().GetIndexDescriptor(1).Name, "TitleOrder");
  EXPECT_EQ(file.TableDescription(), "Shelf");
  file.CloseTable();
  EXPECT_EQ(From(Bytes(".IDX"), 4096), pages);
  EXPECT_EQ(Files(), (std::vector<std::string>{"Books.BLB", "Books.DAT", "Books.IDX"}));
  ExpectVerified();
}

TEST_F(RestructureTest, AddingASecondaryIndexRebuildsOnlyTheIndexes) {
  for (bool noBackups : {false, true}) {
    SCOPED_TRACE(noBackups ? "without backups" : "with backups");
    // Each pass has its own table, so the backup left by the first can't be mistaken for one made
    // by the second.
    Use(noBackups ? "Plain" : "Backed");
    Create(Books());
    AddBooks({{"One", 30, "a"}, {"Two", 10, ""}, {"Three", 20, "c"}});
    std::vector<uint8_t> records = From(Bytes(".DAT"), kBooksDataStart);
    std::vector<uint8_t> oldIndex = Bytes(".IDX");

    TDefinition books = Books();
    books.Indexes.push_back(Index("ByPages", {kPages}));
    // A rename alone is done in place, and together with a new index it must not turn the work
    // into a full rebuild.
    books.Fields[2].FieldName = "Leaves";  // renamed in the same restructure
    books.NoBackups = noBackups;
    progress_.clear();
    TDataFile::TRestructureResult result = Restructure(books);
    EXPECT_EQ(result.Kind, TRestructureKind::kIndexRebuild);
    EXPECT_EQ(result.RecordsIndexed, 3);
    // The percentage is rounded down: after one of three records 100 / 3 gives 33, after two 200 /
    // 3 gives 66.
    EXPECT_EQ(progress_, (std::vector<std::pair<int32_t, int>>{{1, 33}, {2, 66}, {3, 100}}));
    EXPECT_EQ(From(Bytes(".DAT"), kBooksDataStart), records);
    // The data file is not replaced in an index rebuild, so only the index file gets a backup.
    EXPECT_FALSE(std::filesystem::exists(FileOf(".DBK")));
    EXPECT_EQ(std::filesystem::exists(FileOf(".IBK")), !noBackups);
    if (!noBackups) {
      EXPECT_EQ(Bytes(".IBK"), oldIndex);
    }
    EXPECT_NE(VerifyReport().find("\"name\": \"ByPages\", \"keys\": 3,"), std::string::npos) << VerifyReport();
    EXPECT_EQ(Rows()[0].values[2], "30");
    TDataFile file;
    Prepare(file);
    file.OpenTable();
    EXPECT_EQ(file.FindFieldDescriptor("Leaves").FieldNumber, kPages);
    file.CloseTable();
    ExpectVerified();
  }
}

TEST_F(RestructureTest, ShorterStringIsAFullRebuildThatCutsValuesAndKeepsRecordIDs) {
  Create(Books());
  // A long memo makes the rebuild carry over a value far larger than a record, not just a short
  // one.
  std::string longNotes(3000, 'n');
  AddBooks({{std::string(80, 'x'), 10, longNotes}, {"Gone", 20, "gone"}, {"Short", 30, ""},
            {"Last", 40, "last"}});
  DeleteRecord(2);
  std::vector<uint8_t> oldData = Bytes(".DAT");
  std::vector<uint8_t> oldIndex = Bytes(".IDX");
  std::vector<uint8_t> oldBlobs = Bytes(".BLB");

  TDefinition books = Books();
  // Shrinking the field from 100 to 50 characters changes the record layout, so every record has
  // to be written anew.
  books.Fields[1].FieldSize = 50;
  TDataFile::TRestructureResult result = Restructure(books);
  EXPECT_EQ(result.Kind, TRestructureKind::kFullRebuild);
  EXPECT_EQ(result.RecordsCopied, 3);
  // Cutting a string to its new size is not reported as lost data, although 30 of the 80
  // characters go.
  EXPECT_TRUE(lost_.empty());
  // Progress counts slots, not copied records. The deleted slot 2 still gives a step, so four
  // steps of 25 percent stand against three records copied.
  EXPECT_EQ(progress_, (std::vector<std::pair<int32_t, int>>{{1, 25}, {2, 50}, {3, 75}, {4, 100}}));

  std::vector<TRow> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].values, (std::vector<std::string>{"1", std::string(50, 'x'), "10", longNotes}));
  EXPECT_EQ(rows[1].values, (std::vector<std::string>{"3", "Short", "30", "null"}));
  EXPECT_EQ(rows[2].values, (std::vector<std::string>{"4", "Last", "40", "last"}));
  // Deleted slots are not copied: the records close up, their identifiers stay.
  EXPECT_EQ(rows[1].recordNumber, 2);
  EXPECT_EQ(rows[2].recordID, 4);
  TDataHeader header = Header();
  EXPECT_EQ(header.LastRecordID, 4);
  // Three records were written, so the next slot is 4, and since no deleted slot was copied the
  // free chain is empty.
  EXPECT_EQ(header.NextRecordNumber, 4);
  EXPECT_EQ(header.FirstFreeRecord, 0);

  EXPECT_EQ(Files(), (std::vector<std::string>{"Books.BBK", "Books.BLB", "Books.DAT", "Books.DBK",
                                               "Books.IBK", "Books.IDX"}));
  EXPECT_EQ(Bytes(".DBK"), oldData);
  EXPECT_EQ(Bytes(".IBK"), oldIndex);
  EXPECT_EQ(Bytes(".BBK"), oldBlobs);
  ExpectVerified();

  // Autoincrement values go on from the old LastRecordID.
  AddBooks({{"Next", 50, ""}});
  // The next ID is 5 although the table holds three records, because LastRecordID was carried over
  // as 4. Restarting from the record count would hand out 4 a second time.
  EXPECT_EQ(Rows().back().values[0], "5");
  ExpectVerified();
}

TEST_F(RestructureTest, BackupsReplaceOlderOnesAndNoBackupsLeavesNone) {
  Create(Books());
  AddBooks({{"One", 10, "a"}});
  TDefinition books = Books();
  books.Fields[1].FieldSize = 60;
  Restructure(books);
  // This is the table after the first rebuild, with titles of 60 characters. The second rebuild
  // must put exactly these bytes into the backup.
  std::vector<uint8_t> second = Bytes(".DAT");
  books.Fields[1].FieldSize = 50;
  Restructure(books);
  EXPECT_EQ(Bytes(".DBK"), second);  // the backup of the first rebuild was replaced

  // A fresh table name is needed, since Books already has backups in the directory.
  Use("Lean");
  Create(Books());
  AddBooks({{"One", 10, "a"}});
  // The definition still has titles of 50 characters against 100 in the new table, so this is a
  // full rebuild again, now without backups.
  books.NoBackups = true;
  EXPECT_EQ(Restructure(books).Kind, TRestructureKind::kFullRebuild);
  EXPECT_FALSE(std::filesystem::exists(FileOf(".DBK")));
  EXPECT_FALSE(std::filesystem::exists(FileOf(".IBK")));
  EXPECT_FALSE(std::filesystem::exists(FileOf(".BBK")));
  EXPECT_EQ(Rows()[0].values[1], "One");
  ExpectVerified();
}

TEST_F(RestructureTest, DroppedFieldIsReportedOncePerRecordUntilStopAsking) {
  struct TCase {
    size_t stopAskingAt;  // 0: never
    size_t calls;
  };
  // Calls are numbered from 1, so a limit of 0 is never met and all five records are reported.
  // With 3 the third call sets stopAsking, and records 4 and 5 lose the field silently.
  for (TCase c : {TCase{0, 5}, TCase{3, 3}}) {
    SCOPED_TRACE(c.stopAskingAt);
    Use("Drop" + std::to_string(c.stopAskingAt));
    Create(Books());
    AddBooks({{"A", 1, ""}, {"B", 2, ""}, {"C", 3, ""}, {"D", 4, ""}, {"E", 5, ""}});
    lost_.clear();
    onLost_ = [&](size_t calls, bool&, bool& stopAsking) { stopAsking = calls == c.stopAskingAt; };
    TDefinition books = Books();
    // The numbers are not assigned again: Notes stays 4 and keeps its values, while number 3 is
    // missing and so counts as dropped.
    books.Fields.erase(books.Fields.begin() + 2);  // Pages
    TDataFile::TRestructureResult result = Restructure(books);
    // Ending the questions doesn't end the copying: all five records arrive in both cases.
    EXPECT_EQ(result.RecordsCopied, 5);
    EXPECT_EQ(lost_, std::vector<TLost>(c.calls, TLost{kLostField, "Pages"}));
    std::vector<TRow> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4].values, (std::vector<std::string>{"5", "E", "null"}));
    ExpectVerified();
  }
}

TEST_F(RestructureTest, StoppedFullRebuildLeavesTheOldFilesAsTheyWere) {
  Create(Books());
  AddBooks({{"A", 1, "x"}, {"B", 2, ""}, {"C", 3, "z"}});
  std::vector<std::vector<uint8_t>> before = {Bytes(".DAT"), Bytes(".IDX"), Bytes(".BLB")};
  std::vector<std::string> files = Files();
  // The first loss is accepted and the second one stops the rebuild.
  onLost_ = [](size_t calls, bool& continueRestructure, bool&) { continueRestructure = calls < 2; };
  TDefinition books = Books();
  books.Fields.erase(books.Fields.begin() + 2);

  TDataFile::TRestructureResult result = Restructure(books);
  EXPECT_TRUE(result.Stopped);
  EXPECT_EQ(lost_.size(), 2u);
  // Record A was finished and reported at 33 percent. The stop came while B was being handled, so
  // B has no progress entry.
  EXPECT_EQ(progress_, (std::vector<std::pair<int32_t, int>>{{1, 33}}));
  EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(".DAT"), Bytes(".IDX"), Bytes(".BLB")}), before);
  // The list must match as well as the bytes, so neither backups nor half-written new files may
  // stay behind.
  EXPECT_EQ(Files(), files);
  ExpectVerified();
}

// Titles long enough that the new index needs more pages than its cache holds, so that the
// rebuild writes pages (and grows the index file) before it is stopped.
std::vector<TBook> ManyBooks(int count) {
  std::vector<TBook> books;
  // Counting from 10000 gives every number five digits for the 1500 books used here, so each title
  // is 95 characters long, unique, and within the field's 100.
  for (int i = 0; i < count; ++i) books.push_back({std::string(90, 't') + std::to_string(10000 + i), i, ""});
  return books;
}

TEST_F(RestructureTest, StoppedIndexRebuildRestoresTheIndexFile) {
  Create(Books());
  std::vector<TBook> books = ManyBooks(1500);
  books.push_back(books.front());  // its title again, at the end
  AddBooks(books);
  std::vector<uint8_t> oldData = Bytes(".DAT");
  std::vector<uint8_t> oldIndex = Bytes(".IDX");
  // Stops at the first loss. The repeated title is the last record, so by then the other 1500 have
  // gone through the rebuild.
  onLost_ = [](size_t, bool& continueRestructure, bool&) { continueRestructure = false; };

  TDefinition definition = Books();
  // The last argument makes the index refuse duplicate keys, and that is what raises the loss.
  definition.Indexes.push_back(Index("ByTitle", {kTitle}, 1));
  TDataFile::TRestructureResult result = Restructure(definition);
  EXPECT_EQ(result.Kind, TRestructureKind::kIndexRebuild);
  EXPECT_TRUE(result.Stopped);
  EXPECT_EQ(lost_, (std::vector<TLost>{{kLostDuplicateKey, "ByTitle"}}));
  EXPECT_EQ(Bytes(".IDX"), oldIndex);
  EXPECT_EQ(Bytes(".DAT"), oldData);
  // After the old index file is restored, no backup of it may remain.
  EXPECT_FALSE(std::filesystem::exists(FileOf(".IBK")));
  ExpectVerified();
}

TEST_F(RestructureTest, DuplicateKeyInAnIndexRebuildDeletesTheRecordWhenGoingOn) {
  Create(Books());
  AddBooks({{"A", 100, "first"}, {"B", 200, "second"}, {"C", 100, "third"}});
  TDefinition definition = Books();
  definition.Indexes.push_back(Index("ByPages", {kPages}, 1));
  // onLost_ is left at its default, so the rebuild goes on past the duplicate. C repeats the 100
  // pages of A, comes later and is the one given up, leaving two records indexed.
  TDataFile::TRestructureResult result = Restructure(definition);
  EXPECT_EQ(result.Kind, TRestructureKind::kIndexRebuild);
  EXPECT_EQ(result.RecordsIndexed, 2);
  EXPECT_EQ(result.RecordsLost, 1);
  EXPECT_EQ(lost_, (std::vector<TLost>{{kLostDuplicateKey, "ByPages"}}));
  std::vector<TRow> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].values[1], "B");
  // C was in slot 3, which is now the head of the free chain, so the next append must reuse it
  // instead of growing the file.
  EXPECT_EQ(Header().FirstFreeRecord, 3);
  ExpectVerified();
  AddBooks({{"D", 300, "fourth"}});  // takes the freed slot
  EXPECT_EQ(Rows().back().recordNumber, 3);
  ExpectVerified();
}

// Records given up on the way are deleted only once the rebuild is complete, so a rebuild
// stopped after going on past one leaves the data and BLOB files as they were.
TEST_F(RestructureTest, RebuildStoppedAfterGoingOnLeavesTheRecordsAlone) {
  Create(Books());
  AddBooks({{"A", 100, "a"}, {"B", 100, "b"}, {"C", 200, "c"}, {"D", 200, "d"}});
  std::vector<std::vector<uint8_t>> before = {Bytes(".DAT"), Bytes(".IDX"), Bytes(".BLB")};
  // B repeats A's pages and is given up at the first call; D repeats C's and stops the rebuild at
  // the second. B must still be there afterwards, so four rows are expected.
  onLost_ = [](size_t calls, bool& continueRestructure, bool&) { continueRestructure = calls < 2; };
  TDefinition definition = Books();
  definition.Indexes.push_back(Index("ByPages", {kPages}, 1));
  EXPECT_TRUE(Restructure(definition).Stopped);
  EXPECT_EQ(lost_.size(), 2u);
  EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(".DAT"), Bytes(".IDX"), Bytes(".BLB")}), before);
  EXPECT_EQ(Rows().size(), 4u);
  ExpectVerified();
}

TEST_F(RestructureTest, EncryptedTableStaysEncryptedThroughAFullRebuild) {
  TDefinition books = Books();
  books.Options.Password = "secret";
  books.Options.Description = "locked";
  Create(books);
  // An encrypted table opens only when the session knows its password, so this must come before
  // AddBooks and stay until the last read through Rows().
  GetCurrentFileSession()->AddPassword("secret");
  AddBooks({{"Hidden", 10, "inside"}});
  // The definition still carries the password in its options, so the new files are asked for as
  // encrypted ones.
  books.Fields[1].FieldSize = 50;
  EXPECT_EQ(Restructure(books).Kind, TRestructureKind::kFullRebuild);
  EXPECT_EQ(Rows().at(0).values, (std::vector<std::string>{"1", "Hidden", "10", "inside"}));
  EXPECT_EQ(Header().Encrypted, 1);
  std::vector<uint8_t> data = Bytes(".DAT");
  // Looks for the title in the raw bytes. The array ends with a null character, and the - 1 leaves
  // it out so that only the six letters are searched for.
  EXPECT_EQ(std::search(data.begin(), data.end(), std::begin("Hidden"), std::end("Hidden") - 1), data.end());
  // With the passwords forgotten, a table that opened would have lost its encryption in the
  // rebuild.
  GetCurrentFileSession()->RemoveAllPasswords();
  TDataFile file;
  Prepare(file);
  EXPECT_THROW(file.OpenTable(), ETarnEngineError);  // the password is needed again
}

// One value written as one type and read back as another; lost tells whether the data-lost
// callback is expected for it.
struct TConversionCase {
  const char* what;
  TFieldDescriptor from;
  TFieldValue value;
  TFieldDescriptor to;
  std::string expected;
  bool lost;
};

// The field is named "V" in every case, which is the context the loss report is compared with.
TFieldDescriptor Sized(uint8_t type, uint8_t size, uint8_t decimals = 0) {
  TFieldDescriptor field = Field("V", type, size);
  field.FieldDecimals = decimals;
  return field;
}

TEST_F(RestructureTest, ValuesAreConvertedToTheNewTypes) {
  // A failed conversion leaves a default, not always a blank: "abc" as an integer gives 0 and is
  // reported. Losing precision is no failure: 2.75 becomes 2 without a report. The date-time case
  // is a whole number of days plus 43200000 ms, and only that remainder, noon, is left as the
  // time.
  const std::vector<TConversionCase> cases = {
      {"integer to string", Sized(kTypeInteger, 0), int64_t{42}, Sized(kTypeString, 10), "42", false},
      {"string to integer", Sized(kTypeString, 10), std::string("17"), Sized(kTypeInteger, 0), "17", false},
      {"not a number", Sized(kTypeString, 10), std::string("abc"), Sized(kTypeInteger, 0), "0", true},
      {"Boolean to BCD", Sized(kTypeBoolean, 0), true, Sized(kTypeBCD, 0, 2), "bcd 1002", false},
      {"Boolean to float", Sized(kTypeBoolean, 0), true, Sized(kTypeFloat, 0), "0", true},
      {"float to small integer", Sized(kTypeFloat, 0), 2.75, Sized(kTypeSmallint, 0), "2", false},
      {"date to string", Sized(kTypeDate, 0), TDateValue{730120}, Sized(kTypeString, 20), "1/1/2000", false},
      {"date-time to time", Sized(kTypeDateTime, 0), TDateTimeValue{693594.0 * 86400000 + 43200000},
       Sized(kTypeTime, 0), "ms 43200000", false},
      {"longer string cut", Sized(kTypeString, 20), std::string("hello world"), Sized(kTypeString, 5), "hello", false},
      {"string to BLOB", Sized(kTypeString, 20), std::string("text"), Sized(kTypeBlob, 0), "null", true},
  };
  int n = 0;
  for (const TConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a table of its own, so neither the files nor the backups of one case can
    // affect the next.
    Use("Conversion" + std::to_string(n++));
    TDefinition definition;
    definition.Fields = {Field("ID", kTypeInteger), c.from};
    Number(definition);
    definition.Indexes = {Index("", {1})};
    Create(definition);
    {
      TDataFile file;
      Prepare(file);
      file.OpenTable();
      std::vector<uint8_t> image;
      file.InitRecord(image);
      WriteFieldValue(file.GetFieldDescriptor(1), image, int64_t{1});
      WriteFieldValue(file.GetFieldDescriptor(2), image, c.value);
      file.AppendRecord(image);
      file.CloseTable();
    }
    definition.Fields[1] = c.to;
    // The replacement descriptor brings no usable number. Without 2 here, the old field would not
    // be recognised as the same one and its value would not be converted.
    definition.Fields[1].FieldNumber = 2;
    lost_.clear();
    EXPECT_EQ(Restructure(definition).Kind, TRestructureKind::kFullRebuild);
    EXPECT_EQ(Rows().at(0).values.at(1), c.expected);
    // At most one loss per case, since the table holds a single record and only the second field
    // changes.
    std::vector<TLost> expectedLost;
    if (c.lost) expectedLost.push_back({kLostConversion, "V"});
    EXPECT_EQ(lost_, expectedLost);
    ExpectVerified();
  }
}

TEST_F(RestructureTest, MemoIntoAStringLosesOnlyValuesThatExistAndNewFieldsTakeDefaults) {
  Create(Books());
  AddBooks({{"A", 1, "notes"}, {"B", 2, ""}});
  TDefinition books = Books();
  books.Fields[3] = Field("Notes", kTypeString, 20);
  books.Fields[3].FieldNumber = kNotes;
  TFieldDescriptor added = Field("Added", kTypeInteger);
  // The old table has no field 9, so this one counts as new and takes its default of 7. It stands
  // second in the record, and the fields after it still find their values by number.
  added.FieldNumber = 9;
  added.DefaultValue = "7";
  books.Fields.insert(books.Fields.begin() + 1, added);
  Restructure(books);
  // Only A had a memo. B's blank field has nothing to lose, so it is not reported.
  EXPECT_EQ(lost_, (std::vector<TLost>{{kLostConversion, "Notes"}}));
  std::vector<TRow> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // Values follow the new field order, with Added between ID and Title.
  EXPECT_EQ(rows[0].values, (std::vector<std::string>{"1", "7", "A", "1", "null"}));
  EXPECT_EQ(rows[1].values, (std::vector<std::string>{"2", "7", "B", "2", "null"}));
  EXPECT_FALSE(std::filesystem::exists(FileOf(".BLB")));  // no BLOB field any more
  EXPECT_TRUE(std::filesystem::exists(FileOf(".BBK")));
  ExpectVerified();
}

TEST_F(RestructureTest, RecordsRefusedByTheNewStructureAreLeftOut) {
  Create(Books());
  AddBooks({{"A", 5, ""}, {"B", 500, ""}, {"C", 5, ""}});
  TDefinition books = Books();
  // The limit is checked against existing records as they are copied, so a stricter definition can
  // cost records.
  books.Fields[2].MaxValue = "100";  // B is above it
  books.Indexes.push_back(Index("ByPages", {kPages}, 1));  // C repeats A's pages
  TDataFile::TRestructureResult result = Restructure(books);
  EXPECT_EQ(result.RecordsCopied, 1);
  EXPECT_EQ(result.RecordsLost, 2);
  // The order follows the records: B with 500 pages fails the value check, then C fails on the
  // index because A already holds the key 5. Only A is copied.
  EXPECT_EQ(lost_, (std::vector<TLost>{{kLostValueCheck, "Pages"}, {kLostDuplicateKey, "ByPages"}}));
  ASSERT_EQ(Rows().size(), 1u);
  ExpectVerified();
}

TEST_F(RestructureTest, TableOfTheIndependentWriterCanBeRestructured) {
  namespace tw = tarntest;
  tw::TableSpec spec;
  spec.fields = {tw::IntegerField("Code"), tw::StringField("Name", 20), tw::TypedField("Score", tw::kFtSmallint)};
  spec.rows.push_back({tw::I32(3), tw::Str("Carol"), tw::I16(7)});
  // This row is written as a deleted one: it never appears in the results below, and its slot, 2,
  // becomes the head of the free chain.
  spec.rows.push_back(tw::RowSpec({tw::I32(9), tw::Str("Gone"), tw::Null()}, 1, 0, 2));
  spec.rows.push_back({tw::I32(1), tw::Str("Alice"), tw::I16(-2)});
  tw::WriteDataFile(path_, spec);

  // A primary index for a table that had none: its deleted slots join the free chain.
  TDefinition definition;
  definition.Fields = {Field("Code", kTypeInteger), Field("Name", kTypeString, 20), Field("Score", kTypeSmallint)};
  Number(definition);
  definition.Indexes = {Index("", {1})};
  // The fields are the same as in the file, so the records stay where they are and only the index
  // has to be built.
  EXPECT_EQ(Restructure(definition).Kind, TRestructureKind::kIndexRebuild);
  EXPECT_EQ(Header().FirstFreeRecord, 2);
  ExpectVerified();

  definition.Fields[1].FieldSize = 3;
  EXPECT_EQ(Restructure(definition).Kind, TRestructureKind::kFullRebuild);
  std::vector<TRow> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].values, (std::vector<std::string>{"3", "Car", "7"}));
  EXPECT_EQ(rows[1].values, (std::vector<std::string>{"1", "Ali", "-2"}));
  // Alice was the third record written and keeps identifier 3, although she moves up to slot 2
  // once the deleted slot is left out.
  EXPECT_EQ(rows[1].recordID, 3);
  ExpectVerified();

  // And without any index again.
  definition.Indexes.clear();
  // Taking away the last index counts as an index rebuild too, and the records must stay readable
  // without one.
  EXPECT_EQ(Restructure(definition).Kind, TRestructureKind::kIndexRebuild);
  EXPECT_EQ(Rows().size(), 2u);
  ExpectVerified();
}

TEST_F(RestructureTest, InMemoryTableIsRebuiltInMemory) {
  // Must come before Create, or the table would be written to disk and the later opens would look
  // for it in memory.
  inMemory_ = true;
  Create(Books());
  AddBooks({{std::string(70, 'm'), 1, "memo"}, {"Two", 2, ""}});
  TDefinition books = Books();
  books.Fields[1].FieldSize = 60;
  EXPECT_EQ(Restructure(books).Kind, TRestructureKind::kFullRebuild);
  std::vector<TRow> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].values, (std::vector<std::string>{"1", std::string(60, 'm'), "1", "memo"}));
  // The directory stays empty, which shows that no step of the rebuild fell back to files on disk.
  EXPECT_TRUE(Files().empty());
  TFileHandler backup;
  backup.SetInMemory(true);
  backup.SetFileName(FileOf(".DBK"));
  // No backup is kept in memory either, even though NoBackups was not set.
  EXPECT_FALSE(backup.FileExists());
}

TEST_F(RestructureTest, RefusedDefinitionsTouchNoFile) {
  Create(Books());
  AddBooks({{"One", 10, "a"}});
  std::vector<std::vector<uint8_t>> before = {Bytes(".DAT"), Bytes(".IDX"), Bytes(".BLB")};
  struct TCase {
    const char* what;
    std::function<void(TDefinition&)> change;
    uint16_t code;
  };
  // Each change spoils one thing in an otherwise valid definition. The case without fields clears
  // the indexes as well, so that the error is about the fields and not about an index pointing to
  // a missing one.
  const std::vector<TCase> cases = {
      {"index field that is no field", [](TDefinition& d) { d.Indexes[0].FieldNumbers[0] = 9; }, errInvalidIndexField},
      {"primary index without fields", [](TDefinition& d) { d.Indexes[0].FieldCount = 0; }, errInvalidKeySize},
      {"two fields of one number", [](TDefinition& d) { d.Fields[2].FieldNumber = 2; }, errInvalidFieldDef},
      {"name without a letter", [](TDefinition& d) { d.Fields[1].FieldName = "2nd"; }, errInvalidFieldName},
      {"string too long", [](TDefinition& d) { d.Fields[1].FieldSize = 251; }, errInvalidFieldDef},
      {"no fields", [](TDefinition& d) { d.Fields.clear(), d.Indexes.clear(); }, errFieldLimits},
      {"string of size 0", [](TDefinition& d) { d.Fields[1].FieldSize = 0; }, errInvalidFieldDef},
      {"name of 31 characters", [](TDefinition& d) { d.Fields[1].FieldName = std::string(31, 'n'); },
       errInvalidFieldName},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDefinition definition = Books();
    definition.Fields[1].FieldSize = 50;  // would be a full rebuild
    // Applied after the size is set to 50, so the cases that set their own title size take effect.
    c.change(definition);
    EXPECT_EQ(RestructureError(definition), c.code);
    // Compared after every case, so a refusal that had already written something is traced to the
    // definition that caused it.
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{Bytes(".DAT"), Bytes(".IDX"), Bytes(".BLB")}), before);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"Books.BLB", "Books.DAT", "Books.IDX"}));
}

TEST_F(RestructureTest, ValidatedDefinitionKeepsItsFieldNumbers) {
  TDefinition definition;
  definition.Fields = {Field(" Name ", kTypeString, 10), Field("Count", kTypeWord)};
  definition.Fields[0].FieldNumber = 7;
  definition.Fields[1].FieldNumber = 3;
  definition.Indexes = {Index("", {3}), Index(" ByName", {7})};
  TDataFile file;
  file.SetFileName(path_);
  // Works on the definition alone, in place: the table at path_ was never created, and names,
  // offsets and key lengths are filled in on the caller's object.
  file.ValidateDefinition(definition);
  EXPECT_EQ(definition.Fields[0].FieldName, "Name");
  EXPECT_EQ(definition.Fields[0].FieldNumber, 7);
  // Name takes 12 bytes from offset 9, so Count starts at 21. Offsets follow the order of the
  // fields, not their numbers 7 and 3.
  EXPECT_EQ(definition.Fields[1].FieldOffset, 9 + 12);
  // The index still refers to Count by its number 3, though it is the second field.
  EXPECT_EQ(definition.Indexes[0].FieldNumbers[0], 3);
  EXPECT_EQ(definition.Indexes[0].KeyLength, 3);
  EXPECT_EQ(definition.Indexes[1].Name, "ByName");
  EXPECT_EQ(definition.Indexes[1].KeyLength, 11 + 1 + 4);
}

TEST_F(RestructureTest, RestructureNeedsAClosedExclusiveTable) {
  Create(Books());
  TDataFile file;
  file.SetFileName(path_);
  // The lambda turns the exception into a code. Both returns must have the same type, hence
  // uint16_t{0} instead of a plain 0 for the case where nothing is thrown.
  EXPECT_EQ([&] {
    try {
      // Exclusive use was not requested, so the call is refused before either callback could be
      // needed.
      file.RestructureTable(Books(), nullptr, nullptr);
    } catch (const ETarnEngineError& e) {
      return e.Code();
    }
    return uint16_t{0};
  }(), errNeedExclusive);
}

}  // namespace
