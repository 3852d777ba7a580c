/*
 * Checks the dataset's cursor, its states and the order of its events against a dataset held in
 * memory. The fixture opens three topics and stands on the first; operations then move between
 * browse, edit and insert, and the tests compare the current record, the state and a log of event
 * names. Leaving a changed record posts it, while closing the dataset drops the change. Other
 * tests cover failed posts, error texts, bookmarks, searching and calculated fields, some of them
 * with a table of their own.
 */
#include "platform/db/dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/typed_fields.h"

namespace platform {
namespace {

using testing::AppendRows;
using testing::TMemoryDataSet;

std::vector<TMemoryDataSet::Column> TopicColumns() {
  return {{"ID", ftInteger}, {"Topic", ftString, 10}};
}

// An open dataset of topics 1 "one", 2 "two", 3 "three".
class DataSetTest : public ::testing::Test {
 protected:
  DataSetTest() : table(TopicColumns()) {
    table.SetName("Topics");
    table.Open();
    AppendRows(table, {{1, "one"}, {2, "two"}, {3, "three"}});
    table.First();
  }

  int Id() { return table.FieldByName("ID").AsInteger(); }

  // Hooks every before/after event of the dataset into log.
  void LogEvents() {
    // The name is copied into the handler because the handler is called long after this helper has
    // returned.
    auto hook = [this](TDataSetNotifyEvent& event, std::string name) {
      event = [this, name](TDataSet&) { log.push_back(name); };
    };
    hook(table.BeforeInsert, "BeforeInsert");
    hook(table.AfterInsert, "AfterInsert");
    hook(table.BeforeEdit, "BeforeEdit");
    hook(table.AfterEdit, "AfterEdit");
    hook(table.BeforePost, "BeforePost");
    hook(table.AfterPost, "AfterPost");
    hook(table.BeforeCancel, "BeforeCancel");
    hook(table.AfterCancel, "AfterCancel");
    hook(table.BeforeDelete, "BeforeDelete");
    hook(table.AfterDelete, "AfterDelete");
    hook(table.BeforeScroll, "BeforeScroll");
    hook(table.AfterScroll, "AfterScroll");
    hook(table.OnNewRecord, "OnNewRecord");
    hook(table.BeforeClose, "BeforeClose");
    hook(table.AfterClose, "AfterClose");
  }

  TMemoryDataSet table;
  std::vector<std::string> log;
};

// Moves the cursor and leaves it at the end, so callers check the current record before calling
// this.
std::vector<int> IdsForward(TDataSet& dataSet) {
  std::vector<int> ids;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    ids.push_back(dataSet.FieldByName("ID").AsInteger());
  }
  return ids;
}

TEST_F(DataSetTest, WalksForwardAndBackwardWithBofAndEofAtTheEnds) {
  EXPECT_TRUE(table.Bof());
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(Id(), 1);
  table.Prior();  // already at the first record: Bof stays, the record stays
  EXPECT_TRUE(table.Bof());
  EXPECT_EQ(Id(), 1);

  table.Next();
  EXPECT_FALSE(table.Bof());
  EXPECT_EQ(Id(), 2);
  table.Next();
  // The Next before this one landed on record 3 without setting Eof. Eof is set when a move finds
  // no further record.
  table.Next();  // past the last: Eof, still on the last record
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(Id(), 3);

  table.Last();
  EXPECT_TRUE(table.Eof());
  EXPECT_FALSE(table.Bof());
  std::vector<int> backward;
  // Bof turns true only when Prior fails on record 1, so that record is collected before the loop
  // ends.
  for (; !table.Bof(); table.Prior()) backward.push_back(Id());
  EXPECT_EQ(backward, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(IdsForward(table), (std::vector<int>{1, 2, 3}));
}

TEST_F(DataSetTest, MoveByStopsAtTheEndsAndReportsTheDistanceMoved) {
  // Only two records follow the first, so the request for five is cut to 2 and sets Eof.
  EXPECT_EQ(table.MoveBy(5), 2);
  EXPECT_TRUE(table.Eof());
  // The result counts the records moved and is positive even when moving backward.
  EXPECT_EQ(table.MoveBy(-1), 1);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(table.RecNo(), 2);
  EXPECT_EQ(table.RecordCount(), 3);
}

TEST(DataSetEmptyTest, AnEmptyDataSetIsAtBothEnds) {
  TMemoryDataSet table(TopicColumns());
  table.Open();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.Eof());
  table.Next();
  table.Last();
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.Eof());
  // With no record to read, fields give null or an empty text and raise no error.
  EXPECT_TRUE(table.FieldByName("ID").IsNull());
  EXPECT_EQ(table.FieldByName("Topic").AsString(), "");
  EXPECT_TRUE(table.GetBookmark().empty());
}

TEST(DataSetEmptyTest, EditingAnEmptyDataSetInsertsAndCancelEmptiesItAgain) {
  TMemoryDataSet table(TopicColumns());
  table.Open();
  // There is nothing to edit, so the call turns into an insert. The pending record then counts as
  // a row, which is why IsEmpty is false before anything is stored.
  table.Edit();
  EXPECT_EQ(table.State(), dsInsert);
  EXPECT_FALSE(table.IsEmpty());
  table.Cancel();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_TRUE(table.Bof() && table.Eof());

  table.Insert();
  table.FieldByName("ID").SetAsInteger(1);
  table.Post();
  EXPECT_EQ(table.StoredCount(), 1);
  // The sole record is both first and last, yet neither flag is set: they tell how the cursor got
  // here, not where it stands.
  EXPECT_FALSE(table.Bof() || table.Eof());
  EXPECT_EQ(table.RecNo(), 1);
}

TEST(DataSetDefsTest, FieldDefinitionsCanBeReadWhileClosed) {
  TMemoryDataSet table(TopicColumns());
  table.InitFieldDefs();
  EXPECT_FALSE(table.Active());
  ASSERT_EQ(table.FieldDefs().Count(), 2);
  EXPECT_EQ(table.FieldDefs()[1].Name, "Topic");
  EXPECT_EQ(table.FieldDefs()[1].Size, 10);
  // Reading the definitions creates no field objects; those appear when the dataset is opened.
  EXPECT_EQ(table.FieldCount(), 0);
}

TEST_F(DataSetTest, EditAndPostStoresTheValueWithEventsInOrder) {
  LogEvents();
  table.Next();
  table.Edit();
  EXPECT_EQ(table.State(), dsEdit);
  EXPECT_FALSE(table.Modified());
  table.FieldByName("Topic").SetAsString("TWO");
  EXPECT_TRUE(table.Modified());
  table.Post();
  EXPECT_EQ(table.State(), dsBrowse);
  EXPECT_EQ(table.FieldByName("Topic").AsString(), "TWO");
  // Next gives the scroll pair, Edit and Post a pair each. Assigning the field value fires none of
  // the logged events.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeScroll", "AfterScroll", "BeforeEdit", "AfterEdit",
                                           "BeforePost", "AfterPost"}));
}

TEST_F(DataSetTest, CancelOfAnEditRestoresTheStoredValue) {
  table.Edit();
  table.FieldByName("Topic").SetAsString("changed");
  table.Cancel();
  EXPECT_EQ(table.State(), dsBrowse);
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(table.FieldByName("Topic").AsString(), "one");
}

TEST_F(DataSetTest, InsertPutsTheNewRecordBeforeTheCurrentOne) {
  LogEvents();
  // Replaces the handler that LogEvents installed, so it must write its own log entry to keep the
  // sequence complete.
  table.OnNewRecord = [this](TDataSet& dataSet) {
    log.push_back("OnNewRecord");
    dataSet.FieldByName("Topic").SetAsString("new");
  };
  table.Next();
  // Drops the scroll events of Next, so the comparison below covers just Insert and Post.
  log.clear();
  table.Insert();
  EXPECT_EQ(table.State(), dsInsert);
  EXPECT_EQ(table.FieldByName("Topic").AsString(), "new");
  EXPECT_TRUE(table.FieldByName("ID").IsNull());
  table.FieldByName("ID").SetAsInteger(9);
  table.Post();
  EXPECT_EQ(Id(), 9);
  // OnNewRecord runs between BeforeScroll and AfterInsert, so the defaults are already in place
  // when the After events fire.
  EXPECT_EQ(log,
            (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                      "AfterScroll", "BeforePost", "AfterPost"}));
  EXPECT_EQ(IdsForward(table), (std::vector<int>{1, 9, 2, 3}));
}

TEST_F(DataSetTest, AppendAddsAtTheEndAndCancelLeavesNothing) {
  table.Append();
  table.FieldByName("ID").SetAsInteger(4);
  table.Post();
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(IdsForward(table), (std::vector<int>{1, 2, 3, 4}));

  table.First();
  // Starting from the first record shows that Append ignores the cursor position, unlike Insert.
  table.Append();
  table.FieldByName("ID").SetAsInteger(5);
  table.Cancel();
  EXPECT_EQ(table.StoredCount(), 4);
  EXPECT_EQ(Id(), 4);  // the cursor returns to the last record
}

TEST_F(DataSetTest, CheckBrowseModePostsAModifiedRecordAndDropsAnUntouchedOne) {
  table.OnNewRecord = [](TDataSet& dataSet) { dataSet.FieldByName("ID").SetAsInteger(7); };
  table.Append();  // only the OnNewRecord default: not modified
  table.Next();
  // Values set by OnNewRecord do not mark the record as modified, so Next drops it. In the second
  // round Topic is set from outside the handler, and the same kind of move stores the record.
  EXPECT_EQ(table.StoredCount(), 3);

  table.Append();
  table.FieldByName("Topic").SetAsString("kept");
  table.First();  // leaving the record stores it
  EXPECT_EQ(table.StoredCount(), 4);
  table.Last();
  EXPECT_EQ(table.FieldByName("Topic").AsString(), "kept");
}

TEST_F(DataSetTest, DeleteRemovesTheCurrentRecordAndMovesToTheNext) {
  LogEvents();
  table.Next();
  log.clear();
  table.Delete();
  EXPECT_EQ(Id(), 3);
  // Both Before events come ahead of the removal, and AfterDelete comes before AfterScroll.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "AfterDelete",
                                           "AfterScroll"}));
  table.Delete();  // the last record: the cursor falls back to the one before
  EXPECT_EQ(Id(), 1);
  table.Delete();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_TRUE(table.Eof());
}

TEST_F(DataSetTest, DeleteWhileInsertingCancelsTheInsert) {
  table.Append();
  // The appended record was never stored, so there is nothing to remove and the three stored rows
  // stay.
  table.Delete();
  EXPECT_EQ(table.State(), dsBrowse);
  EXPECT_EQ(table.StoredCount(), 3);
}

TEST_F(DataSetTest, AnExceptionBeforePostingKeepsTheEdit) {
  // The exception leaves Post before anything is stored. The dataset stays in edit state with its
  // values, so the caller can correct the field and post again.
  table.BeforePost = [](TDataSet& dataSet) {
    if (dataSet.FieldByName("Topic").IsNull()) throw EDatabaseError("Topic is required");
  };
  table.Edit();
  table.FieldByName("Topic").Clear();
  EXPECT_THROW(table.Post(), EDatabaseError);
  EXPECT_EQ(table.State(), dsEdit);
  table.FieldByName("Topic").SetAsString("back");
  table.Post();
  EXPECT_EQ(table.FieldByName("Topic").AsString(), "back");
}

TEST_F(DataSetTest, AFailedPostIsOfferedToOnPostError) {
  struct Case {
    TDataAction action;
    bool raisesAbort;
    bool raisesError;
    int offers;
  };
  // With daRetry the second attempt succeeds, so there is one offer and no exception. daAbort ends
  // in EAbort and daFail passes the original error on; both leave the record in edit state.
  const Case cases[] = {
      {daRetry, false, false, 1}, {daAbort, true, false, 1}, {daFail, false, true, 1}};
  for (const Case& c : cases) {
    int offers = 0;
    table.OnPostError = [&](TDataSet&, EDatabaseError& error, TDataAction& action) {
      EXPECT_STREQ(error.what(), "post failed");
      ++offers;
      // The handler answers through this reference, and Post acts on it after the handler returns.
      action = c.action;
    };
    table.Edit();
    table.FieldByName("Topic").SetAsString("x");
    // Exactly one post fails. With more failures daRetry would be offered the error again and
    // offers would exceed 1.
    table.FailNextPosts(1);
    bool aborted = false;
    bool failed = false;
    try {
      table.Post();
    } catch (const EAbort&) {
      aborted = true;
    } catch (const EDatabaseError&) {
      failed = true;
    }
    EXPECT_EQ(aborted, c.raisesAbort);
    EXPECT_EQ(failed, c.raisesError);
    EXPECT_EQ(offers, c.offers);
    EXPECT_EQ(table.State(), c.raisesAbort || c.raisesError ? dsEdit : dsBrowse);
    // Ends the edit that the abort and fail cases leave open, so the next case starts from browse
    // state.
    table.Cancel();
  }
}

struct StateErrorCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*operation)(TMemoryDataSet&);
  const char* message;
};

TEST(DataSetStateErrorTest, OperationsOutsideTheirStatesRaiseTheFrameworkTexts) {
  const StateErrorCase cases[] = {
      {"edit closed", [](TMemoryDataSet& t) { t.Edit(); },
       "Topics: Cannot perform this operation on a closed dataset"},
      {"next closed", [](TMemoryDataSet& t) { t.Next(); },
       "Topics: Cannot perform this operation on a closed dataset"},
      {"delete closed", [](TMemoryDataSet& t) { t.Delete(); },
       "Topics: Cannot perform this operation on a closed dataset"},
      {"set field in browse",
       [](TMemoryDataSet& t) {
         t.Open();
         AppendRows(t, {{1, "one"}});
         t.FieldByName("Topic").SetAsString("x");
       },
       "Topics: Dataset not in edit or insert mode"},
      {"post in browse",
       [](TMemoryDataSet& t) {
         t.Open();
         t.Post();
       },
       "Topics: Dataset not in edit or insert mode"},
      {"delete empty",
       [](TMemoryDataSet& t) {
         t.Open();
         t.Delete();
       },
       "Topics: Cannot perform this operation on an empty dataset"},
      {"edit read-only",
       [](TMemoryDataSet& t) {
         t.Open();
         AppendRows(t, {{1, "one"}});
         // Set after the row has been added, since a read-only dataset refuses changes.
         t.SetReadOnlyData(true);
         t.Edit();
       },
       "Topics: Cannot modify a read-only dataset"},
      {"unknown field",
       [](TMemoryDataSet& t) {
         t.Open();
         t.FieldByName("Nope");
       },
       "Topics: Field 'Nope' not found"},
  };
  for (const StateErrorCase& c : cases) {
    // Each case gets a new, closed table, so a state left by one cannot affect the next. The name
    // is set because the messages begin with it.
    TMemoryDataSet table(TopicColumns());
    table.SetName("Topics");
    try {
      c.operation(table);
      // Reached only when the operation did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EDatabaseError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.name;
    }
  }
}

TEST_F(DataSetTest, ReadOnlyFieldRefusesAValue) {
  // Only the field is locked, so Edit succeeds and the error comes from the assignment. Its text
  // names the field and has no dataset prefix.
  table.FieldByName("ID").SetReadOnly(true);
  table.Edit();
  try {
    table.FieldByName("ID").SetAsInteger(5);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Field 'ID' cannot be modified");
  }
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecordAndCompareInOrder) {
  table.Next();
  const TBookmark second = table.GetBookmark();
  table.Last();
  const TBookmark third = table.GetBookmark();
  table.GotoBookmark(second);
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(table.BookmarkValid(second));
  EXPECT_LT(table.CompareBookmarks(second, third), 0);
  EXPECT_GT(table.CompareBookmarks(third, second), 0);
  EXPECT_EQ(table.CompareBookmarks(second, second), 0);
  // An empty bookmark sorts after a real one, whichever side it is on.
  EXPECT_EQ(table.CompareBookmarks(second, {}), -1);
  EXPECT_EQ(table.CompareBookmarks({}, second), 1);
  // Comparing bookmarks does not move the cursor, so this deletes the record that second points
  // to.
  table.Delete();
  EXPECT_FALSE(table.BookmarkValid(second));

  table.Append();
  EXPECT_TRUE(table.GetBookmark().empty());  // a new record has no bookmark yet
}

TEST_F(DataSetTest, SetRecNoScrollsOnlyWhenTheNumberChanges) {
  LogEvents();
  // The cursor is already on record 1, so no scroll events may fire.
  table.SetRecNo(1);
  EXPECT_TRUE(log.empty());
  table.SetRecNo(3);
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
}

TEST_F(DataSetTest, RefreshKeepsTheCurrentRecord) {
  table.Next();
  table.Refresh();
  EXPECT_EQ(table.RefreshCount(), 1);
  EXPECT_EQ(Id(), 2);
}

TEST_F(DataSetTest, CloseDiscardsAPendingEditAndFreesTheDefaultFields) {
  LogEvents();
  table.Edit();
  table.FieldByName("Topic").SetAsString("lost");
  log.clear();
  table.Close();
  // Neither post nor cancel events appear: Close drops the edit silently, whereas moving to
  // another record would have stored it.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeClose", "AfterClose"}));
  // The default fields live only while the dataset is open, so a reference to one must not be kept
  // across Close.
  EXPECT_EQ(table.FieldCount(), 0);
  table.Open();
  EXPECT_EQ(table.FieldByName("Topic").AsString(), "one");
}

TEST_F(DataSetTest, LocateAndLookupFindByFieldValues) {
  // Both options are needed: "TH" is only the beginning of "three" and differs in case. "two" does
  // not match, as its second letter is another one.
  EXPECT_TRUE(table.Locate("Topic", {"TH"}, loPartialKey | loCaseInsensitive));
  EXPECT_EQ(Id(), 3);
  EXPECT_FALSE(table.Locate("ID", {42}, 0));
  // A failed search leaves the cursor where it was.
  EXPECT_EQ(Id(), 3);
  table.First();
  // The result fields are separated by semicolons, and their values come back in the order asked
  // for.
  const std::vector<Variant> found = table.Lookup("ID", {2}, "Topic;ID");
  EXPECT_EQ(found, (std::vector<Variant>{"two", 2}));
  EXPECT_EQ(Id(), 1);  // Lookup does not move
  EXPECT_TRUE(table.Lookup("ID", {42}, "Topic").empty());
}

TEST(DataSetCalcTest, CalculatedFieldsAreComputedForEachFetchedRecord) {
  // The form owns the fields and is declared before the table, so the table is destroyed first.
  TComponent form;
  TMemoryDataSet table(TopicColumns());
  auto& id = form.CreateComponent<TIntegerField>();
  id.SetFieldName("ID");
  // Attaching a field before Open makes it persistent, and Open then creates no default fields.
  // That is why Topic cannot be found at the end, although the table has that column.
  id.SetDataSet(&table);
  auto& twice = form.CreateComponent<TIntegerField>();
  twice.SetFieldName("Twice");
  twice.SetFieldKind(fkCalculated);
  twice.SetDataSet(&table);
  table.OnCalcFields = [&](TDataSet& dataSet) {
    // This state lets the handler write a calculated field while the dataset is otherwise just
    // browsing.
    EXPECT_EQ(dataSet.State(), dsCalcFields);
    // A newly appended record has no ID yet, so the handler must cope with null.
    if (!id.IsNull()) twice.SetAsInteger(id.AsInteger() * 2);
  };
  table.Open();
  EXPECT_FALSE(table.DefaultFields());
  AppendRows(table, {{4}, {5}});
  table.First();
  EXPECT_EQ(twice.AsInteger(), 8);
  table.Next();
  EXPECT_EQ(twice.AsInteger(), 10);
  table.Edit();
  // Twice goes from 10 to 12 at once, before any Post.
  id.SetAsInteger(6);  // a change recalculates
  EXPECT_EQ(twice.AsInteger(), 12);
  EXPECT_EQ(table.FindField("Topic"), nullptr);  // only the persistent fields exist
}

}  // namespace
}  // namespace platform
