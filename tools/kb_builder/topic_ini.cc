/*
 * Parses the text of a topic.ini strictly into a TTopicIni and raises an error naming the file at
 * the first violation. ReadEntries splits the text into lines and files each key=value pair under
 * its key's position in kKeys, which also exposes repeated and missing keys. ParseTopicIni then
 * converts the values by those positions and checks the ranges. Until that conversion, keys and
 * values are views into the caller's text, so it must stay alive during the call.
 */
#include "tools/kb_builder/topic_ini.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "tools/kb_builder/knowledge_error.h"

namespace tarvalo {

namespace {

// ParseTopicIni reads the entries by these positions, so a change of order here must be made there
// as well.
constexpr std::array<std::string_view, 4> kKeys = {"id", "title", "status", "sequence"};

struct TKeyValue {
  std::string_view Key;
  std::string_view Value;
};

// Every line in order; a last line without its line end counts as well.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // Without the npos case, end + 1 would wrap to 0 and the loop would never end. "a\n" gives one
    // line, "a\n\nb" gives three.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

int32_t ParseInteger(const TKeyValue& entry, const std::filesystem::path& file) {
  int32_t value = 0;
  const char* end = entry.Value.data() + entry.Value.size();
  auto [stop, error] = std::from_chars(entry.Value.data(), end, value);
  // from_chars takes a leading minus but no plus sign or blanks. "12x" parses as 12 and is caught
  // because stop falls short of the end; a value beyond 32 bits sets error.
  if (entry.Value.empty() || error != std::errc() || stop != end) {
    throw EKnowledgeSourceError(file, std::string(entry.Key) + " \"" + std::string(entry.Value) +
                                          "\" is not an integer");
  }
  return value;
}

size_t KeyPosition(std::string_view key, const std::filesystem::path& file) {
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  throw EKnowledgeSourceError(file, "unknown key \"" + std::string(key) + "\"");
}

// The value of each key, by its position in kKeys.
std::array<std::optional<TKeyValue>, kKeys.size()> ReadEntries(std::string_view text,
                                                                const std::filesystem::path& file) {
  std::array<std::optional<TKeyValue>, kKeys.size()> entries;
  int lineNumber = 0;
  for (std::string_view line : Lines(text)) {
    ++lineNumber;
    // Blank lines are allowed but still counted, so the line number in a message matches the file.
    if (line.empty()) continue;
    // The first "=" divides the line, so a title may itself contain "=".
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      throw EKnowledgeSourceError(file, "line " + std::to_string(lineNumber) + " has no \"=\"");
    }
    TKeyValue entry{line.substr(0, equals), line.substr(equals + 1)};
    size_t position = KeyPosition(entry.Key, file);
    if (entries[position]) {
      throw EKnowledgeSourceError(file, "key \"" + std::string(entry.Key) + "\" given twice");
    }
    entries[position] = entry;
  }
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (!entries[i]) throw EKnowledgeSourceError(file, "no " + std::string(kKeys[i]));
  }
  return entries;
}

}  // namespace

TTopicIni ParseTopicIni(std::string_view text, const std::filesystem::path& file) {
  // Every entry is set on return, since ReadEntries raises for a missing key; the dereferences
  // below depend on that.
  auto entries = ReadEntries(text, file);
  TTopicIni ini;
  ini.ID = ParseInteger(*entries[0], file);
  ini.Title = std::string(entries[1]->Value);
  ini.Status = ParseInteger(*entries[2], file);
  ini.Sequence = ParseInteger(*entries[3], file);
  if (ini.ID < 1) throw EKnowledgeSourceError(file, "id " + std::to_string(ini.ID) + " is below 1");
  if (ini.Title.empty()) throw EKnowledgeSourceError(file, "empty title");
  return ini;
}

}  // namespace tarvalo
