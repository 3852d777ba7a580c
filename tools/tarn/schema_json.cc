/*
 * Turns a parsed JSON schema into the field, index and option definitions a new table is made
 * from. ParseTableSchema builds a TSchemaReader for a single Read, which takes the table options
 * first, then the fields, then the indexes. The order matters: the locale among the options
 * decides how later texts are encoded, and index fields are looked up among the fields already
 * read. The helpers carry a "where" text that heads their error messages, and the table of type
 * names serves both the reader and the help.
 */
#include "tools/tarn/schema_json.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

#include "engine/base/language_driver.h"
#include "engine/base/memory_file.h"
#include "engine/data/data_file_format.h"
#include "tools/tarn/table_writing.h"

namespace tarntool {

namespace {

// Members of the schema's objects are checked against these lists.
void CheckMembers(const TJsonValue& object, std::initializer_list<std::string_view> known,
                  const std::string& where) {
  // The comparison is exact, so "Size" is as unknown as a misspelt name.
  for (const TJsonMember& member : object.Members()) {
    if (std::find(known.begin(), known.end(), member.name) == known.end())
      throw EJsonError(where + ": unknown member \"" + member.name + "\"");
  }
}

// Returns its argument, so the check can stand inside an expression, as in the initializer of
// root_.
const TJsonValue& ObjectAt(const TJsonValue& value, const std::string& where) {
  if (value.Kind() != TJsonKind::kObject) throw EJsonError(where + ": a JSON object is expected");
  return value;
}

// A missing member and an empty string both give an empty result; callers that require the member
// test Find first. A JSON null is not a string and is refused.
std::string StringMember(const TJsonValue& object, std::string_view name, const std::string& where) {
  const TJsonValue* value = object.Find(name);
  if (value == nullptr) return {};
  if (value->Kind() != TJsonKind::kString)
    throw EJsonError(where + ": \"" + std::string(name) + "\" must be a string");
  return value->AsString();
}

// Missing means false. Null, 0 and "true" are errors, not other ways to write a boolean.
bool BoolMember(const TJsonValue& object, std::string_view name, const std::string& where) {
  const TJsonValue* value = object.Find(name);
  if (value == nullptr) return false;
  if (value->Kind() != TJsonKind::kBool)
    throw EJsonError(where + ": \"" + std::string(name) + "\" must be true or false");
  return value->AsBool();
}

// Both bounds are allowed values; the fallback is returned without being held against them.
// Callers pass bounds that fit the type they cast to, so the cast loses nothing: with 0 to 255 for
// a uint8_t, 256 raises an error instead of becoming 0.
int64_t IntegerMember(const TJsonValue& object, std::string_view name, int64_t fallback, int64_t low,
                      int64_t high, const std::string& where) {
  const TJsonValue* value = object.Find(name);
  if (value == nullptr) return fallback;
  if (!value->IsInt64() || value->AsInt64() < low || value->AsInt64() > high) {
    throw EJsonError(where + ": \"" + std::string(name) + "\" must be an integer from " +
                     std::to_string(low) + " to " + std::to_string(high));
  }
  return value->AsInt64();
}

// Reads with At, not Find: callers make sure that the member is there, and word the error for a
// missing one themselves. The result refers into the JSON value and is good only while that lives.
const std::vector<TJsonValue>& ArrayMember(const TJsonValue& object, std::string_view name,
                                           const std::string& where) {
  const TJsonValue& value = object.At(name);
  if (value.Kind() != TJsonKind::kArray)
    throw EJsonError(where + ": \"" + std::string(name) + "\" must be an array");
  return value.Items();
}

// The sizes are compared first because std::equal would otherwise read past the end of a shorter
// b. The casts are needed since toupper is undefined for negative char values. Bytes are folded
// one at a time by the C library's locale; in the default "C" locale only a to z change.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Good for one Read, which moves the result out. The reader keeps references to the JSON root and
// the file name, so both must outlive it.
class TSchemaReader {
 public:
  TSchemaReader(const TJsonValue& root, const std::string& fileName)
      : root_(ObjectAt(root, "schema")), fileName_(fileName) {}

  TTableSchema Read() {
    CheckMembers(root_,
                 {"fields", "indexes", "blob_block_size", "description", "encrypted", "password", "locale",
                  "user_words"},
                 "schema");
    // Has to precede every field and index: Text encodes with the LanguageID and SortID set here,
    // and while they are still 0 it would treat all texts as Latin-1.
    ReadTableOptions();
    if (root_.Find("fields") == nullptr) throw EJsonError("schema: \"fields\" is missing");
    const std::vector<TJsonValue>& fields = ArrayMember(root_, "fields", "schema");
    // The place in this vector is the field's number less one, which FieldNumberOf relies on.
    for (size_t i = 0; i < fields.size(); ++i) schema_.Fields.push_back(ReadField(fields[i], i));
    // Indexes come after all the fields, since their field names are resolved against
    // schema_.Fields. Without this member the table simply gets no index definitions.
    if (root_.Find("indexes") != nullptr) {
      const std::vector<TJsonValue>& indexes = ArrayMember(root_, "indexes", "schema");
      for (size_t i = 0; i < indexes.size(); ++i) schema_.Indexes.push_back(ReadIndex(indexes[i], i));
    }
    // A member is not moved implicitly on return; without std::move the whole schema would be
    // copied.
    return std::move(schema_);
  }

 private:
  void ReadTableOptions() {
    tarn::TTableCreateOptions& options = schema_.Options;
    // One number packs both IDs, the language in the low 16 bits and the sort order in the high
    // 16. For example 66567 is 0x00010407, which gives LanguageID 0x0407 and SortID 1.
    uint32_t locale = static_cast<uint32_t>(IntegerMember(root_, "locale", 0, 0, UINT32_MAX, "schema"));
    options.LanguageID = static_cast<uint16_t>(locale & 0xFFFF);
    options.SortID = static_cast<uint16_t>(locale >> 16);
    // Texts can be encoded only in a code page that exists.
    if (options.LanguageID != 0) tarn::CheckLocaleInstalled(options.LanguageID, options.SortID, fileName_);
    options.BlobBlockSize =
        static_cast<uint32_t>(IntegerMember(root_, "blob_block_size", 512, 0, UINT32_MAX, "schema"));
    // Already goes through the locale set above, so it cannot be moved ahead of it.
    options.Description = Text(StringMember(root_, "description", "schema"), "schema: \"description\"");
    schema_.Encrypted = BoolMember(root_, "encrypted", "schema");
    // Kept as its UTF-8 bytes, which is what the commands read from standard input.
    schema_.Password = StringMember(root_, "password", "schema");
    // When the member is absent, both words keep the defaults of TTableCreateOptions; giving just
    // one of them is an error.
    if (const TJsonValue* words = root_.Find("user_words")) {
      if (words->Kind() != TJsonKind::kArray || words->Items().size() != 2)
        throw EJsonError("schema: \"user_words\" must be an array of two integers");
      options.UserWord1 = UserWord(words->Items()[0]);
      options.UserWord2 = UserWord(words->Items()[1]);
    }
  }

  // The range is tested before the cast, which would turn 65536 into 0.
  static uint16_t UserWord(const TJsonValue& value) {
    if (!value.IsInt64() || value.AsInt64() < 0 || value.AsInt64() > UINT16_MAX)
      throw EJsonError("schema: \"user_words\" must hold integers from 0 to 65535");
    return static_cast<uint16_t>(value.AsInt64());
  }

  // Encodes a schema text in the new table's code page; "what" heads the error if a character does
  // not fit.
  std::string Text(const std::string& utf8, const std::string& what) const {
    return TableBytesOf(schema_.Options.LanguageID, schema_.Options.SortID, utf8, what);
  }

  tarn::TFieldDescriptor ReadField(const TJsonValue& value, size_t position) {
    // Until the name is known, messages count fields from one, so position 0 is "field 1".
    // Afterwards they quote the name as the JSON spells it, not FieldName, whose bytes are in the
    // table's code page.
    std::string where = "field " + std::to_string(position + 1);
    ObjectAt(value, where);
    CheckMembers(value,
                 {"name", "type", "size", "decimals", "required", "min", "max", "default", "description"},
                 where);
    tarn::TFieldDescriptor field;
    if (value.Find("name") == nullptr) throw EJsonError(where + ": \"name\" is missing");
    field.FieldName = Text(StringMember(value, "name", where), where + ": \"name\"");
    where = "field " + StringMember(value, "name", where);
    // Tested apart from the value: StringMember would return an empty string for a missing type,
    // and SetType would then report an unknown type.
    if (value.Find("type") == nullptr) throw EJsonError(where + ": \"type\" is missing");
    SetType(field, StringMember(value, "type", where), where);
    // What a type does not take is refused, not dropped: it was meant to say something.
    bool sized = field.FieldType == tarn::kTypeString || field.FieldType == tarn::kTypeBytes ||
                 field.FieldType == tarn::kTypeVarBytes;
    // Presence counts, not the value: "size": 0 on an integer field is refused as well. A string
    // field without a size passes and gets 0 below.
    if (!sized && value.Find("size") != nullptr) {
      throw EJsonError(where + ": \"size\" applies only to string, bytes and varbytes fields" +
                       (field.FieldType == tarn::kTypeBCD ? " (a bcd field takes \"decimals\")" : ""));
    }
    if (field.FieldType != tarn::kTypeBCD && value.Find("decimals") != nullptr)
      throw EJsonError(where + ": \"decimals\" applies only to bcd fields");
    field.FieldSize = static_cast<uint8_t>(IntegerMember(value, "size", 0, 0, 255, where));
    field.FieldDecimals = static_cast<uint8_t>(IntegerMember(value, "decimals", 0, 0, 255, where));
    field.Required = BoolMember(value, "required", where) ? 1 : 0;
    // The limits and the default are kept as texts whatever the field's type, so a number has to
    // be quoted: "min": "5" is taken, "min": 5 is an error.
    field.MinValue = Text(StringMember(value, "min", where), where + ": \"min\"");
    field.MaxValue = Text(StringMember(value, "max", where), where + ": \"max\"");
    field.DefaultValue = Text(StringMember(value, "default", where), where + ": \"default\"");
    field.FieldDescription = Text(StringMember(value, "description", where), where + ": \"description\"");
    return field;
  }

  // The name must match exactly, in lower case. Type and subtype are set together because several
  // names share a type: "blob" and "memo" differ only in the subtype.
  static void SetType(tarn::TFieldDescriptor& field, const std::string& name, const std::string& where) {
    for (const TFieldTypeName& type : FieldTypeNames()) {
      if (name == type.Name) {
        field.FieldType = type.Type;
        field.FieldSubType = type.SubType;
        return;
      }
    }
    throw EJsonError(where + ": unknown type \"" + name + "\" (the types are " + FieldTypeNameList() +
                     ")");
  }

  tarn::TIndexDescriptor ReadIndex(const TJsonValue& value, size_t position) {
    std::string where =
        position == 0 ? std::string("primary index") : "index " + std::to_string(position + 1);
    ObjectAt(value, where);
    CheckMembers(value, {"name", "fields", "descending", "caseinsensitive", "unique", "compression"}, where);
    tarn::TIndexDescriptor index;
    index.Name = Text(StringMember(value, "name", where), where + ": \"name\"");
    // The primary index keeps its fixed label in messages. Another index is "index 2" and so on
    // until its name is read, and goes by that name from here.
    if (position != 0) where = "index " + StringMember(value, "name", where);
    index.Descending = BoolMember(value, "descending", where) ? 1 : 0;
    // A descending index sorts every one of its fields descending.
    index.FieldDescending.fill(index.Descending);
    index.CaseInsensitive = BoolMember(value, "caseinsensitive", where) ? 1 : 0;
    index.Unique = BoolMember(value, "unique", where) ? 1 : 0;
    index.Compression = static_cast<uint8_t>(IntegerMember(value, "compression", 0, 0, 3, where));
    if (value.Find("fields") == nullptr) throw EJsonError(where + ": \"fields\" is missing");
    const std::vector<TJsonValue>& fields = ArrayMember(value, "fields", where);
    // Checked before the loop below, which stores into FieldNumbers by position and has no bound
    // of its own.
    if (fields.size() > static_cast<size_t>(tarn::kMaxIndexFields))
      throw EJsonError(where + ": at most 16 fields");
    // The order of the JSON array is the order of the key. With fields A, B and C, the list ["C",
    // "A"] gives the numbers 3 and 1 and a FieldCount of 2.
    for (size_t i = 0; i < fields.size(); ++i) index.FieldNumbers[i] = FieldNumberOf(fields[i], where);
    index.FieldCount = static_cast<uint8_t>(fields.size());
    return index;
  }

  // Field numbers start at 1. If several fields match, the first in the schema is taken.
  uint16_t FieldNumberOf(const TJsonValue& name, const std::string& where) const {
    if (name.Kind() != TJsonKind::kString) throw EJsonError(where + ": field names must be strings");
    // The wanted name is encoded and trimmed just as the stored names are, so that comparing bytes
    // compares like with like.
    std::string wanted = tarn::TrimBlanks(Text(name.AsString(), where + ": field name"));
    for (size_t i = 0; i < schema_.Fields.size(); ++i) {
      if (SameName(tarn::TrimBlanks(schema_.Fields[i].FieldName), wanted))
        return static_cast<uint16_t>(i + 1);
    }
    throw EJsonError(where + ": no field named \"" + name.AsString() + "\"");
  }

  const TJsonValue& root_;
  const std::string& fileName_;
  // Filled step by step and read while still incomplete: Text uses its Options, FieldNumberOf its
  // Fields.
  TTableSchema schema_;
};

}  // namespace

// The single list of type names: an entry added here is accepted by SetType and shows up in the
// help and in error messages, in this order. It is built on the first call, so it does not depend
// on the order of static initialization.
const std::vector<TFieldTypeName>& FieldTypeNames() {
  static const std::vector<TFieldTypeName> kNames = {
      {"string", tarn::kTypeString, tarn::kSubNone},
      {"date", tarn::kTypeDate, tarn::kSubNone},
      {"blob", tarn::kTypeBlob, tarn::kSubNone},
      {"memo", tarn::kTypeBlob, tarn::kSubMemo},
      {"fmtmemo", tarn::kTypeBlob, tarn::kSubFmtMemo},
      {"graphic", tarn::kTypeBlob, tarn::kSubGraphic},
      {"typedbinary", tarn::kTypeBlob, tarn::kSubTypedBinary},
      {"boolean", tarn::kTypeBoolean, tarn::kSubNone},
      {"smallint", tarn::kTypeSmallint, tarn::kSubNone},
      {"integer", tarn::kTypeInteger, tarn::kSubNone},
      {"autoinc", tarn::kTypeInteger, tarn::kSubAutoInc},
      {"float", tarn::kTypeFloat, tarn::kSubNone},
      {"currency", tarn::kTypeFloat, tarn::kSubCurrency},
      {"bcd", tarn::kTypeBCD, tarn::kSubNone},
      {"bytes", tarn::kTypeBytes, tarn::kSubNone},
      {"time", tarn::kTypeTime, tarn::kSubNone},
      {"datetime", tarn::kTypeDateTime, tarn::kSubNone},
      {"word", tarn::kTypeWord, tarn::kSubNone},
      {"varbytes", tarn::kTypeVarBytes, tarn::kSubNone},
  };
  return kNames;
}

std::string FieldTypeNameList() {
  std::string list;
  for (const TFieldTypeName& type : FieldTypeNames()) {
    if (!list.empty()) list += ", ";
    list += type.Name;
  }
  return list;
}

TTableSchema ParseTableSchema(const TJsonValue& root, const std::string& fileName) {
  return TSchemaReader(root, fileName).Read();
}

}  // namespace tarntool
