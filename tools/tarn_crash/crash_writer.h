// The writer of a crash run: a child process of tarn-crash that changes the stress table at
// random until it is killed, and tells its parent on standard output, one line per step:
//   "R"                       the table is open
//   "B A token name"          an append begins     "B U token name"  an update begins
//   "B D token"               a delete begins      "B F"             a flush point begins
//   "C"                       the change begun last returned
//   "F"                       the flush point returned
// Each line is written with one write() after the engine call returned, so every line the
// parent reads happened. The writer changes only records whose Name begins with its own
// prefix ("w" and its slot), so that writers sharing the table never touch each other's.
#pragma once

#include <cstdint>
#include <string>

namespace tarncrash {

struct TWriterOptions {
  std::string Table;
  int Slot = 0;
  bool Exclusive = false;
  uint64_t Seed = 1;
  int64_t TokenBase = 0;  // the tokens this writer hands out lie above it
};

int RunWriter(const TWriterOptions& options);

}  // namespace tarncrash
