// The restructure definitions of a table cursor: the fields and indexes a table is to have
// after TTarnTable::RestructureTable, in their new order.
//
// Each field says by FieldNo which field of the current table it takes its values from; a
// number the current table does not have makes a new, empty field. Index definitions name
// their fields by the new names; the first index definition is the primary index.
//
// Invariants: names in one TRestructureFieldDefs are not empty and unique regardless of case;
// each Size suits its DataType (1..250 for ftString, ftBytes and ftVarBytes, at most 8 for
// ftBCD, 0 otherwise); names in one TRestructureIndexDefs are unique regardless of case (the
// primary index's name may be empty) and each Compression is 0..3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field_defs.h"
#include "platform/db/field_types.h"

namespace platform {
class TComponent;
}

namespace tarn {

struct TRestructureFieldDef {
  std::string Name;
  platform::TFieldType DataType = platform::ftUnknown;
  uint16_t Size = 0;  // characters or bytes (ftString, ftBytes, ftVarBytes), decimals (ftBCD)
  bool Required = false;
  // Texts of the field's validity checks and default; longer ones are cut to 50 characters
  // when the table is restructured.
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  // The field of the current table whose values this field takes.
  int32_t FieldNo = 0;
};

class TRestructureFieldDefs {
 public:
  // `owner` is the component that Find names in its error (the table).
  explicit TRestructureFieldDefs(const platform::TComponent* owner = nullptr) : owner_(owner) {}

  // Appends a field. Raises SFieldNameMissing for an empty name, SDuplicateFieldName for a name
  // in the list already, SInvalidFieldSize for a size the type does not take; the list is
  // unchanged then.
  TRestructureFieldDef& Add(std::string_view name, platform::TFieldType dataType, uint16_t size,
                            bool required, std::string_view defaultValue,
                            std::string_view minValue, std::string_view maxValue,
                            std::string_view description, int32_t fieldNo);
  void Clear() { defs_.clear(); }
  int Count() const { return static_cast<int>(defs_.size()); }
  const TRestructureFieldDef& operator[](int index) const { return defs_.at(index); }
  // The position of the field of that name, or -1.
  int IndexOf(std::string_view name) const;
  // Raises SFieldNotFound naming the owner and the field.
  const TRestructureFieldDef& Find(std::string_view name) const;
  auto begin() const { return defs_.begin(); }
  auto end() const { return defs_.end(); }

 private:
  const platform::TComponent* owner_;
  std::vector<TRestructureFieldDef> defs_;
};

struct TRestructureIndexDef {
  std::string Name;    // empty for the primary index
  std::string Fields;  // field names separated by ";"
  platform::TIndexOptions Options = 0;  // ixPrimary, ixUnique, ixDescending, ixCaseInsensitive
  uint8_t Compression = 0;              // 0 none, 1 leading, 2 trailing, 3 both
};

class TRestructureIndexDefs {
 public:
  // Appends an index. Raises SDuplicateIndexName for a name in the list already and
  // SInvalidIndexCompression for a compression above 3; the list is unchanged then.
  TRestructureIndexDef& Add(std::string_view name, std::string_view fields,
                            platform::TIndexOptions options, uint8_t compression);
  void Clear() { defs_.clear(); }
  int Count() const { return static_cast<int>(defs_.size()); }
  const TRestructureIndexDef& operator[](int index) const { return defs_.at(index); }
  // The position of the index of that name, or -1.
  int IndexOf(std::string_view name) const;
  auto begin() const { return defs_.begin(); }
  auto end() const { return defs_.end(); }

 private:
  std::vector<TRestructureIndexDef> defs_;
};

}  // namespace tarn
