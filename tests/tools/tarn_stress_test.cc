// tarn-stress run as a program for a few seconds on a new table and again on the table it
// left, its refusals, and the replay of worker logs that its verdict rests on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/tarn_stress/stress_log.h"

namespace {

tarntest::RunResult Stress(const std::vector<std::string>& args) {
  return tarntest::RunProgram(tarntest::BuildProgram("tools/tarn-stress"), args);
}

// The number after "KEY": in the summary (its first occurrence), -1 when there is none.
double Number(const std::string& json, const std::string& key) {
  // The key goes into the pattern as it is, so it must not contain characters special to a regular
  // expression. The pattern expects one blank after the colon, as tarn-stress prints it.
  std::smatch match;
  if (!std::regex_search(json, match, std::regex("\"" + key + "\": (-?[0-9.]+)"))) return -1;
  return std::stod(match[1]);
}

TEST(TarnStressTest, RunsOnANewTableAndAgainOnTheTableItLeft) {
  tarntest::TempDir dir;
  std::string table = dir.File("Stress");
  tarntest::RunResult first = Stress({table, "--processes", "3", "--seconds", "3", "--seed", "7"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("\"ok\": true"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("\"created\": true"), std::string::npos);
  EXPECT_NE(first.out.find("\"verify\": {\"ok\": true"), std::string::npos) << first.out;
  EXPECT_EQ(Number(first.out, "processes"), 3);
  // The run has to contain each kind of change, or a clean verdict would say little.
  EXPECT_GT(Number(first.out, "appends"), 0);
  EXPECT_GT(Number(first.out, "updates"), 0);
  EXPECT_GT(Number(first.out, "deletes"), 0);
  EXPECT_EQ(Number(first.out, "problemCount"), 0);
  // Carried over to the second run, which must start from exactly the records that this one left.
  double found = Number(first.out, "found");
  EXPECT_EQ(Number(first.out, "expected"), found);

  tarntest::RunResult second =
      Stress({table, "--processes", "2", "--seconds", "1", "--strict", "--log-dir", dir.File("logs")});
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("\"created\": false"), std::string::npos);
  EXPECT_NE(second.out.find("\"strict\": true"), std::string::npos);
  // The second run takes the existing records as its starting state instead of expecting an empty
  // table.
  EXPECT_EQ(Number(second.out, "before"), found);
  EXPECT_EQ(Number(second.out, "expected"), Number(second.out, "found"));
  // Each worker's log is kept in the directory given.
  for (const char* log : {"logs/worker-0.log", "logs/worker-1.log"})
    EXPECT_FALSE(tarntest::ReadFileBytes(dir.File(log)).empty()) << log;
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    // Process directories have names made of digits; the other entries of /proc are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read, so a stat file that cannot be read is
    // passed over.
    if (!std::getline(stat, line)) continue;
    // The line reads like "41 (name) S 40 ...". The name may itself contain blanks and
    // parentheses, so the fields are counted from the last closing one; two characters further on
    // comes the state and then the parent's ID.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

// Spawned directly and not through Stress, because the test needs the process ID while the program
// is still running in order to find and kill one of its workers.
TEST(TarnStressTest, AWorkerThatDiesFailsTheRun) {
  tarntest::TempDir dir;
  std::string program = tarntest::BuildProgram("tools/tarn-stress");
  std::string table = dir.File("Stress");
  std::string outFile = dir.File("summary.json");
  std::vector<std::string> args = {program, table, "--processes", "2", "--seconds", "4"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The summary goes to a file, so nobody has to drain a pipe while the test waits.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  std::vector<pid_t> workers;
  // Polls for at most 200 times 20 ms, about 4 seconds, until both workers have been started.
  for (int attempt = 0; attempt < 200 && workers.size() < 2; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    workers = ChildrenOf(pid);
  }
  ASSERT_EQ(workers.size(), 2u);
  // Gives the workers time to get into their work, so that the kill lands in the middle of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // SIGKILL cannot be caught, so the worker has no chance to finish its log. The summary must
  // report both the signal and the unfinished log.
  kill(workers[0], SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The main process has to end by itself and report the failure, not die along with its worker.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(outFile);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(out.find("\"ok\": false"), std::string::npos) << out;
  EXPECT_NE(out.find("crashed with signal 9"), std::string::npos) << out;
  EXPECT_NE(out.find("did not finish"), std::string::npos) << out;
  EXPECT_NE(out.find("\"logDir\": "), std::string::npos) << out;  // kept for a look
}

TEST(TarnStressTest, RefusesATableOfAnotherLayout) {
  tarntest::TempDir dir;
  std::string schema = dir.File("schema.json");
  // A valid table, but with a single Code field instead of the layout that tarn-stress works on.
  std::ofstream(schema) << R"({"fields": [{"name": "Code", "type": "integer"}], "indexes": [{"fields": ["Code"]}]})";
  tarntest::RunResult create = tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"),
                                                    {"create", dir.File("Other"), "--schema", schema});
  ASSERT_EQ(create.exitCode, 0) << create.err;
  tarntest::RunResult r = Stress({dir.File("Other"), "--processes", "2", "--seconds", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\"ok\": false"), std::string::npos) << r.out;
  // The engine's error number is part of the summary on standard output, not of standard error.
  EXPECT_NE(r.out.find("9985"), std::string::npos) << r.out;
}

TEST(TarnStressTest, UsageErrors) {
  tarntest::TempDir dir;
  std::string table = dir.File("T");
  // In order: no arguments, no --processes, zero processes, zero seconds, seconds that are not a
  // number, an unknown option and a second table.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {table, "--seconds", "1"},
      {table, "--processes", "0", "--seconds", "1"},
      {table, "--processes", "2", "--seconds", "0"},
      {table, "--processes", "2", "--seconds", "x"},
      {table, "--processes", "2", "--seconds", "1", "--bogus"},
      {table, table, "--processes", "2", "--seconds", "1"},
  };
  for (const auto& args : cases) {
    tarntest::RunResult r = Stress(args);
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage: tarn-stress"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(table + ".DAT"));  // nothing was made
}

// ---- The replay of worker logs ----------------------------------------------------------------

class StressReplayTest : public testing::Test {
 protected:
  // Writes each text to a file of its own and replays them in the given order, starting from
  // initial_. Each stream is closed at the end of its statement, so the logs are complete before
  // they are read.
  tarnstress::TReplayResult Replay(const std::vector<std::string>& logs) {
    std::vector<std::string> paths;
    for (size_t n = 0; n < logs.size(); ++n) {
      paths.push_back(dir_.File("log" + std::to_string(n)));
      std::ofstream(paths.back()) << logs[n];
    }
    return tarnstress::ReplayLogs(initial_, paths);
  }

  // The records present before the logs begin, by token; empty unless a test fills it.
  std::map<int64_t, tarnstress::TRecordState> initial_;
  tarntest::TempDir dir_;
};

TEST_F(StressReplayTest, ChainsOfChangesAcrossLogsGiveTheFinalRecords) {
  tarnstress::TRecordState old;
  old.Token = 5;
  old.Group = 1;
  old.Name = "old";
  old.Notes = "kept as it was";
  initial_[5] = old;
  // Record 1 is appended as a and renamed to b in the second log, then to c in the first. Replay
  // therefore cannot go file by file and has to link each change to the name it started from.
  // Record 2 is appended and deleted again, which leaves records 1 and 5.
  tarnstress::TReplayResult r = Replay({
      "U 1 b 3 c\nA 2 0 x\nD 2 x\nS 1 1 1 4 5 6\n",
      "A 1 2 a\nU 1 a 2 b\nU 5 old 9 new\nS 1 2 0 1 1 1\n",
  });
  EXPECT_EQ(r.Problems, std::vector<std::string>{});
  ASSERT_EQ(r.Records.size(), 2u);
  EXPECT_EQ(r.Records[1].Name, "c");
  EXPECT_EQ(r.Records[1].Group, 3);
  EXPECT_EQ(r.Records[1].Notes, tarnstress::NotesFor("c"));
  EXPECT_EQ(r.Records[5].Name, "new");
  // An update replaces the notes as well, so the initial text of record 5 must be gone.
  EXPECT_EQ(r.Records[5].Notes, tarnstress::NotesFor("new"));
  // The S line closing each log counts appends, updates and deletes, then three kinds of conflict.
  // Changes are 1+1+1 and 1+2+0, so 6; RecordLocked is 4+1 = 5; all conflicts are 15+3 = 18.
  EXPECT_EQ(r.Totals.Changes(), 6);
  EXPECT_EQ(r.Totals.RecordLocked, 5);
  EXPECT_EQ(r.Totals.Conflicts(), 18);
}

TEST_F(StressReplayTest, InconsistentLogsAreReported) {
  struct TCase {
    const char* what;
    std::vector<std::string> logs;
    const char* problem;
  };
  // The S lines agree with the changes in their logs, so a wrong count is not what gets reported.
  // The unfinished worker is the one log without an S line. The change after a delete counts as a
  // lost update because both start from the same state, a.
  const TCase cases[] = {
      {"two changes from one state", {"A 1 0 a\nU 1 a 1 b\nS 1 1 0 0 0 0\n", "U 1 a 2 c\nS 0 1 0 0 0 0\n"},
       "lost update"},
      {"a change from a state never reached", {"A 1 0 a\nU 1 z 1 b\nS 1 1 0 0 0 0\n"}, "never had"},
      {"a change after the delete", {"A 1 0 a\nD 1 a\nU 1 a 1 b\nS 1 1 1 0 0 0\n"}, "lost update"},
      {"appended twice", {"A 1 0 a\nS 1 0 0 0 0 0\n", "A 1 0 b\nS 1 0 0 0 0 0\n"}, "appended twice"},
      {"changed, never appended", {"U 1 a 1 b\nS 0 1 0 0 0 0\n"}, "never appended"},
      {"a worker that did not finish", {"A 1 0 a\n"}, "did not finish"},
      {"a damaged line", {"A 1 zero a\nS 1 0 0 0 0 0\n"}, "cannot be read"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    tarnstress::TReplayResult r = Replay(c.logs);
    ASSERT_FALSE(r.Problems.empty());
    bool named = false;
    // One problem with the expected text is enough; a single inconsistency may lead to further
    // ones.
    for (const std::string& p : r.Problems) named = named || p.find(c.problem) != std::string::npos;
    EXPECT_TRUE(named) << testing::PrintToString(r.Problems);
  }
}

}  // namespace
