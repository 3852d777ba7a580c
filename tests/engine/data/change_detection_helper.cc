// Another user of a shared table for the change-detection tests: opens the table given on the
// command line shared and obeys commands read line by line from standard input, answering
// each with "ok" or "error CODE". Records are found by their ID through the cursor.
//
//   append ID NAME     a new record
//   rename ID NAME     the record's Name changed (locked for the edit, as an editor does)
//   delete ID          the record deleted
// The table: ID (integer, primary), Name (string), then any further fields.
#include <iostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"

namespace {

using tarn::TDataFile;

constexpr int kId = 1, kName = 2;

// Leaves the cursor on the record with `id`.
void GotoId(TDataFile& table, int64_t id) {
  std::vector<uint8_t> image(table.RecordImageSize());
  table.GotoFirst();
  while (table.ReadNext(image.data()) == 0) {
    if (std::get<int64_t>(tarn::ReadFieldValue(table.GetFieldDescriptor(kId), image)) == id) return;
  }
  tarn::RaiseEngineError(tarn::errRecordNotFound, table.FileName());
}

std::string Run(TDataFile& table, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  int64_t id = 0;
  std::string name;
  words >> command >> id >> name;
  if (command == "append") {
    std::vector<uint8_t> image;
    table.InitRecord(image);
    tarn::WriteFieldValue(table.GetFieldDescriptor(kId), image, id);
    tarn::WriteFieldValue(table.GetFieldDescriptor(kName), image, name);
    table.AppendRecord(image, true);
    return "ok";
  }
  if (command == "rename") {
    GotoId(table, id);
    std::vector<uint8_t> image(table.RecordImageSize());
    table.ReadCurrent(image.data(), true);
    tarn::WriteFieldValue(table.GetFieldDescriptor(kName), image, name);
    table.UpdateRecord(image, true, true);
    return "ok";
  }
  if (command == "delete") {
    GotoId(table, id);
    table.DeleteRecord(true);
    return "ok";
  }
  return "error unknown-command";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: data_change_detection_helper TABLE.DAT\n";
    return 2;
  }
  tarn::TEngineScope engine;
  TDataFile table;
  table.SetFileName(argv[1]);
  table.SetExclusive(false);
  table.OpenTable();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string answer;
    try {
      answer = Run(table, line);
    } catch (const tarn::ETarnEngineError& e) {
      answer = "error " + std::to_string(e.Code());
    }
    std::cout << answer << std::endl;
  }
  table.CloseTable();
  return 0;
}
