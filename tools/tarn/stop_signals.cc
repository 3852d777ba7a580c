#include "tools/tarn/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace tarntool {

namespace {

volatile sig_atomic_t requested = 0;
struct sigaction previousInt;
struct sigaction previousTerm;
int emptyInput = -1;  // /dev/null, open while the handlers are installed

// A signal that comes just before a read of standard input begins does not interrupt it: the
// input is switched to /dev/null, so that every read from now on ends at once. What the
// stream had buffered is left to the command, which looks at Requested() before each change.
void AskToStop(int signal) {
  int saved = errno;
  requested = signal;
  if (emptyInput >= 0) dup2(emptyInput, 0);
  errno = saved;
}

}  // namespace

TStopSignals::TStopSignals() {
  emptyInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
}

TStopSignals::~TStopSignals() {
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  if (emptyInput >= 0) close(emptyInput);
  emptyInput = -1;
}

int TStopSignals::Requested() { return requested; }

int TStopSignals::Report(const std::string& committed) {
  int signal = requested;
  std::cerr << "stopped by " << (signal == SIGINT ? "SIGINT" : "SIGTERM") << "; " << committed << '\n';
  return 128 + signal;
}

}  // namespace tarntool
