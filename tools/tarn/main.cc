// Entry of `tarn`: dispatches to the registered subcommands and turns exceptions into the
// one-line error contract (message on stderr, exit status 1; usage errors exit 2).
#include <cstdio>
#include <exception>
#include <iostream>

#include "tools/tarn/tarn_command.h"

namespace tarntool {

static std::vector<CommandInfo>& Registry() {
  // Constructed on first use, so a command can register from a static initializer in any source
  // file, whatever order those initializers run in.
  static std::vector<CommandInfo> commands;
  return commands;
}

bool RegisterCommand(CommandInfo info) {
  Registry().push_back(std::move(info));
  // The constant result lets a registration serve as the initializer of a namespace-scope
  // variable.
  return true;
}

const std::vector<CommandInfo>& Commands() { return Registry(); }

}  // namespace tarntool

static void PrintUsage() {
  std::cerr << "usage: tarn COMMAND [ARGS...]\n";
  for (const auto& c : tarntool::Commands()) std::cerr << "  tarn " << c.usage << "\n";
}

int main(int argc, char** argv) {
  // From here std::cout has its own buffer, so mixing it with printf would lose the order of the
  // output.
  std::ios::sync_with_stdio(false);
  if (argc < 2) {
    PrintUsage();
    return 2;
  }
  std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    PrintUsage();
    return 0;
  }
  // With no arguments after the command, argv + 2 equals argv + argc and the list is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : tarntool::Commands()) {
    if (c.name != name) continue;
    try {
      int rc = c.run(args);
      std::cout.flush();
      return rc;
    } catch (const tarntool::UsageError& e) {
      std::cerr << "tarn " << name << ": " << e.message << "\n";
      return 2;
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << e.what() << "\n";
      return 1;
    }
  }
  std::cerr << "tarn: unknown command '" << name << "'\n";
  PrintUsage();
  return 2;
}
