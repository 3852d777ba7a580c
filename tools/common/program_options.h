// The options every program of the project answers alike. `--help` prints the program's help
// to standard output and `--version` its name and version, and both end the program with exit
// status 0; a usage error goes to standard error with exit status 2, a failure with status 1.
//
//   int main(int argc, char** argv) {
//     if (auto done = tarntool::AnswerStandardOptions(kHelp, argc, argv)) return *done;
//     ...
//
// The help is laid out as help2man reads it (the man pages are made from it).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tarntool {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct TProgramHelp {
  std::string_view Name;         // the program's file name: "tarn-stress"
  std::string_view Usage;        // what follows the name, one line per form: "TABLE [OPTION]..."
  std::string_view Description;  // one or more sentences, shown below the usage lines
  std::string_view Options;      // the option lines ("  --seed N    the random seed\n"), may be empty
  std::string_view Epilogue = {};  // text after the options, may be empty
};

// "tarn (Tarvalo) 0.1.0" and a newline.
std::string VersionText(std::string_view program);

// The whole help: usage lines, description, options (with --help and --version), epilogue.
std::string HelpText(const TProgramHelp& help);

// "Usage: NAME FORM" for each form, for a usage error on standard error.
void PrintUsage(const TProgramHelp& help, std::ostream& out);

// Answers `--help`/`-h` or `--version` among the arguments (up to a "--"): prints to standard
// output and returns 0. Returns nothing when neither is there.
std::optional<int> AnswerStandardOptions(const TProgramHelp& help, int argc, const char* const* argv);

}  // namespace tarntool
