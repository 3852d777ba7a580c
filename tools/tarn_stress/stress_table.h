// The table that tarn-stress works on, and what one record of it holds.
//
// Fields: ID (autoincrement, the primary index), Token (integer, unique index "ByToken"),
// Group (integer, non-unique index "ByGroup"), Name (string, index "ByName"), Notes (memo).
// Every Name a run writes is new (run tag, process, counter), so a record's Name names the
// state it is in; its Notes follow from the Name (NotesFor), so that a stale memo shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn { class TDataFile; }

namespace tarnstress {

constexpr int kNameSize = 32;

// The field numbers of an open stress table; 9985 when a field is missing.
struct TStressFields {
  int Token = 0;
  int Group = 0;
  int Name = 0;
  int Notes = 0;
};
TStressFields ResolveFields(const tarn::TDataFile& table);

// Creates the table's files (which must not exist) and closes them again.
void CreateStressTable(const std::string& path);

// One live record as the stress run sees it.
struct TRecordState {
  int32_t RecordID = 0;
  int64_t Token = 0;
  int64_t Group = 0;
  std::string Name;
  std::string Notes;
};

// The record image's values; the Notes read through the table's BLOB file.
// REQUIRES: the read lock held when the table is shared.
TRecordState ReadState(tarn::TDataFile& table, const TStressFields& fields, int32_t recordNumber,
                       const std::vector<uint8_t>& image);

// The memo that belongs to a record state: 1 to 1500 bytes made from the name.
std::string NotesFor(const std::string& name);

}  // namespace tarnstress
