// Fault injection for tests: the file handler (and the rollback and rename journals, which
// write files of their own) asks FileFaultHit before each disk write, read, lock, sync and
// rename. A test arms one fault: the Nth operation of one kind (counted from the arming) fails
// with a chosen errno, or, for a write, reaches the file only in part; or the process is
// killed (SIGKILL) just before that operation, as a crash at that point, or stopped (SIGSTOP)
// there until another process lets it go on, which then does the operation. The fault fires once
// and then disarms itself.
//
// Invariants:
//  - while nothing is armed, FileFaultHit is one relaxed atomic load and returns false;
//  - a fired fault stays recorded (FileFaultFired) until the next arming.
#pragma once

#include <cstdint>

namespace tarn {

enum class TFileFaultKind : uint8_t { kWrite, kRead, kLock, kSync, kRename };
inline constexpr int kFileFaultKindCount = 5;

struct TFileFault {
  TFileFaultKind Kind = TFileFaultKind::kWrite;
  int64_t Nth = 1;        // 1: the first operation of that kind after arming
  int OSError = 5;        // EIO
  bool ShortWrite = false;  // a write puts half its bytes into the file, then fails
  bool Kill = false;        // the process dies instead, before the operation
  bool Stop = false;        // the process stops (SIGSTOP) before the operation, then goes on
};

void ArmFileFault(const TFileFault& fault);
void DisarmFileFault();
bool FileFaultFired();
// Whether a fault is armed and has not fired yet: reads that could bypass the injectable
// path (a memory mapping) take it while this holds.
bool FileFaultArmed();
// How many operations of `kind` were seen since the last arming.
int64_t FileFaultCount(TFileFaultKind kind);

// Called before one operation of `kind`: true when it must fail; errno is then set to the
// chosen error, and `shortWrite` (when not null) says whether a write goes in part.
bool FileFaultHit(TFileFaultKind kind, bool* shortWrite = nullptr);

}  // namespace tarn
