// `tarn update TABLE --key JSON-ARRAY --set JSON-OBJECT [--exclusive] [--truncate]
// [--password-stdin]`: finds the record by its primary key as `tarn delete` does, sets the
// fields named in --set (see record_json.h; the others keep their values) and prints
// {"updated": RECNO}. The record keeps its slot and RecordID; a changed key that another
// record holds in a unique index gives 9729 and leaves the record as it was. Values are
// refused as `tarn load` refuses them; --truncate cuts a string too long for its field.
//
// On a shared table the search and the change run under one write lock, so no other user
// can change the record between them.
#include <iostream>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/stop_signals.h"
#include "tools/tarn/record_json.h"
#include "tools/tarn/table_writing.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kUsage =
    "update TABLE --key JSON-ARRAY --set JSON-OBJECT [--exclusive] [--truncate] [--password-stdin]";

int32_t UpdateByKey(tarn::TDataFile& file, const tarntool::TJsonValue& key,
                    const tarntool::TJsonValue& values, bool truncate) {
  file.BeginWrite();
  try {
    int32_t recordNumber = tarntool::FindByPrimaryKey(file, key);
    std::vector<uint8_t> image = file.ReadRecord(recordNumber);
    tarntool::SetFieldsFromJson(file, values, image, truncate);
    // The update is one change under the lock already held, and it releases the lock.
    file.UpdateRecord(recordNumber, image, true);
    return recordNumber;
  } catch (...) {
    try {
      file.EndWrite();
    } catch (const tarn::ETarnEngineError&) {
      // The lock goes with the file when it closes; the update's error is the one to report.
    }
    throw;
  }
}

int RunUpdate(const std::vector<std::string>& args) {
  tarntool::TWriteArguments arguments =
      tarntool::ParseWriteArguments(args, kUsage, {"--key", "--set"}, {"--exclusive", "--truncate"});
  tarntool::TJsonValue key = tarntool::ParseJsonOption("--key", arguments.Values.at("--key"));
  tarntool::TJsonValue values = tarntool::ParseJsonOption("--set", arguments.Values.at("--set"));
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForWriting(file, arguments);
  tarntool::TStopSignals signals;
  int32_t recordNumber = UpdateByKey(file, key, values, arguments.Flags.contains("--truncate"));
  file.CloseTable();
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("updated"), json.Number(static_cast<int64_t>(recordNumber));
  json.EndObject();
  std::cout << json.Text() << '\n';
  if (tarntool::TStopSignals::Requested() != 0)
    return tarntool::TStopSignals::Report("the update of record " + std::to_string(recordNumber) + " was made whole");
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(update, "update", kUsage, RunUpdate);
