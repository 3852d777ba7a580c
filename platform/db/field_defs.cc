/*
 * Builds and searches the lists of field and index definitions, and turns a field definition into
 * a live field object. Lookups by name are linear and ignore case. Index matching rests on
 * SplitFields, which breaks a semicolon-separated list into trimmed names that StartsWithFields
 * and SameFieldList compare in order.
 */
#include "platform/db/field_defs.h"

#include "platform/db/component.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/typed_fields.h"

namespace platform {
namespace {

// The names are views into fields, so its text must outlive the result. "A; B" gives "A" and "B";
// an empty list gives one empty name, and "A;" gives "A" and an empty name.
std::vector<std::string_view> SplitFields(std::string_view fields) {
  std::vector<std::string_view> names;
  while (true) {
    const std::size_t semicolon = fields.find(';');
    std::string_view name = fields.substr(0, semicolon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    names.push_back(name);
    if (semicolon == std::string_view::npos) break;
    fields.remove_prefix(semicolon + 1);
  }
  return names;
}

// True when the first names of list are exactly the names of prefix.
bool StartsWithFields(std::string_view list, std::string_view prefix) {
  const auto names = SplitFields(list);
  const auto wanted = SplitFields(prefix);
  if (wanted.size() > names.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!SameText(names[i], wanted[i])) return false;
  }
  return true;
}

}  // namespace

bool SameFieldList(std::string_view a, std::string_view b) {
  // Equal counts plus a matching prefix mean the same list: "A;B" starts with "A" but has one name
  // more.
  return SplitFields(a).size() == SplitFields(b).size() && StartsWithFields(a, b);
}

std::unique_ptr<TField> TFieldDef::CreateField() const {
  std::unique_ptr<TField> field = CreateFieldOfType(DataType, Size);
  // The field has no dataset yet, so no duplicate is looked for here; that happens when it is
  // attached.
  field->SetFieldName(Name);
  field->SetRequired(Required);
  if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) bcd->SetPrecision(Precision);
  return field;
}

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType dataType, int size, bool required) {
  if (name.empty()) DatabaseError(SFieldNameMissing);
  if (IndexOf(name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {name});
  CheckFieldTypeSize(dataType, size);
  TFieldDef def;
  def.Name = name;
  def.DataType = dataType;
  def.Size = size;
  def.Required = required;
  // Taken before push_back, so the first definition gets 1.
  def.FieldNo = Count() + 1;
  defs_.push_back(std::move(def));
  // The reference lasts only until the list grows or is cleared; use it at once, for example to
  // set Precision.
  return defs_.back();
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(defs_[i].Name, name)) return i;
  }
  return -1;
}

const TFieldDef& TFieldDefs::Find(std::string_view name, const TComponent* component) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(SFieldNotFound, {name}, component);
  return defs_[index];
}

TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
  // An empty name counts too, so at most one index can be unnamed.
  if (IndexOf(name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, {name});
  defs_.push_back(TIndexDef{std::string(name), std::string(fields), options});
  return defs_.back();
}

int TIndexDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(defs_[i].Name, name)) return i;
  }
  return -1;
}

const TIndexDef& TIndexDefs::Find(std::string_view name, const TComponent* component) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(SIndexNotFound, {name}, component);
  return defs_[index];
}

const TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields,
                                               bool caseInsensitive) const {
  auto qualifies = [&](const TIndexDef& def) {
    // Without caseInsensitive, both kinds of index qualify.
    return (def.Options & ixDescending) == 0 &&
           (!caseInsensitive || (def.Options & ixCaseInsensitive) != 0);
  };
  // The exact pass runs first so that a longer index listed earlier does not win: for "A", indexes
  // "A;B" and then "A" yield the second. The pointer is valid until the list changes.
  for (const TIndexDef& def : defs_) {
    if (qualifies(def) && SameFieldList(def.Fields, fields)) return &def;
  }
  for (const TIndexDef& def : defs_) {
    if (qualifies(def) && StartsWithFields(def.Fields, fields)) return &def;
  }
  return nullptr;
}

const TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields,
                                                const TComponent* component) const {
  const TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(SNoIndexForFields, {fields}, component);
  return *def;
}

}  // namespace platform
