// Field and index definitions: what a dataset's table consists of, as read from the table
// or given to create one. Names are compared without regard to case.
//
// Invariants: names in one TFieldDefs are unique and not empty; names in one TIndexDefs
// are unique (the primary index may have an empty name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field_types.h"

namespace platform {

class TComponent;
class TField;

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  bool Required = false;
  int FieldNo = 0;
  int Precision = 0;

  // A field object of the kind for DataType, with this definition's name, size and
  // Required. Raises SInvalidFieldSize for a size the type does not allow.
  std::unique_ptr<TField> CreateField() const;
};

class TFieldDefs {
 public:
  // REQUIRES nothing; raises SFieldNameMissing, SDuplicateFieldName, SInvalidFieldSize.
  // The new definition's FieldNo is its position (from 1).
  TFieldDef& Add(std::string_view name, TFieldType dataType, int size = 0, bool required = false);
  void Clear() { defs_.clear(); }
  int Count() const { return static_cast<int>(defs_.size()); }
  TFieldDef& operator[](int index) { return defs_.at(index); }
  const TFieldDef& operator[](int index) const { return defs_.at(index); }
  int IndexOf(std::string_view name) const;
  // Raises SFieldNotFound naming component and field.
  const TFieldDef& Find(std::string_view name, const TComponent* component = nullptr) const;
  auto begin() const { return defs_.begin(); }
  auto end() const { return defs_.end(); }

 private:
  std::vector<TFieldDef> defs_;
};

enum TIndexOption : std::uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8
};
using TIndexOptions = std::uint8_t;

struct TIndexDef {
  std::string Name;
  std::string Fields;  // field names separated by ";"
  TIndexOptions Options = 0;
};

class TIndexDefs {
 public:
  // Raises SDuplicateIndexName.
  TIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options);
  void Clear() { defs_.clear(); }
  int Count() const { return static_cast<int>(defs_.size()); }
  const TIndexDef& operator[](int index) const { return defs_.at(index); }
  int IndexOf(std::string_view name) const;
  // Raises SIndexNotFound.
  const TIndexDef& Find(std::string_view name, const TComponent* component = nullptr) const;
  // The index for a ";"-separated field list: one whose fields are exactly these, else the
  // first whose fields begin with them; descending indexes do not qualify, and with
  // caseInsensitive only case-insensitive ones do. Null when none.
  const TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive) const;
  // As GetIndexForFields(fields, false), raising SNoIndexForFields when there is none.
  const TIndexDef& FindIndexForFields(std::string_view fields,
                                      const TComponent* component = nullptr) const;
  // Whether the list reflects the table; an owner rereads it when not.
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  auto begin() const { return defs_.begin(); }
  auto end() const { return defs_.end(); }

 private:
  std::vector<TIndexDef> defs_;
  bool updated_ = false;
};

// True when two ";"-separated field lists name the same fields in the same order.
bool SameFieldList(std::string_view a, std::string_view b);

}  // namespace platform
