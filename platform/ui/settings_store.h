// SettingsStore: the current user's settings, kept in a plain text file in the user's
// configuration directory, with the registry-style API the application uses: open a key
// (optionally creating it), test, read, write and delete typed values, close the key.
//
// Keys are paths from the user's root whose parts are separated by "\" ("Software\OVIK
// Tarvalo\Fonts"); a value is a string or a 32-bit integer. Key and value names are compared
// without regard to ASCII letter case, as the registry does, and keep the spelling they were
// created with.
//
// The file ("settings.ini" in the directory given) is shared: every read looks at the file as
// it is now, so two stores on one file see each other's writes; every write reads the file,
// changes it and replaces it atomically (a temporary file renamed over it) under an exclusive
// lock on a lock file beside it, so no write is lost and a crash never leaves half a file.
//
// File format, one entry a line, UTF-8:
//   [<key>]                  starts a key; the key's values follow
//   <name>=str:<text>        a string value
//   <name>=int:<decimal>     an integer value
//   ; <comment>              ignored, as are blank lines
// In keys, names and texts, "\\" stands for a backslash, "\xHH" for a control character, and
// "\=", "\[", "\]", "\;" for those characters, so that any text round-trips. Anything else is
// a damaged file, reported by ESettingsError and never rewritten.
//
// Invariant: while a key is open, CurrentKey() names it; every value operation needs one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// Failures of the settings store; the texts follow the registry layer's messages
// ("Invalid data type for 'Size'").
class ESettingsError : public std::runtime_error {
 public:
  explicit ESettingsError(const std::string& message) : std::runtime_error(message) {}
};

class SettingsStore {
 public:
  // The file's name inside the directory.
  static constexpr const char* kFileName = "settings.ini";

  // $XDG_CONFIG_HOME/Tarvalo when that variable holds an absolute path, else
  // $HOME/.config/Tarvalo (the home directory from the user database when HOME is unset).
  static std::string DefaultDirectory();

  // A store on <directory>/settings.ini. The directory and file are created by the first
  // write, not here.
  explicit SettingsStore(std::string directory = DefaultDirectory());

  const std::string& FilePath() const { return filePath_; }

  // Opens the key; with canCreate a missing key is created (written to the file at once).
  // Returns false when the key is missing and canCreate is false.
  bool OpenKey(const std::string& key, bool canCreate);
  // True when the key, or a key below it, exists.
  bool KeyExists(const std::string& key) const;
  void CloseKey();
  // The open key's path as given to OpenKey; empty when none is open.
  const std::string& CurrentKey() const { return currentKey_; }

  // REQUIRES: a key is open (else ESettingsError).
  bool ValueExists(const std::string& name) const;
  // Raise ESettingsError when the value is missing ("Failed to get data for 'Name'") or of
  // the other type ("Invalid data type for 'Name'").
  std::string ReadString(const std::string& name) const;
  std::int32_t ReadInteger(const std::string& name) const;
  // Create or replace the value, also when it had the other type.
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, std::int32_t value);
  // Returns false when there was no such value.
  bool DeleteValue(const std::string& name);

 private:
  void CheckKeyOpen() const;

  std::string directory_;
  std::string filePath_;
  std::string currentKey_;
};

}  // namespace platform
