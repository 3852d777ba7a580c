/*
 * Counts file operations by kind while a fault is armed, and makes the planned one fail, or stops
 * or kills the process there.
 */
#include "engine/base/file_faults.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace tarn {

namespace {

std::atomic<bool> armed{false};
std::atomic<bool> fired{false};
TFileFault plan;
std::atomic<int64_t> counts[kFileFaultKindCount];

}  // namespace

void ArmFileFault(const TFileFault& fault) {
  armed.store(false);
  plan = fault;
  for (auto& count : counts) count.store(0);
  fired.store(false);
  armed.store(true);
}

void DisarmFileFault() { armed.store(false); }

bool FileFaultFired() { return fired.load(); }

bool FileFaultArmed() { return armed.load(std::memory_order_relaxed); }

int64_t FileFaultCount(TFileFaultKind kind) { return counts[static_cast<int>(kind)].load(); }

bool FileFaultHit(TFileFaultKind kind, bool* shortWrite) {
  if (!armed.load(std::memory_order_relaxed)) return false;
  // Operations of other kinds are counted too; with kWrite and Nth 3, two writes pass and the
  // third triggers.
  int64_t seen = ++counts[static_cast<int>(kind)];
  if (kind != plan.Kind || seen != plan.Nth) return false;
  armed.store(false);
  if (plan.Kill) raise(SIGKILL);
  if (plan.Stop) {
    raise(SIGSTOP);
    // Reached once the process is continued: the operation then goes ahead, and FileFaultFired
    // stays false.
    return false;
  }
  fired.store(true);
  if (shortWrite != nullptr) *shortWrite = plan.ShortWrite;
  errno = plan.OSError;
  return true;
}

}  // namespace tarn
