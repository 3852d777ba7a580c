/*
 * Implements the store as operations on a model of the whole file: a list of keys, each with its
 * list of values, in file order. Reads load and parse the file afresh and search the model;
 * between calls a store remembers only its paths and the open key. Writes go through ChangeFile,
 * which takes the lock, loads the model, lets a callback alter it and replaces the file when the
 * callback returns true. The parser throws on a line it cannot interpret, so a damaged file stops
 * a write before anything is replaced.
 */
#include "platform/ui/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr char kKeySeparator = '\\';
constexpr std::string_view kStringTag = "str:";
constexpr std::string_view kIntegerTag = "int:";

// isInteger tells which member counts: number when true, text when false.
struct StoredValue {
  std::string name;
  bool isInteger = false;
  std::string text;
  std::int32_t number = 0;
};

// Keys are not nested: "A\B" is one entry with its full path, and "A" need not have an entry of
// its own.
struct StoredKey {
  std::string path;
  std::vector<StoredValue> values;
};

using SettingsModel = std::vector<StoredKey>;

// Only A to Z are folded, so the bytes of other UTF-8 letters must match exactly. Passing both end
// iterators makes names of different length unequal.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Reads errno, so call it directly after the failing system call, before another call can
// overwrite it.
[[noreturn]] void RaiseSystemError(const std::string& what, const std::string& path) {
  throw ESettingsError(what + " '" + path + "': " + std::strerror(errno));
}

// Keys are written from the root; surrounding separators are dropped, empty parts refused.
std::string NormalizeKey(const std::string& key) {
  // For "\Software\Fonts\" first is 1 and last is 14, which gives "Software\Fonts"; a key that is
  // empty or all separators has no first and is refused.
  std::size_t first = key.find_first_not_of(kKeySeparator);
  std::size_t last = key.find_last_not_of(kKeySeparator);
  if (first == std::string::npos) throw ESettingsError("Invalid key name '" + key + "'");
  std::string path = key.substr(first, last - first + 1);
  if (path.find("\\\\") != std::string::npos)
    throw ESettingsError("Invalid key name '" + key + "'");
  return path;
}

// Escape and Unescape share this set. A character added here makes existing files that hold it
// bare in a key or name unreadable.
bool IsSpecial(char c) { return c == '\\' || c == '=' || c == '[' || c == ']' || c == ';'; }

std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Through a signed char, UTF-8 bytes from 0x80 up would be negative and pass the
    // control-character test. A line feed becomes "\x0A", which keeps each entry on one line.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else if (IsSpecial(c)) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// Returns -1 for anything but a hex digit; lower case is accepted although Escape writes upper
// case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads escaped text up to an unescaped `stop` character (or the end when stop is 0);
// returns nothing on a bad escape. `pos` is left on the stop character.
std::optional<std::string> Unescape(std::string_view line, std::size_t& pos, char stop) {
  std::string out;
  while (pos < line.size() && line[pos] != stop) {
    char c = line[pos++];
    if (c != '\\') {
      // Keys and names must have their special characters escaped. A string text, read with stop
      // 0, runs to the end of the line and may hold them bare, except for the backslash.
      if (stop != 0 && IsSpecial(c)) return std::nullopt;
      out += c;
      continue;
    }
    if (pos >= line.size()) return std::nullopt;
    char next = line[pos++];
    if (IsSpecial(next)) {
      out += next;
    } else if (next == 'x' && pos + 2 <= line.size() && HexDigit(line[pos]) >= 0 &&
               HexDigit(line[pos + 1]) >= 0) {
      // For "\x0A" pos is on the '0' here: 0 * 16 + 10 gives the line feed, and pos then skips
      // both digits.
      out += static_cast<char>(HexDigit(line[pos]) * 16 + HexDigit(line[pos + 1]));
      pos += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that does not fit, so the ptr test refuses "12a";
  // 2147483648 is refused through ec.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Serves a single Parse call, since the model is moved out and the line count is not reset. The
// path is held by reference and must outlive the parser.
class SettingsParser {
 public:
  explicit SettingsParser(const std::string& path) : path_(path) {}

  SettingsModel Parse(const std::string& content) {
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
      ++lineNumber_;
      ParseLine(line);
    }
    return std::move(model_);
  }

 private:
  [[noreturn]] void Damaged(const std::string& why) const {
    throw ESettingsError("The settings file '" + path_ + "' is damaged (line " +
                         std::to_string(lineNumber_) + ": " + why + ")");
  }

  void ParseLine(std::string_view line) {
    if (line.empty() || line[0] == ';') return;
    if (line[0] == '[') return ParseKey(line);
    // ParseValue appends to the last key of the model, so there must be one.
    if (model_.empty()) Damaged("a value outside any key");
    ParseValue(line);
  }

  void ParseKey(std::string_view line) {
    std::size_t pos = 1;
    std::optional<std::string> path = Unescape(line, pos, ']');
    // Unescape stops on the closing bracket, which must be the last character; when it is missing,
    // pos equals the size and the test fails too.
    if (!path || pos + 1 != line.size()) Damaged("a bad key line");
    // Lookups compare with normalized paths, so a stored path in another form could not be found.
    // The error NormalizeKey throws is caught to report the line number instead.
    bool valid = false;
    try {
      valid = NormalizeKey(*path) == *path;
    } catch (const ESettingsError&) {
      valid = false;
    }
    if (!valid) Damaged("a bad key name");
    for (const StoredKey& key : model_) {
      if (SameName(key.path, *path)) Damaged("a key given twice");
    }
    model_.push_back(StoredKey{*path, {}});
  }

  void ParseValue(std::string_view line) {
    std::size_t pos = 0;
    std::optional<std::string> name = Unescape(line, pos, '=');
    // Without an unescaped '=' pos reaches the end of the line. In "Size=int:12" it stops at 4,
    // and the rest is "int:12".
    if (!name || pos >= line.size()) Damaged("a line that is neither key nor value");
    std::string_view rest = line.substr(pos + 1);
    StoredValue value{*name, false, {}, 0};
    if (rest.starts_with(kIntegerTag)) {
      std::optional<std::int32_t> number = ParseInteger(rest.substr(kIntegerTag.size()));
      if (!number) Damaged("an integer value that is not a 32-bit integer");
      value.isInteger = true;
      value.number = *number;
    } else if (rest.starts_with(kStringTag)) {
      std::size_t textPos = 0;
      std::optional<std::string> text = Unescape(rest.substr(kStringTag.size()), textPos, 0);
      if (!text) Damaged("a bad escape in a string value");
      value.text = std::move(*text);
    } else {
      Damaged("a value of unknown type");
    }
    std::vector<StoredValue>& values = model_.back().values;
    // Names differing only in ASCII case count as duplicates, since a lookup could not tell them
    // apart.
    for (const StoredValue& other : values) {
      if (SameName(other.name, value.name)) Damaged("a value given twice");
    }
    values.push_back(std::move(value));
  }

  const std::string& path_;
  SettingsModel model_;
  int lineNumber_ = 0;
};

// Writes what the model holds; comments and blank lines are skipped by the parser and so do not
// survive a rewrite.
std::string Serialize(const SettingsModel& model) {
  std::string out = "; Tarvalo settings\n";
  for (const StoredKey& key : model) {
    out += "[" + Escape(key.path) + "]\n";
    for (const StoredValue& value : key.values) {
      out += Escape(value.name) + "=";
      out += value.isInteger ? std::string(kIntegerTag) + std::to_string(value.number)
                             : std::string(kStringTag) + Escape(value.text);
      out += '\n';
    }
  }
  return out;
}

// A file descriptor closed on scope exit.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now, so that a failing close is reported.
  bool Close() {
    // The descriptor is given up before closing, so that the destructor does not close the same
    // number again, even when this close fails.
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A missing file gives an empty model, the state before the first write. Readers need no lock: the
// file is replaced by renaming, so an open descriptor keeps reading the version it opened.
SettingsModel LoadModel(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT) return {};
    RaiseSystemError("Cannot read the settings file", path);
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseSystemError("Cannot read the settings file", path);
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return SettingsParser(path).Parse(content);
}

void CreateDirectories(const std::string& directory) {
  // For "/a/b" this creates "/a" at pos 2 and "/a/b" at pos 4; starting at 1 skips the root.
  // Directories that already exist are accepted.
  for (std::size_t pos = 1; pos <= directory.size(); ++pos) {
    if (pos != directory.size() && directory[pos] != '/') continue;
    std::string part = directory.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      RaiseSystemError("Cannot create the settings directory", part);
    }
  }
}

void WriteAll(int fd, const std::string& content, const std::string& path) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) RaiseSystemError("Cannot write the settings file", path);
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<std::size_t>(put);
  }
}

// Writes the whole file beside the old one and renames it over it, so that readers see the
// old file or the new one, never a part.
void ReplaceFile(const std::string& directory, const std::string& path,
                 const std::string& content) {
  // The temporary file lies in the same directory because rename cannot cross file systems.
  // mkstemp puts the real name in place of the X's, so tempPath is usable for the rename and
  // unlink below.
  std::string tempPath = path + ".XXXXXX";
  FileDescriptor temp(::mkstemp(tempPath.data()));
  if (temp.Get() < 0) RaiseSystemError("Cannot write the settings file", tempPath);
  try {
    WriteAll(temp.Get(), content, tempPath);
    // The data must reach the disk before the rename; otherwise a crash could leave the settings
    // name on an incomplete file.
    if (::fsync(temp.Get()) != 0 || !temp.Close()) {
      RaiseSystemError("Cannot write the settings file", tempPath);
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
      RaiseSystemError("Cannot replace the settings file", path);
    }
  } catch (...) {
    ::unlink(tempPath.c_str());
    // The error text was built before the unlink, so a changed errno does not affect it.
    throw;
  }
  // Syncing the directory makes the rename itself durable. A failure is ignored, as the new file
  // is already in place.
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

// Holds the exclusive lock that orders the read-change-replace cycles of all writers.
class WriteLock {
 public:
  // The lock is on a separate file because the settings file is replaced: a lock on the old file
  // would not stop a writer that opens the new one. Each WriteLock opens the file anew, so stores
  // within one process exclude each other too.
  explicit WriteLock(const std::string& path)
      : file_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (file_.Get() < 0) RaiseSystemError("Cannot lock the settings file", path);
    while (::flock(file_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) RaiseSystemError("Cannot lock the settings file", path);
    }
  }

 private:
  FileDescriptor file_;  // closing it releases the lock
};

// Matches the exact path only, unlike KeyExists. The pointer is into the model's vector and is
// invalid once a key is added.
StoredKey* FindKey(SettingsModel& model, const std::string& path) {
  for (StoredKey& key : model) {
    if (SameName(key.path, path)) return &key;
  }
  return nullptr;
}

// Null means that either the key or the value is missing. The result points into the model, which
// must outlive it.
const StoredValue* FindValue(const SettingsModel& model, const std::string& keyPath,
                             const std::string& name) {
  for (const StoredKey& key : model) {
    if (!SameName(key.path, keyPath)) continue;
    for (const StoredValue& value : key.values) {
      if (SameName(value.name, name)) return &value;
    }
  }
  return nullptr;
}

// The directory comes first because the lock file is created in it, and the lock before the load
// so that no other writer can come between load and replace. The callback returns whether it
// changed the model; false leaves the file untouched. It must not call ChangeFile on the same
// path, which would wait forever for the lock held here.
template <typename Change>
void ChangeFile(const std::string& directory, const std::string& path, Change change) {
  CreateDirectories(directory);
  WriteLock lock(path);
  SettingsModel model = LoadModel(path);
  if (change(model)) ReplaceFile(directory, path, Serialize(model));
}

// Puts a value into the key, creating the key when another store removed it meanwhile.
void StoreValue(SettingsModel& model, const std::string& keyPath, StoredValue value) {
  StoredKey* key = FindKey(model, keyPath);
  if (key == nullptr) key = &model.emplace_back(StoredKey{keyPath, {}});
  for (StoredValue& old : key->values) {
    if (SameName(old.name, value.name)) {
      // The first spelling stays: writing "SIZE" over a stored "Size" changes type and content but
      // keeps the name "Size" and its place.
      value.name = old.name;
      old = std::move(value);
      return;
    }
  }
  key->values.push_back(std::move(value));
}

std::string HomeDirectory() {
  // An empty HOME is treated like an unset one.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
    return user->pw_dir;
  }
  throw ESettingsError("Cannot find the home directory for the settings file");
}

}  // namespace

std::string SettingsStore::DefaultDirectory() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::string base = configHome != nullptr && configHome[0] == '/' ? std::string(configHome)
                                                                   : HomeDirectory() + "/.config";
  return base + "/Tarvalo";
}

// filePath_ is built from directory_, not from the moved parameter, and so relies on directory_
// being declared first in the class.
SettingsStore::SettingsStore(std::string directory)
    : directory_(std::move(directory)), filePath_(directory_ + "/" + kFileName) {}

// A key that exists only through keys below it opens without being written; StoreValue adds its
// entry on the first write. When the result is false or an error is thrown, the previously open
// key stays open.
bool SettingsStore::OpenKey(const std::string& key, bool canCreate) {
  std::string path = NormalizeKey(key);
  if (!KeyExists(path)) {
    if (!canCreate) return false;
    ChangeFile(directory_, filePath_, [&](SettingsModel& model) {
      // Looked up again under the lock, since another store may have created the key after the
      // check above.
      if (FindKey(model, path) != nullptr) return false;
      model.push_back(StoredKey{path, {}});
      return true;
    });
  }
  currentKey_ = path;
  return true;
}

bool SettingsStore::KeyExists(const std::string& key) const {
  std::string path = NormalizeKey(key);
  for (const StoredKey& stored : LoadModel(filePath_)) {
    if (SameName(stored.path, path)) return true;
    // The separator test keeps "Font" from matching "Fonts\Big". For "Fonts", character 5 is the
    // separator and the first five characters are compared.
    if (stored.path.size() > path.size() && stored.path[path.size()] == kKeySeparator &&
        SameName(std::string_view(stored.path).substr(0, path.size()), path)) {
      return true;
    }
  }
  return false;
}

void SettingsStore::CloseKey() { currentKey_.clear(); }

void SettingsStore::CheckKeyOpen() const {
  // The empty path can stand for "no key open" because NormalizeKey does not return one.
  if (currentKey_.empty()) throw ESettingsError("No settings key is open");
}

bool SettingsStore::ValueExists(const std::string& name) const {
  CheckKeyOpen();
  // The temporary model lives until the end of this statement, long enough for the null test but
  // not for keeping the pointer.
  return FindValue(LoadModel(filePath_), currentKey_, name) != nullptr;
}

std::string SettingsStore::ReadString(const std::string& name) const {
  CheckKeyOpen();
  // The model is kept in a variable because the value found points into it.
  SettingsModel model = LoadModel(filePath_);
  const StoredValue* value = FindValue(model, currentKey_, name);
  if (value == nullptr) throw ESettingsError("Failed to get data for '" + name + "'");
  if (value->isInteger) throw ESettingsError("Invalid data type for '" + name + "'");
  return value->text;
}

std::int32_t SettingsStore::ReadInteger(const std::string& name) const {
  CheckKeyOpen();
  SettingsModel model = LoadModel(filePath_);
  const StoredValue* value = FindValue(model, currentKey_, name);
  if (value == nullptr) throw ESettingsError("Failed to get data for '" + name + "'");
  // Nothing is converted: a string value "12" raises the error as well.
  if (!value->isInteger) throw ESettingsError("Invalid data type for '" + name + "'");
  return value->number;
}

void SettingsStore::WriteString(const std::string& name, const std::string& value) {
  CheckKeyOpen();
  ChangeFile(directory_, filePath_, [&](SettingsModel& model) {
    StoreValue(model, currentKey_, StoredValue{name, false, value, 0});
    // Reports a change even when the value is the same, so each write replaces the file.
    return true;
  });
}

void SettingsStore::WriteInteger(const std::string& name, std::int32_t value) {
  CheckKeyOpen();
  ChangeFile(directory_, filePath_, [&](SettingsModel& model) {
    StoreValue(model, currentKey_, StoredValue{name, true, {}, value});
    return true;
  });
}

bool SettingsStore::DeleteValue(const std::string& name) {
  CheckKeyOpen();
  bool found = false;
  ChangeFile(directory_, filePath_, [&](SettingsModel& model) {
    StoredKey* key = FindKey(model, currentKey_);
    // The key may have no entry, either because another store removed it or because only keys
    // below it exist.
    if (key == nullptr) return false;
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const StoredValue& value) { return SameName(value.name, name); });
    found = it != key->values.end();
    // The key's entry stays when its last value goes, so KeyExists still finds it.
    if (found) key->values.erase(it);
    return found;
  });
  return found;
}

}  // namespace platform
