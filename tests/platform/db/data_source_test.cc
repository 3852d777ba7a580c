/*
 * Checks how changes in a dataset reach the controls bound to it, and how pending control text
 * gets back into the record. The dataset notifies its data source, which passes the event on to
 * its links; a logging link records what arrives and in which order. Further tests cover nested
 * disabling of controls, destruction in different orders, circular master-detail links and a link
 * bound to a single field. The dataset is opened, filled and connected first, and the log is
 * cleared so that setup leaves no entries.
 */
#include "platform/db/data_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "memory_dataset.h"
#include "platform/db/database_error.h"

namespace platform {
namespace {

using testing::AppendRows;
using testing::TMemoryDataSet;

// A data link that writes every notification into a log, and an edit box's pending text
// into its field when asked to update the record.
class TLoggingLink : public TDataLink {
 public:
  explicit TLoggingLink(std::vector<std::string>& log) : log_(log) {}
  std::string pendingTopic;

 protected:
  void ActiveChanged() override { log_.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { log_.push_back(Editing() ? "editing" : "not editing"); }
  void CheckBrowseMode() override { log_.push_back("check browse mode"); }
  void DataSetChanged() override { log_.push_back("data set changed"); }
  void DataSetScrolled(int distance) override {
    log_.push_back("scrolled " + std::to_string(distance));
  }
  void LayoutChanged() override { log_.push_back("layout changed"); }
  void RecordChanged(TField* field) override {
    // A null field means that the record as a whole changed, which is logged as "-".
    log_.push_back("record changed " + (field != nullptr ? field->FieldName() : "-"));
  }
  void UpdateData() override {
    log_.push_back("update data");
    // An empty pendingTopic means the control has nothing to store, so most tests see the event
    // without a write.
    if (!pendingTopic.empty()) DataSet()->FieldByName("Topic").SetAsString(pendingTopic);
  }

 private:
  std::vector<std::string>& log_;
};

class DataSourceTest : public ::testing::Test {
 protected:
  DataSourceTest() : table({{"ID", ftInteger}, {"Topic", ftString, 10}}), link(log) {
    table.Open();
    AppendRows(table, {{1, "one"}, {2, "two"}});
    table.First();
    source.SetDataSet(&table);
    link.SetDataSource(&source);
    log.clear();
  }

  // The order of declaration matters: link keeps a reference to log, so log must be built before
  // it and destroyed after it.
  TMemoryDataSet table;
  TDataSource source;
  std::vector<std::string> log;
  TLoggingLink link;
};

TEST_F(DataSourceTest, ALinkFollowsActivationAndState) {
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(source.State(), dsBrowse);
  table.Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.State(), dsInactive);
  table.Open();
  EXPECT_EQ(log, (std::vector<std::string>{"inactive", "active"}));
  EXPECT_TRUE(link.Active());

  // Disabling the source makes the link inactive although the dataset stays open.
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
}

TEST_F(DataSourceTest, NavigationAndEditingNotifyInOrder) {
  table.Next();
  table.Edit();
  table.FieldByName("Topic").SetAsString("TWO");
  table.Post();
  table.First();
  // Next gives the first two entries, Edit the next three and the assignment one. Post gives four,
  // from "update data" to "data set changed", and First the last two. The update request comes
  // early in Post so that controls can still write into the record.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "check browse mode", "scrolled 1", "check browse mode", "editing",
                     "record changed -", "record changed Topic", "update data", "check browse mode",
                     "not editing", "data set changed", "check browse mode", "data set changed"}));
}

TEST_F(DataSourceTest, UpdateRecordWritesTheControlsPendingValueBeforePosting) {
  link.pendingTopic = "typed";
  EXPECT_TRUE(link.Edit());  // the control asks for an edit (AutoEdit)
  table.Next();              // leaving the record stores what the control holds
  table.First();
  EXPECT_EQ(table.FieldByName("Topic").AsString(), "typed");
  // The link's own write during UpdateData is not reported back to it.
  EXPECT_EQ(std::count(log.begin(), log.end(), "record changed Topic"), 0);
}

// Disabling is counted: after two calls the first EnableControls reports nothing, and the second
// sends one change that stands for the whole series.
TEST_F(DataSourceTest, DisabledControlsHearNothingThenOneDataSetChange) {
  int dataChanges = 0;
  source.OnDataChange = [&](TDataSource&, TField*) { ++dataChanges; };
  table.DisableControls();
  table.DisableControls();
  table.Next();
  table.Edit();
  table.FieldByName("Topic").SetAsString("x");
  table.Post();
  table.Last();
  EXPECT_TRUE(table.ControlsDisabled());
  table.EnableControls();
  EXPECT_TRUE(log.empty());
  table.EnableControls();
  EXPECT_EQ(log, std::vector<std::string>{"data set changed"});
  EXPECT_EQ(dataChanges, 1);
}

TEST_F(DataSourceTest, AStateChangeWhileDisabledIsReportedOnEnable) {
  table.DisableControls();
  table.Edit();
  table.EnableControls();
  // The state change is reported on its own and before the data change, so a control knows it is
  // editing when it refreshes.
  EXPECT_EQ(log, (std::vector<std::string>{"editing", "data set changed"}));
  EXPECT_EQ(source.State(), dsEdit);
}

TEST_F(DataSourceTest, ALayoutChangeWhileDisabledIsReportedAsSuchOnEnable) {
  table.ChangeLayout();
  EXPECT_EQ(log, std::vector<std::string>{"layout changed"});
  log.clear();
  table.DisableControls();
  table.ChangeLayout();
  table.Next();
  table.EnableControls();
  // The cursor moved too, but the layout change takes the place of the plain data change instead
  // of adding to it.
  EXPECT_EQ(log, std::vector<std::string>{"layout changed"});
}

// Two separate settings stop a link from starting an edit: its own read-only flag and the source's
// AutoEdit. Turning AutoEdit off does not stop the program from calling Edit on the table.
TEST_F(DataSourceTest, ReadOnlyLinkDoesNotEdit) {
  link.SetReadOnly(true);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(table.State(), dsBrowse);
  source.SetAutoEdit(false);
  link.SetReadOnly(false);
  EXPECT_FALSE(link.Edit());
  table.Edit();
  EXPECT_TRUE(link.Editing());
}

// Heap objects let the test choose the order of destruction: dataset, source, then link. Each one
// must clear the pointers that others hold to it, or the later steps would use freed memory.
TEST(DataSourceLifetimeTest, WhicheverGoesFirstTheOthersAreDetached) {
  std::vector<std::string> log;
  auto table =
      std::make_unique<TMemoryDataSet>(std::vector<TMemoryDataSet::Column>{{"ID", ftInteger}});
  auto source = std::make_unique<TDataSource>();
  auto link = std::make_unique<TLoggingLink>(log);
  source->SetDataSet(table.get());
  link->SetDataSource(source.get());
  table->Open();
  table.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(link->Active());
  source.reset();
  EXPECT_EQ(link->DataSource(), nullptr);
  link.reset();
}

// A detail dataset whose master is the data source it names.
class TDetailDataSet : public TMemoryDataSet {
 public:
  TDetailDataSet() : TMemoryDataSet({{"ID", ftInteger}}) {}
  TDataSource* master = nullptr;
  // This override is what lets IsLinkedTo walk from a detail to its master.
  TDataSource* GetDataSource() const override { return master; }
};

TEST(DataSourceLinkTest, IsLinkedToFollowsMasterSources) {
  TDetailDataSet a;
  TDetailDataSet b;
  TDetailDataSet c;
  TDataSource sourceA;
  TDataSource sourceB;
  sourceA.SetDataSet(&a);
  sourceB.SetDataSet(&b);
  b.master = &sourceA;                  // a -> b
  c.master = &sourceB;                  // b -> c
  // The walk goes from sourceB to b, on to b's master sourceA and so to a. It never meets c, which
  // is why the check for c below is false.
  EXPECT_TRUE(a.IsLinkedTo(&sourceB));  // making sourceB a's master would close a circle
  EXPECT_TRUE(a.IsLinkedTo(&sourceA));
  EXPECT_FALSE(c.IsLinkedTo(&sourceB));
  // Starts from a dataset instead: c's master is sourceB, and b's master is sourceA.
  EXPECT_TRUE(sourceA.IsLinkedTo(&c));
  EXPECT_FALSE(sourceB.IsLinkedTo(&a));
}

// An edit box bound to "Topic": it shows the field's text and writes its own text back.
class FieldDataLinkTest : public DataSourceTest {
 protected:
  FieldDataLinkTest() {
    box.SetDataSource(&source);
    box.OnDataChange = [this](TFieldDataLink& link) {
      shown = link.Field() != nullptr ? link.Field()->AsString() : "<none>";
      ++refreshes;
    };
    box.OnUpdateData = [this](TFieldDataLink& link) { link.Field()->SetAsString(typed); };
    // Set last, when the source and both handlers are in place, so that binding the field already
    // fills shown.
    box.SetFieldName("Topic");
  }

  // Imitates a user typing: the edit must be granted first, and Modified marks the box as having
  // text to store. A failed ASSERT leaves only this helper, not the calling test.
  void Type(const std::string& text) {
    ASSERT_TRUE(box.Edit());
    typed = text;
    box.Modified();
  }

  TFieldDataLink box;
  std::string shown;
  std::string typed;
  int refreshes = 0;
};

TEST_F(FieldDataLinkTest, ShowsItsFieldAndFollowsTheCursor) {
  EXPECT_EQ(shown, "one");
  table.Next();
  EXPECT_EQ(shown, "two");
  // Remembered here so that the refreshes caused by binding and by Next do not count.
  const int before = refreshes;
  table.Edit();
  table.FieldByName("ID").SetAsInteger(5);  // another field: the box is not refreshed
  EXPECT_EQ(refreshes, before + 1);         // only the record change at Edit
  table.Cancel();
  table.Close();
  EXPECT_EQ(box.Field(), nullptr);
  EXPECT_EQ(shown, "<none>");
}

TEST_F(FieldDataLinkTest, WritesItsTextWhenTheRecordIsStored) {
  Type("ONE");
  EXPECT_EQ(table.State(), dsEdit);
  table.Next();  // leaving the record asks the box for its text, then posts
  EXPECT_EQ(shown, "two");
  table.First();
  EXPECT_EQ(shown, "ONE");

  Type("dropped");
  box.Reset();  // the box gives up its change: nothing is written
  // Reset withdrew the pending text, so Post does not ask the box for it and the stored value
  // stays.
  table.Post();
  EXPECT_EQ(table.FieldByName("Topic").AsString(), "ONE");
}

TEST_F(FieldDataLinkTest, AnUnknownFieldNameIsReported) {
  EXPECT_THROW(box.SetFieldName("Nope"), EDatabaseError);
}

}  // namespace
}  // namespace platform
