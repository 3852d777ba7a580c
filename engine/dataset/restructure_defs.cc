/*
 * Collects the field and index definitions of a restructure and checks each one as it is added.
 * Both Add methods look the name up with IndexOf first, so a name occurs once per list, and they
 * test everything before storing, so a refused definition leaves the list as it was.
 */
#include "engine/dataset/restructure_defs.h"

#include <string>

#include "platform/db/component.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"

namespace tarn {

namespace {

constexpr uint16_t kMaxStringSize = 250;
constexpr uint16_t kMaxBCDDecimals = 8;
constexpr uint8_t kMaxCompression = 3;  // leading and trailing bytes both compressed

// The sizes a restructured field of each type may have: what its stored form can hold.
bool SizeFitsType(platform::TFieldType type, uint16_t size) {
  // For BCD, size counts decimals and may be 0. Types without a variable size accept only 0, so an
  // integer field given size 4 is refused.
  switch (type) {
    case platform::ftString:
    case platform::ftBytes:
    case platform::ftVarBytes:
      return size >= 1 && size <= kMaxStringSize;
    case platform::ftBCD:
      return size <= kMaxBCDDecimals;
    default:
      return size == 0;
  }
}

}  // namespace

TRestructureFieldDef& TRestructureFieldDefs::Add(std::string_view name, platform::TFieldType dataType,
                                                 uint16_t size, bool required,
                                                 std::string_view defaultValue,
                                                 std::string_view minValue,
                                                 std::string_view maxValue,
                                                 std::string_view description, int32_t fieldNo) {
  if (name.empty()) platform::DatabaseError(platform::SFieldNameMissing);
  if (IndexOf(name) >= 0) platform::DatabaseErrorFmt(platform::SDuplicateFieldName, {name});
  if (!SizeFitsType(dataType, size)) platform::DatabaseError(platform::SInvalidFieldSize);
  TRestructureFieldDef def;
  def.Name = name;
  def.DataType = dataType;
  def.Size = size;
  def.Required = required;
  def.DefaultValue = defaultValue;
  def.MinValue = minValue;
  def.MaxValue = maxValue;
  def.Description = description;
  // The number is stored as given; duplicates are not looked for here.
  def.FieldNo = fieldNo;
  defs_.push_back(std::move(def));
  // The reference leads to the stored definition, so changes made through it bypass the checks
  // above.
  return defs_.back();
}

int TRestructureFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (platform::SameText(defs_[static_cast<size_t>(i)].Name, name)) return i;
  }
  // Callers rely on a negative result for a missing name, because 0 is the first definition.
  return -1;
}

const TRestructureFieldDef& TRestructureFieldDefs::Find(std::string_view name) const {
  const int index = IndexOf(name);
  // This call must not return: index is -1 here, and the cast below would turn it into a huge
  // position.
  if (index < 0) platform::DatabaseErrorFmt(platform::SFieldNotFound, {name}, owner_);
  return defs_[static_cast<size_t>(index)];
}

TRestructureIndexDef& TRestructureIndexDefs::Add(std::string_view name, std::string_view fields,
                                                 platform::TIndexOptions options,
                                                 uint8_t compression) {
  // Unlike a field, an index may have an empty name, but a second one counts as a duplicate. The
  // field list is stored without being checked against any fields.
  if (IndexOf(name) >= 0) platform::DatabaseErrorFmt(platform::SDuplicateIndexName, {name});
  // The index file cannot use pages of any other form: their keys would be lost.
  if (compression > kMaxCompression) {
    platform::DatabaseErrorFmt(platform::SInvalidIndexCompression, {std::to_string(compression), name});
  }
  defs_.push_back(TRestructureIndexDef{std::string(name), std::string(fields), options, compression});
  return defs_.back();
}

int TRestructureIndexDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (platform::SameText(defs_[static_cast<size_t>(i)].Name, name)) return i;
  }
  return -1;
}

}  // namespace tarn
