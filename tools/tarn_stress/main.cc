// tarn-stress TABLE --processes N --seconds S [--seed X] [--strict] [--log-dir DIR] [--tarn PATH]
//
// Creates the table (or takes the one there), starts N worker processes (this program again,
// in worker mode) that append, update and delete records of the shared table at random for
// S seconds, each logging its committed changes. Then it replays the logs into the records
// the table must hold, compares them with the table (no record lost, duplicated or stale,
// memos equal) and runs `tarn verify` on it (the `tarn` program beside this one unless
// --tarn names it). Prints one JSON summary; exit status 0 only when everything agrees,
// 1 when not, 2 for a usage error. A worker still running 60 seconds after its time is
// killed and reported.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tools/common/program_options.h"
#include "tools/tarn_stress/child_processes.h"
#include "tools/tarn_stress/stress_log.h"
#include "tools/tarn_stress/stress_table.h"
#include "tools/tarn_stress/stress_worker.h"

namespace {

using namespace tarnstress;

// Used twice in RunStress: as the longest wait for the workers to report ready, and as the time
// added to the run length before WaitForAll kills what is left. A run of 10 seconds therefore
// allows its workers 70.
constexpr double kWatchdogGraceSeconds = 60;
// Bounds the problem list in the summary only; problemCount still gives the full number, so a
// badly damaged table doesn't produce an endless line.
constexpr size_t kProblemsShown = 50;

constexpr tarntool::TProgramHelp kHelp{
    "tarn-stress", "TABLE --processes N --seconds S [OPTION]...",
    "Starts N processes that append, update and delete records of one shared table at random\n"
    "for S seconds, each logging what it committed; then checks that the table holds exactly\n"
    "the records the logs add up to and that `tarn verify` finds nothing wrong. Creates the\n"
    "table when it does not exist. Prints one JSON summary.",
    "      --processes N  how many processes share the table\n"
    "      --seconds S    how long they change it\n"
    "      --seed X       the random seed (default: from the clock; the summary shows it)\n"
    "      --strict       the tables use strict change detection\n"
    "      --log-dir DIR  where the processes write their logs (default: a new directory in\n"
    "                     $TMPDIR, removed when the run agrees)\n"
    "      --tarn PATH    the tarn program for the final check (default: the one beside\n"
    "                     this program)\n",
    "Exit status: 0 the table agrees with the logs, 1 it does not or a failure, 2 usage error.\n"};

// Marks a fault in the command line. It derives from std::runtime_error, so main has to catch it
// before std::exception; otherwise a usage error would end with status 1 and a JSON failure
// instead of status 2 and the usage text.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parsed command line of the parent. An empty LogDir asks for a temporary directory and an
// empty Tarn for the program beside this one.
struct TRunOptions {
  std::string Table;
  int Processes = 0;
  double Seconds = 0;
  uint64_t Seed = 0;
  // Kept apart from Seed because 0 is a seed the user may ask for, so the value alone can't show
  // that none was given.
  bool SeedGiven = false;
  bool Strict = false;
  std::string LogDir;
  std::string Tarn;
};

std::string JsonQuote(const std::string& text) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out << '\\' << c;
    else if (c < 0x20) out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << int{c} << std::dec;
    else if (c >= 0x80) out << '?';
    else out << c;
  }
  out << '"';
  return out.str();
}

// Accepts whatever strtod reads to the end of the text, so "0.5" and "1e3" pass, while "10x" stops
// at the x and raises TUsageError. The empty text needs its own test, because strtod then leaves
// `end` on the terminating zero, just as after a good number.
double Number(const std::string& text, const std::string& option) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw TUsageError("bad value for " + option + ": " + text);
  return value;
}

// --- worker mode --------------------------------------------------------------------------

int WorkerMain(const std::vector<std::string>& args) {
  TWorkerOptions o;
  // Arguments are taken in name and value pairs, in the form RunStress builds them. A new worker
  // option has to be added both here and in that list, or the worker ends with a usage error.
  for (size_t n = 0; n + 1 < args.size(); n += 2) {
    const std::string& name = args[n];
    const std::string& value = args[n + 1];
    if (name == "--worker") o.Worker = static_cast<int>(Number(value, name));
    else if (name == "--table") o.Table = value;
    else if (name == "--log") o.LogPath = value;
    else if (name == "--tag") o.Tag = value;
    else if (name == "--token-base") o.TokenBase = static_cast<int64_t>(Number(value, name));
    else if (name == "--seconds") o.Seconds = Number(value, name);
    else if (name == "--seed") o.Seed = std::stoull(value);
    else if (name == "--strict") o.Strict = value == "1";
    else if (name == "--ready-fd") o.ReadyFd = static_cast<int>(Number(value, name));
    else if (name == "--go-fd") o.GoFd = static_cast<int>(Number(value, name));
    else throw TUsageError("unknown worker option " + name);
  }
  // Failures are caught here so that they go to standard error with the worker's number. Left to
  // main, they would be printed as a JSON failure on standard output, which is the form of the
  // parent's summary. The parent sees the status 1 and adds the worker to its problems.
  try {
    return RunWorker(o);
  } catch (const tarn::ETarnEngineError& e) {
    std::cerr << "tarn-stress worker " << o.Worker << ": engine error " << e.Code() << ": "
              << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "tarn-stress worker " << o.Worker << ": " << e.what() << "\n";
  }
  return 1;
}

// --- the run ------------------------------------------------------------------------------

TRunOptions ParseOptions(const std::vector<std::string>& args) {
  TRunOptions o;
  for (size_t n = 0; n < args.size(); ++n) {
    const std::string& arg = args[n];
    // Takes the argument after the current option and moves the loop's own `n` onto it, so the
    // value isn't parsed again as an option or table name. Call it once per option, and only for
    // options that have a value.
    auto value = [&]() -> const std::string& {
      if (n + 1 >= args.size()) throw TUsageError(arg + " needs a value");
      return args[++n];
    };
    if (arg == "--processes") o.Processes = static_cast<int>(Number(value(), arg));
    else if (arg == "--seconds") o.Seconds = Number(value(), arg);
    else if (arg == "--seed") {
      o.Seed = static_cast<uint64_t>(Number(value(), arg));
      o.SeedGiven = true;
    } else if (arg == "--strict") o.Strict = true;
    else if (arg == "--log-dir") o.LogDir = value();
    else if (arg == "--tarn") o.Tarn = value();
    else if (!arg.empty() && arg[0] == '-') throw TUsageError("unknown option " + arg);
    else if (o.Table.empty()) o.Table = arg;
    else throw TUsageError("more than one table given");
  }
  if (o.Table.empty()) throw TUsageError("no table given");
  if (o.Processes < 1 || o.Processes > 64) throw TUsageError("--processes must be 1 to 64");
  // Written as a negated comparison so that "nan", which strtod accepts, is refused too: each
  // comparison with NaN is false. Infinity falls to the upper limit.
  if (!(o.Seconds > 0) || o.Seconds > 86400) throw TUsageError("--seconds must be above 0");
  if (!o.SeedGiven) o.Seed = std::random_device{}();
  return o;
}

// The live records of the table, by token, with every duplicate and every record that cannot be
// read reported.
struct TTableContents {
  // Keyed by token and ordered, which TokenBase relies on to find the highest one. When a token
  // occurs twice, only the first record read is kept here.
  std::map<int64_t, TRecordState> Records;
  std::vector<std::string> Problems;
  // The count held by the index file, which Compare sets against the number of entries in Records.
  int32_t IndexRecordCount = 0;
};

// Scans the slots from 1 to SlotCount, passes over those whose status byte isn't 0, and gathers
// faults in Problems instead of stopping at the first. RunStress calls it before the workers start
// and again after they have ended, so the two results can be related through the logs.
TTableContents ReadTable(const std::string& path) {
  TTableContents contents;
  tarn::TDataFile table;
  table.SetFileName(path);
  // Opened shared, not exclusively, as the table is one that several processes use.
  table.SetExclusive(false);
  table.OpenTable();
  TStressFields fields = ResolveFields(table);
  table.BeginRead();
  std::set<int32_t> ids;
  for (int32_t n = 1; n <= table.SlotCount(); ++n) {
    std::vector<uint8_t> image = table.ReadRecord(n);
    if (image[tarn::kRecordStatusOffset] != 0) continue;
    TRecordState state;
    try {
      state = ReadState(table, fields, n, image);
    } catch (const tarn::ETarnEngineError& e) {
      // A record whose values cannot be read (a damaged memo chain after a worker died) is a
      // problem of this run; the others are still compared.
      contents.Problems.push_back("record " + std::to_string(n) + ": " + e.what());
      // The unreadable record gets no entry in Records, so if its token is expected, Compare
      // reports it as lost as well.
      continue;
    }
    if (!ids.insert(state.RecordID).second)
      contents.Problems.push_back("RecordID " + std::to_string(state.RecordID) + " twice (record " +
                                  std::to_string(n) + ")");
    // emplace leaves the first record in place, so a duplicate is reported but not stored. With
    // tokens 7, 7 and 9 Records holds two entries, and an index count of 3 then gives a further
    // problem in Compare.
    if (!contents.Records.emplace(state.Token, state).second)
      contents.Problems.push_back("token " + std::to_string(state.Token) + " twice (record " +
                                  std::to_string(n) + ")");
  }
  // Read before EndRead, so the count is taken within the same read as the scan it is compared
  // with.
  contents.IndexRecordCount = table.IndexFile().GetRecordCount();
  table.EndRead();
  table.CloseTable();
  return contents;
}

void Compare(const std::map<int64_t, TRecordState>& expected, const TTableContents& found,
             std::vector<std::string>& problems) {
  // The first pass goes from the expected records to the table and finds what is missing or
  // different; the second goes the other way and finds what should not be there. One token can add
  // two problems here, one for its name or group and one for its memo.
  for (const auto& [token, want] : expected) {
    std::string label = "token " + std::to_string(token);
    auto it = found.Records.find(token);
    if (it == found.Records.end()) {
      problems.push_back(label + " lost: expected in state " + want.Name);
      continue;
    }
    const TRecordState& got = it->second;
    if (got.Name != want.Name || got.Group != want.Group)
      problems.push_back(label + " stale: holds " + got.Name + " group " + std::to_string(got.Group) +
                         ", expected " + want.Name + " group " + std::to_string(want.Group));
    // The contents are compared but only the lengths are shown, which keeps memos out of the
    // summary. Two different memos of equal length are thus reported with the same number twice.
    if (got.Notes != want.Notes)
      problems.push_back(label + ": memo of " + std::to_string(got.Notes.size()) +
                         " bytes differs from the expected " + std::to_string(want.Notes.size()));
  }
  for (const auto& [token, got] : found.Records) {
    if (expected.count(token) == 0)
      problems.push_back("token " + std::to_string(token) + " (state " + got.Name +
                         ") is in the table but was deleted or never appended");
  }
  if (found.IndexRecordCount != static_cast<int32_t>(found.Records.size()))
    problems.push_back("the index file counts " + std::to_string(found.IndexRecordCount) +
                       " records, the data file holds " + std::to_string(found.Records.size()));
}

// Tokens of this run lie above every token already in the table.
int64_t TokenBase(const std::map<int64_t, TRecordState>& initial, int processes) {
  // The map is ordered, so its last key is the highest token. An empty table, or one with only
  // negative tokens, counts as 0.
  int64_t highest = initial.empty() ? 0 : std::max<int64_t>(0, initial.rbegin()->first);
  // Rounds up to the start of the next whole block of kTokensPerWorker, even when the highest
  // token is 0. If the highest token lies in the third block, counted from 0 as the first, the
  // base is the start of the fourth.
  int64_t base = (highest / kTokensPerWorker + 1) * kTokensPerWorker;
  // Every worker needs a full block, and the end of the last one has to stay within a signed
  // 32-bit number. RunStress calls this before it starts a process, so a refusal leaves no workers
  // behind.
  if (base + processes * kTokensPerWorker > std::numeric_limits<int32_t>::max())
    throw std::runtime_error("the table's tokens leave no room for another run");
  return base;
}

std::string RunTag() {
  std::ostringstream tag;
  // The low 28 bits of the clock and the process id, both in hexadecimal since std::hex stays in
  // force for the stream. A clock of 0x65A1B2C3 and pid 4660 give "5a1b2c3x1234".
  tag << std::hex << (static_cast<uint64_t>(std::time(nullptr)) & 0xFFFFFFF) << "x" << getpid();
  return tag.str();
}

// `made` tells the caller whether the directory is this run's own and may be deleted; one named by
// the user is never marked so, even if it was created here.
std::string MakeLogDir(const std::string& given, bool& made) {
  made = false;
  if (!given.empty()) {
    std::filesystem::create_directories(given);
    return given;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarn-stress-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable copy that ends in
  // a zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot make a log directory");
  made = true;
  return buffer.data();
}

std::string TarnProgram(const TRunOptions& o) {
  if (!o.Tarn.empty()) return o.Tarn;
  return (std::filesystem::path(SelfPath()).parent_path() / "tarn").string();
}

struct TVerifyOutcome {
  bool Ok = false;
  // Goes into the summary unquoted, so it must be valid as a JSON value even when the check gave
  // no usable output.
  std::string Json = "null";
};

// `tarn verify` prints one JSON object and exits 0 for a sound table.
TVerifyOutcome Verify(const std::string& tarn, const std::string& table,
                      std::vector<std::string>& problems) {
  TVerifyOutcome outcome;
  // Tested first so that a missing program is named as such, with a hint at --tarn, and not
  // reported as a fault found in the table.
  if (access(tarn.c_str(), X_OK) != 0) {
    problems.push_back("the tarn program " + tarn + " cannot be run (give it with --tarn)");
    return outcome;
  }
  int exitCode = -1;
  std::string out = RunCaptured(tarn, {"verify", table}, exitCode);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // Only a single line enclosed in braces is passed on to the summary, where other text would
  // break the JSON. The final line ends were removed above, so a line feed found here means more
  // than one line.
  bool isObject = !out.empty() && out.front() == '{' && out.back() == '}' &&
                  out.find('\n') == std::string::npos;
  if (isObject) outcome.Json = out;
  // All three signs must agree: the exit status, the shape of the output and the ok member. The
  // search is for the exact spelling with one space after the colon, so a change to how `tarn
  // verify` prints its JSON must be followed here.
  outcome.Ok = exitCode == 0 && isObject && out.find("\"ok\": true") != std::string::npos;
  if (!outcome.Ok)
    problems.push_back("tarn verify found problems (exit status " + std::to_string(exitCode) + ")");
  return outcome;
}

int RunStress(const TRunOptions& o) {
  tarn::TEngineScope engine;
  std::string path = tarn::TDataFile().MapFileName(o.Table);
  // Has to be asked before CreateStressTable, as the file exists afterwards.
  bool created = !std::filesystem::exists(path);
  if (created) CreateStressTable(path);
  // The starting state for the replay: without it, records from earlier runs would look like ones
  // that were never appended.
  TTableContents before = ReadTable(path);
  // Faults the table had before the run count too, so a table that starts with a duplicate token
  // can't end with ok true.
  std::vector<std::string> problems = before.Problems;

  bool madeLogDir = false;
  std::string logDir = MakeLogDir(o.LogDir, madeLogDir);
  std::string tag = RunTag();
  int64_t tokenBase = TokenBase(before.Records, o.Processes);
  std::string self = SelfPath();
  std::vector<std::string> logs;
  std::vector<pid_t> pids;
  // Must exist before the first StartProcess, as each worker is given the numbers of two of its
  // descriptors on the command line.
  TStartPipes start;
  try {
    for (int k = 0; k < o.Processes; ++k) {
      logs.push_back(logDir + "/worker-" + std::to_string(k) + ".log");
      pids.push_back(StartProcess(
          self, {"--worker", std::to_string(k), "--table", path, "--log", logs.back(), "--tag", tag,
                 "--token-base", std::to_string(tokenBase), "--seconds", std::to_string(o.Seconds),
                 "--seed", std::to_string(o.Seed), "--strict", o.Strict ? "1" : "0",
                 "--ready-fd", std::to_string(start.WorkerReadyEnd()), "--go-fd",
                 std::to_string(start.WorkerGoEnd())}));
    }
  } catch (...) {
    // Workers that were started must not go on without a parent to check their work.
    WaitForAll(pids, 0);
    // Passed on to main, which prints it as a JSON failure and returns 1.
    throw;
  }
  // Holds the workers back until all can begin together. This also returns when the limit passes
  // or the workers have all ended; the run then simply goes on, and a failed worker shows up by
  // its exit status below.
  start.AwaitReady(o.Processes, kWatchdogGraceSeconds);
  // Taken after the wait, so the time for starting processes doesn't lower the perSecond figure.
  auto started = std::chrono::steady_clock::now();
  start.Go();
  std::vector<TProcessEnd> ends = WaitForAll(pids, o.Seconds + kWatchdogGraceSeconds);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (size_t k = 0; k < ends.size(); ++k) {
    // The position is used as the worker's number, which relies on WaitForAll returning the ends
    // in the order of `pids`.
    const TProcessEnd& end = ends[k];
    std::string label = "worker " + std::to_string(k) + " (pid " + std::to_string(end.Pid) + ")";
    // Tested before the signal, because a worker killed by the watchdog also ends by one (SIGKILL)
    // and would otherwise be reported as a crash.
    if (end.KilledByWatchdog) problems.push_back(label + " still ran after its time and was killed");
    else if (end.Signal != 0) problems.push_back(label + " crashed with signal " + std::to_string(end.Signal));
    else if (end.ExitCode != 0) problems.push_back(label + " failed with exit status " + std::to_string(end.ExitCode));
  }

  // Must come after WaitForAll, when no worker can still add to its log.
  TReplayResult replay = ReplayLogs(before.Records, logs);
  problems.insert(problems.end(), replay.Problems.begin(), replay.Problems.end());
  // If the table can't be read, this stays without records, and Compare then lists every expected
  // record as lost besides the error itself.
  TTableContents after;
  try {
    after = ReadTable(path);
  } catch (const tarn::ETarnEngineError& e) {
    // A worker that died may have left the table so that it no longer opens: that is this
    // run's finding, reported with the others.
    after.Problems.push_back(std::string("the table cannot be read after the run: ") + e.what());
  }
  problems.insert(problems.end(), after.Problems.begin(), after.Problems.end());
  Compare(replay.Records, after, problems);
  // Has to run before `ok` is worked out, since it adds its findings to the same list.
  TVerifyOutcome verify = Verify(TarnProgram(o), path, problems);

  bool ok = problems.empty();
  // The logs are kept after a failed run as evidence, and the summary then names their directory.
  // A directory given with --log-dir is left alone in either case.
  if (ok && madeLogDir) std::filesystem::remove_all(logDir);
  const TWorkerCounts& c = replay.Totals;
  // Affects only the floating-point values, seconds, elapsedSeconds and perSecond: 12.34 is
  // printed as 12.3. The counts are integers and stay as they are.
  std::cout << std::fixed << std::setprecision(1);
  std::cout << "{\"ok\": " << (ok ? "true" : "false") << ", \"table\": " << JsonQuote(path)
            << ", \"created\": " << (created ? "true" : "false") << ", \"processes\": " << o.Processes
            << ", \"seconds\": " << o.Seconds << ", \"seed\": " << o.Seed
            << ", \"strict\": " << (o.Strict ? "true" : "false") << ", \"elapsedSeconds\": " << elapsed
            << ", \"operations\": {\"appends\": " << c.Appends << ", \"updates\": " << c.Updates
            << ", \"deletes\": " << c.Deletes << ", \"total\": " << c.Changes()
            << ", \"perSecond\": " << (elapsed > 0 ? static_cast<double>(c.Changes()) / elapsed : 0.0)
            << "}, \"conflicts\": {\"recordLocked\": " << c.RecordLocked
            << ", \"recordGone\": " << c.RecordGone << ", \"lockFailed\": " << c.LockFailed
            << ", \"total\": " << c.Conflicts() << "}, \"records\": {\"before\": " << before.Records.size()
            << ", \"expected\": " << replay.Records.size() << ", \"found\": " << after.Records.size()
            << "}, \"verify\": " << verify.Json << ", \"problemCount\": " << problems.size()
            << ", \"problems\": [";
  for (size_t n = 0; n < problems.size() && n < kProblemsShown; ++n)
    std::cout << (n ? ", " : "") << JsonQuote(problems[n]);
  std::cout << "]";
  if (!ok) std::cout << ", \"logDir\": " << JsonQuote(logDir);
  std::cout << "}" << std::endl;
  return ok ? 0 : 1;
}

// Used when the run ended by an exception. It has the ok, problemCount and problems members of the
// full summary, so a script reading standard output can treat both alike.
void PrintFailure(const std::string& text) {
  std::cout << "{\"ok\": false, \"problemCount\": 1, \"problems\": [" << JsonQuote(text) << "]}"
            << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Worker mode is recognised only by the first argument, so RunStress must keep --worker at the
  // front of the list it passes.
  const bool worker = !args.empty() && args[0] == "--worker";
  if (!worker) {
    // A filled result means that the arguments were already answered and holds the exit status.
    // Workers skip this step.
    if (auto done = tarntool::AnswerStandardOptions(kHelp, argc, argv)) return *done;
  }
  try {
    if (worker) return WorkerMain(args);
    return RunStress(ParseOptions(args));
  } catch (const TUsageError& e) {
    std::cerr << "tarn-stress: " << e.what() << "\n"
              << "usage: tarn-stress TABLE --processes N --seconds S [--seed X] [--strict] "
                 "[--log-dir DIR] [--tarn PATH]\n";
    return 2;
  } catch (const tarn::ETarnEngineError& e) {
    PrintFailure("engine error " + std::to_string(e.Code()) + ": " + e.what());
  } catch (const std::exception& e) {
    PrintFailure(e.what());
  }
  // Reached after either of the two handlers that print a JSON failure.
  return 1;
}
