// Another user of a shared table for the sharing tests: opens the table given on the command
// line shared ("strict" after it: with strict change detection; "password=P": P is added to
// the session's passwords) and obeys commands
// read line by line from standard input, answering each with "ok", "ok VALUES" or
// "error CODE".
//
//   append TOKEN COUNT    COUNT new records with tokens TOKEN .. TOKEN + COUNT - 1, value 0
//   lock N / unlock N     record locks
//   holdlock N MS         locks record N, answers, and gives it back MS ms later
//   read N                "ok TOKEN VALUE NOTES" of record N, read under the read lock
//   update N VALUE NOTES  Value and Notes of record N (a record lock held stays)
//   delete N              record N deleted
//   retries R WAIT        LockRetryCount and LockWaitTime
//   refresh               the cursor's Refresh: another user's changes are seen
//   count                 "ok N": the records of the table
//   walk INDEX            "ok TOKEN:VALUE:NOTES ..." of every record in the order of INDEX
//                         ("primary" for the primary index)
//   verify                "ok" when the checks of the index file find nothing, else
//                         "problems N FIRST"
// The table: ID (autoincrement, primary), Token (integer, unique), Value (integer, indexed),
// Notes (memo); notes are single words.
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <istream>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "engine/base/engine_error.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_records.h"
#include "engine/index/index_verifier.h"
#include "tests/engine/data/helper_program.h"

namespace {

using tarn::TDataFile;

constexpr int kToken = 2, kValue = 3, kNotes = 4;

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

int64_t Integer(TDataFile& table, int field, const std::vector<uint8_t>& image) {
  return std::get<int64_t>(tarn::ReadFieldValue(table.GetFieldDescriptor(field), image));
}

std::string Read(TDataFile& table, int32_t record) {
  table.BeginRead();
  try {
    std::vector<uint8_t> image = table.ReadRecord(record);
    if (image[tarn::kRecordStatusOffset] != 0) tarn::RaiseEngineError(tarn::errRecordNotFound);
    std::vector<uint8_t> notes = table.ReadBlobValue(record, kNotes, image);
    table.EndRead();
    return "ok " + std::to_string(Integer(table, kToken, image)) + " " +
           std::to_string(Integer(table, kValue, image)) + " " + std::string(notes.begin(), notes.end());
  } catch (...) {
    table.EndRead();
    throw;
  }
}

std::string Walk(TDataFile& table, const std::string& index) {
  table.SelectIndex(index == "primary" ? std::string() : index);
  std::string answer = "ok";
  std::vector<uint8_t> image(table.RecordImageSize());
  table.GotoFirst();
  while (table.ReadNext(image.data()) == 0) {
    std::vector<uint8_t> notes = table.ReadBlobValue(table.CurrentRecordNumber(), kNotes, image);
    answer += " " + std::to_string(Integer(table, kToken, image)) + ":" +
              std::to_string(Integer(table, kValue, image)) + ":" + std::string(notes.begin(), notes.end());
  }
  table.SelectIndex(0);
  return answer;
}

std::string Verify(TDataFile& table) {
  table.BeginRead();
  try {
    tarn::TIndexVerifier verifier(table.IndexFile());
    verifier.CheckHeader();
    verifier.CheckDescriptors();
    verifier.CheckTrees();
    verifier.CheckFreeChains();
    tarn::TDataFileRecords records(table);
    verifier.CheckRecords(records);
    table.EndRead();
    const std::vector<std::string>& problems = verifier.Problems();
    if (problems.empty()) return "ok";
    return "problems " + std::to_string(problems.size()) + " " + problems.front();
  } catch (...) {
    table.EndRead();
    throw;
  }
}

std::string Run(TDataFile& table, const std::string& command, std::istream& words) {
  if (std::optional<std::string> answer = tarntest::RunLockCommand(table, command, words))
    return *answer;
  int32_t record = 0;
  if (command == "append") {
    int64_t token = 0;
    int count = 0;
    words >> token >> count;
    for (int n = 0; n < count; ++n) {
      std::vector<uint8_t> image;
      table.InitRecord(image);
      tarn::WriteFieldValue(table.GetFieldDescriptor(kToken), image, token + n);
      tarn::WriteFieldValue(table.GetFieldDescriptor(kValue), image, int64_t{0});
      table.SetBlobValue(kNotes, image, Bytes("note-" + std::to_string(token + n)));
      table.AppendRecord(image);
    }
    return "ok";
  }
  if (command == "holdlock") {
    int ms = 0;
    words >> record >> ms;
    table.LockRecord(record);
    std::cout << "ok" << std::endl;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    table.UnlockRecord(record);
    return "ok";
  }
  if (command == "read") {
    words >> record;
    return Read(table, record);
  }
  if (command == "update") {
    int64_t value = 0;
    std::string notes;
    words >> record >> value >> notes;
    table.BeginRead();
    std::vector<uint8_t> image = table.ReadRecord(record);
    table.EndRead();
    tarn::WriteFieldValue(table.GetFieldDescriptor(kValue), image, value);
    table.SetBlobValue(kNotes, image, Bytes(notes));
    table.UpdateRecord(record, image, false);
    return "ok";
  }
  if (command == "refresh") {
    table.Refresh();
    return "ok";
  }
  if (command == "count") return "ok " + std::to_string(table.RecordCount());
  if (command == "walk") {
    std::string index;
    words >> index;
    return Walk(table, index);
  }
  if (command == "verify") return Verify(table);
  if (command == "delete") {
    words >> record;
    table.DeleteRecord(record);
    return "ok";
  }
  return "error unknown-command";
}

}  // namespace

int main(int argc, char** argv) {
  const tarntest::THelperProgram program = {
      .usage = "data_sharing_helper TABLE.DAT [strict] [password=PASSWORD]",
      .optionalArguments = 2,
      .announceOpen = true,
      .configure =
          [](TDataFile& table, const std::vector<std::string>& options) {
            for (const std::string& option : options) {
              if (option == "strict") table.SetStrictChangeDetection(true);
              if (option.starts_with("password="))
                tarn::GetCurrentFileSession()->AddPassword(option.substr(9));
            }
          },
  };
  return tarntest::RunHelperProgram(argc, argv, program, Run);
}
