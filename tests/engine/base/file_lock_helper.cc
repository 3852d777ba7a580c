// A second process for the sharing and locking tests: opens one file with a TFileHandler and
// obeys commands read line by line from standard input, answering each on standard output
// with "ok", "refused" or "error CODE".
//
//   open shared|exclusive    create       close        die (ends at once, no clean-up)
//   lock OFFSET LEN          unlock OFFSET LEN
//   readlock   readunlock    writelock    writeunlock
//   retries N                (lock retries of readlock/writelock, 1 ms apart)
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "engine/base/engine_session.h"
#include "engine/base/file_handler.h"

namespace {

class THelperHandler : public tarn::TFileHandler {
 public:
  using tarn::TFileHandler::SetLockRetryRule;
};

std::string Answer(bool done) { return done ? "ok" : "refused"; }

std::string Run(THelperHandler& handler, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "open") {
    std::string mode;
    words >> mode;
    handler.SetExclusive(mode == "exclusive");
    handler.SetReadOnly(mode == "readonly");
    handler.OpenFile();
    return "ok";
  }
  if (command == "create") {
    handler.SetExclusive(true);
    handler.CreateFile();
    return "ok";
  }
  if (command == "close") {
    handler.CloseFile();
    return "ok";
  }
  if (command == "lock" || command == "unlock") {
    int32_t offset = 0;
    int32_t length = 0;
    words >> offset >> length;
    return Answer(handler.LockRange(offset, length, command == "lock"));
  }
  if (command == "retries") {
    int32_t retries = 0;
    words >> retries;
    handler.SetLockRetryRule(retries, 1);
    return "ok";
  }
  if (command == "readlock") return Answer(handler.LockForRead());
  if (command == "readunlock") return Answer(handler.UnlockForRead());
  if (command == "writelock") return Answer(handler.LockForWrite());
  if (command == "writeunlock") return Answer(handler.UnlockForWrite());
  if (command == "die") _exit(0);
  return "error unknown-command";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: base_file_lock_helper FILE\n";
    return 2;
  }
  tarn::TEngineScope engine;
  THelperHandler handler;
  handler.SetFileName(argv[1]);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string answer;
    try {
      answer = Run(handler, line);
    } catch (const tarn::ETarnEngineError& e) {
      answer = "error " + std::to_string(e.Code());
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
