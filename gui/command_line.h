// The command line of the tarvalo program:
//
//   tarvalo [--data-dir DIR] [--screenshot FILE] [FILE]
//
// FILE is a topic table's data file to open; --data-dir names the directory that holds the
// program's tables (the bookmarks, and the topic table when no FILE is given).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/main_form.h"
#include "tools/common/program_options.h"

namespace tarvalo::gui {

struct TCommandLine {
  TStartOptions start;
  QString screenshot;  // empty: none
};

// The help that --help prints (and the man page is made of).
const tarntool::TProgramHelp& ProgramHelp();

// Reads the arguments after the program's name (the Qt options already taken out). A usage
// error (an unknown option, a missing value, more than one FILE, a --data-dir that is not a
// directory) is returned in `error` with nothing else.
std::optional<TCommandLine> ParseCommandLine(const QStringList& arguments, QString& error);

}  // namespace tarvalo::gui
