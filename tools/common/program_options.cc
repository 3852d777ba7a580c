/*
 * Answers the help and version options from a TProgramHelp: AnswerStandardOptions scans the
 * arguments, prints the matching text and returns an exit status for the caller to pass on, while
 * HelpText builds on PrintUsage so that help and usage errors list the same forms.
 */
#include "tools/common/program_options.h"

#include <iostream>
#include <sstream>

#include "tarn_version.h"

namespace tarntool {
namespace {

// Calls `line` for each line of `text`, without its newline.
template <typename F>
void ForEachLine(std::string_view text, F line) {
  // Testing for empty text here means that a final newline adds no blank line: "a\nb\n" gives a
  // and b.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string VersionText(std::string_view program) {
  return std::string(program) + " (Tarvalo) " TARN_VERSION "\n";
}

void PrintUsage(const TProgramHelp& help, std::ostream& out) {
  bool first = true;
  ForEachLine(help.Usage, [&](std::string_view form) {
    out << (first ? "Usage: " : "  or:  ") << help.Name << ' ' << form << '\n';
    first = false;
  });
}

std::string HelpText(const TProgramHelp& help) {
  std::ostringstream out;
  PrintUsage(help, out);
  out << help.Description << "\n\nOptions:\n" << help.Options;
  // A non-empty help.Options must end in a newline, or these lines would join its last one.
  out << "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n";
  if (!help.Epilogue.empty()) out << '\n' << help.Epilogue;
  return out.str();
}

std::optional<int> AnswerStandardOptions(const TProgramHelp& help, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::cout << HelpText(help) << std::flush;
      return 0;
    }
    if (arg == "--version") {
      std::cout << VersionText(help.Name) << std::flush;
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace tarntool
