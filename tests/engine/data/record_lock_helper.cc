// A second user of a table for the record-locking tests: opens the table shared and obeys
// commands read line by line from standard input, answering each on standard output with
// "ok", "ok VALUE" or "error CODE".
//
//   lock N       unlock N       unlockall
//   read N F     (VALUE: the integer in field F of record N)
//   update N F V (field F of record N set to the integer V; the record lock is kept or taken
//                 for the change and given back when it was not held)
//   retries R WAIT   (LockRetryCount and LockWaitTime)
//   die          (ends at once, no clean-up)
#include <unistd.h>

#include <istream>
#include <optional>
#include <string>
#include <variant>

#include "engine/base/engine_error.h"
#include "engine/data/data_file.h"
#include "tests/engine/data/helper_program.h"

namespace {

using tarn::TDataFile;

std::string Run(TDataFile& table, const std::string& command, std::istream& words) {
  if (std::optional<std::string> answer = tarntest::RunLockCommand(table, command, words))
    return *answer;
  int32_t record = 0;
  if (command == "unlockall") {
    table.UnlockAllRecords();
    return "ok";
  }
  if (command == "read" || command == "update") {
    int field = 0;
    words >> record >> field;
    std::vector<uint8_t> image = table.ReadRecord(record);
    const tarn::TFieldDescriptor descriptor = table.GetFieldDescriptor(field);
    if (command == "read")
      return "ok " + std::to_string(std::get<int64_t>(tarn::ReadFieldValue(descriptor, image)));
    int64_t value = 0;
    words >> value;
    tarn::WriteFieldValue(descriptor, image, value);
    table.UpdateRecord(record, image, false);
    return "ok";
  }
  if (command == "die") _exit(0);
  return "error unknown-command";
}

}  // namespace

int main(int argc, char** argv) {
  return tarntest::RunHelperProgram(argc, argv, {.usage = "data_record_lock_helper TABLE.DAT"},
                                    Run);
}
