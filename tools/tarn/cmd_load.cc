// `tarn load TABLE [--exclusive] [--truncate] [--password-stdin]`: appends one record for each
// line of standard input (after the password line with --password-stdin) and prints
// {"appended": N}. A line is a JSON object of field values (see record_json.h); fields it
// leaves out take their defaults. Blank lines are skipped; line numbers in errors count the
// lines after the password. A value the field cannot hold as given is refused, naming the line
// and the field: a string longer than its field (which --truncate cuts to size instead), a
// string with a NUL character, a date that is not a "YYYY-MM-DD" day, a number out of range.
//
// Each record is its own change, written through at once on a shared table. An exclusive
// table is loaded as one bulk load (the secondary keys go into their trees sorted, at each
// flush point; an empty table's indexes are built from all their keys at the end), and a
// flush point is made whenever the input pauses, so that a load kept waiting for lines has
// the ones before on disk. SIGINT or SIGTERM
// ends the load after the record under way, with the table closed and consistent: it prints
// the count as usual, says on standard error what was kept and exits with 128 + the signal.
// The first line
// that fails ends the load with its error, naming the line; the records before it stay, and
// the failing one leaves no trace (the engine checks a record before it changes anything).
#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/record_json.h"
#include "tools/tarn/stop_signals.h"
#include "tools/tarn/table_writing.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kUsage = "load TABLE [--exclusive] [--truncate] [--password-stdin]";

tarntool::TJsonValue RecordLine(const std::string& line) {
  tarntool::TJsonValue value = tarntool::ParseJson(line);
  if (value.Kind() != tarntool::TJsonKind::kObject)
    throw tarntool::EJsonError("a record must be a JSON object");
  return value;
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Nothing read and not yet taken, and nothing waiting on standard input.
bool InputPauses() {
  if (std::cin.rdbuf()->in_avail() > 0) return false;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) == 0;
}

void PrintAppended(int64_t count) {
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("appended"), json.Number(count);
  json.EndObject();
  std::cout << json.Text() << '\n';
}

int RunLoad(const std::vector<std::string>& args) {
  tarntool::TWriteArguments arguments = tarntool::ParseWriteArguments(args, kUsage, {}, {"--exclusive", "--truncate"});
  const bool truncate = arguments.Flags.contains("--truncate");
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForWriting(file, arguments);
  int64_t appended = 0;
  int64_t lineNumber = 0;
  std::string line;
  tarntool::TStopSignals signals;
  const bool bulk = file.Exclusive();
  const int64_t recordsBefore = file.IndexFile().GetRecordCount();
  // The lines are read through a buffer of standard input's own, whose fill can be seen.
  std::ios::sync_with_stdio(false);
  try {
    if (bulk) file.BeginBulkLoad();
    while (tarntool::TStopSignals::Requested() == 0) {
      if (bulk && InputPauses()) file.FlushBuffers();
      if (!std::getline(std::cin, line)) break;
      // A read the signal interrupted may have returned part of a line: nothing read after
      // the signal is loaded.
      if (tarntool::TStopSignals::Requested() != 0) break;
      ++lineNumber;
      if (Blank(line)) continue;
      std::vector<uint8_t> image;
      file.InitRecord(image);
      tarntool::SetFieldsFromJson(file, RecordLine(line), image, truncate);
      file.AppendRecord(image);
      ++appended;
    }
  } catch (const std::exception& e) {
    // An exclusive table's earlier records reach the disk when it closes; a failure the engine
    // could not undo in memory took the table back to its last flush point, and the count
    // says what is kept.
    if (bulk) appended = file.IndexFile().GetRecordCount() - recordsBefore;
    file.CloseTable();
    PrintAppended(appended);
    throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + e.what());
  }
  if (bulk) file.EndBulkLoad();
  file.CloseTable();
  PrintAppended(appended);
  if (tarntool::TStopSignals::Requested() != 0)
    return tarntool::TStopSignals::Report(std::to_string(appended) + " records were appended and kept");
  return 0;
}

}  // namespace

TARN_REGISTER_COMMAND(load, "load", kUsage, RunLoad);
