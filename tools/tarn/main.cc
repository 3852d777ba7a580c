// Entry of `tarn`: dispatches to the registered subcommands and turns exceptions into the
// one-line error contract (message on stderr, exit status 1; usage errors exit 2).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/program_options.h"
#include "tools/tarn/schema_json.h"
#include "tools/tarn/tarn_command.h"

namespace tarntool {

// The vector is a function-local static, built on first use, so a RegisterCommand call made while
// other static objects are still being initialized finds it ready. A namespace-scope vector would
// have no such guarantee across source files.
static std::vector<CommandInfo>& Registry() {
  static std::vector<CommandInfo> commands;
  return commands;
}

// Duplicates are not looked for: main runs the first entry whose name matches, so the order of
// registration decides.
bool RegisterCommand(CommandInfo info) {
  Registry().push_back(std::move(info));
  return true;
}

const std::vector<CommandInfo>& Commands() { return Registry(); }

}  // namespace tarntool

namespace {

constexpr std::string_view kDescription =
    "Inspects, checks and changes Tarn tables: a data file (.DAT), its index file (.IDX) and its\n"
    "BLOB file (.BLB). TABLE is the path of a table's data file, with or without its extension,\n"
    "matched without regard to case. `tarn COMMAND --help` shows the usage of one command.";

constexpr std::string_view kOptions =
    "      --password-stdin  read an enciphered table's password from the first line of\n"
    "                        standard input\n";

std::string Epilogue() {
  // One paragraph per command: the long usage lines stay apart, on the terminal and in the man
  // page made of this help.
  std::string text = "Commands:\n";
  for (const auto& c : tarntool::Commands()) text += "  tarn " + c.usage + "\n\n";
  text += "Field types of a schema: " + tarntool::FieldTypeNameList() + ".\n";
  text += "\nExit status: 0 success, 1 failure (the engine's message on standard error),\n"
          "2 usage error.\n";
  return text;
}

tarntool::TProgramHelp Help(const std::string& epilogue) {
  return {"tarn", "COMMAND [ARGS...]", kDescription, kOptions, epilogue};
}

void PrintUsage() {
  std::cerr << "usage: tarn COMMAND [ARGS...]\n";
  for (const auto& c : tarntool::Commands()) std::cerr << "  tarn " << c.usage << "\n";
}

// Scans left to right and gives up at "--", so "-- --help" is an ordinary argument. The scan does
// not know which options take values: a --help standing as a value counts as a request too.
bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the first input or output on the standard streams. From here on stdio and
  // iostream output are buffered apart, so mixing the two could reorder text.
  std::ios::sync_with_stdio(false);
  if (argc < 2) {
    PrintUsage();
    return tarntool::kExitUsage;
  }
  std::string name = argv[1];
  const std::string epilogue = Epilogue();
  if (name == "help" || name == "--help" || name == "-h" || name == "--version") {
    // "tarn help" is answered as "tarn --help". Two entries are passed on whatever argc is, so
    // words after the first one are ignored.
    const char* const first[] = {argv[0], name == "help" ? "--help" : argv[1]};
    // The dereference relies on AnswerStandardOptions giving a status for each of --help, -h and
    // --version.
    return *tarntool::AnswerStandardOptions(Help(epilogue), 2, first);
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : tarntool::Commands()) {
    if (c.name != name) continue;
    // Answered before the command runs, so help works even when its other arguments are
    // incomplete.
    if (AsksForHelp(args)) {
      std::cout << "Usage: tarn " << c.usage << "\n";
      return 0;
    }
    try {
      int rc = c.run(args);
      std::cout.flush();
      return rc;
    } catch (const tarntool::UsageError& e) {
      std::cerr << "tarn " << name << ": " << e.message << "\n";
      return tarntool::kExitUsage;
    } catch (const std::exception& e) {
      // What the command had written before it failed goes out ahead of the message.
      std::cout.flush();
      std::cerr << e.what() << "\n";
      return tarntool::kExitFailure;
    }
  }
  std::cerr << "tarn: unknown command '" << name << "'\n";
  PrintUsage();
  return tarntool::kExitUsage;
}
