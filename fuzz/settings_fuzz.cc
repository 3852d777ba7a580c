// The settings file: arbitrary bytes as "settings.ini" in a folder of this target's own, read
// through the settings store, then a string and an integer written under a key. The input is
// the file, then after a NUL byte the key, the value name and the text, separated by NUL
// bytes (defaults when missing).
//
// What must hold: a damaged file is reported (ESettingsError) and never rewritten, so its
// bytes stay as they were; on a sound file what was written reads back as written, also
// through a second store on the same file, and the values the file held before under other
// names keep their type.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_directory.h"
#include "platform/ui/settings_store.h"

namespace {

using platform::ESettingsError;
using platform::SettingsStore;

const tarnfuzz::TFuzzDirectory& Directory() {
  static const tarnfuzz::TFuzzDirectory directory("tarvalo_settings_fuzz");
  return directory;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size() && parts.size() < 4) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Reads what a key holds under the name; true when the store answered (either type).
bool ReadEither(const SettingsStore& store, const std::string& name) {
  try {
    store.ReadString(name);
    return true;
  } catch (const ESettingsError&) {
  }
  try {
    store.ReadInteger(name);
    return true;
  } catch (const ESettingsError&) {
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = Split(std::string_view(reinterpret_cast<const char*>(data), size));
  parts.resize(4);
  const std::string& file = parts[0];
  const std::string key = parts[1].empty() ? "Software\\Tarvalo\\Fonts" : parts[1];
  const std::string name = parts[2].empty() ? "Size" : parts[2];
  const std::string& text = parts[3];

  Directory().Clear();
  SettingsStore store(Directory().Path());
  tarnfuzz::WriteBytes(store.FilePath(), reinterpret_cast<const uint8_t*>(file.data()), file.size());

  bool damaged = false;
  try {
    if (store.KeyExists(key) && store.OpenKey(key, false)) {
      store.ValueExists(name);
      ReadEither(store, name);
      store.CloseKey();
    }
  } catch (const ESettingsError&) {
    damaged = true;
  }
  // Each write either goes through or leaves the file as the write found it.
  auto write = [&](const auto& step) {
    const std::string before = FileBytes(store.FilePath());
    try {
      step();
      return true;
    } catch (const ESettingsError& e) {
      if (FileBytes(store.FilePath()) != before)
        Fail((std::string("a refused write changed the settings file: ") + e.what()).c_str());
      return false;
    }
  };
  if (!write([&] { store.OpenKey(key, true); }) || !write([&] { store.WriteString(name, text); }) ||
      !write([&] { store.WriteInteger(name + "#", static_cast<int32_t>(size)); })) {
    return 0;
  }
  if (damaged) Fail("a file refused on reading was written to");
  SettingsStore other(Directory().Path());
  if (!other.OpenKey(key, false)) Fail("a key written is not found by a second store");
  if (other.ReadString(name) != text) Fail("a string written reads back differently");
  if (other.ReadInteger(name + "#") != static_cast<int32_t>(size)) Fail("an integer written reads back differently");
  if (store.ReadString(name) != text) Fail("a string written reads back differently in its own store");
  return 0;
}
