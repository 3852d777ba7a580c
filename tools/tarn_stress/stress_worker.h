// One tarn-stress worker process: random appends, updates and deletes on the shared table
// until its time is up, each committed change logged (stress_log.h).
#pragma once

#include <cstdint>
#include <string>

namespace tarnstress {

struct TWorkerOptions {
  std::string Table;
  std::string LogPath;
  std::string Tag;        // makes this run's names new: "TAG.WORKER.COUNTER"
  int Worker = 0;         // 0 .. processes - 1
  int64_t TokenBase = 0;  // this worker's tokens: TokenBase + Worker * kTokensPerWorker + n
  double Seconds = 0;
  uint64_t Seed = 0;
  bool Strict = false;
  // The start: the worker writes a byte to ReadyFd once the table is open and begins when
  // GoFd reaches its end (the parent closes it when every worker is ready); -1: at once.
  int ReadyFd = -1;
  int GoFd = -1;
};

constexpr int64_t kTokensPerWorker = 1000000;

// Engine errors that another process's work explains are counted and the operation skipped;
// any other error passes on. Returns the exit status.
int RunWorker(const TWorkerOptions& options);

}  // namespace tarnstress
