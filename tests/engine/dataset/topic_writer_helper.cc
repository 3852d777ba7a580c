// Another user of a shared topic table (the layout of search_test_tables.h): opens the table
// given on the command line shared and obeys commands read line by line from standard input,
// answering each with "ok" or "error CODE".
//
//   append PARENT ID SEQUENCE TOPIC   a new topic (TOPIC is one word)
//   delete RECORD                     the record of that number deleted
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"

namespace {

std::string Run(tarn::TDataFile& table, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "delete") {
    int32_t record = 0;
    if (!(words >> record)) return "error arguments";
    table.DeleteRecord(record);
    return "ok";
  }
  if (command != "append") return "error unknown command";
  int64_t parent = 0, id = 0, sequence = 0;
  std::string topic;
  if (!(words >> parent >> id >> sequence >> topic)) return "error arguments";
  std::vector<uint8_t> image;
  table.InitRecord(image);
  tarn::WriteFieldValue(table.GetFieldDescriptor(1), image, parent);
  tarn::WriteFieldValue(table.GetFieldDescriptor(2), image, id);
  tarn::WriteFieldValue(table.GetFieldDescriptor(3), image, sequence);
  tarn::WriteFieldValue(table.GetFieldDescriptor(4), image, int64_t{1});
  tarn::WriteFieldValue(table.GetFieldDescriptor(5), image, topic);
  table.AppendRecord(image);
  return "ok";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  tarn::TEngineScope engine;
  tarn::TDataFile table;
  table.SetFileName(argv[1]);
  table.OpenTable();
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      std::cout << Run(table, line) << std::endl;
    } catch (const tarn::ETarnEngineError& error) {
      std::cout << "error " << error.Code() << std::endl;
    }
  }
  table.CloseTable();
  return 0;
}
