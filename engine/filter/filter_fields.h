// What the filter parser needs of a dataset: its fields by name (number, logical type,
// decimals), the formats in which constants of the filter text are written, the translation of
// texts into the engine's character set, and the code page that decides which bytes belong to
// a word. TDescriptorFieldSource serves it from a table's field descriptors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/locale_formats.h"
#include "engine/data/data_file_format.h"

namespace tarn {

class TCodePage;
class TTableContext;

// The logical field types that a filter can compare with constants; Unsupported for the rest
// (BLOB and byte fields), which may only be tested for blanks or compared with other fields.
enum class TFilterFieldType : uint8_t {
  Unsupported,
  String,
  Smallint,
  Integer,  // also the autoincrement field
  Word,
  Boolean,
  Float,
  Currency,
  BCD,
  Date,
  Time,
  DateTime,
};

struct TFilterField {
  std::string Name;  // as the dataset spells it
  int FieldNo = 0;
  TFilterFieldType Type = TFilterFieldType::Unsupported;
  uint8_t Decimals = 0;   // BCD fields
  bool DataField = true;  // false for fields calculated by the application
};

class TFilterFieldSource {
 public:
  virtual ~TFilterFieldSource() = default;

  // The field of that name, compared without regard to case; nothing when there is none.
  virtual std::optional<TFilterField> FindField(std::string_view name) const = 0;
  // The formats under which constants convert.
  virtual const TEngineFormats& ConstantFormats() const = 0;
  // A text of the filter (field name or string constant) in the engine's character set.
  virtual std::string Translate(std::string_view text) const { return std::string(text); }
  // The multi-byte code page whose lead bytes take their trail byte into a word; nothing for
  // single-byte locales.
  virtual const TCodePage* SymbolCodePage() const { return nullptr; }
};

// The logical type of a field descriptor.
TFilterFieldType FilterFieldTypeOf(const TFieldDescriptor& field);

// A field source over field descriptors, with the formats and code page of a locale.
class TDescriptorFieldSource : public TFilterFieldSource {
 public:
  explicit TDescriptorFieldSource(std::vector<TFieldDescriptor> fields, uint16_t languageID = 0,
                                  uint16_t sortID = 0);
  ~TDescriptorFieldSource() override;
  TDescriptorFieldSource(TDescriptorFieldSource&&) noexcept;

  // The fields and locale of an open table.
  static TDescriptorFieldSource FromTable(const TTableContext& table);

  std::optional<TFilterField> FindField(std::string_view name) const override;
  const TEngineFormats& ConstantFormats() const override { return formats_; }
  const TCodePage* SymbolCodePage() const override { return codePage_.get(); }

 private:
  std::vector<TFieldDescriptor> fields_;
  TEngineFormats formats_;
  std::unique_ptr<TCodePage> codePage_;  // only for multi-byte code pages
};

// Field names compare without regard to the case of ASCII letters.
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace tarn
