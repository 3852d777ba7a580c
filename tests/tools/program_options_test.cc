// The options every command-line program answers alike: --help on standard output with exit
// status 0, --version as "NAME (Tarvalo) VERSION", and a usage error on standard error with
// exit status 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// One row of the table below. The name serves three times: as the file under tools/ of the build,
// in the expected "Usage:" line and in the version pattern.
struct TProgram {
  const char* name;
  std::vector<std::string> badUsage;   // arguments that make a usage error
  std::vector<std::string> helpAmong;  // other arguments before a --help
};

// Some helpAmong lists end in an option that still wants its value, such as "--seconds" for
// tarn-stress. The test appends --help there, so it must be taken as the request for help and not
// as that value.
const TProgram kPrograms[] = {
    {"tarn", {"frobnicate"}, {"dump", "T"}},
    {"tarn-stress", {"/tmp/T", "--processes", "many", "--seconds", "1"}, {"/tmp/T", "--seconds"}},
    {"tarn-crash", {"--iterations"}, {"T", "--iterations"}},
    {"tarvalo-kb-builder", {"only-one-directory"}, {"only-one-directory"}},
    {"tarvalo-rtf", {"print", "file.rtf"}, {"print", "file.rtf"}},
    {"tarvalo-search", {"T"}, {"T", "query"}},
    {"tarvalo-export", {"T", "--topic", "1", "--format", "odt", "--out", "x"}, {"T", "--topic"}},
};

class ProgramOptionsTest : public ::testing::TestWithParam<TProgram> {
 protected:
  tarntest::RunResult Run(const std::vector<std::string>& args) {
    return tarntest::RunProgram(tarntest::BuildDir() + "/tools/" + GetParam().name, args);
  }
};

TEST_P(ProgramOptionsTest, AnswersHelpVersionAndUsageErrors) {
  const std::string name = GetParam().name;
  for (const char* option : {"--help", "-h"}) {
    const tarntest::RunResult help = Run({option});
    EXPECT_EQ(help.exitCode, 0) << option;
    // The blank after the name matters: without it, tarn would also pass with a usage line that
    // begins "Usage: tarn-stress".
    EXPECT_THAT(help.out, StartsWith("Usage: " + name + " ")) << option;
    EXPECT_THAT(help.out, HasSubstr("--version"));
    EXPECT_EQ(help.err, "");
  }
  const tarntest::RunResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // regex_match covers the whole output, so the version line must stand alone, with three numbers
  // parted by dots and one newline at its end.
  EXPECT_TRUE(std::regex_match(version.out, std::regex(name + R"( \(Tarvalo\) \d+\.\d+\.\d+\n)")))
      << version.out;
  // --help wins wherever it stands among the options.
  std::vector<std::string> withHelp = GetParam().helpAmong;
  withHelp.push_back("--help");
  EXPECT_EQ(Run(withHelp).exitCode, 0);

  const tarntest::RunResult bad = Run(GetParam().badUsage);
  EXPECT_EQ(bad.exitCode, 2);
  // A usage error leaves standard output empty, so a caller that reads results from it does not
  // get the message instead.
  EXPECT_EQ(bad.out, "");
  EXPECT_THAT(bad.err, HasSubstr("usage"));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramOptionsTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so tarn-stress becomes tarn_stress.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(TarnHelpTest, ListsTheCommandsAndTheSchemaTypes) {
  const tarntest::RunResult help = tarntest::RunProgram(tarntest::BuildDir() + "/tools/tarn", {"help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command : {"tarn info TABLE", "tarn dump TABLE", "tarn verify TABLE", "tarn load TABLE"}) {
    EXPECT_THAT(help.out, HasSubstr(command));
  }
  EXPECT_THAT(help.out, HasSubstr("string, date, blob, memo"));
  // A command's own --help prints the usage of that command; the test over all programs checks
  // only the exit status of such a call.
  const tarntest::RunResult dump =
      tarntest::RunProgram(tarntest::BuildDir() + "/tools/tarn", {"dump", "--help"});
  EXPECT_EQ(dump.exitCode, 0);
  EXPECT_THAT(dump.out, StartsWith("Usage: tarn dump TABLE"));
}

}  // namespace
