// Master-detail between table cursors over real tables: the detail follows the master's
// current record through a range on its selected index, new detail records take the master's
// values, and the link's errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/typed_fields.h"
#include "tests/engine/dataset/search_test_tables.h"
#include "tests/support/test_support.h"

namespace {

using tarntest::ColumnValues;
using Ids = std::vector<int32_t>;

// The topic table twice: the master in the order of ID, the detail (the children of the
// master's topic) in the order of Parent and Sequence.
class MasterDetailTest : public testing::Test {
 protected:
  void SetUp() override {
    tarntest::CreateTopicTable(dir_.File("Topics.DAT"), tarntest::SampleTopics());
    for (tarn::TTarnTable* table : {&master_, &detail_}) {
      table->SetDatabaseName(dir_.path());
      table->SetTableName("Topics");
    }
    detail_.SetIndexFieldNames("Parent;Sequence");
    source_.SetDataSet(&master_);
  }

  void TearDown() override { detail_.Close(); }

  void OpenLinked(const char* masterFields = "ID") {
    master_.Open();
    detail_.SetMasterSource(&source_);
    detail_.SetMasterFields(masterFields);
    detail_.Open();
  }

  int32_t Id(tarn::TTarnTable& table) { return table.FieldByName("ID").AsInteger(); }

  tarntest::TempDir dir_;
  tarn::TTarnTable master_;
  platform::TDataSource source_;
  tarn::TTarnTable detail_;
};

TEST_F(MasterDetailTest, DetailFollowsTheMaster) {
  OpenLinked();
  EXPECT_EQ(Id(master_), 1);
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{3, 4, 7}));
  EXPECT_EQ(detail_.RecordCount(), 3);
  master_.Next();
  EXPECT_EQ(Id(detail_), 5);
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{5, 6}));
  master_.Next();
  EXPECT_TRUE(detail_.IsEmpty());
  EXPECT_EQ(detail_.RecordCount(), 0);
  ASSERT_TRUE(master_.Locate("ID", {platform::Variant(1)}, 0));
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{3, 4, 7}));
}

TEST_F(MasterDetailTest, LinkMadeOnOpenCursorsAppliesAtOnce) {
  master_.Open();
  detail_.Open();
  EXPECT_EQ(detail_.RecordCount(), 7);
  detail_.SetMasterSource(&source_);
  detail_.SetMasterFields("ID");
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{3, 4, 7}));
  // Without master fields the detail shows every record again.
  detail_.SetMasterFields("");
  EXPECT_EQ(detail_.RecordCount(), 7);
}

TEST_F(MasterDetailTest, ClosingTheMasterCancelsTheRange) {
  OpenLinked();
  master_.Next();
  EXPECT_EQ(detail_.RecordCount(), 2);
  master_.Close();
  EXPECT_EQ(detail_.RecordCount(), 7);
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{1, 2, 3, 4, 7, 5, 6}));
  master_.Open();
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{3, 4, 7}));
}

// A new detail record gets the master's value in the leading index field before the
// detail's own OnNewRecord runs.
TEST_F(MasterDetailTest, NewDetailRecordsTakeTheMastersValues) {
  OpenLinked();
  master_.Next();
  int32_t parentSeen = -1;
  detail_.OnNewRecord = [&](platform::TDataSet& dataSet) {
    parentSeen = dataSet.FieldByName("Parent").AsInteger();
  };
  detail_.Append();
  EXPECT_EQ(parentSeen, 2);
  detail_.FieldByName("ID").SetAsInteger(8);
  detail_.FieldByName("Sequence").SetAsInteger(3);
  detail_.FieldByName("Topic").SetAsString("Functions");
  detail_.Post();
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{5, 6, 8}));
  master_.Prior();
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{3, 4, 7}));
}

// After the detail's index changes, the range follows the master on the new index's fields.
TEST_F(MasterDetailTest, RangeFollowsTheDetailsNewIndex) {
  OpenLinked();
  master_.Next();
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{5, 6}));
  detail_.SetIndexFieldNames("");
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{2}));
  detail_.SetIndexFieldNames("Parent;Sequence");
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{5, 6}));
}

TEST_F(MasterDetailTest, FiltersApplyWithinTheRange) {
  OpenLinked();
  detail_.SetFilterText("Sequence > 1");
  detail_.SetFiltered(true);
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{4, 7}));
  master_.Next();
  EXPECT_EQ(ColumnValues(detail_, "ID"), (Ids{6}));
  EXPECT_TRUE(detail_.Locate("Topic", {platform::Variant("Loops")}, 0));
  EXPECT_FALSE(detail_.Locate("Topic", {platform::Variant("Variables")}, 0));
}

// The detail's index has one field, the link names two master fields.
TEST_F(MasterDetailTest, IndexWithFewerFieldsThanMasterFieldsRaisesFieldIndexError) {
  master_.Open();
  detail_.SetIndexFieldNames("");
  detail_.Open();
  detail_.SetMasterSource(&source_);
  try {
    detail_.SetMasterFields("ID;Parent");
    FAIL() << "no error";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find(platform::SFieldIndexError), std::string::npos)
        << e.what();
  }
  try {
    master_.Next();
    FAIL() << "no error";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find(platform::SFieldIndexError), std::string::npos)
        << e.what();
  }
}

// The detail's fields leave out Parent, the first field of its index.
TEST_F(MasterDetailTest, IndexFieldWithoutFieldObjectRaisesIndexFieldMissing) {
  platform::TComponent form;
  for (const char* name : {"ID", "Sequence"}) {
    auto& field = form.CreateComponent<platform::TIntegerField>();
    field.SetFieldName(name);
    field.SetDataSet(&detail_);
  }
  master_.Open();
  detail_.SetMasterSource(&source_);
  detail_.SetMasterFields("ID");
  try {
    detail_.Open();
    FAIL() << "no error";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot access index field 'Parent'"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(detail_.Active());
  detail_.SetMasterSource(nullptr);
  detail_.Open();
  EXPECT_EQ(detail_.RecordCount(), 7);
  // The fields go with the form; the cursor is closed first.
  detail_.Close();
}

TEST_F(MasterDetailTest, MasterSourceMayNotLeadBackToTheDetail) {
  platform::TDataSource detailSource;
  detailSource.SetDataSet(&detail_);
  EXPECT_THROW(detail_.SetMasterSource(&detailSource), platform::EDatabaseError);
  detail_.SetMasterSource(&source_);
  EXPECT_THROW(master_.SetMasterSource(&detailSource), platform::EDatabaseError);
  EXPECT_EQ(master_.MasterSource(), nullptr);
  EXPECT_EQ(detail_.MasterSource(), &source_);
  detail_.SetMasterSource(nullptr);
  master_.SetMasterSource(&detailSource);
  EXPECT_EQ(master_.MasterSource(), &detailSource);
  master_.SetMasterSource(nullptr);
}

TEST_F(MasterDetailTest, UnknownMasterFieldRaisesAndLeavesTheDetailUnrestricted) {
  master_.Open();
  detail_.Open();
  detail_.SetMasterSource(&source_);
  EXPECT_THROW(detail_.SetMasterFields("Nothing"), platform::EDatabaseError);
  EXPECT_EQ(detail_.RecordCount(), 7);
}

// A lookup while the detail follows its master searches within the detail's range.
TEST_F(MasterDetailTest, LocateInADetailStaysWithinTheMastersRecords) {
  OpenLinked();
  EXPECT_FALSE(detail_.Locate("ID", {platform::Variant(5)}, 0));
  ASSERT_TRUE(detail_.Locate("ID", {platform::Variant(7)}, 0));
  EXPECT_EQ(detail_.FieldByName("Topic").AsString(), "Graphs");
  EXPECT_EQ(detail_.RecordCount(), 3);
}

}  // namespace
