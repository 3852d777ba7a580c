// `tarn dump TABLE [--natural] [--include-deleted] [--blob-data] [--password-stdin]`: one JSON
// object per record and line, in record-number order:
//   {"recno": N, "status": 0|1, "recordid": ID, "fields": {"NAME": VALUE, ...}}
// Blank fields are null; dates "YYYY-MM-DD", times "HH:MM:SS.mmm", date-times
// "YYYY-MM-DDTHH:MM:SS.mmm" (a stored value outside the calendar shows as its raw number);
// BCD a decimal string with exactly the field's decimals; bytes lower-case hex. A BLOB field
// of a live record is its value read from the BLOB file, {"len": N, "sha256": "..."}, with
// "hex": "..." (the bytes) under --blob-data; a deleted record's BLOBs were freed, so its BLOB
// fields show their stale reference, {"ref": N}. A damaged BLOB chain ends the dump with the
// engine's error. Index order (--primary, --index NAME) needs the table's index file.
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/value_codec.h"
#include "engine/data/data_file.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/sha256.h"
#include "tools/tarn/table_reading.h"
#include "tools/tarn/tarn_command.h"

namespace {

namespace codec = tarn::codec;

constexpr const char* kUsage =
    "dump TABLE [--natural | --primary | --index NAME] [--include-deleted] [--blob-data] "
    "[--password-stdin]";

struct TDumpOptions {
  bool IncludeDeleted = false;
  bool BlobData = false;
};

// `rest` holds the options in order, "--index" followed by its name.
TDumpOptions ParseDumpOptions(const std::vector<std::string>& rest) {
  TDumpOptions options;
  int orders = 0;
  bool indexOrder = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& option = rest[i];
    if (option == "--include-deleted") {
      options.IncludeDeleted = true;
    } else if (option == "--blob-data") {
      options.BlobData = true;
    } else if (option == "--natural" || option == "--primary" || option == "--index") {
      ++orders;
      indexOrder = option != "--natural";
      if (option == "--index") ++i;
    } else {
      throw tarntool::UsageError{kUsage};
    }
  }
  if (orders > 1) throw tarntool::UsageError{kUsage};
  if (indexOrder) {
    throw std::runtime_error(
        "tarn dump: index order is not available: this build does not read index files yet");
  }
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

int RunDump(const std::vector<std::string>& args) {
  tarntool::TTableArguments arguments = tarntool::ParseTableArguments(args, kUsage);
  TDumpOptions options = ParseDumpOptions(arguments.Rest);
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForReading(file, arguments);
  tarntool::TTableText text(file);
  tarntool::TJsonWriter json;
  std::vector<uint8_t> image(file.RecordImageSize());
  for (int32_t n = 1; n <= file.SlotCount(); ++n) {
    file.ReadRecord(n, image);
    if (image[tarn::kRecordStatusOffset] != 0 && !options.IncludeDeleted) continue;
    json.Clear();
    WriteRecord(json, file, text, options, n, image);
    std::cout << json.Text() << '\n';
  }
  file.CloseTable();
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(dump, "dump", kUsage, RunDump);
