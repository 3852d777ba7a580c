/*
 * Writes the workers' change logs and later replays them into the records that should remain.
 * Reading order does not carry the order of events across logs, so changes are filed per token
 * under the state they start from, and only after the last log is read does the replay follow each
 * token's chain from its first state. What does not fit such a chain, such as a second change from
 * one state, becomes a text in Problems instead of an exception.
 */
#include "tools/tarn_stress/stress_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnstress {

void TWorkerCounts::Add(const TWorkerCounts& other) {
  Appends += other.Appends;
  Updates += other.Updates;
  Deletes += other.Deletes;
  RecordLocked += other.RecordLocked;
  RecordGone += other.RecordGone;
  LockFailed += other.LockFailed;
}

// O_TRUNC empties a log left under the same name by an earlier run, whose lines the replay would
// otherwise take for this one's.
TStressLog::TStressLog(const std::string& path)
    : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)) {
  if (fd_ < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
}

TStressLog::~TStressLog() { close(fd_); }

// One write per line, so that a worker that dies leaves whole lines only.
void TStressLog::Write(const std::string& line) {
  std::string text = line + "\n";
  // write may take only part of the text, so the loop goes on from done until the whole line is
  // out.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("cannot write the log: ") + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

void TStressLog::Appended(int64_t token, int64_t group, const std::string& name) {
  Write("A " + std::to_string(token) + " " + std::to_string(group) + " " + name);
}

void TStressLog::Updated(int64_t token, const std::string& from, int64_t group,
                         const std::string& name) {
  Write("U " + std::to_string(token) + " " + from + " " + std::to_string(group) + " " + name);
}

void TStressLog::Deleted(int64_t token, const std::string& from) {
  Write("D " + std::to_string(token) + " " + from);
}

void TStressLog::Finished(const TWorkerCounts& c) {
  std::ostringstream line;
  line << "S " << c.Appends << " " << c.Updates << " " << c.Deletes << " " << c.RecordLocked << " "
       << c.RecordGone << " " << c.LockFailed;
  Write(line.str());
}

namespace {

// One logged change of a record that was already there.
struct TChange {
  bool Delete = false;
  int64_t Group = 0;
  std::string Name;
  std::string Where;  // "log N line L"
};

struct TTokenHistory {
  int Starts = 0;  // the initial record plus appends: exactly one for a sound run
  TRecordState Start;
  std::map<std::string, TChange> Changes;  // by the state they start from
};

class TReplay {
 public:
  explicit TReplay(TReplayResult& result) : result_(result) {}

  void Initial(const std::map<int64_t, TRecordState>& initial) {
    for (const auto& [token, state] : initial) {
      TTokenHistory& history = tokens_[token];
      // An initial record counts as a start, so a later append of the same token brings Starts to
      // 2 and is reported.
      ++history.Starts;
      history.Start = state;
    }
  }

  void ReadLog(size_t logNumber, const std::string& path) {
    std::ifstream in(path);
    if (!in) {
      Problem("log " + std::to_string(logNumber) + " (" + path + ") cannot be read");
      return;
    }
    std::string line;
    bool finished = false;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
      std::string where = "log " + std::to_string(logNumber) + " line " + std::to_string(lineNumber);
      if (finished) Problem(where + ": a line after the final counts");
      if (!ReadLine(line, where)) Problem(where + ": cannot be read: \"" + line + "\"");
      // A malformed S line is reported above but still counts as the final one, which avoids a
      // second message about a missing end.
      finished = finished || line.rfind("S ", 0) == 0;
    }
    if (!finished) Problem("log " + std::to_string(logNumber) + " ends without the final counts (the worker did not finish)");
  }

  void Finish() {
    for (auto& [token, history] : tokens_) Walk(token, history);
  }

 private:
  bool ReadLine(const std::string& line, const std::string& where) {
    std::istringstream words(line);
    std::string kind;
    int64_t token = 0;
    words >> kind;
    if (kind == "S") {
      TWorkerCounts c;
      words >> c.Appends >> c.Updates >> c.Deletes >> c.RecordLocked >> c.RecordGone >> c.LockFailed;
      // A missing or non-numeric field puts the stream in a failed state; nothing of the line is
      // then added to Totals.
      if (!words) return false;
      result_.Totals.Add(c);
      return true;
    }
    words >> token;
    if (kind == "A") {
      TRecordState state;
      state.Token = token;
      words >> state.Group >> state.Name;
      if (!words) return false;
      state.Notes = NotesFor(state.Name);
      TTokenHistory& history = tokens_[token];
      if (++history.Starts > 1) Problem(where + ": token " + std::to_string(token) + " appended twice");
      history.Start = state;
      return true;
    }
    TChange change;
    change.Where = where;
    std::string from;
    words >> from;
    if (kind == "U") {
      words >> change.Group >> change.Name;
    } else if (kind == "D") {
      change.Delete = true;
    } else {
      return false;
    }
    if (!words) return false;
    // emplace does not replace: the first change from a state stays in the chain, and the second
    // is only reported, with the place of both.
    auto [it, added] = tokens_[token].Changes.emplace(from, change);
    if (!added)
      Problem(where + ": token " + std::to_string(token) + " changed twice from state " + from +
              " (also " + it->second.Where + "): a lost update");
    return true;
  }

  // From the first state through the chain of changes; every change must be reached.
  void Walk(int64_t token, TTokenHistory& history) {
    std::string label = "token " + std::to_string(token);
    if (history.Starts == 0) {
      Problem(label + " was changed but never appended");
      return;
    }
    TRecordState state = history.Start;
    bool live = true;
    // Example: with start n1, a change from n1 to n2 and a delete from n2, the loop takes both and
    // live turns false. A change from n5 is never reached and is left for the report below.
    for (auto next = history.Changes.find(state.Name); live && next != history.Changes.end();
         next = history.Changes.find(state.Name)) {
      if (next->second.Delete) {
        live = false;
      } else {
        state.Group = next->second.Group;
        state.Name = next->second.Name;
        state.Notes = NotesFor(state.Name);
      }
      // Each step removes the change it used, so names that lead back to an earlier state cannot
      // make the loop endless.
      history.Changes.erase(next);
    }
    for (const auto& [from, change] : history.Changes)
      Problem(change.Where + ": " + label + " changed from state " + from +
              ", which it never had when the change was made");
    if (live) result_.Records[token] = state;
  }

  void Problem(const std::string& text) { result_.Problems.push_back(text); }

  // Held by reference, so the result must outlive the replay; ReplayLogs declares it first.
  TReplayResult& result_;
  std::map<int64_t, TTokenHistory> tokens_;
};

}  // namespace

TReplayResult ReplayLogs(const std::map<int64_t, TRecordState>& initial,
                         const std::vector<std::string>& logPaths) {
  TReplayResult result;
  TReplay replay(result);
  replay.Initial(initial);
  // Log numbers in messages start at 1 while workers count from 0, so "log 1" belongs to worker 0.
  for (size_t n = 0; n < logPaths.size(); ++n) replay.ReadLog(n + 1, logPaths[n]);
  replay.Finish();
  return result;
}

}  // namespace tarnstress
