/*
 * Turns table field descriptors into what a filter asks of its dataset: a field found by name,
 * with its logical type. FromTable gathers a table's descriptors and locale for the constructor,
 * which prepares the formats and code page once; FindField then searches the stored list on each
 * call. The filter tree decoder resolves names through SameFieldName as well, so both match them
 * alike.
 */
#include "engine/filter/filter_fields.h"

#include <algorithm>

#include "engine/base/language_driver.h"
#include "engine/data/table_context.h"

namespace tarn {

TFilterFieldType FilterFieldTypeOf(const TFieldDescriptor& field) {
  switch (field.FieldType) {
    case kTypeString: return TFilterFieldType::String;
    case kTypeDate: return TFilterFieldType::Date;
    case kTypeBoolean: return TFilterFieldType::Boolean;
    case kTypeSmallint: return TFilterFieldType::Smallint;
    case kTypeInteger:
    case kTypeInteger13: return TFilterFieldType::Integer;
    // Currency shares the float field type; only the subtype tells them apart.
    case kTypeFloat:
      return field.FieldSubType == kSubCurrency ? TFilterFieldType::Currency
                                                : TFilterFieldType::Float;
    case kTypeBCD: return TFilterFieldType::BCD;
    case kTypeTime: return TFilterFieldType::Time;
    case kTypeDateTime: return TFilterFieldType::DateTime;
    case kTypeWord: return TFilterFieldType::Word;
    default: return TFilterFieldType::Unsupported;
  }
}

bool SameFieldName(std::string_view a, std::string_view b) {
  // Folds a to z only: 'a' (97) becomes 'A' (65), while bytes above 127 must match exactly.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  // Sizes are compared first because std::equal is given no end for b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return upper(x) == upper(y); });
}

TDescriptorFieldSource::TDescriptorFieldSource(std::vector<TFieldDescriptor> fields,
                                               uint16_t languageID, uint16_t sortID)
    : fields_(std::move(fields)), formats_(GetTableFormats(languageID, sortID)) {
  if (languageID != 0) {
    auto codePage = std::make_unique<TCodePage>(AnsiCodePageOf(MakeLocaleID(languageID, sortID)));
    // A single-byte page is dropped, so that SymbolCodePage returns null for it.
    if (!codePage->SingleByte()) codePage_ = std::move(codePage);
  }
}

// Defined here because the header only declares TCodePage, and unique_ptr needs the complete type
// to delete it.
TDescriptorFieldSource::~TDescriptorFieldSource() = default;
TDescriptorFieldSource::TDescriptorFieldSource(TDescriptorFieldSource&&) noexcept = default;

TDescriptorFieldSource TDescriptorFieldSource::FromTable(const TTableContext& table) {
  std::vector<TFieldDescriptor> fields;
  for (int i = 1; i <= table.TableFieldCount(); ++i) fields.push_back(table.FieldDescriptorOf(i));
  return TDescriptorFieldSource(std::move(fields), table.TableLanguageID(), table.TableSortID());
}

std::optional<TFilterField> TDescriptorFieldSource::FindField(std::string_view name) const {
  for (const TFieldDescriptor& field : fields_) {
    if (SameFieldName(field.FieldName, name)) {
      return TFilterField{field.FieldName, field.FieldNumber, FilterFieldTypeOf(field),
                          field.FieldDecimals, true};
    }
  }
  return std::nullopt;
}

}  // namespace tarn
