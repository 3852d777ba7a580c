// Locate and Lookup on table cursors over real tables: through the cursor's own index, through
// a lookup handle on another index, and under a temporary filter when no index begins with
// the key fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "platform/db/database_error.h"
#include "platform/db/typed_fields.h"
#include "tests/engine/dataset/search_test_tables.h"
#include "tests/support/test_support.h"

namespace {

using platform::loCaseInsensitive;
using platform::loPartialKey;
using platform::Variant;
using tarntest::TSearchTable;

class LocateTest : public testing::Test {
 protected:
  void SetUp() override {
    tarntest::CreateTopicTable(dir_.File("Topics.DAT"), tarntest::SampleTopics());
    tarntest::CreateWordTable(dir_.File("Words.DAT"), tarntest::SampleWords());
  }

  // The topic table in the order of Parent and Sequence, as the application opens it.
  void OpenTopics(bool exclusive = false) {
    topics_.SetDatabaseName(dir_.path());
    topics_.SetTableName("Topics");
    topics_.SetIndexFieldNames("Parent;Sequence");
    topics_.SetExclusive(exclusive);
    topics_.Open();
  }

  void OpenWords(const std::string& indexName) {
    words_.SetDatabaseName(dir_.path());
    words_.SetTableName("Words");
    words_.SetIndexName(indexName);
    words_.Open();
  }

  int32_t CurrentId(tarn::TTarnTable& table) { return table.FieldByName("ID").AsInteger(); }

  tarntest::TempDir dir_;
  TSearchTable topics_;
  TSearchTable words_;
};

// The application's locate of a topic: the index over ID answers it through a lookup handle,
// and the cursor then stands on the record in its own order (ID 7 is the fifth record there).
TEST_F(LocateTest, IdOnParentSequenceCursorGoesThroughLookupHandle) {
  OpenTopics();
  ASSERT_TRUE(topics_.Locate("ID", {Variant(7)}, loPartialKey));
  EXPECT_TRUE(topics_.HasLookupHandle());
  EXPECT_EQ(CurrentId(topics_), 7);
  EXPECT_EQ(topics_.FieldByName("Topic").AsString(), "Graphs");
  EXPECT_EQ(topics_.RecNo(), 5);
  topics_.Next();
  EXPECT_EQ(CurrentId(topics_), 5);
  topics_.Prior();
  topics_.Prior();
  EXPECT_EQ(CurrentId(topics_), 4);

  // The cached handle serves the next search of the same field.
  ASSERT_TRUE(topics_.Locate("ID", {Variant(2)}, loPartialKey));
  EXPECT_EQ(CurrentId(topics_), 2);
  EXPECT_EQ(topics_.RecNo(), 2);
}

TEST_F(LocateTest, MissingKeyLeavesTheCursorWhereItWas) {
  OpenTopics();
  ASSERT_TRUE(topics_.Locate("ID", {Variant(4)}, 0));
  EXPECT_FALSE(topics_.Locate("ID", {Variant(99)}, loPartialKey));
  EXPECT_EQ(CurrentId(topics_), 4);
  topics_.Next();
  EXPECT_EQ(CurrentId(topics_), 7);
}

// Parent;Sequence is the cursor's own index: no second handle is made.
TEST_F(LocateTest, FieldsOfTheOwnIndexUseTheCursorItself) {
  OpenTopics();
  ASSERT_TRUE(topics_.Locate("Parent;Sequence", {Variant(2), Variant(2)}, loCaseInsensitive));
  EXPECT_FALSE(topics_.HasLookupHandle());
  EXPECT_EQ(CurrentId(topics_), 6);
  // The leading field alone finds the first record of that parent.
  ASSERT_TRUE(topics_.Locate("Parent", {Variant(1)}, loCaseInsensitive));
  EXPECT_EQ(CurrentId(topics_), 3);
}

// No index begins with Topic: the table is searched from its first record under a filter.
TEST_F(LocateTest, FieldWithoutIndexIsSearchedUnderATemporaryFilter) {
  OpenTopics();
  topics_.Last();
  ASSERT_TRUE(topics_.Locate("Topic", {Variant("Searching")}, 0));
  EXPECT_FALSE(topics_.HasLookupHandle());
  EXPECT_EQ(CurrentId(topics_), 4);
  EXPECT_EQ(topics_.RecNo(), 4);
  topics_.Next();
  EXPECT_EQ(CurrentId(topics_), 7);

  ASSERT_TRUE(topics_.Locate("Topic", {Variant("LOOPS")}, loCaseInsensitive));
  EXPECT_EQ(CurrentId(topics_), 6);
  ASSERT_TRUE(topics_.Locate("Topic", {Variant("Sea")}, loPartialKey));
  EXPECT_EQ(CurrentId(topics_), 4);
  EXPECT_FALSE(topics_.Locate("Topic", {Variant("sea")}, loPartialKey));
  EXPECT_EQ(CurrentId(topics_), 4);
  // The temporary filter is gone: the whole table is visible again.
  EXPECT_EQ(topics_.RecordCount(), 7);
}

// Two letters with the partial-key option find the first record in index order whose value
// begins with them, letter case as the chosen index treats it.
TEST_F(LocateTest, PartialStringKeyFindsTheFirstMatchInIndexOrder) {
  OpenWords("");
  struct Case {
    const char* value;
    platform::TLocateOptions options;
    const char* expected;  // nullptr: not found
  };
  const Case cases[] = {
      {"ba", loPartialKey | loCaseInsensitive, "Banana"},
      {"BA", loPartialKey | loCaseInsensitive, "Banana"},
      {"ba", loPartialKey, "bandana"},
      {"Ba", loPartialKey, "Banana"},
      {"ch", loPartialKey, nullptr},
      {"ch", loPartialKey | loCaseInsensitive, "Cherry"},
      {"banj", loPartialKey, "banjo"},
      {"ban", 0, nullptr},
      {"Banana", 0, "Banana"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " options " + std::to_string(c.options));
    words_.First();
    const bool found = words_.Locate("Name", {Variant(c.value)}, c.options);
    ASSERT_EQ(found, c.expected != nullptr);
    if (found) {
      EXPECT_EQ(words_.FieldByName("Name").AsString(), c.expected);
      EXPECT_TRUE(words_.HasLookupHandle());
    } else {
      EXPECT_EQ(words_.FieldByName("Name").AsString(), "apple");
    }
  }
}

// The cursor's own case-insensitive index answers a case-insensitive partial search itself.
TEST_F(LocateTest, PartialKeyOnTheOwnIndex) {
  OpenWords("ByName");
  ASSERT_TRUE(words_.Locate("Name", {Variant("BAN")}, loPartialKey | loCaseInsensitive));
  EXPECT_FALSE(words_.HasLookupHandle());
  EXPECT_EQ(words_.FieldByName("Name").AsString(), "Banana");
  words_.Next();
  EXPECT_EQ(words_.FieldByName("Name").AsString(), "bandana");
}

// In a descending index the first record that begins with the letters is the greatest one.
TEST_F(LocateTest, PartialKeyOnADescendingIndex) {
  OpenWords("ByNameDown");
  EXPECT_EQ(words_.FieldByName("Name").AsString(), "banjo");
  words_.Last();
  ASSERT_TRUE(words_.Locate("Name", {Variant("band")}, loPartialKey));
  EXPECT_FALSE(words_.HasLookupHandle());
  EXPECT_EQ(words_.FieldByName("Name").AsString(), "bandana");
  words_.Last();
  ASSERT_TRUE(words_.Locate("Name", {Variant("ba")}, loPartialKey));
  EXPECT_EQ(words_.FieldByName("Name").AsString(), "banjo");
  EXPECT_FALSE(words_.Locate("Name", {Variant("bb")}, loPartialKey));
  EXPECT_EQ(words_.FieldByName("Name").AsString(), "banjo");
}

TEST_F(LocateTest, LookupLeavesTheCurrentRecord) {
  OpenTopics();
  ASSERT_TRUE(topics_.Locate("ID", {Variant(3)}, 0));
  const std::vector<Variant> values = topics_.Lookup("ID", {Variant(6)}, "Topic;Sequence");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].AsString(), "Loops");
  EXPECT_EQ(values[1].AsInteger(), 2);
  EXPECT_EQ(CurrentId(topics_), 3);
  // The table's cursor returns to the current record before it moves on.
  topics_.Next();
  EXPECT_EQ(CurrentId(topics_), 4);

  EXPECT_TRUE(topics_.Lookup("ID", {Variant(42)}, "Topic").empty());
  EXPECT_TRUE(topics_.Lookup("Topic", {Variant("Nothing")}, "ID").empty());
  const std::vector<Variant> byTopic = topics_.Lookup("Topic", {Variant("Basics")}, "ID");
  ASSERT_EQ(byTopic.size(), 1u);
  EXPECT_EQ(byTopic[0].AsInteger(), 2);
  EXPECT_EQ(CurrentId(topics_), 4);
  topics_.Prior();
  EXPECT_EQ(CurrentId(topics_), 3);
}

// Lookup computes the calculated fields of the record it found.
TEST_F(LocateTest, LookupReadsCalculatedFields) {
  platform::TComponent form;
  auto& id = form.CreateComponent<platform::TIntegerField>();
  id.SetFieldName("ID");
  id.SetDataSet(&topics_);
  auto& topic = form.CreateComponent<platform::TStringField>();
  topic.SetFieldName("Topic");
  topic.SetSize(250);
  topic.SetDataSet(&topics_);
  auto& label = form.CreateComponent<platform::TStringField>();
  label.SetFieldName("Label");
  label.SetSize(40);
  label.SetFieldKind(platform::fkCalculated);
  label.SetDataSet(&topics_);
  topics_.OnCalcFields = [&](platform::TDataSet&) {
    label.SetAsString(std::to_string(id.AsInteger()) + " " + topic.AsString());
  };
  OpenTopics();
  EXPECT_EQ(label.AsString(), "1 Algorithms");
  const std::vector<Variant> values = topics_.Lookup("ID", {Variant(6)}, "Label;ID");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].AsString(), "6 Loops");
  EXPECT_EQ(values[1].AsInteger(), 6);
  EXPECT_EQ(label.AsString(), "1 Algorithms");
  // The fields go with the form; the cursor is closed first.
  topics_.Close();
}

// A record the cursor adds is found through the lookup handle made before it.
TEST_F(LocateTest, LookupHandleSeesRecordsAddedLater) {
  OpenTopics();
  ASSERT_TRUE(topics_.Locate("ID", {Variant(1)}, 0));
  ASSERT_TRUE(topics_.HasLookupHandle());
  topics_.Append();
  topics_.FieldByName("Parent").SetAsInteger(2);
  topics_.FieldByName("ID").SetAsInteger(8);
  topics_.FieldByName("Sequence").SetAsInteger(3);
  topics_.FieldByName("Topic").SetAsString("Recursion");
  topics_.Post();
  topics_.First();
  ASSERT_TRUE(topics_.Locate("ID", {Variant(8)}, loPartialKey));
  EXPECT_EQ(topics_.FieldByName("Topic").AsString(), "Recursion");
  EXPECT_EQ(topics_.RecNo(), 8);
}

// Another program adds a topic after the lookup handle was made: the handle looks at the
// table's latest state before it searches, with and without strict change detection.
TEST_F(LocateTest, LookupHandleSeesAnotherUsersChange) {
  tarntest::ChildProcess other(
      tarntest::BuildProgram("tests/engine/dataset/dataset_topic_writer_helper"),
      {dir_.File("Topics.DAT")});
  std::string line;
  ASSERT_TRUE(other.ReadLine(line));
  ASSERT_EQ(line, "ready");
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "not strict");
    topics_.SetStrictChangeDetection(strict);
    OpenTopics();
    ASSERT_TRUE(topics_.Locate("ID", {Variant(7)}, 0));
    ASSERT_TRUE(topics_.HasLookupHandle());
    const int32_t id = strict ? 10 : 9;
    other.WriteLine("append 2 " + std::to_string(id) + " " + std::to_string(id) + " Pointers" +
                    std::to_string(id));
    ASSERT_TRUE(other.ReadLine(line));
    ASSERT_EQ(line, "ok");

    ASSERT_TRUE(topics_.Locate("ID", {Variant(id)}, loPartialKey));
    EXPECT_EQ(topics_.FieldByName("Topic").AsString(), "Pointers" + std::to_string(id));
    EXPECT_EQ(topics_.RecNo(), id - 1);
    topics_.Prior();
    EXPECT_EQ(CurrentId(topics_), id - 1 == 8 ? 6 : 9);
    ASSERT_TRUE(topics_.Locate("Topic", {Variant("Pointers" + std::to_string(id))}, 0));
    EXPECT_EQ(CurrentId(topics_), id);
    topics_.Close();
  }
  EXPECT_EQ(other.Wait(), 0);
}

// A table open exclusively admits no second handle; the search goes by a filter instead.
TEST_F(LocateTest, ExclusiveTableLocatesWithoutLookupHandle) {
  OpenTopics(true);
  ASSERT_TRUE(topics_.Locate("ID", {Variant(5)}, loPartialKey));
  EXPECT_FALSE(topics_.HasLookupHandle());
  EXPECT_EQ(CurrentId(topics_), 5);
  EXPECT_EQ(topics_.RecNo(), 6);
  const std::vector<Variant> values = topics_.Lookup("ID", {Variant(1)}, "Topic");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].AsString(), "Algorithms");
  EXPECT_EQ(CurrentId(topics_), 5);
}

TEST_F(LocateTest, BadRequestsRaise) {
  OpenTopics();
  EXPECT_THROW(topics_.Locate("Nothing", {Variant(1)}, 0), platform::EDatabaseError);
  EXPECT_THROW(topics_.Locate("ID;Parent", {Variant(1)}, 0), platform::EVariantError);
  EXPECT_THROW(topics_.Locate("ID", {Variant("seven")}, 0), std::exception);
  EXPECT_EQ(CurrentId(topics_), 1);
}

// The lookup handle is let go when the view changes, and made again for the next search.
TEST_F(LocateTest, LookupHandleIsFreedWhenTheViewChanges) {
  OpenTopics();
  ASSERT_TRUE(topics_.Locate("ID", {Variant(6)}, 0));
  ASSERT_TRUE(topics_.HasLookupHandle());
  topics_.SetFilterText("Parent = 1");
  topics_.SetFiltered(true);
  EXPECT_FALSE(topics_.HasLookupHandle());
  // Within the filtered view ID 6 (Parent 2) is not found, ID 7 is.
  EXPECT_FALSE(topics_.Locate("ID", {Variant(6)}, 0));
  ASSERT_TRUE(topics_.Locate("ID", {Variant(7)}, 0));
  EXPECT_TRUE(topics_.HasLookupHandle());
  EXPECT_EQ(CurrentId(topics_), 7);
  topics_.SetIndexName("");
  EXPECT_FALSE(topics_.HasLookupHandle());
  EXPECT_EQ(CurrentId(topics_), 7);
  ASSERT_TRUE(topics_.Locate("Parent;Sequence", {Variant(1), Variant(1)}, loCaseInsensitive));
  EXPECT_TRUE(topics_.HasLookupHandle());
  EXPECT_EQ(topics_.LookupFieldNames(), "Parent;Sequence");
  EXPECT_EQ(CurrentId(topics_), 3);
  topics_.Close();
  EXPECT_FALSE(topics_.HasLookupHandle());
}

}  // namespace
