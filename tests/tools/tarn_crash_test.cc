// tarn-crash: writers killed at random moments in shared and exclusive mode leave a table
// that opens, verifies and holds exactly the committed changes.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(TarnCrash, FiftyKilledWritersLoseNoCommittedChange) {
  tarntest::TempDir dir;
  tarntest::RunResult run = tarntest::RunProgram(tarntest::BuildProgram("tools/tarn-crash"),
                                                 {dir.File("T"), "--iterations", "34", "--seed", "22"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const char* expected : {"\"ok\": true", "\"kills\": 51", "\"openFailures\": 0", "\"verifyFailures\": 0",
                               "\"lostChanges\": 0", "\"unexpectedChanges\": 0"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " in " << run.out;
  }
}

// After each writers' iteration a `tarn restructure` is killed at a random moment.
TEST(TarnCrash, KilledRestructuresLeaveTheOldTableOrTheNewOne) {
  tarntest::TempDir dir;
  tarntest::RunResult run = tarntest::RunProgram(
      tarntest::BuildProgram("tools/tarn-crash"),
      {dir.File("T"), "--iterations", "10", "--restructure-every", "1", "--seed", "7"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const char* expected : {"\"ok\": true", "\"restructureKills\": 10", "\"openFailures\": 0",
                               "\"verifyFailures\": 0", "\"lostChanges\": 0", "\"unexpectedChanges\": 0"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " in " << run.out;
  }
}

TEST(TarnCrash, UsageErrorsExitWithStatus2) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"T"}, {"T", "--iterations", "0"},
                                                               {"T", "--iterations", "x"},
                                                               {"T", "--iterations", "1", "--restructure-every", "-1"}}) {
    EXPECT_EQ(tarntest::RunProgram(tarntest::BuildProgram("tools/tarn-crash"), args).exitCode, 2);
  }
}

}  // namespace
