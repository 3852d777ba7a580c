// `tarn info TABLE [--password-stdin]`: the data file header and the field descriptors as one
// JSON object, and the BLOB file header when the table has one:
//   {"data": {...header fields..., "LocaleID": N, "ICULocale": "de_DE" | null},
//    "blob": {...}, "fields": [...]}
// LocaleID is SortID * 65536 + LanguageID; ICULocale the locale the language driver uses for
// it (null for a table without a locale). An encrypted table's password is never shown, only
// whether there is one; its description is shown deciphered.
#include <iostream>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/data/data_file.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/table_reading.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kUsage = "info TABLE [--password-stdin]";

void WriteHeader(tarntool::TJsonWriter& json, const tarn::TDataFile& file,
                 const tarntool::TTableText& text) {
  const tarn::TDataHeader& h = file.Header();
  json.BeginObject();
  json.Key("ChangeCount"), json.Number(h.ChangeCount);
  json.Key("BlobBlockSize"), json.Number(h.BlobBlockSize);
  json.Key("FormatVersion"), json.Number(h.FormatVersion);
  json.Key("FirstFreeRecord"), json.Number(h.FirstFreeRecord);
  json.Key("NextRecordNumber"), json.Number(h.NextRecordNumber);
  json.Key("LastRecordID"), json.Number(h.LastRecordID);
  json.Key("RecordSize"), json.Number(h.RecordSize);
  json.Key("FieldCount"), json.Number(h.FieldCount);
  json.Key("BlobFieldCount"), json.Number(h.BlobFieldCount);
  json.Key("LastWriteTime"), json.Number(h.LastWriteTime);
  json.Key("Description"), json.String(text.ToUtf8(file.TableDescription()));
  json.Key("Encrypted"), json.Bool(h.Encrypted != 0);
  json.Key("LanguageID"), json.Number(h.LanguageID);
  json.Key("SortID"), json.Number(h.SortID);
  uint32_t localeID = tarn::MakeLocaleID(h.LanguageID, h.SortID);
  json.Key("LocaleID"), json.Number(localeID);
  json.Key("ICULocale");
  if (h.LanguageID == 0) {
    json.Null();
  } else {
    json.String(tarn::LocaleNameOf(localeID));
  }
  json.Key("UserWord1"), json.Number(h.UserWord1);
  json.Key("UserWord2"), json.Number(h.UserWord2);
  json.Key("ComputedAreaSize"), json.Number(h.ComputedAreaSize);
  json.EndObject();
}

void WriteBlobHeader(tarntool::TJsonWriter& json, const tarn::TBlobFile& blob) {
  const tarn::TBlobHeader& h = blob.Header();
  json.BeginObject();
  json.Key("ChangeCount"), json.Number(h.ChangeCount);
  json.Key("Version"), json.Number(h.Version);
  json.Key("FirstFreeBlock"), json.Number(h.FirstFreeBlock);
  json.Key("EndOfFile"), json.Number(h.EndOfFile);
  json.Key("BlockSize"), json.Number(blob.BlockSize());
  json.EndObject();
}

void WriteField(tarntool::TJsonWriter& json, const tarn::TFieldDescriptor& f,
                const tarntool::TTableText& text) {
  json.BeginObject();
  json.Key("number"), json.Number(f.FieldNumber);
  json.Key("name"), json.String(text.ToUtf8(f.FieldName));
  json.Key("type"), json.Number(f.FieldType);
  json.Key("subtype"), json.Number(f.FieldSubType);
  json.Key("size"), json.Number(f.FieldSize);
  json.Key("decimals"), json.Number(f.FieldDecimals);
  json.Key("physical_size"), json.Number(f.PhysicalSize);
  json.Key("offset"), json.Number(f.FieldOffset);
  json.Key("required"), json.Bool(f.Required != 0);
  json.Key("min"), json.String(text.ToUtf8(f.MinValue));
  json.Key("max"), json.String(text.ToUtf8(f.MaxValue));
  json.Key("default"), json.String(text.ToUtf8(f.DefaultValue));
  json.Key("description"), json.String(text.ToUtf8(f.FieldDescription));
  json.EndObject();
}

int RunInfo(const std::vector<std::string>& args) {
  tarntool::TTableArguments arguments = tarntool::ParseTableArguments(args, kUsage);
  if (!arguments.Rest.empty()) throw tarntool::UsageError{kUsage};
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForReading(file, arguments);
  tarntool::TTableText text(file);
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("data");
  WriteHeader(json, file, text);
  if (const tarn::TBlobFile* blob = file.BlobFile()) {
    json.Key("blob");
    WriteBlobHeader(json, *blob);
  }
  json.Key("fields");
  json.BeginArray();
  for (const tarn::TFieldDescriptor& field : file.FieldDescriptors()) WriteField(json, field, text);
  json.EndArray();
  json.EndObject();
  std::cout << json.Text() << '\n';
  file.CloseTable();
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(info, "info", kUsage, RunInfo);
