/*
 * Lets filters work on an open dataset: names are looked up among the dataset's own field objects,
 * while constant formats and the code page come from the table. FindField translates each field's
 * type through FilterFieldTypeOf, and ExprValueOf separately turns framework values into filter
 * constants.
 */
#include "engine/dataset/dataset_filter_fields.h"

#include "engine/data/data_file.h"
#include "platform/db/field.h"

namespace tarn {

TDataSetFilterFields::TDataSetFilterFields(platform::TDataSet& dataSet, const TDataFile& table)
    : dataSet_(dataSet), locale_(TDescriptorFieldSource::FromTable(table)) {}

std::optional<TFilterField> TDataSetFilterFields::FindField(std::string_view name) const {
  platform::TField* field = dataSet_.FindField(name);
  // An unknown name gives an empty result rather than an error, leaving the caller to report it.
  if (field == nullptr) return std::nullopt;
  TFilterField result;
  result.Name = field->FieldName();
  result.FieldNo = field->FieldNo();
  result.Type = FilterFieldTypeOf(field->DataType());
  // For BCD fields, Size holds the number of decimals; other types keep the default Decimals.
  if (field->DataType() == platform::ftBCD) result.Decimals = static_cast<uint8_t>(field->Size());
  result.DataField = field->FieldKind() == platform::fkData;
  return result;
}

TFilterFieldType FilterFieldTypeOf(platform::TFieldType type) {
  switch (type) {
    case platform::ftString: return TFilterFieldType::String;
    case platform::ftSmallint: return TFilterFieldType::Smallint;
    case platform::ftInteger:
    case platform::ftAutoInc: return TFilterFieldType::Integer;
    case platform::ftWord: return TFilterFieldType::Word;
    case platform::ftBoolean: return TFilterFieldType::Boolean;
    case platform::ftFloat: return TFilterFieldType::Float;
    case platform::ftCurrency: return TFilterFieldType::Currency;
    case platform::ftBCD: return TFilterFieldType::BCD;
    case platform::ftDate: return TFilterFieldType::Date;
    case platform::ftTime: return TFilterFieldType::Time;
    case platform::ftDateTime: return TFilterFieldType::DateTime;
    // A field of another type is still found, but marked Unsupported.
    default: return TFilterFieldType::Unsupported;
  }
}

TExprValue ExprValueOf(const platform::Variant& value) {
  switch (value.VarType()) {
    case platform::varNull: return std::monostate{};
    case platform::varBoolean: return value.AsBoolean();
    case platform::varInteger:
    case platform::varInt64: return value.AsInt64();
    case platform::varDouble:
    case platform::varCurrency: return value.AsFloat();
    // The wrapper type keeps a date distinct from a plain floating-point number.
    case platform::varDate: return TExprDateTime{value.AsDateTime()};
    case platform::varString: return value.AsString();
  }
  // Variant types not listed above give the same empty value as null.
  return std::monostate{};
}

}  // namespace tarn
