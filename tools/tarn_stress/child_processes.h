// Starting, watching and killing the processes of a stress run.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarnstress {

// Starts `program` with `args` (standard input from /dev/null); raises std::runtime_error.
pid_t StartProcess(const std::string& program, const std::vector<std::string>& args);

// The end of one started process.
struct TProcessEnd {
  pid_t Pid = -1;
  int ExitCode = -1;  // the exit status, or -1 when killed by a signal
  int Signal = 0;     // the signal that ended it
  bool KilledByWatchdog = false;
};

// Waits for every process; those still running after `limitSeconds` are killed (SIGKILL).
std::vector<TProcessEnd> WaitForAll(const std::vector<pid_t>& pids, double limitSeconds);

// Runs a program to its end, with its standard output captured; exit status in `exitCode`
// (-1 when a signal ended it or it could not run).
std::string RunCaptured(const std::string& program, const std::vector<std::string>& args,
                        int& exitCode);

// The start of the workers: they inherit a pipe's write end to say that they are ready and
// another's read end that ends when they may go.
class TStartPipes {
 public:
  TStartPipes();  // raises std::runtime_error
  ~TStartPipes();
  TStartPipes(const TStartPipes&) = delete;
  TStartPipes& operator=(const TStartPipes&) = delete;

  int WorkerReadyEnd() const { return ready_[1]; }
  int WorkerGoEnd() const { return go_[0]; }
  // After the workers are started: waits until `count` of them are ready, all of them
  // have ended, or `limitSeconds` have passed.
  void AwaitReady(int count, double limitSeconds);
  void Go();

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

// The path of the running program.
std::string SelfPath();

}  // namespace tarnstress
