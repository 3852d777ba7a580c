// Tables for the tests of locate, lookup, filters and master-detail, made through the engine in
// a temporary directory, and a table cursor that shows what the tests check of its insides.
//
// Topics (the topic table's layout): Parent, ID, Sequence, Status, Topic (250), Notes, Modified,
// Content, Example, Code; the primary index on ID and the case-insensitive index
// "ParentTopic" on Parent;Sequence.
// Words: ID, Name (20), Count; the primary index on ID, the case-insensitive index "ByName",
// the case-sensitive index "ByNameExact" and the descending index "ByNameDown" on Name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/field.h"

namespace tarntest {

struct TopicRow {
  int32_t parent;
  int32_t id;
  int32_t sequence;
  std::string topic;
};

struct WordRow {
  int32_t id;
  std::string name;
  int32_t count;
};

// In cursor order by Parent;Sequence: 1, 2, 3, 4, 7, 5, 6.
inline std::vector<TopicRow> SampleTopics() {
  return {{0, 1, 1, "Algorithms"}, {0, 2, 2, "Basics"},   {1, 3, 1, "Sorting"},
          {1, 4, 2, "Searching"},  {2, 5, 1, "Variables"}, {2, 6, 2, "Loops"},
          {1, 7, 3, "Graphs"}};
}

inline std::vector<WordRow> SampleWords() {
  return {{1, "apple", 5}, {2, "Banana", 3}, {3, "bandana", 1}, {4, "Cherry", 7}, {5, "banjo", 2}};
}

namespace detail {

inline tarn::TFieldDescriptor FieldOf(const char* name, uint8_t type, uint8_t size = 0,
                                      uint8_t subtype = 0) {
  tarn::TFieldDescriptor field;
  field.FieldName = name;
  field.FieldType = type;
  field.FieldSubType = subtype;
  field.FieldSize = size;
  return field;
}

inline tarn::TIndexDescriptor IndexOf(const char* name, std::vector<uint16_t> fields,
                                      bool caseInsensitive) {
  tarn::TIndexDescriptor index;
  index.Name = name;
  index.CaseInsensitive = caseInsensitive ? 1 : 0;
  index.FieldCount = static_cast<uint8_t>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) index.FieldNumbers[i] = fields[i];
  return index;
}

inline tarn::TIndexDescriptor DescendingIndexOf(const char* name, std::vector<uint16_t> fields) {
  tarn::TIndexDescriptor index = IndexOf(name, std::move(fields), false);
  index.Descending = 1;
  return index;
}

template <typename TFill>
void MakeTable(const std::string& fileName, std::vector<tarn::TFieldDescriptor> fields,
               std::vector<tarn::TIndexDescriptor> indexes, TFill fill) {
  tarn::TEngineScope engine;
  tarn::TDataFile table;
  table.SetFileName(fileName);
  table.SetExclusive(true);
  table.CreateTableFiles(std::move(fields), std::move(indexes), {});
  fill(table);
  table.CloseTable();
}

}  // namespace detail

inline void CreateTopicTable(const std::string& fileName, const std::vector<TopicRow>& rows) {
  using namespace tarn;
  detail::MakeTable(
      fileName,
      {detail::FieldOf("Parent", kTypeInteger), detail::FieldOf("ID", kTypeInteger),
       detail::FieldOf("Sequence", kTypeInteger), detail::FieldOf("Status", kTypeInteger),
       detail::FieldOf("Topic", kTypeString, 250), detail::FieldOf("Notes", kTypeBlob, 0, kSubMemo),
       detail::FieldOf("Modified", kTypeDate), detail::FieldOf("Content", kTypeBlob, 0, kSubMemo),
       detail::FieldOf("Example", kTypeBlob, 0, kSubMemo),
       detail::FieldOf("Code", kTypeBlob, 0, kSubMemo)},
      {detail::IndexOf("", {2}, false), detail::IndexOf("ParentTopic", {1, 3}, true)},
      [&](TDataFile& table) {
        for (const TopicRow& row : rows) {
          std::vector<uint8_t> image;
          table.InitRecord(image);
          WriteFieldValue(table.GetFieldDescriptor(1), image, int64_t{row.parent});
          WriteFieldValue(table.GetFieldDescriptor(2), image, int64_t{row.id});
          WriteFieldValue(table.GetFieldDescriptor(3), image, int64_t{row.sequence});
          WriteFieldValue(table.GetFieldDescriptor(4), image, int64_t{1});
          WriteFieldValue(table.GetFieldDescriptor(5), image, row.topic);
          table.AppendRecord(image);
        }
      });
}

inline void CreateWordTable(const std::string& fileName, const std::vector<WordRow>& rows) {
  using namespace tarn;
  detail::MakeTable(
      fileName,
      {detail::FieldOf("ID", kTypeInteger), detail::FieldOf("Name", kTypeString, 20),
       detail::FieldOf("Count", kTypeInteger)},
      {detail::IndexOf("", {1}, false), detail::IndexOf("ByName", {2}, true),
       detail::IndexOf("ByNameExact", {2}, false), detail::DescendingIndexOf("ByNameDown", {2})},
      [&](TDataFile& table) {
        for (const WordRow& row : rows) {
          std::vector<uint8_t> image;
          table.InitRecord(image);
          WriteFieldValue(table.GetFieldDescriptor(1), image, int64_t{row.id});
          WriteFieldValue(table.GetFieldDescriptor(2), image, row.name);
          WriteFieldValue(table.GetFieldDescriptor(3), image, int64_t{row.count});
          table.AppendRecord(image);
        }
      });
}

// A table cursor whose lookup handle the tests can see.
class TSearchTable : public tarn::TTarnTable {
 public:
  bool HasLookupHandle() const { return lookupHandle_ != nullptr; }
  const std::string& LookupFieldNames() const { return lookupFieldNames_; }
};

// The values of one integer field of every record, walking the cursor from its first record.
inline std::vector<int32_t> ColumnValues(tarn::TTarnTable& table, const char* field) {
  std::vector<int32_t> values;
  table.First();
  while (!table.Eof()) {
    values.push_back(table.FieldByName(field).AsInteger());
    table.Next();
  }
  return values;
}

}  // namespace tarntest
