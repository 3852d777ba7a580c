// SIGINT and SIGTERM end a `tarn load` that streams from a pipe after the record under way:
// it exits with 128 + the signal, says how many records it kept, and the table verifies and
// holds exactly the lines before that point, in shared and in exclusive mode, whether the load
// was waiting for input or still had lines to read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

constexpr const char* kSchema =
    R"({"fields": [{"name": "ID", "type": "integer"}, {"name": "Name", "type": "string", "size": 20}],)"
    R"( "indexes": [{"name": "", "fields": ["ID"]}]})";
constexpr int64_t kRecordSize = 36;  // the data file's bytes per record of kSchema
constexpr int kWaitMs = 20000;       // no wait of the test is longer

std::string RecordLine(int id) { return R"({"ID": )" + std::to_string(id) + R"(, "Name": "line )" + std::to_string(id) + "\"}\n"; }

int64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The IDs and names `tarn dump` prints, one "ID Name" text per record in key order.
std::vector<std::string> DumpedRecords(const std::string& tarn, const std::string& table) {
  tarntest::RunResult dump = tarntest::RunProgram(tarn, {"dump", table});
  std::vector<std::string> records;
  std::regex field(R"rx("ID":(\d+),"Name":"([^"]*)")rx");
  std::istringstream in(dump.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_search(line, match, field)) records.push_back(match[1].str() + " " + match[2].str());
  }
  return records;
}

struct TSignalCase {
  int Signal;
  bool Exclusive;
  bool LinesPending;  // more lines wait in the pipe when the signal comes
};

class TarnSignals : public ::testing::TestWithParam<TSignalCase> {};

TEST_P(TarnSignals, LoadKeepsExactlyTheLinesBeforeTheSignal) {
  const TSignalCase& c = GetParam();
  tarntest::TempDir dir;
  const std::string table = dir.File("T");
  const std::string tarn = tarntest::BuildProgram("tools/tarn");
  { std::ofstream(dir.File("schema.json")) << kSchema; }
  ASSERT_EQ(tarntest::RunProgram(tarn, {"create", table, "--schema", dir.File("schema.json")}).exitCode, 0);
  const int64_t emptySize = FileSize(table + ".DAT");
  ASSERT_GT(emptySize, 0);

  std::vector<std::string> args = {"load", table};
  if (c.Exclusive) args.push_back("--exclusive");
  tarntest::ChildProcess load(tarn, args, true);
  load.Write(RecordLine(1) + RecordLine(2) + RecordLine(3));
  // The three records are in the data file (an exclusive table writes record images at once)
  // and the load waits for more input.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (FileSize(table + ".DAT") < emptySize + 3 * kRecordSize && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(FileSize(table + ".DAT"), emptySize + 3 * kRecordSize);
  int sent = 3;
  if (c.LinesPending) {
    std::string more;
    for (int id = 4; id <= 60; ++id) more += RecordLine(id);
    load.Write(more);
    sent = 60;
  }
  load.Signal(c.Signal);
  tarntest::ChildEnd end = load.WaitFor(kWaitMs);

  ASSERT_FALSE(end.timedOut) << "the load did not end after the signal";
  ASSERT_TRUE(end.exited) << "ended by signal " << end.signal;
  EXPECT_EQ(end.exitCode, 128 + c.Signal);
  std::smatch kept;
  ASSERT_TRUE(std::regex_search(end.out, kept, std::regex(R"rx("appended":(\d+))rx"))) << end.out;
  int appended = std::stoi(kept[1].str());
  EXPECT_GE(appended, 3);
  EXPECT_LE(appended, sent);
  const std::string said = std::string("stopped by ") + (c.Signal == SIGINT ? "SIGINT" : "SIGTERM") + "; " +
                           std::to_string(appended) + " records were appended and kept";
  EXPECT_NE(end.err.find(said), std::string::npos) << end.err;

  tarntest::RunResult verify = tarntest::RunProgram(tarn, {"verify", table});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  std::vector<std::string> expected;
  for (int id = 1; id <= appended; ++id) expected.push_back(std::to_string(id) + " line " + std::to_string(id));
  EXPECT_EQ(DumpedRecords(tarn, table), expected);
}

INSTANTIATE_TEST_SUITE_P(
    SignalsAndModes, TarnSignals,
    ::testing::Values(TSignalCase{SIGTERM, false, false}, TSignalCase{SIGINT, false, false},
                      TSignalCase{SIGTERM, true, false}, TSignalCase{SIGINT, true, false},
                      TSignalCase{SIGTERM, false, true}, TSignalCase{SIGINT, true, true}),
    [](const ::testing::TestParamInfo<TSignalCase>& info) {
      return std::string(info.param.Signal == SIGINT ? "Sigint" : "Sigterm") +
             (info.param.Exclusive ? "Exclusive" : "Shared") + (info.param.LinesPending ? "LinesPending" : "Waiting");
    });

}  // namespace
