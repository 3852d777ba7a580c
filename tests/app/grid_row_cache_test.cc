// The grid's rows are read through a cursor of the cache's own: the dataset's cursor stays
// where the logic put it, the pending row shows, and the current row follows the cursor.
#include "app/grid_row_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_form.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/field.h"
#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

// The three bookmarks are stored before the cache gets its data source, so connecting it is what
// first fills the rows. They receive the IDs 1, 2 and 3.
class GridRowCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TMainForm::CreateBookmarkTable(dir_.path() + "/");
    table_.SetDatabaseName(dir_.path() + "/");
    table_.SetTableName(kBookmarkTableFile);
    table_.Open();
    for (int topic : {11, 12, 13}) AddBookmark(topic, "Topic " + std::to_string(topic));
    source_.SetDataSet(&table_);
    cache_.OnRowsChanged = [this] { ++rowsChanged_; };
    cache_.SetColumns({"TopicID", "Topic", "ID"});
    cache_.SetDataSource(&source_);
  }
  // Errors met while reading go to a callback and would otherwise pass unnoticed, so every test
  // ends by requiring that there were none.
  void TearDown() override { EXPECT_EQ(errors_, 0); }
  void AddBookmark(int topic, const std::string& title) {
    table_.Append();
    table_.FieldByName("TopicID").SetAsInteger(topic);
    table_.FieldByName("Topic").SetAsString(title);
    table_.Post();
  }
  std::vector<std::string> Column(std::size_t column) const {
    std::vector<std::string> cells;
    for (const TGridRowCache::TRow& row : cache_.Rows()) cells.push_back(row.cells.at(column));
    return cells;
  }

  tarntest::TempDir dir_;
  tarn::TTarnTable table_;
  platform::TDataSource source_;
  int errors_ = 0;
  int rowsChanged_ = 0;
  // Declared last, so it is destroyed first, while the source, the table and the counter its
  // callback uses still exist. ID names the field that gives a row its key.
  TGridRowCache cache_{"ID", [this](std::exception_ptr) { ++errors_; }};
};

TEST_F(GridRowCacheTest, ReadsEveryRowWithoutMovingTheCursor) {
  table_.First();
  table_.Next();
  // RecNo is compared with itself after the refresh, since reading all three rows must leave the
  // table on the second one, which is row 1 counted from 0.
  const int position = table_.RecNo();
  rowsChanged_ = 0;
  table_.Refresh();
  EXPECT_GT(rowsChanged_, 0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"11", "12", "13"}));
  EXPECT_EQ(table_.RecNo(), position);
  EXPECT_EQ(cache_.CurrentRow(), 1u);
  table_.Last();
  EXPECT_EQ(cache_.CurrentRow(), 2u);
}

TEST_F(GridRowCacheTest, APendingRowShowsLastWithWhatIsTypedAndStaysAfterPost) {
  table_.Append();
  table_.FieldByName("TopicID").SetAsInteger(14);
  table_.FieldByName("Topic").SetAsString("Pending");
  EXPECT_TRUE(cache_.HasPendingRow());
  EXPECT_EQ(Column(1), (std::vector<std::string>{"Topic 11", "Topic 12", "Topic 13", "Pending"}));
  EXPECT_EQ(cache_.CurrentRow(), 3u);
  // The ID is assigned by Post, so until then the row has no key and its ID cell is empty;
  // afterwards it shows 4.
  EXPECT_FALSE(cache_.Rows().back().key);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"1", "2", "3", ""}));
  table_.Post();
  EXPECT_EQ(Column(2), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_FALSE(cache_.HasPendingRow());
  EXPECT_EQ(Column(0), (std::vector<std::string>{"11", "12", "13", "14"}));
  EXPECT_EQ(cache_.CurrentRow(), 3u);
  // An edit shows the edited value in the current row.
  table_.First();
  table_.Edit();
  table_.FieldByName("Topic").SetAsString("Renamed");
  EXPECT_EQ(Column(1).front(), "Renamed");
  // The edited text was never stored, so cancelling brings the stored title back into the row.
  table_.Cancel();
  EXPECT_EQ(Column(1).front(), "Topic 11");
}

TEST_F(GridRowCacheTest, PickingARowMovesTheCursorAndStoresAPendingRow) {
  table_.Append();
  table_.FieldByName("TopicID").SetAsInteger(15);
  // Leaving the pending row posts it first: the table returns to browsing on topic 11, and there
  // are 3 + 1 = 4 rows.
  cache_.SelectRow(0);
  EXPECT_EQ(table_.State(), platform::dsBrowse);
  EXPECT_EQ(table_.FieldByName("TopicID").AsInteger(), 11);
  EXPECT_EQ(cache_.CurrentRow(), 0u);
  EXPECT_EQ(Column(0).size(), 4u);
  // A row past the end is ignored and the current row stays.
  cache_.SelectRow(99);
  EXPECT_EQ(cache_.CurrentRow(), 0u);
}

TEST_F(GridRowCacheTest, AClosedTableShowsNoRows) {
  table_.Close();
  EXPECT_TRUE(cache_.Rows().empty());
  EXPECT_EQ(cache_.CurrentRow(), std::nullopt);
  // Reopening is enough to fill the rows again; the data source stays connected while the table is
  // closed.
  table_.Open();
  EXPECT_EQ(cache_.Rows().size(), 3u);
}

}  // namespace
}  // namespace tarvalo
