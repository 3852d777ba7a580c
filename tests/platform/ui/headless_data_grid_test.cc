// The headless grid follows its dataset's current record and moves it on a double click.
#include "platform/ui/headless_data_grid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "tests/platform/db/memory_dataset.h"

namespace platform {
namespace {

using platform::testing::TMemoryDataSet;
using ::testing::ElementsAre;

// Checks that a grid shows the current record of the dataset behind its data source and can move
// that record. The fixture links dataset, source and grid, and the tests then move or close the
// dataset directly and look at the grid, or double-click in the grid and look at the dataset. Row
// numbers start at 1, and 0 means that there is no current row.
class HeadlessDataGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bookmarks_.Open();
    platform::testing::AppendRows(bookmarks_, {{Variant(1), Variant(12), Variant("Merge sort")},
                                               {Variant(2), Variant(40), Variant("Indexes")},
                                               {Variant(3), Variant(7), Variant("RAII")}});
    // Puts the cursor on row 1, where the tests expect to start.
    bookmarks_.First();
    source_.SetDataSet(&bookmarks_);
    grid_.SetColumns({{"ID", "ID", 34, ColumnAlignment::Centre}, {"Topic", "Topic", 363}});
    grid_.SetDataSource(&source_);
  }

  // Members are destroyed in reverse order, grid first and dataset last, so the pointers set in
  // SetUp stay valid as long as they are held. TopicID has no grid column.
  TMemoryDataSet bookmarks_{{{"ID", ftInteger}, {"TopicID", ftInteger}, {"Topic", ftString, 100}}};
  TDataSource source_;
  HeadlessDataGrid grid_;
};

TEST_F(HeadlessDataGridTest, CurrentRowFollowsTheDataset) {
  EXPECT_EQ(grid_.CurrentRow(), 1);
  EXPECT_THAT(grid_.CurrentCells(), ElementsAre("1", "Merge sort"));
  bookmarks_.Next();
  EXPECT_EQ(grid_.CurrentRow(), 2);
  EXPECT_THAT(grid_.CurrentCells(), ElementsAre("2", "Indexes"));
  bookmarks_.Last();
  EXPECT_THAT(grid_.CurrentCells(), ElementsAre("3", "RAII"));

  bookmarks_.Close();
  EXPECT_EQ(grid_.CurrentRow(), 0);
  EXPECT_TRUE(grid_.CurrentCells().empty());
}

TEST_F(HeadlessDataGridTest, DoubleClickMovesTheDatasetBeforeTheEvent) {
  int seenTopic = 0;
  grid_.OnDblClick = [&] { seenTopic = bookmarks_.FieldByName("TopicID").AsInteger(); };
  grid_.DoubleClickRow(3);
  // 7 belongs to row 3. Had the event come before the move, the handler would have read 12 from
  // row 1.
  EXPECT_EQ(seenTopic, 7);
  EXPECT_EQ(bookmarks_.RecNo(), 3);
  EXPECT_EQ(grid_.CurrentRow(), 3);

  bookmarks_.Close();
  EXPECT_THROW(grid_.DoubleClickRow(1), std::logic_error);
}

TEST_F(HeadlessDataGridTest, ColumnOfAMissingFieldShowsNothing) {
  grid_.SetColumns({{"Note", "Note"}, {"Topic", "Topic"}});
  // The unknown field leaves an empty cell in its place, so the cells still line up with the
  // columns.
  EXPECT_THAT(grid_.CurrentCells(), ElementsAre("", "Merge sort"));
}

TEST(HeadlessDataGrid, OutlivesItsDataSource) {
  HeadlessDataGrid grid;
  {
    TDataSource source;
    grid.SetDataSource(&source);
  }
  // The source is destroyed at the end of the block, and the grid must have dropped its pointer by
  // then.
  EXPECT_EQ(grid.DataSource(), nullptr);
}

}  // namespace
}  // namespace platform
