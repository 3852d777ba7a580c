// What the filter parser and the locate requests need of an open table cursor: its field
// objects by name (the dataset's field numbers, logical types and BCD decimals), the table's
// locale formats for constants and its multi-byte code page; and the conversion of the
// framework's values into the values of filter constants.
#pragma once

#include <optional>
#include <string_view>

#include "engine/filter/filter_constant.h"
#include "engine/filter/filter_fields.h"
#include "platform/db/dataset.h"

namespace tarn {

class TDataFile;

// REQUIRES: the dataset and the table outlive the source; the dataset is open.
class TDataSetFilterFields : public TFilterFieldSource {
 public:
  TDataSetFilterFields(platform::TDataSet& dataSet, const TDataFile& table);

  std::optional<TFilterField> FindField(std::string_view name) const override;
  const TEngineFormats& ConstantFormats() const override { return locale_.ConstantFormats(); }
  const TCodePage* SymbolCodePage() const override { return locale_.SymbolCodePage(); }

 private:
  platform::TDataSet& dataSet_;
  TDescriptorFieldSource locale_;
};

// The logical type a filter compares a field of this type as.
TFilterFieldType FilterFieldTypeOf(platform::TFieldType type);

// A framework value as a filter constant takes it (a currency amount as its float value).
TExprValue ExprValueOf(const platform::Variant& value);

}  // namespace tarn
