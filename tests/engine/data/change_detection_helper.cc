// Another user of a shared table for the change-detection tests: opens the table given on the
// command line shared (with strict change detection when "strict" follows) and obeys commands
// read line by line from standard input, answering each with "ok" or "error CODE". Records are
// found by their ID through the cursor.
//
//   append ID NAME     a new record
//   rename ID NAME     the record's Name changed (locked for the edit, as an editor does)
//   delete ID          the record deleted
//   name ID            answers the record's Name instead of "ok"
//   count              answers the number of records the primary index leads to
// The table: ID (integer, primary), Name (string), then any further fields.
#include <istream>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/data/data_file.h"
#include "tests/engine/data/helper_program.h"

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

std::string Run(TDataFile& table, const std::string& command, std::istream& words) {
  int64_t id = 0;
  std::string name;
  words >> id >> name;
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
  if (command == "name") {
    GotoId(table, id);
    std::vector<uint8_t> image(table.RecordImageSize());
    table.ReadCurrent(image.data(), false);
    return std::get<std::string>(tarn::ReadFieldValue(table.GetFieldDescriptor(kName), image));
  }
  if (command == "count") {
    std::vector<uint8_t> image(table.RecordImageSize());
    int count = 0;
    table.GotoFirst();
    while (table.ReadNext(image.data()) == 0) ++count;
    return std::to_string(count);
  }
  return "error unknown-command";
}

}  // namespace

int main(int argc, char** argv) {
  return tarntest::RunHelperProgram(
      argc, argv,
      {.usage = "data_change_detection_helper TABLE.DAT [strict]",
       .optionalArguments = 1,
       .configure =
           [](TDataFile& table, const std::vector<std::string>& options) {
             table.SetStrictChangeDetection(!options.empty() && options[0] == "strict");
           }},
      Run);
}
