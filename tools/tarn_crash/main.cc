// tarn-crash TABLE --iterations N [--seed S] [--writers W] [--restructure-every K] [--tarn PATH]
//
// Each iteration starts writers on the table (a new table is created when it does not exist):
// every other iteration W writers sharing it (2 by default), the others one writer that opens
// it exclusively and makes flush points of its own (every other one of them as a bulk load,
// and every other one of them on a new, empty table). Each writer is killed with SIGKILL at a
// random moment. Then the table is opened (which rolls back what a killed writer left half
// done), `tarn verify` checks it, and its records are compared with what the writers reported:
// every committed change must be there, nothing else may have changed, and a change in flight
// at the kill (for an exclusive writer: everything since its last flush point, when it was
// flushing) must be there whole or not at all. With --restructure-every K, every Kth iteration
// then runs `tarn restructure` on the table (a full rebuild that gives Name another size,
// keeping backups every other time) and kills it (SIGKILL) at a random moment of the time a
// restructure takes: the table must open and verify with exactly the records it had, in the
// old structure or the new one, with nothing left beside it but its files and backups. Prints
// one JSON summary; exit status 0 when every check passed, 1 when one failed, 2 for a usage
// error.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tools/common/program_options.h"
#include "tools/tarn_crash/crash_writer.h"
#include "tools/tarn_stress/child_processes.h"
#include "tools/tarn_stress/stress_table.h"

namespace {

using TRecords = std::map<int64_t, std::string>;  // token -> name

struct TChange {
  char Kind = 0;  // 'A', 'U', 'D'
  int64_t Token = 0;
  std::string Name;
};

void Apply(TRecords& records, const std::vector<TChange>& changes) {
  for (const TChange& change : changes) {
    if (change.Kind == 'D') {
      records.erase(change.Token);
    } else {
      records[change.Token] = change.Name;
    }
  }
}

// What one writer reported: the changes it committed and the unit whose fate the kill decides.
struct TWriterReport {
  std::vector<TChange> Committed;
  std::vector<TChange> Uncertain;
  int64_t Lines = 0;
};

TWriterReport ReadReport(const std::string& output, bool exclusive) {
  TWriterReport report;
  std::optional<TChange> inFlight;
  std::vector<TChange> pending;  // exclusive: changes since the last flush point
  bool flushing = false;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof() && !output.empty() && output.back() != '\n') break;  // cut by the kill
    ++report.Lines;
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "B") {
      TChange change;
      std::string kind;
      words >> kind;
      if (kind == "F") {
        flushing = true;
        continue;
      }
      change.Kind = kind[0];
      words >> change.Token >> change.Name;
      inFlight = change;
    } else if (tag == "C" && inFlight) {
      (exclusive ? pending : report.Committed).push_back(*inFlight);
      inFlight.reset();
    } else if (tag == "F") {
      report.Committed.insert(report.Committed.end(), pending.begin(), pending.end());
      pending.clear();
      flushing = false;
    }
  }
  if (exclusive) {
    // Changes after the last flush point are gone unless the flush was under way.
    if (flushing) report.Uncertain = pending;
  } else if (inFlight) {
    report.Uncertain = {*inFlight};
  }
  return report;
}

struct TOptions {
  std::string Table;
  int64_t Iterations = 0;
  uint64_t Seed = 0;
  int Writers = 2;
  int64_t RestructureEvery = 0;
  std::string Tarn;
};

struct TSummary {
  int64_t Iterations = 0;
  int64_t Kills = 0;
  int64_t SharedKills = 0;
  int64_t ExclusiveKills = 0;
  int64_t CommittedChanges = 0;
  int64_t UncertainPresent = 0;
  int64_t UncertainAbsent = 0;
  int64_t OpenFailures = 0;
  int64_t VerifyFailures = 0;
  int64_t LostChanges = 0;
  int64_t UnexpectedChanges = 0;
  int64_t Records = 0;
  int64_t RestructureKills = 0;
  int64_t RestructuresNew = 0;      // the kill came after the switch-over began: the new table
  int64_t RestructuresOld = 0;      // before it: the old table
  int64_t RestructuresFinished = 0; // ended by themselves before the kill
  double Seconds = 0;
  std::vector<std::string> Problems;
};

// The table's live records (and the size of its Name field); false (with the error) when it
// does not open.
bool ReadTable(const std::string& path, TRecords& records, std::string& error, int* nameSize = nullptr) {
  try {
    tarn::TDataFile table;
    table.SetFileName(path);
    table.OpenTable();
    tarnstress::TStressFields fields = tarnstress::ResolveFields(table);
    if (nameSize != nullptr) *nameSize = table.GetFieldDescriptor(fields.Name).FieldSize;
    table.BeginRead();
    records.clear();
    for (int32_t n = 1; n <= table.SlotCount(); ++n) {
      std::vector<uint8_t> image = table.ReadRecord(n);
      if (image[tarn::kRecordStatusOffset] != 0) continue;
      tarnstress::TRecordState state = tarnstress::ReadState(table, fields, n, image);
      if (state.Notes != tarnstress::NotesFor(state.Name)) {
        error = "record " + std::to_string(n) + " holds a memo that is not its own";
        return false;
      }
      records[state.Token] = state.Name;
    }
    table.EndRead();
    table.CloseTable();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// Counts the differences between what is and what was expected.
void Compare(const TRecords& expected, const TRecords& actual, TSummary& summary) {
  for (const auto& [token, name] : expected) {
    auto found = actual.find(token);
    if (found == actual.end() || found->second != name) ++summary.LostChanges;
  }
  for (const auto& [token, name] : actual) {
    if (expected.find(token) == expected.end()) ++summary.UnexpectedChanges;
  }
}

class TCrashRun {
 public:
  explicit TCrashRun(const TOptions& options) : options_(options), random_(options.Seed) {}

  TSummary Run() {
    auto start = std::chrono::steady_clock::now();
    path_ = tarn::TDataFile().MapFileName(options_.Table);
    if (!std::filesystem::exists(path_)) tarnstress::CreateStressTable(path_);
    std::string error;
    if (!ReadTable(path_, model_, error)) {
      ++summary_.OpenFailures;
      summary_.Problems.push_back("before the first iteration: " + error);
      return Finish(start);
    }
    for (int64_t i = 0; i < options_.Iterations; ++i) {
      if (!Iteration(i)) break;
    }
    summary_.Records = static_cast<int64_t>(model_.size());
    return Finish(start);
  }

 private:
  TSummary Finish(std::chrono::steady_clock::time_point start) {
    summary_.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary_;
  }

  struct TRunning {
    pid_t Pid = -1;
    int Out = -1;
    std::string Output;
  };

  TRunning StartWriter(int64_t iteration, int slot, bool exclusive) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {"--writer", path_, "--slot", std::to_string(slot), "--seed",
                                     std::to_string(random_()), "--tokens",
                                     std::to_string((iteration + 1) * 1000000 + slot * 100000)};
    if (exclusive) args.push_back("--exclusive");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      close(pipeFds[1]);
      std::string self = tarnstress::SelfPath();
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(self.c_str()));
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(self.c_str(), argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    return {pid, pipeFds[0], {}};
  }

  // Reads what is there; false at the end of the output.
  static bool ReadSome(TRunning& writer) {
    char buffer[4096];
    ssize_t n = read(writer.Out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    writer.Output.append(buffer, static_cast<size_t>(n));
    return true;
  }

  static void SleepMs(int64_t ms) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }

  bool Iteration(int64_t iteration) {
    bool exclusive = iteration % 2 == 1;
    // Every other exclusive writer starts on a new, empty table, so that the bulk loads among
    // them build their indexes from the keys they kept.
    if (exclusive && iteration % 4 == 3) {
      for (const char* extension : {".DAT", ".IDX", ".BLB"})
        std::filesystem::remove(std::filesystem::path(path_).replace_extension(extension));
      tarnstress::CreateStressTable(path_);
      model_.clear();
    }
    int count = exclusive ? 1 : options_.Writers;
    std::vector<TRunning> writers;
    for (int slot = 0; slot < count; ++slot) writers.push_back(StartWriter(iteration, slot, exclusive));
    // Each writer runs until it has opened the table and a random time has passed after that.
    for (TRunning& writer : writers) {
      while (writer.Output.find('\n') == std::string::npos && ReadSome(writer)) {
      }
    }
    SleepMs(static_cast<int64_t>(random_() % 60));
    for (TRunning& writer : writers) {
      kill(writer.Pid, SIGKILL);
      SleepMs(static_cast<int64_t>(random_() % 5));
    }
    std::vector<TWriterReport> reports;
    for (TRunning& writer : writers) {
      while (ReadSome(writer)) {
      }
      close(writer.Out);
      int status = 0;
      waitpid(writer.Pid, &status, 0);
      if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
        summary_.Problems.push_back("iteration " + std::to_string(iteration) +
                                    ": a writer ended by itself: " + writer.Output.substr(0, 200));
      }
      ++summary_.Kills;
      ++(exclusive ? summary_.ExclusiveKills : summary_.SharedKills);
      reports.push_back(ReadReport(writer.Output, exclusive));
    }
    ++summary_.Iterations;
    if (!Check(iteration, reports)) return false;
    if (options_.RestructureEvery > 0 && (iteration + 1) % options_.RestructureEvery == 0)
      return KilledRestructure(iteration);
    return true;
  }

  // The stress table's schema for `tarn restructure`, with Name of `nameSize` characters.
  static std::string StressSchema(int nameSize) {
    return R"({"fields": [{"name": "ID", "type": "autoinc"}, {"name": "Token", "type": "integer"},)"
           R"( {"name": "Group", "type": "integer"}, {"name": "Name", "type": "string", "size": )" +
           std::to_string(nameSize) + R"(}, {"name": "Notes", "type": "memo"}], "indexes": [)"
           R"({"name": "", "fields": ["ID"], "unique": true}, {"name": "ByToken", "fields": ["Token"], "unique": true},)"
           R"( {"name": "ByGroup", "fields": ["Group"]}, {"name": "ByName", "fields": ["Name"]}]})";
  }

  std::string TarnProgram() const {
    return options_.Tarn.empty()
               ? (std::filesystem::path(tarnstress::SelfPath()).parent_path() / "tarn").string()
               : options_.Tarn;
  }

  bool KilledRestructure(int64_t iteration) {
    std::string where = "iteration " + std::to_string(iteration) + ", restructure: ";
    int nameSize = nameSize_ == tarnstress::kNameSize ? tarnstress::kNameSize + 8 : tarnstress::kNameSize;
    std::string schema = (std::filesystem::temp_directory_path() /
                          ("tarn-crash-" + std::to_string(getpid()) + "-schema.json")).string();
    { std::ofstream(schema) << StressSchema(nameSize); }
    std::vector<std::string> args = {"restructure", path_, "--schema", schema};
    if (iteration % 2 == 0) args.push_back("--no-backups");
    // A moment within the time the last restructure that ran to its end took (or a little
    // after it, so that some end by themselves).
    auto delay = std::chrono::microseconds(static_cast<int64_t>(random_() % static_cast<uint64_t>(restructureMicros_ * 6 / 5 + 1)));
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      std::string tarn = TarnProgram();
      std::vector<char*> argv = {tarn.data()};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(tarn.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() - start < delay) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      usleep(100);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      // Until one runs to its end, the time a restructure takes is guessed longer each time.
      restructureMicros_ += restructureMicros_ / 4;
    }
    std::filesystem::remove(schema);
    ++summary_.RestructureKills;
    if (WIFEXITED(status)) {
      if (WEXITSTATUS(status) != 0) {
        summary_.Problems.push_back(where + "tarn restructure failed with " + std::to_string(WEXITSTATUS(status)));
        return false;
      }
      ++summary_.RestructuresFinished;
      restructureMicros_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    }
    TRecords actual;
    std::string error;
    int nowSize = 0;
    if (!ReadTable(path_, actual, error, &nowSize)) {
      ++summary_.OpenFailures;
      summary_.Problems.push_back(where + "the table does not open: " + error);
      return false;
    }
    if (!Verify()) {
      ++summary_.VerifyFailures;
      summary_.Problems.push_back(where + "tarn verify found problems");
      return false;
    }
    if (actual != model_) {
      Compare(model_, actual, summary_);
      summary_.Problems.push_back(where + "the records differ from those before the restructure");
      return false;
    }
    if (nowSize != nameSize && nowSize != nameSize_) {
      summary_.Problems.push_back(where + "Name has " + std::to_string(nowSize) + " characters");
      return false;
    }
    if (WIFEXITED(status) && nowSize != nameSize) {
      summary_.Problems.push_back(where + "the restructure returned but left the old table");
      return false;
    }
    if (!WIFEXITED(status)) ++(nowSize == nameSize ? summary_.RestructuresNew : summary_.RestructuresOld);
    nameSize_ = nowSize;
    // Beside the table only its files and their backups.
    std::filesystem::path table(path_);
    for (const auto& entry : std::filesystem::directory_iterator(table.parent_path())) {
      std::string name = entry.path().filename();
      std::string stem = table.stem().string();
      static const std::vector<std::string> kOwn = {".DAT", ".IDX", ".BLB", ".DBK", ".IBK", ".BBK"};
      bool own = name.compare(0, stem.size(), stem) == 0 &&
                 std::find(kOwn.begin(), kOwn.end(), name.substr(std::min(stem.size(), name.size()))) != kOwn.end();
      if (!own) {
        summary_.Problems.push_back(where + "left " + name + " beside the table");
        return false;
      }
    }
    return true;
  }

  bool Check(int64_t iteration, const std::vector<TWriterReport>& reports) {
    std::string where = "iteration " + std::to_string(iteration) + ": ";
    TRecords committed = model_;
    for (const TWriterReport& report : reports) {
      Apply(committed, report.Committed);
      summary_.CommittedChanges += static_cast<int64_t>(report.Committed.size());
    }
    TRecords actual;
    std::string error;
    if (!ReadTable(path_, actual, error)) {
      ++summary_.OpenFailures;
      summary_.Problems.push_back(where + "the table does not open: " + error);
      return false;
    }
    if (!Verify()) {
      ++summary_.VerifyFailures;
      summary_.Problems.push_back(where + "tarn verify found problems");
      return false;
    }
    // Every combination of the uncertain units being there or not.
    size_t units = reports.size();
    for (uint32_t mask = 0; mask < (1u << units); ++mask) {
      TRecords expected = committed;
      for (size_t w = 0; w < units; ++w) {
        if ((mask & (1u << w)) != 0) Apply(expected, reports[w].Uncertain);
      }
      if (expected == actual) {
        for (size_t w = 0; w < units; ++w) {
          if (reports[w].Uncertain.empty()) continue;
          ++((mask & (1u << w)) != 0 ? summary_.UncertainPresent : summary_.UncertainAbsent);
        }
        model_ = actual;
        return true;
      }
    }
    Compare(committed, actual, summary_);
    summary_.Problems.push_back(where + "the records differ from the committed changes");
    return false;
  }

  bool Verify() {
    int exitCode = -1;
    std::string out = tarnstress::RunCaptured(TarnProgram(), {"verify", path_}, exitCode);
    return exitCode == 0 && out.find("\"ok\": true") != std::string::npos;
  }

  TOptions options_;
  std::mt19937_64 random_;
  std::string path_;
  TRecords model_;
  TSummary summary_;
  int nameSize_ = tarnstress::kNameSize;
  int64_t restructureMicros_ = 20000;  // how long the last restructure that ran to its end took
};

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

void Print(const TSummary& s) {
  bool ok = s.Problems.empty() && s.OpenFailures == 0 && s.VerifyFailures == 0 && s.LostChanges == 0 &&
            s.UnexpectedChanges == 0;
  std::ostringstream out;
  out << "{\"ok\": " << (ok ? "true" : "false") << ", \"iterations\": " << s.Iterations
      << ", \"kills\": " << s.Kills << ", \"sharedKills\": " << s.SharedKills
      << ", \"exclusiveKills\": " << s.ExclusiveKills << ", \"committedChanges\": " << s.CommittedChanges
      << ", \"inFlightPresent\": " << s.UncertainPresent << ", \"inFlightAbsent\": " << s.UncertainAbsent
      << ", \"openFailures\": " << s.OpenFailures << ", \"verifyFailures\": " << s.VerifyFailures
      << ", \"lostChanges\": " << s.LostChanges << ", \"unexpectedChanges\": " << s.UnexpectedChanges
      << ", \"records\": " << s.Records << ", \"restructureKills\": " << s.RestructureKills
      << ", \"restructuresNew\": " << s.RestructuresNew << ", \"restructuresOld\": " << s.RestructuresOld
      << ", \"restructuresFinished\": " << s.RestructuresFinished << ", \"seconds\": " << s.Seconds
      << ", \"problems\": [";
  for (size_t i = 0; i < s.Problems.size(); ++i) out << (i ? ", " : "") << Quote(s.Problems[i]);
  out << "]}";
  std::cout << out.str() << std::endl;
}

constexpr const char* kUsage =
    "usage: tarn-crash TABLE --iterations N [--seed S] [--writers W] [--restructure-every K] [--tarn PATH]";

int64_t Number(const std::string& text) {
  size_t used = 0;
  int64_t value = std::stoll(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

int Main(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--writer") {
    tarncrash::TWriterOptions writer;
    for (size_t i = 1; i < args.size(); ++i) {
      auto next = [&] { return i + 1 < args.size() ? args[++i] : throw std::invalid_argument(args[i]); };
      if (args[i] == "--slot") writer.Slot = static_cast<int>(Number(next()));
      else if (args[i] == "--seed") writer.Seed = static_cast<uint64_t>(std::stoull(next()));
      else if (args[i] == "--tokens") writer.TokenBase = Number(next());
      else if (args[i] == "--exclusive") writer.Exclusive = true;
      else writer.Table = args[i];
    }
    return tarncrash::RunWriter(writer);
  }
  TOptions options;
  options.Seed = static_cast<uint64_t>(time(nullptr));
  for (size_t i = 0; i < args.size(); ++i) {
    auto next = [&] { return i + 1 < args.size() ? args[++i] : throw std::invalid_argument(args[i]); };
    if (args[i] == "--iterations") options.Iterations = Number(next());
    else if (args[i] == "--seed") options.Seed = static_cast<uint64_t>(Number(next()));
    else if (args[i] == "--writers") options.Writers = static_cast<int>(Number(next()));
    else if (args[i] == "--restructure-every") options.RestructureEvery = Number(next());
    else if (args[i] == "--tarn") options.Tarn = next();
    else if (!args[i].empty() && args[i][0] == '-') throw std::invalid_argument(args[i]);
    else options.Table = args[i];
  }
  if (options.Table.empty() || options.Iterations < 1 || options.Writers < 1 || options.Writers > 8 ||
      options.RestructureEvery < 0)
    throw std::invalid_argument("arguments");
  tarn::TEngineScope engine;
  TSummary summary = TCrashRun(options).Run();
  Print(summary);
  bool ok = summary.Problems.empty() && summary.LostChanges == 0 && summary.UnexpectedChanges == 0;
  return ok ? 0 : 1;
}

}  // namespace

constexpr tarntool::TProgramHelp kHelp{
    "tarn-crash", "TABLE --iterations N [--seed S] [--writers W] [--tarn PATH]",
    "Kills writers of one table (in shared and exclusive mode) with SIGKILL at random moments\n"
    "and checks after each kill that the table opens, verifies and holds exactly the changes\n"
    "its writers reported committed.",
    "      --iterations N  how many rounds of writers to start and kill\n"
    "      --seed S        the random seed\n"
    "      --writers W     writers per round\n"
    "      --tarn PATH     the tarn program for the checks (default: the one beside this program)\n",
    "Exit status: 0 every check passed, 1 a check failed or a failure, 2 usage error.\n"};

int main(int argc, char** argv) {
  if (auto done = tarntool::AnswerStandardOptions(kHelp, argc, argv)) return *done;
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return Main(args);
  } catch (const std::invalid_argument&) {
    std::cerr << kUsage << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
