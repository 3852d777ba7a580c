// `tarn delete TABLE --key JSON-ARRAY [--exclusive] [--password-stdin]`: deletes the record
// whose primary key holds the given field values (one per primary index field, in the forms
// `tarn dump` writes) and prints {"deleted": RECNO}. No such record: the engine's 8708.
//
// On a shared table the search and the deletion run under one write lock, so no other user
// can change the record between them.
#include <iostream>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/stop_signals.h"
#include "tools/tarn/table_writing.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kUsage = "delete TABLE --key JSON-ARRAY [--exclusive] [--password-stdin]";

int32_t DeleteByKey(tarn::TDataFile& file, const tarntool::TJsonValue& key) {
  file.BeginWrite();
  try {
    int32_t recordNumber = tarntool::FindByPrimaryKey(file, key);
    // The deletion is one change under the lock already held, and it releases the lock.
    file.DeleteRecord(recordNumber);
    return recordNumber;
  } catch (...) {
    try {
      file.EndWrite();
    } catch (const tarn::ETarnEngineError&) {
      // The lock goes with the file when it closes; the search's error is the one to report.
    }
    throw;
  }
}

int RunDelete(const std::vector<std::string>& args) {
  tarntool::TWriteArguments arguments =
      tarntool::ParseWriteArguments(args, kUsage, {"--key"}, {"--exclusive"});
  tarntool::TJsonValue key = tarntool::ParseJsonOption("--key", arguments.Values.at("--key"));
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForWriting(file, arguments);
  tarntool::TStopSignals signals;
  int32_t recordNumber = DeleteByKey(file, key);
  file.CloseTable();
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("deleted"), json.Number(static_cast<int64_t>(recordNumber));
  json.EndObject();
  std::cout << json.Text() << '\n';
  if (tarntool::TStopSignals::Requested() != 0)
    return tarntool::TStopSignals::Report("record " + std::to_string(recordNumber) + " was deleted");
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(delete, "delete", kUsage, RunDelete);
