// The frame of the helper programs that tests start as further users of a table: the table
// named by the first argument is opened shared, then every line read from standard input is a
// command, answered on standard output with what the program's command handler returns, or
// "error CODE" when the engine refuses it. The table is closed at the end of the input.
// Header-only: every helper is a program of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"

namespace tarntest {

struct THelperProgram {
  // Shown after "usage: " when the arguments do not fit.
  const char* usage = "";
  // How many arguments may follow the table's name.
  int optionalArguments = 0;
  // Answers "open" once the table is open, or "error CODE" and ends with 1 when it cannot be
  // opened. Without it a failed open ends the program with the engine error.
  bool announceOpen = false;
  // Settings made before the table is opened, from the arguments after the table's name.
  std::function<void(tarn::TDataFile&, const std::vector<std::string>&)> configure = nullptr;
};

// The record-lock commands of the helpers: "lock N", "unlock N" and "retries R WAIT"
// (LockRetryCount and LockWaitTime), the rest of the line read from `words`. Nothing for
// another command.
inline std::optional<std::string> RunLockCommand(tarn::TDataFile& table, const std::string& command,
                                                 std::istream& words) {
  if (command == "lock" || command == "unlock") {
    int32_t record = 0;
    words >> record;
    if (command == "lock") table.LockRecord(record);
    else table.UnlockRecord(record);
    return "ok";
  }
  if (command == "retries") {
    int retries = 0;
    int wait = 0;
    words >> retries >> wait;
    table.SetLockRetryCount(static_cast<uint8_t>(retries));
    table.SetLockWaitTime(static_cast<uint16_t>(wait));
    return "ok";
  }
  return std::nullopt;
}

// Answers one command: its first word `command`, its arguments still to read from `words`.
using THelperCommand = std::function<std::string(tarn::TDataFile& table, const std::string& command,
                                                 std::istream& words)>;

inline int RunHelperProgram(int argc, char** argv, const THelperProgram& program,
                            const THelperCommand& run) {
  if (argc < 2 || argc > 2 + program.optionalArguments) {
    std::cerr << "usage: " << program.usage << "\n";
    return 2;
  }
  tarn::TEngineScope engine;
  tarn::TDataFile table;
  table.SetFileName(argv[1]);
  table.SetExclusive(false);
  if (program.configure) program.configure(table, std::vector<std::string>(argv + 2, argv + argc));
  if (program.announceOpen) {
    try {
      table.OpenTable();
    } catch (const tarn::ETarnEngineError& e) {
      std::cout << "error " << e.Code() << std::endl;
      return 1;
    }
    std::cout << "open" << std::endl;
  } else {
    table.OpenTable();
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string answer;
    try {
      answer = run(table, command, words);
    } catch (const tarn::ETarnEngineError& e) {
      answer = "error " + std::to_string(e.Code());
    }
    std::cout << answer << std::endl;
  }
  table.CloseTable();
  return 0;
}

}  // namespace tarntest
