/*
 * Gives the column types their shared behaviour: moving values between a caller's buffer and the
 * dataset, deciding whether a write is allowed, and keeping the dataset's field list consistent. A
 * write arrives at SetData, which checks the state, converts the value where its type needs it,
 * lets OnValidate refuse it, stores it and then announces the change. A read goes through GetData,
 * which answers from the value under validation while OnValidate runs. Changes of name, kind, size
 * or dataset first call CheckInactive on the dataset the field is attached to.
 */
#include "platform/db/field.h"

#include <algorithm>

#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"

namespace platform {
namespace {

// The types whose buffer form differs from the dataset's native form.
bool NeedsConversion(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftBCD;
}
constexpr std::size_t kMaxConvertedSize = 8;

}  // namespace

const char* FieldTypeName(TFieldType type) {
  // Indexed directly by the enumerator's value, so the names must stay in the order of TFieldType:
  // ftBCD is 8 and picks "BCD".
  static constexpr const char* kNames[] = {
      "Unknown",  "String", "Smallint", "Integer", "Word",     "Boolean",    "Float",
      "Currency", "BCD",    "Date",     "Time",    "DateTime", "Bytes",      "VarBytes",
      "AutoInc",  "Blob",   "Memo",     "Graphic", "FmtMemo",  "TypedBinary"};
  return kNames[type];
}

bool IsBlobType(TFieldType type) { return type >= ftBlob && type <= ftTypedBinary; }

void CheckFieldTypeSize(TFieldType type, int size) {
  bool valid = false;
  switch (type) {
    case ftString:
      valid = size >= 0 && size <= 8192;
      break;
    case ftBytes:
    case ftVarBytes:
      valid = size >= 1 && size <= 65533;
      break;
    case ftBCD:
      valid = size >= 0 && size <= 32;
      break;
    case ftUnknown:
      valid = false;
      break;
    default:
      // Types without a size of their own must pass 0, so ftInteger with size 4 is refused.
      valid = IsBlobType(type) ? size >= 0 : size == 0;
      break;
  }
  if (!valid) DatabaseError(SInvalidFieldSize);
}

TField::TField(TFieldType dataType, int size) : dataType_(dataType), size_(size) {
  CheckFieldTypeSize(dataType, size);
}

TField::~TField() {
  if (dataSet_ != nullptr) dataSet_->fields_.Remove(*this);
}

void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  // Add comes before Remove because it can raise on a missing or duplicate name; the field then
  // still belongs to its old dataset, with dataSet_ unchanged.
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    dataSet->fields_.Add(*this);
  }
  if (dataSet_ != nullptr) dataSet_->fields_.Remove(*this);
  dataSet_ = dataSet;
}

void TField::SetFieldName(std::string_view name) {
  if (dataSet_ != nullptr) {
    dataSet_->CheckInactive();
    const TField* other = dataSet_->FindField(name);
    // Finding the field itself is allowed, so a rename that only changes case, such as "id" to
    // "ID", passes.
    if (other != nullptr && other != this) {
      DatabaseErrorFmt(SDuplicateFieldName, {name}, dataSet_);
    }
  }
  fieldName_ = name;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  fieldKind_ = kind;
}

void TField::SetSize(int size) {
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  CheckFieldTypeSize(dataType_, size);
  size_ = size;
}

bool TField::IsNull() { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

Variant TField::AsVariant() { return GetAsVariant(); }

void TField::SetAsVariant(const Variant& value) {
  // Null is taken out here, so on this path SetVarValue only sees real values.
  if (value.IsNull()) {
    Clear();
  } else {
    SetVarValue(value);
  }
}

bool TField::GetData(void* buffer, bool nativeFormat) {
  if (dataSet_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // While OnValidate runs, the answer comes from the pending value in field form and the dataset
  // is not asked; a null validatingBuffer_ means the new value is blank.
  if (validating_) {
    if (validatingBuffer_ != nullptr && buffer != nullptr) {
      std::copy_n(static_cast<const std::byte*>(validatingBuffer_), DataSize(),
                  static_cast<std::byte*>(buffer));
    }
    return validatingBuffer_ != nullptr;
  }
  if (nativeFormat || buffer == nullptr || !NeedsConversion(dataType_)) {
    return dataSet_->GetFieldData(*this, buffer);
  }
  std::array<std::byte, kMaxConvertedSize> native{};
  if (!dataSet_->GetFieldData(*this, native.data())) return false;
  dataSet_->DataConvert(*this, native.data(), buffer, false);
  return true;
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  CheckWritable();
  std::array<std::byte, kMaxConvertedSize> converted{};
  const void* fieldForm = buffer;
  const void* native = buffer;
  if (buffer != nullptr && NeedsConversion(dataType_)) {
    // The last argument is true towards the native form. Whichever form the caller did not supply
    // lands in converted, so afterwards fieldForm serves OnValidate and native serves
    // SetFieldData; for other types both keep pointing at buffer.
    dataSet_->DataConvert(*this, buffer, converted.data(), !nativeFormat);
    (nativeFormat ? fieldForm : native) = converted.data();
  }
  if (OnValidate) {
    validating_ = true;
    validatingBuffer_ = fieldForm;
    // Clears the validation state even when OnValidate throws; otherwise later reads would keep
    // returning the refused value, through a pointer into a finished call.
    struct Reset {
      TField& field;
      ~Reset() {
        field.validating_ = false;
        field.validatingBuffer_ = nullptr;
      }
    } reset{*this};
    OnValidate(*this);
  }
  dataSet_->SetFieldData(*this, native);
  const TDataSetState state = dataSet_->State();
  // In these three states the write is stored without a change event.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    dataSet_->DataEvent(deFieldChange, this);
  }
}

bool TField::IsWriteState() const {
  switch (dataSet_->State()) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
      return true;
    default:
      return false;
  }
}

void TField::CheckWritable() const {
  if (dataSet_ == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  if (!IsWriteState()) DatabaseError(SNotEditing, dataSet_);
  // Calculated fields skip the remaining checks, so neither readOnly_ nor the dsCalcFields refusal
  // applies to them.
  if (fieldKind_ != fkData) return;
  const TDataSetState state = dataSet_->State();
  if (state == dsCalcFields) DatabaseError(SNotEditing, dataSet_);
  if (readOnly_ && state != dsSetKey && state != dsFilter) {
    DatabaseErrorFmt(SFieldReadOnly, {DisplayName()});
  }
}

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), typeName});
}

void TField::RangeError(std::string_view value, std::string_view min, std::string_view max) const {
  DatabaseErrorFmt(SFieldRangeError, {value, DisplayName(), min, max});
}

// These defaults raise for each conversion a field type does not override. They need no return
// value because AccessError is [[noreturn]].
std::int32_t TField::GetAsInteger() { AccessError("Integer"); }
void TField::SetAsIntegerValue(std::int32_t) { AccessError("Integer"); }
double TField::GetAsFloat() { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
Currency TField::GetAsCurrency() { AccessError("Currency"); }
void TField::SetAsCurrencyValue(Currency) { AccessError("Currency"); }
bool TField::GetAsBoolean() { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }

TField& TFields::operator[](int index) const {
  if (index < 0 || index >= Count()) DatabaseError(SFieldIndexError, &dataSet_);
  return *fields_[index];
}

// A linear search; the first match is the only one, since Add and SetFieldName refuse duplicates.
TField* TFields::FindField(std::string_view name) const {
  for (TField* field : fields_) {
    if (SameText(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField& TFields::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(SFieldNotFound, {name}, &dataSet_);
  return *field;
}

// Pass a positive number: fieldNo_ starts at 0, so 0 would match the first field that is not
// bound.
TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* field : fields_) {
    if (field->FieldNo() == fieldNo) return field;
  }
  return nullptr;
}

void TFields::Add(TField& field) {
  if (field.FieldName().empty()) DatabaseError(SFieldNameMissing, &dataSet_);
  if (FindField(field.FieldName()) != nullptr) {
    DatabaseErrorFmt(SDuplicateFieldName, {field.FieldName()}, &dataSet_);
  }
  fields_.push_back(&field);
}

void TFields::Remove(TField& field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), &field), fields_.end());
}

}  // namespace platform
