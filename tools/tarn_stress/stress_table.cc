/*
 * Lays out the stress table, finds its field numbers, decodes record images into TRecordState and
 * makes the memo text that goes with a name. CreateStressTable runs once, before the table is
 * opened for work; ResolveFields then needs an open table, and its result goes into each ReadState
 * call. NotesFor depends on nothing but the name, so the memo ReadState returns can be compared
 * with one computed afresh.
 */
#include "tools/tarn_stress/stress_table.h"

#include <variant>

#include "engine/base/byte_order.h"
#include "engine/data/data_file.h"
#include "engine/data/field_value.h"

namespace tarnstress {

namespace {

tarn::TIndexDescriptor Index(const char* name, uint16_t field, bool unique) {
  tarn::TIndexDescriptor index;
  index.Name = name;
  index.Unique = unique ? 1 : 0;
  index.FieldCount = 1;
  index.FieldNumbers[0] = field;
  return index;
}

}  // namespace

TStressFields ResolveFields(const tarn::TDataFile& table) {
  TStressFields fields;
  fields.Token = table.FindFieldDescriptor("Token").FieldNumber;
  fields.Group = table.FindFieldDescriptor("Group").FieldNumber;
  fields.Name = table.FindFieldDescriptor("Name").FieldNumber;
  fields.Notes = table.FindFieldDescriptor("Notes").FieldNumber;
  return fields;
}

void CreateStressTable(const std::string& path) {
  tarn::TDataFile table;
  table.SetFileName(path);
  table.SetExclusive(true);
  // The numbers passed to Index count from 1 in the order of this field list: 1 is ID, 2 Token, 3
  // Group, 4 Name. Moving or inserting a field means changing them too.
  table.CreateTableFiles(
      {tarn::FieldDescriptor("ID", tarn::kTypeInteger, tarn::kSubAutoInc),
       tarn::FieldDescriptor("Token", tarn::kTypeInteger),
       tarn::FieldDescriptor("Group", tarn::kTypeInteger),
       tarn::FieldDescriptor("Name", tarn::kTypeString, tarn::kSubNone, kNameSize),
       tarn::FieldDescriptor("Notes", tarn::kTypeBlob, tarn::kSubMemo)},
      {Index("", 1, true), Index("ByToken", 2, true), Index("ByGroup", 3, false),
       Index("ByName", 4, false)},
      {});
  table.CloseTable();
}

TRecordState ReadState(tarn::TDataFile& table, const TStressFields& fields, int32_t recordNumber,
                       const std::vector<uint8_t>& image) {
  // A field that holds no integer reads as 0, so the result cannot tell a blank Token or Group
  // from a stored 0.
  auto integer = [&](int field) {
    tarn::TFieldValue value = tarn::ReadFieldValue(table.GetFieldDescriptor(field), image);
    return std::holds_alternative<int64_t>(value) ? std::get<int64_t>(value) : int64_t{0};
  };
  TRecordState state;
  state.RecordID = tarn::GetI32(image.data() + tarn::kRecordIDOffset);
  state.Token = integer(fields.Token);
  state.Group = integer(fields.Group);
  tarn::TFieldValue name = tarn::ReadFieldValue(table.GetFieldDescriptor(fields.Name), image);
  if (std::holds_alternative<std::string>(name)) state.Name = std::get<std::string>(name);
  // The memo is fetched after the image was read. Without the read lock a writer could come in
  // between, and the Name of one state would be paired with the Notes of another.
  std::vector<uint8_t> notes = table.ReadBlobValue(recordNumber, fields.Notes, image);
  state.Notes.assign(notes.begin(), notes.end());
  return state;
}

// FNV-1a of the name picks the length; the bytes repeat the name with a running counter, so
// that every state's memo differs from every other's.
std::string NotesFor(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  // The name "a" hashes to 3826002220, which leaves 220 modulo 1500, so its memo is 221 bytes:
  // "a#0 a#1 a#2 " and so on.
  size_t length = 1 + hash % 1500;
  std::string notes;
  for (int n = 0; notes.size() < length; ++n) notes += name + "#" + std::to_string(n) + " ";
  // The loop stops at or past the length, so the last piece may be cut short; for "a" just the
  // first byte of "a#46 " stays.
  notes.resize(length);
  return notes;
}

}  // namespace tarnstress
