#include "tools/tarn/stop_signals.h"

#include <signal.h>
#include <string.h>

#include <iostream>

namespace tarntool {

namespace {

volatile sig_atomic_t requested = 0;
struct sigaction previousInt;
struct sigaction previousTerm;

void AskToStop(int signal) { requested = signal; }

}  // namespace

TStopSignals::TStopSignals() {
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
}

int TStopSignals::Requested() { return requested; }

int TStopSignals::Report(const std::string& committed) {
  int signal = requested;
  std::cerr << "stopped by " << (signal == SIGINT ? "SIGINT" : "SIGTERM") << "; " << committed << '\n';
  return 128 + signal;
}

}  // namespace tarntool
