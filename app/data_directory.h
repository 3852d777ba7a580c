// Where Tarvalo keeps its tables. A program whose own directory holds the topic table, or
// may be written to, keeps its data beside itself (the portable layout). An installed program
// in a directory it cannot write keeps them in the user's data directory instead, where the
// sample knowledge base is copied on the first start.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tarvalo {

// $XDG_DATA_HOME/Tarvalo/ when that variable holds an absolute path, else
// $HOME/.local/share/Tarvalo/; ends in a separator.
std::string UserDataDirectory();

// Whether this process may create files in the directory.
bool DirectoryWritable(const std::string& directory);

// The directory holding the sample knowledge base for a program at executablePath: the
// build tree's samples/kb/ beside the program's folder, or an installation's
// ../share/tarvalo/. None when neither holds the topic table.
std::optional<std::string> SampleDirectoryFor(const std::string& executablePath);

// The data directory (ending in a separator) for the program at executablePath, by the rule
// above: a program whose ../share/tarvalo/ holds the sample is installed and keeps its data in
// the user's directory even when its own directory may be written. userDirectory is the
// user's data directory (empty: UserDataDirectory()) and writable says whether this process
// may create files in a directory. When the user's directory is chosen and holds no topic
// table yet, it is created and the sample's table files are copied into it, writable by the
// user (a file already there is never replaced).
std::string ChooseDataDirectory(const std::string& executablePath,
                                const std::string& userDirectory = std::string(),
                                const std::function<bool(const std::string&)>& writable =
                                    DirectoryWritable);

}  // namespace tarvalo
