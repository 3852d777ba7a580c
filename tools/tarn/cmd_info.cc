// `tarn info TABLE [--password-stdin]`: the data file header, the index file header with its
// index descriptors, the BLOB file header when the table has one, and the field descriptors
// as one JSON object:
//   {"data": {...header fields..., "LocaleID": N, "ICULocale": "de_DE" | null},
//    "index": {...header fields..., "indexes": [{"slot": 0, "name": "", ...}, ...]},
//    "blob": {...}, "fields": [...]}
// "indexes" lists the descriptors in use: the primary index (when the table has one), the
// secondary indexes and "Sys Deleted"; each names its fields.
// LocaleID is SortID * 65536 + LanguageID; ICULocale the locale the language driver uses for
// it (null for a table without a locale). An encrypted table's password is never shown, only
// whether there is one; its description is shown deciphered.
#include <algorithm>
#include <iostream>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/data/data_file.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/table_reading.h"
#include "tools/tarn/tarn_command.h"

namespace {

// Prints a description of a table as a single JSON object. RunInfo opens the table, then hands one
// TJsonWriter and the open file, or a part of it, to a helper for each section. RunInfo writes the
// section's key first and the helper then adds exactly one object as its value, so a helper called
// without a key before it would break the nesting. The TTableText made from the open file turns
// the table's stored names and texts into UTF-8. The JSON gathers in the writer and is printed
// only when complete, so an error on the way leaves no partial object on standard output.
constexpr const char* kUsage = "info TABLE [--password-stdin]";

void WriteHeader(tarntool::TJsonWriter& json, const tarn::TDataFile& file,
                 const tarntool::TTableText& text) {
  const tarn::TDataHeader& h = file.Header();
  json.BeginObject();
  // The comma operator runs its left side first, so the name is written before its value on each
  // of these lines.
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
  // The description comes from the file object and not from the header struct like its neighbours,
  // because the text has to be deciphered when the table is encrypted.
  json.Key("Description"), json.String(text.ToUtf8(file.TableDescription()));
  json.Key("Encrypted"), json.Bool(h.Encrypted != 0);
  json.Key("LanguageID"), json.Number(h.LanguageID);
  json.Key("SortID"), json.Number(h.SortID);
  // For example, SortID 1 with LanguageID 1031 gives 65536 + 1031 = 66567.
  uint32_t localeID = tarn::MakeLocaleID(h.LanguageID, h.SortID);
  json.Key("LocaleID"), json.Number(localeID);
  json.Key("ICULocale");
  // Only LanguageID decides this: with LanguageID 0 and SortID 1 the LocaleID above is 65536, yet
  // the locale is null. Both branches write one value, which the key just written needs.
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

// Writes one element of the "indexes" array; the caller has the array open and picks the slot.
void WriteIndexDescriptor(tarntool::TJsonWriter& json, const tarn::TDataFile& file, int slot,
                          const tarntool::TTableText& text) {
  tarn::TIndexDescriptor d = file.IndexFile().GetIndexDescriptor(slot);
  json.BeginObject();
  json.Key("slot"), json.Number(static_cast<int64_t>(slot));
  json.Key("name"), json.String(text.ToUtf8(d.Name));
  json.Key("keylength"), json.Number(d.KeyLength);
  json.Key("fields");
  json.BeginArray();
  // FieldCount comes from the descriptor and may be damaged, so the second test keeps the loop
  // within kMaxIndexFields entries whatever the count says.
  for (int i = 0; i < d.FieldCount && i < tarn::kMaxIndexFields; ++i) {
    uint16_t number = d.FieldNumbers[static_cast<size_t>(i)];
    // A damaged descriptor's field number that names no field is shown as the number.
    if (number >= 1 && number <= file.FieldCount()) {
      // Field numbers start at 1. In a table of 5 fields, the numbers 2 and 9 give the name of
      // field 2 and then the plain number 9, so a reader of "fields" must accept both strings and
      // numbers.
      json.String(text.ToUtf8(file.FieldDescriptorOf(number).FieldName));
    } else {
      json.Number(number);
    }
  }
  json.EndArray();
  json.Key("unique"), json.Bool(d.Unique != 0);
  json.Key("descending"), json.Bool(d.Descending != 0);
  json.Key("caseinsensitive"), json.Bool(d.CaseInsensitive != 0);
  json.Key("compression"), json.Number(d.Compression);
  json.Key("root"), json.Number(static_cast<int64_t>(d.Root));
  json.Key("freechain"), json.Number(static_cast<int64_t>(d.FreeChainHead));
  json.EndObject();
}

void WriteIndexHeader(tarntool::TJsonWriter& json, const tarn::TDataFile& file,
                      const tarntool::TTableText& text) {
  const tarn::TIndexFile& index = file.IndexFile();
  json.BeginObject();
  json.Key("ChangeCounter"), json.Number(static_cast<int64_t>(index.ChangeCounter()));
  // Read straight from the header image at kHdrVersion, unlike the other members, which come from
  // accessors.
  json.Key("Version"), json.Number(index.HeaderImage()[tarn::kHdrVersion]);
  json.Key("EndOffset"), json.Number(static_cast<int64_t>(index.EndOffset()));
  json.Key("SecondaryIndexCount"), json.Number(index.GetSecondaryIndexCount());
  json.Key("RecordCount"), json.Number(static_cast<int64_t>(index.GetRecordCount()));
  json.Key("NoPrimaryIndex"), json.Bool(index.GetNoPrimaryIndex());
  json.Key("indexes");
  json.BeginArray();
  if (!index.GetNoPrimaryIndex()) WriteIndexDescriptor(json, file, tarn::kPrimaryIndex, text);
  // The count printed above is the stored one; the loop uses this capped one, so the array can
  // hold fewer secondary indexes than "SecondaryIndexCount" says. The explicit int lets the two
  // arguments differ in type.
  int count = std::min<int>(index.GetSecondaryIndexCount(), tarn::kMaxSecondaryIndexes);
  for (int slot = 1; slot <= count; ++slot) WriteIndexDescriptor(json, file, slot, text);
  // Written without a condition, so "indexes" has at least this element even for a table with no
  // other index.
  WriteIndexDescriptor(json, file, tarn::kSysDeletedIndex, text);
  json.EndArray();
  json.EndObject();
}

void WriteBlobHeader(tarntool::TJsonWriter& json, const tarn::TBlobFile& blob) {
  const tarn::TBlobHeader& h = blob.Header();
  json.BeginObject();
  json.Key("ChangeCount"), json.Number(h.ChangeCount);
  json.Key("Version"), json.Number(h.Version);
  json.Key("FirstFreeBlock"), json.Number(h.FirstFreeBlock);
  json.Key("EndOfFile"), json.Number(h.EndOfFile);
  // Asked of the file object, while the members above are copied from its header.
  json.Key("BlockSize"), json.Number(blob.BlockSize());
  json.EndObject();
}

// Type and subtype stay the stored numbers, with no names put to them. Minimum, maximum and
// default are written as strings whatever the field's type.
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
  // Leftover arguments are refused before the engine starts or a file is touched.
  if (!arguments.Rest.empty()) throw tarntool::UsageError{kUsage};
  // Declared before the file so that it is destroyed after it, also when an exception unwinds the
  // function.
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForReading(file, arguments);
  tarntool::TTableText text(file);
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("data");
  WriteHeader(json, file, text);
  json.Key("index");
  WriteIndexHeader(json, file, text);
  // A null pointer means the table has no BLOB file. The "blob" key is then left out altogether,
  // not written as null, so readers must test for its presence.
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

// The same kUsage serves here, in the argument parser and in the usage error, so the three cannot
// drift apart.
TARN_REGISTER_COMMAND(info, "info", kUsage, RunInfo);
