// The table of the killed-restructure test and its helper: ID, Name (20 characters) and a memo
// Notes, a primary index and ByName, six records whose memos span several BLOB blocks; and
// the full rebuild that widens Name to 30 characters.
#pragma once

#include <string>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/data/field_value.h"
#include "engine/data/table_definition.h"
#include "tests/engine/data/table_definitions.h"

namespace tarntest {

inline std::vector<tarn::TFieldDescriptor> CrashTableFields(uint8_t nameSize) {
  std::vector<tarn::TFieldDescriptor> fields = {Field("ID", tarn::kTypeInteger), Field("Name", tarn::kTypeString, nameSize),
                                                Field("Notes", tarn::kTypeBlob)};
  fields[2].FieldSubType = tarn::kSubMemo;
  return fields;
}

inline void CreateCrashTable(const std::string& path) {
  tarn::TDataFile file;
  file.SetFileName(path);
  file.SetExclusive(true);
  tarn::TTableCreateOptions options;
  options.BlobBlockSize = 64;
  file.CreateTableFiles(CrashTableFields(20), {Index("", {1}, 1), Index("ByName", {2})}, options);
  for (int id = 1; id <= 6; ++id) {
    std::vector<uint8_t> image;
    file.InitRecord(image);
    tarn::WriteFieldValue(file.GetFieldDescriptor(1), image, static_cast<int64_t>(id));
    tarn::WriteFieldValue(file.GetFieldDescriptor(2), image, "name" + std::to_string(7 - id));
    std::string memo(static_cast<size_t>(id) * 40, static_cast<char>('a' + id));
    file.SetBlobValue(3, image, std::vector<uint8_t>(memo.begin(), memo.end()));
    file.AppendRecord(image);
  }
  file.CloseTable();
}

inline tarn::TDataFile::TTableDefinition WiderNameDefinition(bool keepBackups) {
  tarn::TDataFile::TTableDefinition definition;
  definition.Fields = CrashTableFields(30);
  for (size_t i = 0; i < definition.Fields.size(); ++i) definition.Fields[i].FieldNumber = static_cast<uint16_t>(i + 1);
  definition.Indexes = {Index("", {1}, 1), Index("ByName", {2})};
  definition.Options.BlobBlockSize = 64;
  definition.NoBackups = !keepBackups;
  return definition;
}

}  // namespace tarntest
