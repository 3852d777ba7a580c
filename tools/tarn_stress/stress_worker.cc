/*
 * Drives one worker's random load on the shared table. RunWorker builds a TWorker, which opens the
 * table, and Run then waits for the start and repeats Step until the time or the worker's token
 * range is used up. Updates and deletes lock a record first and read it again under that lock,
 * because the slot was picked without one. A change is logged and counted after the engine call
 * has returned, so a call that throws leaves neither behind.
 */
#include "tools/tarn_stress/stress_worker.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "engine/data/field_value.h"
#include "tools/tarn_stress/stress_log.h"
#include "tools/tarn_stress/stress_table.h"

namespace tarnstress {

namespace {

using Clock = std::chrono::steady_clock;

// Record locks are tried a few times only: under contention a refusal is an outcome to count,
// not to wait for.
constexpr uint8_t kLockRetries = 3;
constexpr uint16_t kLockWaitMs = 5;
constexpr int64_t kGroups = 50;

// The read lock for one read, given back however the read ends.
class TReadScope {
 public:
  // If BeginRead throws, the object was never constructed, so the destructor does not run and
  // EndRead is not called without its counterpart.
  explicit TReadScope(tarn::TDataFile& table) : table_(table) { table_.BeginRead(); }
  ~TReadScope() {
    // Destructors are noexcept by default: an engine error leaving this one would end the process
    // instead of reaching Run.
    try {
      table_.EndRead();
    } catch (const tarn::ETarnEngineError&) {
      // The byte goes with the file when it closes.
    }
  }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

 private:
  tarn::TDataFile& table_;
};

class TWorker {
 public:
  // Adding the worker number gives each worker of a run its own random sequence: seed 7 and worker
  // 2 start from 7000023. The same pair repeats the sequence, but not how the processes
  // interleave.
  explicit TWorker(const TWorkerOptions& options)
      : options_(options), log_(options.LogPath), random_(options.Seed * 1000003u + static_cast<uint64_t>(options.Worker)) {
    table_.SetFileName(options.Table);
    table_.SetExclusive(false);
    table_.SetStrictChangeDetection(options.Strict);
    table_.OpenTable();
    table_.SetLockRetryCount(kLockRetries);
    table_.SetLockWaitTime(kLockWaitMs);
    fields_ = ResolveFields(table_);
  }

  void Run() {
    AwaitStart();
    // The clock is read after AwaitStart, so waiting for the other workers does not shorten the
    // run.
    Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(options_.Seconds));
    // Token offsets run from 1 to 999999, so worker 0 stops short of worker 1, whose first offset
    // is 1000001.
    while (Clock::now() < end && appended_ < kTokensPerWorker - 1) {
      try {
        Step();
      } catch (const tarn::ETarnEngineError& e) {
        if (!Count(e.Code())) throw;
        // The step may have thrown while holding its record lock, which would otherwise stay in
        // place during the following steps.
        table_.UnlockAllRecords();
      }
    }
    log_.Finished(counts_);
    table_.CloseTable();
  }

 private:
  // Every worker opens the table before any of them changes it, and all run for the same time.
  void AwaitStart() {
    if (options_.ReadyFd >= 0) {
      char ready = 'r';
      ssize_t n = 0;
      do {
        n = write(options_.ReadyFd, &ready, 1);
      } while (n < 0 && errno == EINTR);
      close(options_.ReadyFd);
    }
    if (options_.GoFd >= 0) {
      char byte = 0;
      ssize_t n = 0;
      // A signal can interrupt the blocked read; without the retry this worker would start before
      // the others are ready.
      do {
        n = read(options_.GoFd, &byte, 1);
      } while (n < 0 && errno == EINTR);
      close(options_.GoFd);
    }
  }

  void Step() {
    // 0 to 3 append, 4 to 7 update, 8 and 9 delete. An empty table turns the last two into an
    // append as well, since PickRecord returns 0.
    uint64_t pick = random_() % 10;
    int32_t recordNumber = pick < 4 ? 0 : PickRecord();
    if (recordNumber == 0) Append();
    else if (pick < 8) Update(recordNumber);
    else Delete(recordNumber);
  }

  // False makes Run rethrow the error, so a code added here no longer stops the worker.
  bool Count(uint16_t code) {
    switch (code) {
      case tarn::errRecordLocked: ++counts_.RecordLocked; return true;
      case tarn::errRecordNotFound: ++counts_.RecordGone; return true;
      case tarn::errLockFailed: ++counts_.LockFailed; return true;
      default: return false;
    }
  }

  // A slot of the table as it is now (0: none yet).
  int32_t PickRecord() {
    int32_t slots = 0;
    {
      // The lock covers just the count. The chosen slot may be deleted before it is locked, which
      // ReadLocked checks.
      TReadScope read(table_);
      slots = table_.SlotCount();
    }
    if (slots == 0) return 0;
    return 1 + static_cast<int32_t>(random_() % static_cast<uint64_t>(slots));
  }

  std::string NewName() {
    // The counter moves before the name is used, so a failed step leaves a gap and never a
    // repeated name.
    return options_.Tag + "." + std::to_string(options_.Worker) + "." + std::to_string(++names_);
  }

  void Append() {
    // With TokenBase 0, worker 2 starts at 2000001. A failed append uses up its token too.
    int64_t token = options_.TokenBase + options_.Worker * kTokensPerWorker + ++appended_;
    int64_t group = static_cast<int64_t>(random_() % kGroups);
    std::string name = NewName();
    std::vector<uint8_t> image;
    table_.InitRecord(image);
    tarn::WriteFieldValue(table_.GetFieldDescriptor(fields_.Token), image, token);
    tarn::WriteFieldValue(table_.GetFieldDescriptor(fields_.Group), image, group);
    tarn::WriteFieldValue(table_.GetFieldDescriptor(fields_.Name), image, name);
    std::string notes = NotesFor(name);
    table_.SetBlobValue(fields_.Notes, image,
                        {reinterpret_cast<const uint8_t*>(notes.data()), notes.size()});
    table_.AppendRecord(image);
    log_.Appended(token, group, name);
    ++counts_.Appends;
  }

  // The record as it is under its lock; false when another process deleted it first.
  bool ReadLocked(int32_t recordNumber, std::vector<uint8_t>& image, TRecordState& state) {
    // One read lock spans the record and its memo, so both belong to the same state.
    TReadScope read(table_);
    image = table_.ReadRecord(recordNumber);
    if (image[tarn::kRecordStatusOffset] != 0) return false;
    state = ReadState(table_, fields_, recordNumber, image);
    return true;
  }

  void Update(int32_t recordNumber) {
    table_.LockRecord(recordNumber);
    std::vector<uint8_t> image;
    TRecordState old;
    if (!ReadLocked(recordNumber, image, old)) {
      ++counts_.RecordGone;
      table_.UnlockRecord(recordNumber);
      return;
    }
    int64_t group = static_cast<int64_t>(random_() % kGroups);
    std::string name = NewName();
    // The image still holds the values just read, so Token and ID keep theirs; Group, Name and
    // Notes are replaced.
    tarn::WriteFieldValue(table_.GetFieldDescriptor(fields_.Group), image, group);
    tarn::WriteFieldValue(table_.GetFieldDescriptor(fields_.Name), image, name);
    std::string notes = NotesFor(name);
    table_.SetBlobValue(fields_.Notes, image,
                        {reinterpret_cast<const uint8_t*>(notes.data()), notes.size()});
    table_.UpdateRecord(recordNumber, image, true);
    log_.Updated(old.Token, old.Name, group, name);
    ++counts_.Updates;
  }

  void Delete(int32_t recordNumber) {
    table_.LockRecord(recordNumber);
    std::vector<uint8_t> image;
    TRecordState old;
    if (!ReadLocked(recordNumber, image, old)) {
      ++counts_.RecordGone;
      table_.UnlockRecord(recordNumber);
      return;
    }
    table_.DeleteRecord(recordNumber);
    log_.Deleted(old.Token, old.Name);
    ++counts_.Deletes;
    // Unlocking comes after logging, so no other worker can lock this record before its deletion
    // has been handed to the log.
    table_.UnlockRecord(recordNumber);
  }

  // Held by reference, so the options must outlive the worker.
  const TWorkerOptions& options_;
  // Declared before table_, so it is constructed first and destroyed after the table.
  tarn::TEngineScope engine_;
  tarn::TDataFile table_;
  TStressFields fields_;
  TStressLog log_;
  std::mt19937_64 random_;
  TWorkerCounts counts_;
  int64_t appended_ = 0;
  int64_t names_ = 0;
};

}  // namespace

// An error from opening the table or from Run leaves as an exception, so 0 is returned only for a
// run that reached its end.
int RunWorker(const TWorkerOptions& options) {
  TWorker worker(options);
  worker.Run();
  return 0;
}

}  // namespace tarnstress
