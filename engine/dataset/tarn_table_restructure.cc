// Restructuring a table through its cursor: the restructure definitions become the field and
// index descriptors of the engine's table definition, and the engine restructures the closed
// table with the cursor's progress and data-lost events.
#include <limits>

#include "engine/base/engine_error.h"
#include "engine/data/table_definition.h"
#include "engine/dataset/field_name_list.h"
#include "engine/dataset/field_type_codes.h"
#include "engine/dataset/tarn_table.h"

namespace tarn {

namespace {

constexpr size_t kMaxNameLength = 30;
constexpr size_t kMaxTextLength = 50;

std::string Cut(const std::string& text, size_t length) { return text.substr(0, length); }

std::vector<TFieldDescriptor> FieldDescriptorsOf(const TRestructureFieldDefs& defs,
                                                 const std::string& fileName) {
  std::vector<TFieldDescriptor> fields;
  for (const TRestructureFieldDef& def : defs) {
    // A number that does not fit a descriptor would name some other field of the table.
    if (def.FieldNo < 0 || def.FieldNo > std::numeric_limits<uint16_t>::max())
      RaiseEngineError(errInvalidFieldDef, fileName, def.Name);
    TFieldDescriptor field;
    field.FieldName = def.Name;
    field.FieldNumber = static_cast<uint16_t>(def.FieldNo);
    const TFieldTypeCode code = FieldTypeCodeOf(def.DataType);
    field.FieldType = code.Type;
    field.FieldSubType = code.SubType;
    switch (def.DataType) {
      case platform::ftString:
      case platform::ftBytes:
      case platform::ftVarBytes:
        field.FieldSize = static_cast<uint8_t>(def.Size);
        break;
      case platform::ftBCD:
        field.FieldDecimals = static_cast<uint8_t>(def.Size);
        break;
      default:
        break;
    }
    field.Required = def.Required ? 1 : 0;
    field.DefaultValue = Cut(def.DefaultValue, kMaxTextLength);
    field.MinValue = Cut(def.MinValue, kMaxTextLength);
    field.MaxValue = Cut(def.MaxValue, kMaxTextLength);
    field.FieldDescription = Cut(def.Description, kMaxTextLength);
    fields.push_back(std::move(field));
  }
  return fields;
}

// Index fields are named by the new names and refer to the table's fields by their FieldNo,
// the numbers the engine copies the values by.
std::vector<TIndexDescriptor> IndexDescriptorsOf(const TRestructureIndexDefs& defs,
                                                 const TRestructureFieldDefs& fieldDefs) {
  std::vector<TIndexDescriptor> indexes;
  for (const TRestructureIndexDef& def : defs) {
    TIndexDescriptor index;
    index.Name = Cut(def.Name, kMaxNameLength);
    const bool descending = (def.Options & platform::ixDescending) != 0;
    index.Descending = descending ? 1 : 0;
    index.CaseInsensitive = (def.Options & platform::ixCaseInsensitive) != 0 ? 1 : 0;
    index.Unique = (def.Options & platform::ixUnique) != 0 ? 1 : 0;
    index.Compression = def.Compression;
    index.FieldDescending.fill(descending ? 1 : 0);
    size_t count = 0;
    for (const std::string& name : SplitFieldNames(def.Fields)) {
      const TRestructureFieldDef& field = fieldDefs.Find(name);
      if (count == index.FieldNumbers.size()) continue;
      index.FieldNumbers[count++] = static_cast<uint16_t>(field.FieldNo);
    }
    index.FieldCount = static_cast<uint8_t>(count);
    indexes.push_back(std::move(index));
  }
  return indexes;
}

}  // namespace

void TTarnTable::RestructureTable(uint16_t languageID, uint16_t sortID, uint16_t userWord1,
                                  uint16_t userWord2, bool encrypted, std::string_view password,
                                  std::string_view description, uint32_t blobBlockSize,
                                  bool noBackups) {
  CheckInactive();
  TDatabaseUse use(*this, duTableCreation);
  std::unique_ptr<TDataFile> handle = NewTableHandle();
  handle->SetReadOnly(false);
  handle->SetExclusive(true);

  TDataFile::TTableDefinition definition;
  definition.Fields = FieldDescriptorsOf(restructureFieldDefs_, handle->FileName());
  definition.Indexes = IndexDescriptorsOf(restructureIndexDefs_, restructureFieldDefs_);
  TTableCreateOptions& options = definition.Options;
  options.LanguageID = languageID;
  options.SortID = sortID;
  options.UserWord1 = userWord1;
  options.UserWord2 = userWord2;
  options.Description = description;
  options.BlobBlockSize = blobBlockSize;
  // The engine takes a table with a password for an encrypted one; the password of a table
  // that is not to be encrypted is not used.
  if (encrypted) {
    if (password.empty()) RaiseEngineError(errInvalidPassword, handle->FileName());
    options.Password = password;
  }
  definition.NoBackups = noBackups;

  TDataFile::TProgressEvent progress;
  if (OnRestructureProgress) {
    progress = [this](int32_t recordNumber, int percent) {
      OnRestructureProgress(*this, recordNumber, percent);
    };
  }
  TDataFile::TDataLostEvent dataLost;
  if (OnDataLost) {
    dataLost = [this](int cause, const std::string& context, bool& continueWork, bool& stopAsking) {
      OnDataLost(*this, cause, context, continueWork, stopAsking);
    };
  }

  TTarnSession& session = DBSession();
  TTarnSession::TEnter enter(session);
  handle->SetPasswordCallback([&session] { return session.PasswordRequest(); });
  indexDefs_.SetUpdated(false);
  handle->RestructureTable(definition, progress, dataLost);
}

}  // namespace tarn
