// The `tarn` table inspector: each subcommand lives in its own file and registers itself here.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarntool {

// A subcommand gets its arguments after the command word and returns the exit status:
// 0 success, 1 failure (message already on stderr), 2 usage error.
using CommandFunc = std::function<int(const std::vector<std::string>& args)>;

struct CommandInfo {
  std::string name;
  std::string usage;  // one line, shown by `tarn help`
  CommandFunc run;
};

// Registers a subcommand; called from static initialisers of the command files.
bool RegisterCommand(CommandInfo info);

const std::vector<CommandInfo>& Commands();

// Raised by a command for a usage error (exit status 2).
struct UsageError {
  std::string message;
};

}  // namespace tarntool

#define TARN_REGISTER_COMMAND(ident, ...) \
  static const bool ident##_registered = ::tarntool::RegisterCommand({__VA_ARGS__})
