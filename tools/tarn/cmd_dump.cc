// `tarn dump TABLE [--natural | --primary | --index NAME] [--range LOW HIGH] [--from N]
// [--count K] [--include-deleted] [--blob-data] [--password-stdin]`: one JSON object per record
// and line, in record-number order (the default, --natural) or in the key order of the primary
// index (--primary; record order on a table without one) or of the secondary index NAME
// (--index; 10022 for an unknown name). --range keeps the keys between two bounds given as JSON
// arrays of the index's first field values; --from and --count give a window of positions in
// the view (the live records only):
//   {"recno": N, "status": 0|1, "recordid": ID, "fields": {"NAME": VALUE, ...}}
// Blank fields are null; dates "YYYY-MM-DD", times "HH:MM:SS.mmm", date-times
// "YYYY-MM-DDTHH:MM:SS.mmm" (a stored value outside the calendar shows as its raw number);
// BCD a decimal string with exactly the field's decimals; bytes lower-case hex. A BLOB field
// of a live record is its value read from the BLOB file, {"len": N, "sha256": "..."}, with
// "hex": "..." (the bytes) under --blob-data; a deleted record's BLOBs were freed, so its BLOB
// fields show their stale reference, {"ref": N}. A damaged BLOB chain ends the dump with the
// engine's error. In index order the index's leaves are walked under the table's read lock,
// and each entry's record is read by its number; deleted records have no keys.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/value_codec.h"
#include "engine/data/data_file.h"
#include "engine/index/leaf_walk.h"
#include "engine/filter/filter_expr.h"
#include "engine/filter/filter_fields.h"
#include "tools/tarn/field_json.h"
#include "tools/tarn/index_view.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/sha256.h"
#include "tools/tarn/table_reading.h"
#include "tools/tarn/tarn_command.h"

namespace {

namespace codec = tarn::codec;

constexpr const char* kUsage =
    "dump TABLE [--natural | --primary | --index NAME] [--range LOW HIGH] [--from N] "
    "[--count K] [--include-deleted] [--blob-data] [--password-stdin]";

struct TDumpOptions {
  bool IncludeDeleted = false;
  bool BlobData = false;
  tarntool::TViewSpec View;
};

// `rest` holds the options in order, each followed by its values.
TDumpOptions ParseDumpOptions(const std::vector<std::string>& rest) {
  TDumpOptions options;
  std::vector<std::string> flags;
  options.View = tarntool::ParseViewOptions(rest, kUsage, flags);
  for (const std::string& flag : flags) {
    if (flag == "--include-deleted") {
      options.IncludeDeleted = true;
    } else if (flag == "--blob-data") {
      options.BlobData = true;
    } else {
      throw tarntool::UsageError{kUsage};
    }
  }
  // A range or a window is a view of the live records.
  if (options.IncludeDeleted && tarntool::Restricted(options.View)) throw tarntool::UsageError{kUsage};
  return options;
}

std::string DateText(int32_t day) {
  auto date = codec::CalendarDayOf(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->Year, date->Month, date->Day);
  return text;
}

std::string TimeText(int32_t ms) {
  auto time = codec::ClockTimeOf(ms);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", time->Hour, time->Minute, time->Second,
                time->Millisecond);
  return text;
}

struct TValueWriter {
  tarntool::TJsonWriter& json;
  const tarntool::TTableText& text;
  const tarn::TFieldDescriptor& field;

  void operator()(std::monostate) const { json.Null(); }
  void operator()(const std::string& value) const { json.String(text.ToUtf8(value)); }
  void operator()(int64_t value) const { json.Number(value); }
  void operator()(double value) const { json.Number(value); }
  void operator()(bool value) const { json.Bool(value); }
  void operator()(tarn::TBCDValue value) const {
    json.String(codec::BCDToText(value.Stored, field.FieldDecimals));
  }
  void operator()(tarn::TDateValue value) const {
    if (!codec::CalendarDayOf(value.Day)) return json.Number(static_cast<int64_t>(value.Day));
    json.String(DateText(value.Day));
  }
  void operator()(tarn::TTimeValue value) const {
    if (!codec::ClockTimeOf(value.Ms)) return json.Number(static_cast<int64_t>(value.Ms));
    json.String(TimeText(value.Ms));
  }
  void operator()(tarn::TDateTimeValue value) const {
    auto parts = codec::SplitDateTime(value.Ms);
    if (!parts || !codec::CalendarDayOf(parts->DayNumber)) return json.Number(value.Ms);
    json.String(DateText(parts->DayNumber) + "T" + TimeText(parts->Ms));
  }
  void operator()(const tarn::TBytesValue& value) const { json.String(tarntool::HexBytes(value.Bytes)); }
  void operator()(tarn::TBlobFieldReference value) const {
    json.BeginObject();
    json.Key("ref");
    json.Number(static_cast<uint64_t>(value.Reference));
    json.EndObject();
  }
};

void WriteBlobValue(tarntool::TJsonWriter& json, const std::vector<uint8_t>& bytes, bool withData) {
  json.BeginObject();
  json.Key("len"), json.Number(static_cast<uint64_t>(bytes.size()));
  json.Key("sha256"), json.String(tarntool::Sha256Hex(bytes));
  if (withData) {
    json.Key("hex");
    json.String(tarntool::HexBytes(bytes));
  }
  json.EndObject();
}

void WriteRecord(tarntool::TJsonWriter& json, tarn::TDataFile& file, const tarntool::TTableText& text,
                 const TDumpOptions& options, int32_t recordNumber, const std::vector<uint8_t>& image) {
  bool live = image[tarn::kRecordStatusOffset] == 0;
  json.BeginObject();
  json.Key("recno"), json.Number(static_cast<int64_t>(recordNumber));
  json.Key("status"), json.Number(static_cast<int64_t>(image[tarn::kRecordStatusOffset]));
  json.Key("recordid"), json.Number(static_cast<int64_t>(tarn::GetI32(image.data() + tarn::kRecordIDOffset)));
  json.Key("fields");
  json.BeginObject();
  for (const tarn::TFieldDescriptor& field : file.FieldDescriptors()) {
    json.Key(text.ToUtf8(field.FieldName));
    tarn::TFieldValue value = tarn::ReadFieldValue(field, image);
    if (live && std::holds_alternative<tarn::TBlobFieldReference>(value)) {
      WriteBlobValue(json, file.ReadBlobValue(recordNumber, field.FieldNumber, image), options.BlobData);
    } else {
      std::visit(TValueWriter{json, text, field}, value);
    }
  }
  json.EndObject();
  json.EndObject();
}

// The read lock keeps writers out for the whole walk, so the leaves and records read belong
// to one state of the table.
template <typename TVisit>
void WalkIndex(tarn::TDataFile& file, TVisit& visit) {
  file.BeginRead();
  try {
    tarn::TLeafWalk walk(file.IndexFile());
    for (bool more = walk.First(); more; more = walk.Next()) visit(walk.RecordNumber());
  } catch (...) {
    file.EndRead();
    throw;
  }
  file.EndRead();
}

// A range or a window runs the table's cursor, also under the read lock.
template <typename TVisit>
void WalkView(tarn::TDataFile& file, const tarntool::TViewSpec& spec, TVisit& visit) {
  file.BeginRead();
  try {
    tarntool::TTableView view(file, spec);
    view.Visit(visit);
  } catch (...) {
    file.EndRead();
    throw;
  }
  file.EndRead();
}

int RunDump(const std::vector<std::string>& args) {
  tarntool::TTableArguments arguments = tarntool::ParseTableArguments(args, kUsage);
  TDumpOptions options = ParseDumpOptions(arguments.Rest);
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForReading(file, arguments);
  tarntool::TTableText text(file);
  auto writeRecord = [&, json = tarntool::TJsonWriter(),
                      image = std::vector<uint8_t>(file.RecordImageSize())](int32_t n) mutable {
    file.ReadRecord(n, image);
    if (image[tarn::kRecordStatusOffset] != 0 && !options.IncludeDeleted) return;
    json.Clear();
    WriteRecord(json, file, text, options, n, image);
    std::cout << json.Text() << '\n';
  };
  if (tarntool::Restricted(options.View)) {
    WalkView(file, options.View, writeRecord);
  } else if (tarntool::SelectViewOrder(file, options.View)) {
    WalkIndex(file, writeRecord);
  } else {
    for (int32_t n = 1; n <= file.SlotCount(); ++n) writeRecord(n);
  }
  file.CloseTable();
  return 0;
}

constexpr const char* kLocateUsage =
    "locate TABLE --fields \"A;B\" --values JSON-ARRAY [--case-insensitive] [--partial] "
    "[--password-stdin]";

// The value of one locate field, as the filter's constants take it.
tarn::TExprValue LocateValue(const tarn::TDataFile& file, const tarntool::TJsonValue& value) {
  switch (value.Kind()) {
    case tarntool::TJsonKind::kNull: return std::monostate{};
    case tarntool::TJsonKind::kBool: return value.AsBool();
    case tarntool::TJsonKind::kNumber:
      if (value.IsInt64()) return value.AsInt64();
      return value.AsDouble();
    case tarntool::TJsonKind::kString: {
      tarn::TFieldDescriptor text;
      text.FieldName = "value";
      text.FieldType = tarn::kTypeString;
      text.FieldSize = 255;
      return std::get<std::string>(tarntool::FieldValueFromJson(file, text, value));
    }
    default:
      throw tarntool::EJsonError("locate values are null, true, false, numbers or strings");
  }
}

// `tarn locate TABLE --fields "A;B" --values JSON-ARRAY [--case-insensitive] [--partial]`: the
// first record (in natural order) whose fields equal the values, as `dump` prints it, or null.
int RunLocate(const std::vector<std::string>& args) {
  tarntool::TTableArguments arguments = tarntool::ParseTableArguments(args, kLocateUsage);
  std::string fieldList, valueText;
  bool caseInsensitive = false, partial = false;
  for (size_t i = 0; i < arguments.Rest.size(); ++i) {
    const std::string& option = arguments.Rest[i];
    if (option == "--fields" && i + 1 < arguments.Rest.size()) {
      fieldList = arguments.Rest[++i];
    } else if (option == "--values" && i + 1 < arguments.Rest.size()) {
      valueText = arguments.Rest[++i];
    } else if (option == "--case-insensitive") {
      caseInsensitive = true;
    } else if (option == "--partial") {
      partial = true;
    } else {
      throw tarntool::UsageError{kLocateUsage};
    }
  }
  std::vector<std::string> names;
  for (size_t start = 0; start <= fieldList.size();) {
    size_t end = std::min(fieldList.find(';', start), fieldList.size());
    names.push_back(fieldList.substr(start, end - start));
    start = end + 1;
  }
  if (fieldList.empty() || valueText.empty()) throw tarntool::UsageError{kLocateUsage};
  tarntool::TJsonValue values = tarntool::ParseJson(valueText);
  if (values.Kind() != tarntool::TJsonKind::kArray || values.Items().size() != names.size())
    throw tarntool::EJsonError("--values must be a JSON array with one value per field");

  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForReading(file, arguments);
  std::vector<tarn::TExprValue> exprValues;
  for (const tarntool::TJsonValue& value : values.Items()) exprValues.push_back(LocateValue(file, value));
  TDumpOptions options;
  options.View.FilterData = tarn::BuildLocateFilter(tarn::TDescriptorFieldSource::FromTable(file), names,
                                                    exprValues, caseInsensitive, partial);
  options.View.Count = 1;
  tarntool::TTableText text(file);
  bool found = false;
  auto writeRecord = [&](int32_t n) {
    std::vector<uint8_t> image = file.ReadRecord(n);
    tarntool::TJsonWriter json;
    WriteRecord(json, file, text, options, n, image);
    std::cout << json.Text() << '\n';
    found = true;
  };
  WalkView(file, options.View, writeRecord);
  if (!found) std::cout << "null\n";
  file.CloseTable();
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(dump, "dump", kUsage, RunDump);
TARN_REGISTER_COMMAND(locate, "locate", kLocateUsage, RunLocate);
