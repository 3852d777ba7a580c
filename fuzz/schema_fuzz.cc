// The meaning of a `tarn create` schema: a JSON text is parsed, turned into field and index
// definitions as `tarn create` does, and the table is created in a folder of this target's
// own. A table the engine created must open again and take a record of its default values
// (or refuse it with an engine error, for example a required field without a default).
// Refusals of the schema (EJsonError) and engine errors are expected outcomes; any other
// exception, a crash or a sanitizer report is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/text_conversions.h"
#include "engine/data/data_file.h"
#include "fuzz/fuzz_directory.h"
#include "tools/tarn/json_reader.h"
#include "tools/tarn/schema_json.h"

namespace {

const tarnfuzz::TFuzzDirectory& Directory() {
  static const tarnfuzz::TFuzzDirectory directory("tarn_schema_fuzz");
  return directory;
}

// The table made must be usable: opened shared, a record of defaults appended, closed.
void UseCreatedTable(const std::string& fileName, const std::string& password) {
  tarn::TDataFile table;
  table.SetFileName(fileName);
  if (!password.empty()) tarn::GetCurrentFileSession()->AddPassword(password);
  try {
    table.OpenTable();
  } catch (const tarn::ETarnEngineError& e) {
    std::fprintf(stderr, "a table created from the schema does not open: %s\n", e.what());
    std::abort();
  }
  try {
    std::vector<uint8_t> image;
    table.InitRecord(image);
    table.AppendRecord(image);
  } catch (const tarn::ETarnEngineError&) {
  } catch (const platform::EConvertError&) {
    // A default text that does not convert to its field's type.
  }
  table.CloseTable();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tarn::TEngineScope engine;
  Directory().Clear();
  tarn::TDataFile file;
  file.SetFileName(Directory().File("Fuzz"));
  file.SetExclusive(true);
  std::string password;
  try {
    tarntool::TTableSchema schema = tarntool::ParseTableSchema(tarntool::ParseJson(text), file.FileName());
    // `tarn create` takes the password from the schema or standard input; one is needed.
    password = schema.Encrypted ? (schema.Password.empty() ? "fuzz" : schema.Password) : "";
    tarn::TTableCreateOptions options = schema.Options;
    options.Password = password;
    file.CreateTableFiles(std::move(schema.Fields), std::move(schema.Indexes), options);
  } catch (const tarntool::EJsonError&) {
    return 0;
  } catch (const tarn::ETarnEngineError&) {
    return 0;
  }
  const std::string created = file.FileName();
  file.CloseTable();
  UseCreatedTable(created, password);
  return 0;
}
