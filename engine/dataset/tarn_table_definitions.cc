// Table and index definitions of TTarnTable: the existence test, table creation from FieldDefs
// and IndexDefs, and reading the definitions back from a table.
#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/dataset/field_name_list.h"
#include "engine/dataset/field_type_codes.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"

namespace tarn {

namespace {

// Applied to field names and index names alike when descriptors are built, while index fields are
// looked up in FieldDefs by the name as written in the index definition.
constexpr size_t kMaxNameLength = 30;
// Bounds index field lists both ways: creation stops filling FieldNumbers at this count, and
// reading back never looks past it.
constexpr int kMaxIndexFieldCount = 16;

// A byte-sized definition size; larger values stay too large for the table's checks.
uint8_t SizeByte(int size) { return static_cast<uint8_t>(std::clamp(size, 0, 255)); }

// The position is one-based and becomes the field number that index descriptors refer to, so
// CreateTable has to number both the same way.
TFieldDescriptor FieldDescriptorOf(const platform::TFieldDef& def, int position) {
  TFieldDescriptor field;
  field.FieldName = def.Name.substr(0, kMaxNameLength);
  const TFieldTypeCode code = FieldTypeCodeOf(def.DataType);
  field.FieldType = code.Type;
  field.FieldSubType = code.SubType;
  // For ftBCD the definition's Size goes to the decimals, not the field size; types not listed
  // here leave both at the descriptor's defaults.
  switch (def.DataType) {
    case platform::ftString:
    case platform::ftBytes:
    case platform::ftVarBytes:
      field.FieldSize = SizeByte(def.Size);
      break;
    case platform::ftBCD:
      field.FieldDecimals = SizeByte(def.Size);
      break;
    default:
      break;
  }
  field.FieldNumber = static_cast<uint16_t>(position);
  field.Required = def.Required ? 1 : 0;
  return field;
}

}  // namespace

bool TTarnTable::Exists() {
  if (Active()) return true;
  TDatabaseUse use(*this, duTableCreation);
  // A restructure that died in its switch-over may have moved the data file aside for a moment.
  std::unique_ptr<TDataFile> handle = NewTableHandle();
  handle->CompleteSwitchOver();
  return handle->FileExists();
}

void TTarnTable::FillFieldDefsFromFields() {
  for (platform::TField* field : Fields()) {
    // Only data fields are stored in the table, so other kinds, such as calculated fields, get no
    // definition.
    if (field->FieldKind() != platform::fkData) continue;
    FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
}

// The first index definition is the primary index whatever its options.
void TTarnTable::CreateTable() {
  CheckInactive();
  // Existing definitions win over the field objects. This has to run before the descriptors are
  // built, since index fields are resolved against FieldDefs too.
  if (FieldDefs().Count() == 0) FillFieldDefsFromFields();
  TDatabaseUse use(*this, duTableCreation);
  std::unique_ptr<TDataFile> handle = NewTableHandle();
  handle->SetReadOnly(false);
  handle->SetExclusive(true);

  std::vector<TFieldDescriptor> fields;
  for (int i = 0; i < FieldDefs().Count(); ++i) fields.push_back(FieldDescriptorOf(FieldDefs()[i], i + 1));

  // A table needs its primary index.
  if (indexDefs_.Count() == 0) RaiseEngineError(errIndexLimits, handle->FileName());
  std::vector<TIndexDescriptor> indexes;
  for (const platform::TIndexDef& def : indexDefs_) {
    TIndexDescriptor index;
    index.Name = def.Name.substr(0, kMaxNameLength);
    const bool descending = (def.Options & platform::ixDescending) != 0;
    index.Descending = descending ? 1 : 0;
    index.CaseInsensitive = (def.Options & platform::ixCaseInsensitive) != 0 ? 1 : 0;
    index.Unique = (def.Options & platform::ixUnique) != 0 ? 1 : 0;
    // An index definition has one direction, so each per-field flag repeats it.
    index.FieldDescending.fill(descending ? 1 : 0);
    int count = 0;
    for (const std::string& name : SplitFieldNames(def.Fields)) {
      if (count == kMaxIndexFieldCount) break;
      // The lookup gives a zero-based position, so one is added to match the field descriptors:
      // the third definition has position 2 and field number 3.
      const int position = FieldDefs().IndexOf(FieldDefs().Find(name, this).Name);
      index.FieldNumbers[count++] = static_cast<uint16_t>(position + 1);
    }
    index.FieldCount = static_cast<uint8_t>(count);
    indexes.push_back(index);
  }

  TTableCreateOptions options;
  options.BlobBlockSize = 512;
  options.UserWord1 = 1;
  options.UserWord2 = 0;
  handle->CreateTableFiles(std::move(fields), std::move(indexes), options);
  handle->CloseTable();
  // Makes the next UpdateIndexDefs read the definitions back from the table instead of returning
  // early.
  indexDefs_.SetUpdated(false);
}

void TTarnTable::UpdateFieldDefs() {
  if (handle_ != nullptr) {
    ReadFieldDefs(*handle_);
    return;
  }
  InitFieldDefs();
}

// Without an open cursor the table is opened briefly, shared, to read both kinds of
// definitions.
void TTarnTable::UpdateIndexDefs() {
  if (indexDefs_.Updated()) return;
  TDatabaseUse use(*this, duIndexDefs);
  if (handle_ != nullptr) {
    // Field definitions come first because ReadIndexDefs translates field numbers into names
    // through them.
    ReadFieldDefs(*handle_);
    ReadIndexDefs(*handle_);
  } else {
    std::unique_ptr<TDataFile> handle = NewTableHandle();
    handle->SetExclusive(false);
    OpenTableHandle(*handle);
    ReadFieldDefs(*handle);
    ReadIndexDefs(*handle);
    handle->CloseTable();
  }
  // Set only after both reads have succeeded; if one throws, the flag stays off and the next call
  // reads again.
  indexDefs_.SetUpdated(true);
}

void TTarnTable::ReadIndexDefs(TDataFile& handle) {
  indexDefs_.Clear();
  TIndexFile& indexFile = handle.IndexFile();
  std::vector<int> slots;
  // Slot 0 is the primary index and secondary indexes start at slot 1, so a table with no primary
  // index and two secondary ones yields slots 1 and 2.
  if (!indexFile.GetNoPrimaryIndex()) slots.push_back(0);
  for (int slot = 1; slot <= std::min<int>(indexFile.GetSecondaryIndexCount(), 30); ++slot) {
    slots.push_back(slot);
  }
  for (int slot : slots) {
    const TIndexDescriptor descriptor = indexFile.GetIndexDescriptor(slot);
    std::string fields;
    for (int i = 0; i < std::min<int>(descriptor.FieldCount, kMaxIndexFieldCount); ++i) {
      std::string name;
      // Turns a field number back into its name; with fields A, B and C numbered 1 to 3, the
      // numbers 3 and 1 give "C;A".
      for (const platform::TFieldDef& def : FieldDefs()) {
        if (def.FieldNo == descriptor.FieldNumbers[i]) name = def.Name;
      }
      if (i > 0) fields += ';';
      fields += name;
    }
    platform::TIndexOptions options = 0;
    if (slot == 0) options |= platform::ixPrimary;
    if (descriptor.Unique != 0) options |= platform::ixUnique;
    if (descriptor.Descending != 0) options |= platform::ixDescending;
    if (descriptor.CaseInsensitive != 0) options |= platform::ixCaseInsensitive;
    indexDefs_.Add(slot == 0 ? std::string() : descriptor.Name, fields, options);
  }
}

}  // namespace tarn
