// Filters of table cursors over real tables: the Filter text with its options, the
// OnFilterRecord event, switching Filtered, and the find operations, which search with the
// filters also while the cursor is not filtered.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/application_exceptions.h"
#include "platform/db/database_error.h"
#include "tests/engine/dataset/search_test_tables.h"
#include "tests/support/test_support.h"

namespace {

using tarntest::ColumnValues;
using Ids = std::vector<int32_t>;

class FilterTest : public testing::Test {
 protected:
  void SetUp() override {
    tarntest::CreateTopicTable(dir_.File("Topics.DAT"), tarntest::SampleTopics());
    topics_.SetDatabaseName(dir_.path());
    topics_.SetTableName("Topics");
    topics_.SetIndexFieldNames("Parent;Sequence");
  }

  int32_t CurrentId() { return topics_.FieldByName("ID").AsInteger(); }

  tarntest::TempDir dir_;
  tarntest::TSearchTable topics_;
};

TEST_F(FilterTest, FilterTextRestrictsTheView) {
  topics_.Open();
  topics_.SetFilterText("Parent = 1");
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{1, 2, 3, 4, 7, 5, 6}));
  topics_.SetFiltered(true);
  EXPECT_FALSE(topics_.IsSequenced());
  EXPECT_EQ(CurrentId(), 3);
  EXPECT_EQ(topics_.RecordCount(), 3);
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{3, 4, 7}));

  // A new text while filtered replaces the view at once, from the first record.
  topics_.Last();
  topics_.SetFilterText("Sequence = 2");
  EXPECT_EQ(CurrentId(), 2);
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{2, 4, 6}));

  topics_.SetFiltered(false);
  EXPECT_TRUE(topics_.IsSequenced());
  EXPECT_EQ(topics_.RecordCount(), 7);
  topics_.SetFilterText("");
  topics_.SetFiltered(true);
  EXPECT_EQ(topics_.RecordCount(), 7);
}

TEST_F(FilterTest, FilterSetBeforeOpeningAppliesAtOpen) {
  topics_.SetFilterText("Parent = 2 or ID = 1");
  topics_.SetFiltered(true);
  topics_.Open();
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{1, 5, 6}));
  topics_.Close();
  topics_.SetFiltered(false);
  topics_.Open();
  EXPECT_EQ(topics_.RecordCount(), 7);
}

// A text the parser refuses is found when the cursor opens; the cursor stays closed.
TEST_F(FilterTest, RefusedFilterTextFailsTheOpening) {
  topics_.SetFilterText("Topic = ");
  topics_.SetFiltered(true);
  EXPECT_THROW(topics_.Open(), platform::EDatabaseError);
  EXPECT_FALSE(topics_.Active());
  topics_.SetFilterText("Topic = 'Loops'");
  topics_.Open();
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{6}));
}

TEST_F(FilterTest, FilterOptionsDecideLetterCaseAndStars) {
  topics_.Open();
  topics_.SetFilterText("Topic = 'graphs'");
  topics_.SetFiltered(true);
  EXPECT_EQ(topics_.RecordCount(), 0);
  EXPECT_TRUE(topics_.IsEmpty());
  topics_.SetFilterOptions(platform::foCaseInsensitive);
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{7}));

  topics_.SetFilterOptions(0);
  topics_.SetFilterText("Topic = 'S*'");
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{3, 4}));
  topics_.SetFilterOptions(platform::foNoPartialCompare);
  EXPECT_EQ(topics_.RecordCount(), 0);
}

TEST_F(FilterTest, RefusedFilterTextKeepsTheFilterInForce) {
  topics_.Open();
  topics_.SetFilterText("Parent = 1");
  topics_.SetFiltered(true);
  EXPECT_THROW(topics_.SetFilterText("Parent = "), platform::EDatabaseError);
  EXPECT_THROW(topics_.SetFilterText("Nothing = 1"), platform::EDatabaseError);
  EXPECT_EQ(topics_.Filter(), "Parent = 1");
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{3, 4, 7}));
}

TEST_F(FilterTest, SettingFilteredToItsValueStillGoesToTheFirstRecord) {
  topics_.Open();
  topics_.SetFilterText("Parent > 0");
  topics_.SetFiltered(true);
  topics_.Last();
  EXPECT_EQ(CurrentId(), 6);
  topics_.SetFiltered(true);
  EXPECT_EQ(CurrentId(), 3);

  topics_.SetFiltered(false);
  topics_.Last();
  topics_.SetFiltered(false);
  EXPECT_EQ(CurrentId(), 1);
}

TEST_F(FilterTest, OnFilterRecordReadsTheRecordUnderTest) {
  int asked = 0;
  topics_.SetOnFilterRecord([&](platform::TDataSet& dataSet, bool& accept) {
    ++asked;
    EXPECT_EQ(dataSet.State(), platform::dsFilter);
    accept = dataSet.FieldByName("Sequence").AsInteger() == 1;
  });
  topics_.SetFiltered(true);
  topics_.Open();
  EXPECT_GT(asked, 0);
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{1, 3, 5}));
  EXPECT_EQ(topics_.State(), platform::dsBrowse);

  // Both filters apply together.
  topics_.SetFilterText("Parent > 0");
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{3, 5}));

  // A new record that fails the event leaves the view when posted.
  topics_.Append();
  topics_.FieldByName("Parent").SetAsInteger(1);
  topics_.FieldByName("ID").SetAsInteger(8);
  topics_.FieldByName("Sequence").SetAsInteger(4);
  topics_.Post();
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{3, 5}));

  topics_.SetOnFilterRecord({});
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{3, 4, 7, 8, 5, 6}));
}

// An exception in the event goes to the application's handler; Accept keeps what it had.
TEST_F(FilterTest, ExceptionInOnFilterRecordGoesToTheApplicationHandler) {
  std::vector<std::string> reported;
  tarn::TApplicationExceptionHandler previous =
      tarn::SetApplicationExceptionHandler([&](std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          reported.push_back(e.what());
        }
      });
  topics_.SetOnFilterRecord([](platform::TDataSet& dataSet, bool& accept) {
    const int32_t id = dataSet.FieldByName("ID").AsInteger();
    if (id % 2 == 0) {
      accept = false;
      throw std::runtime_error("even " + std::to_string(id));
    }
  });
  topics_.SetFiltered(true);
  topics_.Open();
  EXPECT_EQ(ColumnValues(topics_, "ID"), (Ids{1, 3, 7, 5}));
  // Each even record was reported (once per evaluation of the filter).
  std::sort(reported.begin(), reported.end());
  reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{"even 2", "even 4", "even 6"}));
  tarn::SetApplicationExceptionHandler(std::move(previous));
}

// Find next with Filtered false finds the next record that passes the filters, and the
// cursor stays unfiltered.
TEST_F(FilterTest, FindWithoutFilteredSearchesWithTheFilters) {
  topics_.Open();
  topics_.SetFilterText("Parent = 2 or Sequence = 3");
  EXPECT_TRUE(topics_.FindNext());
  EXPECT_EQ(CurrentId(), 7);
  EXPECT_TRUE(topics_.FindNext());
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_FALSE(topics_.Filtered());
  EXPECT_EQ(topics_.RecordCount(), 7);
  topics_.Next();
  EXPECT_EQ(CurrentId(), 6);
  EXPECT_FALSE(topics_.FindNext());
  EXPECT_EQ(CurrentId(), 6);

  EXPECT_TRUE(topics_.FindFirst());
  EXPECT_EQ(CurrentId(), 7);
  EXPECT_TRUE(topics_.FindLast());
  EXPECT_EQ(CurrentId(), 6);
  EXPECT_TRUE(topics_.FindPrior());
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_TRUE(topics_.FindPrior());
  EXPECT_EQ(CurrentId(), 7);
  EXPECT_FALSE(topics_.FindPrior());
  EXPECT_EQ(CurrentId(), 7);
  topics_.Prior();
  EXPECT_EQ(CurrentId(), 4);

  // From a record the filter hides, the next and prior ones that pass.
  topics_.SetFilterText("Sequence = 1");
  ASSERT_EQ(CurrentId(), 4);
  EXPECT_TRUE(topics_.FindPrior());
  EXPECT_EQ(CurrentId(), 3);
  topics_.Next();
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_TRUE(topics_.FindNext());
  EXPECT_EQ(CurrentId(), 5);
}

TEST_F(FilterTest, FindOnAFilteredCursorMovesWithinTheView) {
  topics_.Open();
  topics_.SetFilterText("Parent = 1");
  topics_.SetFiltered(true);
  EXPECT_TRUE(topics_.FindNext());
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_TRUE(topics_.FindLast());
  EXPECT_EQ(CurrentId(), 7);
  EXPECT_FALSE(topics_.FindNext());
  EXPECT_TRUE(topics_.Filtered());
  EXPECT_EQ(topics_.RecordCount(), 3);
}

// Record numbers count the records of the filtered view from 1, in either direction and for a
// jump to a number, also when the first records of the index are hidden.
TEST_F(FilterTest, RecNoCountsTheVisibleRecords) {
  topics_.Open();
  topics_.SetFilterText("Parent = 1");
  topics_.SetFiltered(true);
  EXPECT_EQ(CurrentId(), 3);
  EXPECT_EQ(topics_.RecNo(), 1);
  topics_.Next();
  EXPECT_EQ(topics_.RecNo(), 2);
  topics_.Last();
  EXPECT_EQ(CurrentId(), 7);
  EXPECT_EQ(topics_.RecNo(), 3);
  topics_.Prior();
  EXPECT_EQ(topics_.RecNo(), 2);

  topics_.SetRecNo(1);
  EXPECT_EQ(CurrentId(), 3);
  topics_.SetRecNo(3);
  EXPECT_EQ(CurrentId(), 7);
  topics_.SetRecNo(2);
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_EQ(topics_.RecNo(), 2);

  // After a jump by key the number is the record's place in the view.
  ASSERT_TRUE(topics_.Locate("ID", {platform::Variant(7)}, 0));
  EXPECT_EQ(topics_.RecNo(), 3);

  topics_.SetFiltered(false);
  topics_.Last();
  EXPECT_EQ(topics_.RecNo(), 7);
}

// Without strict change detection a change of the view still looks for other users' changes
// first: a record another program deleted after this cursor had read it is not shown when the
// filter is switched on, replaced or removed.
TEST_F(FilterTest, ViewChangesSeeAnotherProgramsDelete) {
  struct Case {
    const char* name;
    std::function<void(tarntest::TSearchTable&)> before;
    std::function<void(tarntest::TSearchTable&)> change;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {"Filtered set", [](auto& t) { t.SetFilterText("Parent = 1"); },
       [](auto& t) { t.SetFiltered(true); }, Ids{3, 7}},
      {"filter changed",
       [](auto& t) {
         t.SetFilterText("Parent = 2");
         t.SetFiltered(true);
       },
       [](auto& t) { t.SetFilterText("Parent = 1"); }, Ids{3, 7}},
      {"filter removed",
       [](auto& t) {
         t.SetFilterText("Parent = 2");
         t.SetFiltered(true);
       },
       [](auto& t) { t.SetFilterText(""); }, Ids{1, 2, 3, 7, 5, 6}},
      {"Filtered cleared",
       [](auto& t) {
         t.SetFilterText("Parent = 2");
         t.SetFiltered(true);
       },
       [](auto& t) { t.SetFiltered(false); }, Ids{1, 2, 3, 7, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarntest::TempDir dir;
    tarntest::CreateTopicTable(dir.File("Topics.DAT"), tarntest::SampleTopics());
    tarntest::TSearchTable topics;
    topics.SetDatabaseName(dir.path());
    topics.SetTableName("Topics");
    topics.SetIndexFieldNames("Parent;Sequence");
    topics.Open();
    // Every record and index page is in this cursor's caches now.
    ASSERT_EQ(ColumnValues(topics, "ID"), (Ids{1, 2, 3, 4, 7, 5, 6}));
    c.before(topics);

    tarntest::ChildProcess other(
        tarntest::BuildProgram("tests/engine/dataset/dataset_topic_writer_helper"),
        {dir.File("Topics.DAT")});
    std::string line;
    ASSERT_TRUE(other.ReadLine(line));
    ASSERT_EQ(line, "ready");
    other.WriteLine("delete 4");  // ID 4, "Searching"
    ASSERT_TRUE(other.ReadLine(line));
    ASSERT_EQ(line, "ok");
    EXPECT_EQ(other.Wait(), 0);

    c.change(topics);
    EXPECT_EQ(ColumnValues(topics, "ID"), c.expected);
    topics.Close();
  }
}

}  // namespace
