// SIGINT and SIGTERM in the writing commands: while a TStopSignals lives, either signal only
// asks the command to stop, so that the change under way is finished (and the table left
// consistent) before the command ends. A blocking read of standard input is interrupted, and
// every later read of it finds its end.
#pragma once

#include <string>

namespace tarntool {

class TStopSignals {
 public:
  TStopSignals();   // installs the handlers
  ~TStopSignals();  // puts the previous ones back
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The signal that asked to stop, 0 for none.
  static int Requested();
  // Says on standard error that the command stopped, and what `committed` says it kept;
  // returns the exit status for the signal (128 + its number).
  static int Report(const std::string& committed);
};

}  // namespace tarntool
