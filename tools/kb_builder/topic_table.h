// The topic table "Teknar-E": its schema, and writing it through the engine.
//
// Fields, in the order the application lists them: Parent, ID, Sequence, Status (32-bit
// integers), Topic (string of 250), Notes (memo), Modified (date), Content, Example, Code
// (memos). Indexes: the primary unique index on ID, and "ParentTopic", case-insensitive, on
// Parent;Sequence, the order in which the application reads the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvalo {

inline constexpr const char* kTopicTableName = "Teknar-E";
inline constexpr size_t kTopicTitleSize = 250;

// One topic record; Code stays null.
struct TTopicRecord {
  int32_t Parent = 0;
  int32_t ID = 0;
  int32_t Sequence = 0;
  int32_t Status = 0;
  std::string Topic;     // at most kTopicTitleSize characters
  int32_t ModifiedDay = 0;  // engine day number
  std::vector<uint8_t> Content;
  std::string Example;
  std::optional<std::string> Notes;
};

// Creates the table files of `dataFile` (".DAT", with ".IDX" and ".BLB"), emptying any that
// exist, and appends `records` in order. Engine errors pass on; the files are then removed.
void WriteTopicTable(const std::string& dataFile, const std::vector<TTopicRecord>& records);

}  // namespace tarvalo
