// A writer of a rename journal in a process of its own, for the tests of the journal's lock.
// Renames A.DAT to A.DBK and then N.DAT to A.DAT in the directory named by its argument,
// obeying commands read line by line from standard input and answering each with "ok" or
// "error CODE":
//   begin          writes the journal (and holds its lock)
//   finish MS      waits MS milliseconds, then carries out the renames and removes the journal
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/rename_journal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: base_rename_journal_helper DIRECTORY\n";
    return 2;
  }
  const std::string directory = argv[1];
  tarn::TEngineScope engine;
  tarn::TRenameJournal journal;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    try {
      if (command == "begin") {
        journal.Begin(directory + "/A.RNJ", {{"A.DAT", "A.DBK"}, {"N.DAT", "A.DAT"}});
      } else if (command == "finish") {
        int ms = 0;
        words >> ms;
        usleep(static_cast<useconds_t>(ms) * 1000);
        journal.Run();
        journal.Finish();
      } else {
        std::cout << "unknown" << std::endl;
        continue;
      }
      std::cout << "ok" << std::endl;
    } catch (const tarn::ETarnEngineError& e) {
      std::cout << "error " << e.Code() << std::endl;
    }
  }
  return 0;
}
