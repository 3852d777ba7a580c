// Record lines and the key, range and value arguments of the `tarn` commands that change or
// read a table, on a small table in the engine's in-memory files (every field type, a BLOB
// field, a primary index on ID and a secondary index on Name, three records).
//
// The input is split into lines:
//   line 1        a record line of `tarn load`: converted into a record image and appended
//   line 2        the --key of `tarn update` / `tarn delete`: the record found by its
//                 primary key takes the fields of line 1 (as `tarn update --set` does), then
//                 is deleted
//   further lines the options of `tarn dump` / `tarn count`, one argument a line (--primary,
//                 --index NAME, --range LOW HIGH, --from N, --count K, --filter TEXT, ...):
//                 the view they describe is counted and walked
// Refused values (EJsonError), usage errors and engine errors are expected outcomes; any
// other exception, a crash or a sanitizer report is a finding.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/text_conversions.h"
#include "engine/data/data_file.h"
#include "tools/tarn/index_view.h"
#include "tools/tarn/json_reader.h"
#include "tools/tarn/record_json.h"
#include "tools/tarn/schema_json.h"
#include "tools/tarn/table_writing.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kSchema = R"({"fields": [
  {"name": "ID", "type": "integer"}, {"name": "Name", "type": "string", "size": 12},
  {"name": "Born", "type": "date"}, {"name": "Seen", "type": "time"}, {"name": "Stamp", "type": "datetime"},
  {"name": "Price", "type": "bcd", "decimals": 2}, {"name": "Rate", "type": "float"},
  {"name": "Cost", "type": "currency"}, {"name": "Small", "type": "smallint"}, {"name": "Count", "type": "word"},
  {"name": "Flag", "type": "boolean"}, {"name": "Raw", "type": "bytes", "size": 4},
  {"name": "Var", "type": "varbytes", "size": 6}, {"name": "Notes", "type": "memo"},
  {"name": "Serial", "type": "autoinc"}],
 "indexes": [{"fields": ["ID"]}, {"name": "ByName", "fields": ["Name", "Born"], "caseinsensitive": true}],
 "blob_block_size": 64})";

constexpr const char* kRecords[] = {
    R"({"ID": 1, "Name": "Ada", "Born": "1815-12-10", "Price": "4.50", "Notes": "first"})",
    R"({"ID": 2, "Name": "Grace", "Stamp": "1906-12-09T10:00:00.000", "Raw": "0a0b0c0d", "Flag": true})",
    R"({"ID": 3, "Name": "Alan", "Seen": "12:30:00", "Rate": 1.5, "Var": "ff", "Small": -7, "Count": 9})",
};

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size() && lines.size() < 24) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void MakeTable(tarn::TDataFile& file) {
  file.SetFileName("FUZZ");
  file.SetInMemory(true);
  file.SetExclusive(true);
  tarntool::TTableSchema schema = tarntool::ParseTableSchema(tarntool::ParseJson(kSchema), file.FileName());
  file.CreateTableFiles(std::move(schema.Fields), std::move(schema.Indexes), schema.Options);
  for (const char* record : kRecords) {
    std::vector<uint8_t> image;
    file.InitRecord(image);
    tarntool::SetFieldsFromJson(file, tarntool::ParseJson(record), image);
    file.AppendRecord(image);
  }
}

template <typename F>
void Expecting(F&& step) {
  try {
    step();
  } catch (const tarntool::EJsonError&) {
  } catch (const tarntool::UsageError&) {
  } catch (const platform::EDatabaseError&) {
  } catch (const platform::EConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = Lines(std::string_view(reinterpret_cast<const char*>(data), size));
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  MakeTable(file);

  Expecting([&] {
    std::vector<uint8_t> image;
    file.InitRecord(image);
    tarntool::SetFieldsFromJson(file, tarntool::ParseJson(lines[0]), image);
    file.AppendRecord(image);
  });
  if (lines.size() > 1) {
    Expecting([&] {
      const tarntool::TJsonValue key = tarntool::ParseJsonOption("--key", lines[1]);
      const int32_t recordNumber = tarntool::FindByPrimaryKey(file, key);
      std::vector<uint8_t> image = file.ReadRecord(recordNumber);
      Expecting([&] {
        tarntool::SetFieldsFromJson(file, tarntool::ParseJsonOption("--set", lines[0]), image);
        file.UpdateRecord(recordNumber, image, true);
      });
      file.DeleteRecord(tarntool::FindByPrimaryKey(file, key));
    });
  }
  if (lines.size() > 2) {
    const std::vector<std::string> options(lines.begin() + 2, lines.end());
    Expecting([&] {
      std::vector<std::string> rest;
      tarntool::TViewSpec spec = tarntool::ParseViewOptions(options, "usage", rest);
      tarntool::TTableView view(file, spec);
      view.RecordCount();
      int visited = 0;
      view.Visit([&](int32_t recordNumber) {
        if (++visited <= 16) file.ReadRecord(recordNumber);
      });
    });
    Expecting([&] {
      std::vector<std::string> args = {"FUZZ"};
      args.insert(args.end(), options.begin(), options.end());
      tarntool::ParseWriteArguments(args, "usage", {"--key", "--set"}, {"--exclusive"});
    });
  }
  file.CloseTable();
  return 0;
}
