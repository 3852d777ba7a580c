// The topic table "Teknar-E": its schema, and writing it through the engine.
//
// Fields, in the order the application lists them: Parent, ID, Sequence, Status (32-bit
// integers), Topic (string of 250), Notes (memo), Modified (date), Content, Example, Code
// (memos). Indexes: the primary unique index on ID, and "ParentTopic", case-insensitive, on
// Parent;Sequence, the order in which the application reads the table.
#pragma once

#include <cstdint>
#include <memory>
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

// A new topic table written one record at a time, held exclusively while it is open. The
// table counts as written only once Close has returned; destroyed before that (an error, a
// cancel), it removes the files it created.
//
// Invariants: table_ is set exactly while the table is open for appending; the files exist
// on disk from Create on, and stay there only after Close.
class TTopicTableWriter {
 public:
  TTopicTableWriter();
  ~TTopicTableWriter();
  TTopicTableWriter(const TTopicTableWriter&) = delete;
  TTopicTableWriter& operator=(const TTopicTableWriter&) = delete;

  // REQUIRES: nothing is open. Engine errors pass on, with nothing left on disk.
  void Create(const std::string& dataFile);
  // REQUIRES: Create has returned. Returns the record's number in the table.
  int32_t Append(const TTopicRecord& record);
  // REQUIRES: `recordNumber` came from Append. Gives the record another title (at most
  // kTopicTitleSize characters).
  void SetTitle(int32_t recordNumber, const std::string& title);
  // Closes the table; its files are then complete.
  void Close();

 private:
  struct TOpenTable;
  std::unique_ptr<TOpenTable> table_;
};

}  // namespace tarvalo
