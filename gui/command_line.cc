/*
 * Holds the program's help text and turns its arguments into a TCommandLine in one pass from left
 * to right. The first fault ends the pass with an error text and no result. Paths for the data
 * directory and the topic file are stored in absolute form.
 */
#include "gui/command_line.h"

#include <QDir>
#include <QFileInfo>

namespace tarvalo::gui {

// The options named here must be kept in step with those ParseCommandLine accepts.
const tarntool::TProgramHelp& ProgramHelp() {
  static const tarntool::TProgramHelp help{
      "tarvalo", "[--data-dir DIR] [--screenshot FILE] [FILE]",
      "Tarvalo: a knowledge base of programming topics. Opens the topic table FILE (a .DAT\n"
      "file, its name matched without regard to case), else the topic table of the data\n"
      "directory. The data directory is DIR with --data-dir; else the program's own directory\n"
      "when that holds \"Teknar-E.DAT\" or may be written; else $XDG_DATA_HOME/Tarvalo/ (or\n"
      "~/.local/share/Tarvalo/), where the sample knowledge base is copied on the first start.",
      "      --data-dir DIR     keep the tables (bookmarks, and the topic table) in DIR\n"
      "      --screenshot FILE  save a picture of the main window to FILE once it is shown,\n"
      "                         and end\n",
      "The standard options of Qt programs (-platform, -style, ...) are understood too.\n"};
  return help;
}

// The list must not include the program's name, which would be taken as FILE. error is set only
// when the result is empty.
std::optional<TCommandLine> ParseCommandLine(const QStringList& arguments, QString& error) {
  TCommandLine line;
  bool optionsEnd = false;
  bool haveFile = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    auto value = [&]() -> std::optional<QString> {
      // The next argument is taken whatever it looks like, even "--", and i moves past it so that
      // the loop does not read it again.
      if (i + 1 >= arguments.size()) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      return arguments[++i];
    };
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && (arg == "--data-dir" || arg == "--screenshot")) {
      const std::optional<QString> given = value();
      if (!given) return std::nullopt;
      if (arg == "--screenshot") {
        line.screenshot = *given;
        continue;
      }
      if (!QFileInfo(*given).isDir()) {
        error = "--data-dir " + *given + ": not a directory";
        return std::nullopt;
      }
      line.start.dataDirectory = QDir(*given).absolutePath().toStdString();
    } else if (!optionsEnd && arg.startsWith('-') && arg != "-") {
      // Values must be separate arguments: "--data-dir=DIR" ends up here. A lone "-" does not and
      // counts as FILE.
      error = "unknown option " + arg;
      return std::nullopt;
    } else if (haveFile) {
      error = "more than one FILE: " + arg;
      return std::nullopt;
    } else {
      haveFile = true;
      line.start.topicFile = QFileInfo(arg).absoluteFilePath().toStdString();
    }
  }
  return line;
}

}  // namespace tarvalo::gui
