// Field values of a record from a JSON object, for `tarn load` and `tarn update`: the members
// name fields (without regard to case) and hold values in the forms `tarn dump` writes (see
// field_json.h). A BLOB field's value is a JSON string of its bytes (each character a Latin-1
// code point) or {"hex": "..."}; null or no bytes make it blank. The autoincrement field is
// handed out by the table: it may only be given as null, which leaves it as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/data_file.h"
#include "tools/tarn/json_reader.h"

namespace tarntool {

// Sets the fields named in `values` in `image`, a record image of the open table `file`.
// An unknown name raises 9985; a bad value raises EJsonError naming the field. Every value is
// converted before the first BLOB value is handed to the table (SetBlobValue), so a bad
// value leaves no open BLOB behind.
// With `truncate`, strings too long for their fields are cut to size instead of refused.
void SetFieldsFromJson(tarn::TDataFile& file, const TJsonValue& values, std::vector<uint8_t>& image,
                       bool truncate = false);

}  // namespace tarntool
