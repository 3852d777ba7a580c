/*
 * Picks the directory for the program's tables and, on a first start in the user's directory,
 * fills it from the sample. ChooseDataDirectory tries the program's own directory, then the
 * user's, and asks SampleDirectoryFor for files to copy when neither holds the topic table. The
 * presence of that table is what marks a directory as already in use.
 */
#include "app/data_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/main_form.h"

namespace tarvalo {
namespace {

namespace fs = std::filesystem;

// The empty test comes first because back() on an empty string is undefined.
std::string WithSeparator(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

// The error_code overload makes a failed lookup, such as one in an unreadable directory, count as
// no table instead of throwing.
bool HoldsTopicTable(const fs::path& directory) {
  std::error_code error;
  return fs::exists(directory / kTopicTableFile, error);
}

}  // namespace

// A relative XDG_DATA_HOME is ignored, as it would depend on the current directory. Raises
// runtime_error when HOME is needed but unset or empty.
std::string UserDataDirectory() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') {
    return WithSeparator((fs::path(dataHome) / "Tarvalo").string());
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    throw std::runtime_error("Cannot find the user's data directory: HOME is not set");
  }
  return WithSeparator((fs::path(home) / ".local/share/Tarvalo").string());
}

// The first candidate with the table wins. weakly_canonical resolves the "..", so
// /opt/t/bin/../share/tarvalo comes back as /opt/t/share/tarvalo/.
std::optional<std::string> SampleDirectoryFor(const std::string& executablePath) {
  const fs::path programDirectory = fs::path(executablePath).parent_path();
  for (const fs::path& candidate : {programDirectory / "../samples/kb",
                                    programDirectory / "../share/tarvalo"}) {
    if (HoldsTopicTable(candidate)) return WithSeparator(fs::weakly_canonical(candidate).string());
  }
  return std::nullopt;
}

bool DirectoryWritable(const std::string& directory) {
  return access(directory.c_str(), W_OK) == 0;
}

std::string ChooseDataDirectory(const std::string& executablePath,
                                const std::string& userDirectory,
                                const std::function<bool(const std::string&)>& writable) {
  const std::string own = DataDirectoryOf(executablePath);
  // An installed program (its ../share/tarvalo/ holds the sample) never writes beside itself,
  // even where it may: root may write /usr/bin, a user the bin/ of a prefix in the home.
  const bool installed = HoldsTopicTable(fs::path(own) / "../share/tarvalo");
  // A table beside the program settles the choice before writable is asked, even for an installed
  // program.
  if (HoldsTopicTable(own) || (writable(own) && !installed)) return own;
  const std::string user = WithSeparator(userDirectory.empty() ? UserDataDirectory() : userDirectory);
  if (HoldsTopicTable(user)) return user;
  // An existing directory is no error here; a failure to create one throws filesystem_error to the
  // caller.
  fs::create_directories(user);
  if (std::optional<std::string> sample = SampleDirectoryFor(executablePath)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(*sample)) {
      const std::string extension = entry.path().extension().string();
      if (entry.path().stem() != "Teknar-E") continue;
      if (extension != ".DAT" && extension != ".IDX" && extension != ".BLB") continue;
      const fs::path copy = fs::path(user) / entry.path().filename();
      // copy_file returns false for a file that was already there, and the continue then leaves
      // its permissions alone too.
      if (!fs::copy_file(entry.path(), copy, fs::copy_options::skip_existing)) continue;
      // copy_file carries over the source's permissions, so a copy of a read-only sample would be
      // read-only without this.
      fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add);
    }
  }
  return user;
}

}  // namespace tarvalo
