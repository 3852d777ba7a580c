// A second user of a table for the cursor tests: opens the table shared and obeys commands read
// line by line from standard input, answering each with "ok" or "error CODE".
//
//   lock N      (record N, without retries)
//   unlock N
#include <iostream>
#include <sstream>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dataset_record_lock_helper TABLE\n";
    return 2;
  }
  tarn::TEngineScope engine;
  tarn::TDataFile table;
  table.SetFileName(argv[1]);
  table.SetExclusive(false);
  table.SetLockRetryCount(0);
  table.OpenTable();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    int32_t record = 0;
    words >> command >> record;
    try {
      if (command == "lock") {
        table.LockRecord(record);
      } else if (command == "unlock") {
        table.UnlockRecord(record);
      } else {
        std::cout << "error unknown-command" << std::endl;
        continue;
      }
      std::cout << "ok" << std::endl;
    } catch (const tarn::ETarnEngineError& error) {
      std::cout << "error " << error.Code() << std::endl;
    }
  }
  return 0;
}
