// Table definitions for `tarn create` from a JSON schema:
//   {"fields": [{"name", "type", "size", "decimals", "required", "min", "max", "default",
//                "description"}, ...],
//    "indexes": [{"name", "fields": ["A", "B"], "descending", "caseinsensitive", "unique",
//                 "compression"}, ...],
//    "blob_block_size": 512, "description": "", "encrypted": false, "password": "",
//    "locale": 0, "user_words": [1, 0]}
// Only "fields" with each field's "name" and "type", and each index's "fields", are required.
// The first index is the primary index (its name is not used). Index fields are named; the
// engine's definitions name them by position. Texts are UTF-8 and are stored in the table's
// code page (Latin-1 without a locale). A member this schema does not know is an error, so a
// misspelt option never goes unnoticed.
#pragma once

#include <string>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/index/index_format.h"
#include "tools/tarn/json_reader.h"

namespace tarntool {

struct TTableSchema {
  std::vector<tarn::TFieldDescriptor> Fields;
  std::vector<tarn::TIndexDescriptor> Indexes;
  tarn::TTableCreateOptions Options;  // Password stays empty: the caller decides where it comes from
  bool Encrypted = false;
  std::string Password;  // "password" of the schema, its UTF-8 bytes
};

// Raises EJsonError naming the member that is wrong; an uninstalled locale raises 15878 for
// `fileName`, the new table's data file. REQUIRES: the engine is initialized.
TTableSchema ParseTableSchema(const TJsonValue& root, const std::string& fileName);

// The field type names of the schema, each with its type code and subtype.
struct TFieldTypeName {
  const char* Name;
  uint8_t Type;
  uint8_t SubType;
};
const std::vector<TFieldTypeName>& FieldTypeNames();
// The names, separated by ", ", for help texts and errors.
std::string FieldTypeNameList();

}  // namespace tarntool
