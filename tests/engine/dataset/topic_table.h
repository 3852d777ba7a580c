// The topic table and the bookmark table as the application defines them, made through
// TTarnTable::CreateTable in a temporary directory, and small helpers to fill and read them.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/tarn_table.h"
#include "platform/db/field.h"
#include "tests/support/test_support.h"

namespace tarntest {

inline constexpr const char* kTopicTableName = "Teknar-E.DAT";

struct Topic {
  int32_t parent;
  int32_t id;
  int32_t sequence;
  std::string title;
};

// In the order of Parent;Sequence: ids 1, 2, 3, 4, 7, 5, 6.
inline std::vector<Topic> SampleTopicRows() {
  return {{0, 1, 1, "Algorithms"}, {0, 2, 2, "Basics"},    {1, 3, 1, "Sorting"},
          {1, 4, 2, "Searching"},  {2, 5, 1, "Variables"}, {2, 6, 2, "Loops"},
          {1, 7, 3, "Graphs"}};
}

// A closed cursor on `table` in `directory` (a temporary database named by the directory).
inline std::unique_ptr<tarn::TTarnTable> TableIn(const std::string& directory,
                                                 const std::string& table) {
  auto cursor = std::make_unique<tarn::TTarnTable>();
  cursor->SetDatabaseName(directory);
  cursor->SetTableName(table);
  return cursor;
}

// Parent, ID, Sequence, Status, Topic (250), Notes, Modified, Content, Example, Code; the
// primary index on ID and the case-insensitive index "ParentTopic" on Parent;Sequence.
inline void DefineTopicTable(tarn::TTarnTable& table) {
  platform::TFieldDefs& fields = table.FieldDefs();
  fields.Clear();
  fields.Add("Parent", platform::ftInteger);
  fields.Add("ID", platform::ftInteger);
  fields.Add("Sequence", platform::ftInteger);
  fields.Add("Status", platform::ftInteger);
  fields.Add("Topic", platform::ftString, 250);
  fields.Add("Notes", platform::ftMemo);
  fields.Add("Modified", platform::ftDate);
  fields.Add("Content", platform::ftMemo);
  fields.Add("Example", platform::ftMemo);
  fields.Add("Code", platform::ftMemo);
  platform::TIndexDefs& indexes = table.IndexDefs();
  indexes.Clear();
  indexes.Add("", "ID", platform::ixPrimary | platform::ixUnique);
  indexes.Add("ParentTopic", "Parent;Sequence", platform::ixCaseInsensitive);
}

inline void CreateTopicTable(const std::string& directory) {
  auto table = TableIn(directory, kTopicTableName);
  DefineTopicTable(*table);
  table->CreateTable();
}

inline void AppendTopic(tarn::TTarnTable& table, const Topic& topic) {
  table.Append();
  table.FieldByName("Parent").SetAsInteger(topic.parent);
  table.FieldByName("ID").SetAsInteger(topic.id);
  table.FieldByName("Sequence").SetAsInteger(topic.sequence);
  table.FieldByName("Status").SetAsInteger(1);
  table.FieldByName("Topic").SetAsString(topic.title);
  table.Post();
}

// The topic table with the sample rows, closed.
inline void CreateSampleTopicTable(const std::string& directory) {
  CreateTopicTable(directory);
  auto table = TableIn(directory, kTopicTableName);
  table->Open();
  for (const Topic& topic : SampleTopicRows()) AppendTopic(*table, topic);
  table->Close();
}

// The values of an integer field from the current record to the end.
inline std::vector<int32_t> WalkIntegers(tarn::TTarnTable& table, const char* field) {
  std::vector<int32_t> values;
  for (; !table.Eof(); table.Next()) values.push_back(table.FieldByName(field).AsInteger());
  return values;
}

// ID auto-increment, TopicID word, Topic and Note strings of 100; the primary index on ID.
inline void DefineBookmarkTable(tarn::TTarnTable& table) {
  platform::TFieldDefs& fields = table.FieldDefs();
  fields.Clear();
  fields.Add("ID", platform::ftAutoInc);
  fields.Add("TopicID", platform::ftWord);
  fields.Add("Topic", platform::ftString, 100);
  fields.Add("Note", platform::ftString, 100);
  table.IndexDefs().Clear();
  table.IndexDefs().Add("", "ID", platform::ixPrimary | platform::ixUnique);
}

// The bytes of the table's three files (empty for a missing one).
inline std::vector<std::vector<uint8_t>> TableFiles(const std::string& directory,
                                                    const std::string& base) {
  std::vector<std::vector<uint8_t>> files;
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    const std::string path = directory + "/" + base + extension;
    files.push_back(::access(path.c_str(), F_OK) == 0 ? ReadFileBytes(path) : std::vector<uint8_t>());
  }
  return files;
}

}  // namespace tarntest
