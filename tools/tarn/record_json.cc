/*
 * Writes the members of a JSON object into a record image in two passes. The first resolves each
 * name to a field, converts its value and writes ordinary fields straight into the image, while
 * BLOB bytes are only collected; the second hands those bytes to the table. An exception in the
 * first pass can leave some ordinary fields already changed, so the image is not to be stored
 * after an error.
 */
#include "tools/tarn/record_json.h"

#include <set>
#include <string>

#include "engine/data/field_value.h"
#include "tools/tarn/field_json.h"
#include "tools/tarn/table_writing.h"

namespace tarntool {

namespace {

// A converted BLOB value waiting for the second pass; empty Bytes stand for a blank field.
struct TBlobValue {
  int FieldNumber = 0;
  std::vector<uint8_t> Bytes;
};

// A string gives one byte per character: "é", two bytes in UTF-8, becomes the single byte E9. The
// object form {"hex": "00ff"} gives the two bytes 00 and FF. Null is not accepted here; the caller
// turns it into no bytes first.
std::vector<uint8_t> BlobBytesFromJson(const tarn::TFieldDescriptor& field, const TJsonValue& value) {
  if (value.Kind() == TJsonKind::kString) {
    std::optional<std::string> latin1 = Utf8ToLatin1(value.AsString());
    if (!latin1) throw EJsonError("field " + field.FieldName + ": the text has characters beyond Latin-1");
    return {latin1->begin(), latin1->end()};
  }
  const TJsonValue* hex = value.Kind() == TJsonKind::kObject ? value.Find("hex") : nullptr;
  // The member count is checked as well, so an object with "hex" and anything else is refused
  // instead of having the rest ignored.
  if (hex == nullptr || value.Members().size() != 1 || hex->Kind() != TJsonKind::kString)
    throw EJsonError("field " + field.FieldName + ": a string or {\"hex\": \"...\"} is expected");
  if (hex->AsString().size() % 2 != 0)
    throw EJsonError("field " + field.FieldName + ": odd number of hexadecimal digits");
  std::optional<std::vector<uint8_t>> bytes = BytesFromHex(hex->AsString());
  if (!bytes) throw EJsonError("field " + field.FieldName + ": \"hex\" must hold hexadecimal digits");
  return std::move(*bytes);
}

}  // namespace

void SetFieldsFromJson(tarn::TDataFile& file, const TJsonValue& values, std::vector<uint8_t>& image,
                       bool truncate) {
  if (values.Kind() != TJsonKind::kObject) throw EJsonError("field values must be a JSON object");
  std::vector<TBlobValue> blobs;
  std::set<int> given;
  for (const TJsonMember& member : values.Members()) {
    std::string name = TableBytesOf(file.TableLanguageID(), file.TableSortID(), member.name, "field name");
    tarn::TFieldDescriptor field = file.FindFieldDescriptor(name);
    // Names differing only in case name one field; either value would hide the other.
    if (!given.insert(field.FieldNumber).second)
      throw EJsonError("field " + field.FieldName + " is given twice");
    // A null passes this test and then matches neither branch below, so the image keeps what it
    // had in that field.
    if (field.IsAutoInc() && !member.value.IsNull())
      throw EJsonError("field " + field.FieldName + ": autoincrement values are handed out by the table");
    if (field.IsBlob()) {
      blobs.push_back({field.FieldNumber, member.value.IsNull() ? std::vector<uint8_t>()
                                                                : BlobBytesFromJson(field, member.value)});
    } else if (!field.IsAutoInc()) {
      tarn::WriteFieldValue(field, image, FieldValueFromJson(file, field, member.value, truncate));
    }
  }
  for (const TBlobValue& blob : blobs) {
    // Null and "" both arrive here as no bytes and take the same path, without a call to
    // SetBlobValue.
    if (blob.Bytes.empty()) {
      file.SetFieldValue(blob.FieldNumber, image, nullptr);
    } else {
      file.SetBlobValue(blob.FieldNumber, image, blob.Bytes);
    }
  }
}

}  // namespace tarntool
