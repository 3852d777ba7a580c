// The log each tarn-stress worker keeps of its committed changes, and the replay that turns
// the logs into the records the table must hold at the end.
//
// One line per change, written (unbuffered) after the change was committed:
//   A TOKEN GROUP NAME          appended
//   U TOKEN FROM GROUP NAME     updated from the state named FROM
//   D TOKEN FROM                deleted in the state named FROM
//   S APPENDS UPDATES DELETES LOCKED GONE LOCKFAILED   the last line: the worker's counts
// Names hold no blanks. A worker reads the state it changes under the record's lock, so the
// changes of one record form a chain from its first state; two changes from the same state
// are a lost update.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/tarn_stress/stress_table.h"

namespace tarnstress {

struct TWorkerCounts {
  int64_t Appends = 0;
  int64_t Updates = 0;
  int64_t Deletes = 0;
  int64_t RecordLocked = 0;  // 10258: another process held the record
  int64_t RecordGone = 0;    // the record was deleted by another process first (or 8710)
  int64_t LockFailed = 0;    // 10249: the table's read or write lock could not be had

  void Add(const TWorkerCounts& other);
  int64_t Changes() const { return Appends + Updates + Deletes; }
  int64_t Conflicts() const { return RecordLocked + RecordGone + LockFailed; }
};

class TStressLog {
 public:
  // Raises std::runtime_error when the file cannot be made.
  explicit TStressLog(const std::string& path);
  ~TStressLog();
  TStressLog(const TStressLog&) = delete;
  TStressLog& operator=(const TStressLog&) = delete;

  void Appended(int64_t token, int64_t group, const std::string& name);
  void Updated(int64_t token, const std::string& from, int64_t group, const std::string& name);
  void Deleted(int64_t token, const std::string& from);
  void Finished(const TWorkerCounts& counts);

 private:
  void Write(const std::string& line);
  int fd_ = -1;
};

// What the logs say the table holds at the end (by token; Notes from NotesFor), what the
// workers counted, and every inconsistency found in the logs themselves.
struct TReplayResult {
  std::map<int64_t, TRecordState> Records;
  TWorkerCounts Totals;
  std::vector<std::string> Problems;
};

// `initial`: the records the table held before the workers started, by token.
TReplayResult ReplayLogs(const std::map<int64_t, TRecordState>& initial,
                         const std::vector<std::string>& logPaths);

}  // namespace tarnstress
