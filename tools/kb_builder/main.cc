// tarvalo-kb-builder: builds the topic table "Teknar-E" from a knowledge source folder tree
// (samples/knowledge/README.md describes its form).
//
//   tarvalo-kb-builder SOURCE-DIR OUTPUT-DIR [--modified YYYY-MM-DD] [--replace]
//
// The whole source is read and checked (topic.ini files, texts, unique ids, topic links)
// before a file is written. An existing table in OUTPUT-DIR is refused unless --replace.
// Exit status: 0 built, 1 a bad source or a failure while writing, 2 a bad command line.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/file_handler.h"
#include "tools/common/program_options.h"
#include "tools/kb_builder/knowledge_error.h"
#include "tools/kb_builder/topic_records.h"
#include "app/import/topic_table.h"
#include "tools/kb_builder/topic_tree.h"

namespace {

namespace fs = std::filesystem;
namespace codec = tarn::codec;

constexpr std::string_view kUsage =
    "usage: tarvalo-kb-builder SOURCE-DIR OUTPUT-DIR [--modified YYYY-MM-DD] [--replace]";

constexpr tarntool::TProgramHelp kHelp{
    "tarvalo-kb-builder", "SOURCE-DIR OUTPUT-DIR [--modified YYYY-MM-DD] [--replace]",
    "Builds the topic table \"Teknar-E\" (Teknar-E.DAT, .IDX and .BLB) in OUTPUT-DIR from a\n"
    "knowledge source folder tree: one folder per topic, holding its topic.ini and its texts.\n"
    "The whole source is read and checked (topic.ini files, texts, unique ids, topic links)\n"
    "before a file is written.",
    "      --modified YYYY-MM-DD  the modification date stored in every topic (default: today)\n"
    "      --replace              overwrite a topic table that exists in OUTPUT-DIR\n",
    "Exit status: 0 built, 1 a bad source or a failure while writing, 2 usage error.\n"};

struct TUsageError {
  std::string Message;
};

struct TBuildOptions {
  fs::path Source;
  fs::path Output;
  std::optional<codec::TCalendarDay> Modified;
  bool Replace = false;
};

// Digits only; `text` is not empty.
int Number(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

codec::TCalendarDay ParseDate(std::string_view text) {
  bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
  for (size_t i = 0; shaped && i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) shaped = false;
  }
  codec::TCalendarDay date;
  if (shaped) date = {Number(text.substr(0, 4)), Number(text.substr(5, 2)), Number(text.substr(8, 2))};
  if (!shaped || !codec::DayNumberOf(date.Year, date.Month, date.Day)) {
    throw TUsageError{"--modified " + std::string(text) + " is not a date YYYY-MM-DD"};
  }
  return date;
}

TBuildOptions ParseArguments(const std::vector<std::string>& args) {
  TBuildOptions options;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--replace") {
      options.Replace = true;
    } else if (args[i] == "--modified" && i + 1 < args.size()) {
      options.Modified = ParseDate(args[++i]);
    } else if (args[i].starts_with("--")) {
      throw TUsageError{std::string(kUsage)};
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) throw TUsageError{std::string(kUsage)};
  options.Source = positional[0];
  options.Output = positional[1];
  return options;
}

// The files of the table of `dataFile` that exist, under any letter case.
std::vector<fs::path> ExistingTableFiles(const fs::path& dataFile) {
  std::vector<fs::path> found;
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    fs::path file = tarn::ResolveFileNameCase(tarn::ForceExtension(dataFile.string(), extension));
    std::error_code error;
    if (fs::exists(file, error)) found.push_back(file);
  }
  return found;
}

fs::path PrepareOutput(const TBuildOptions& options) {
  std::error_code error;
  fs::create_directories(options.Output, error);
  if (error) throw tarvalo::EKnowledgeSourceError(options.Output, "cannot be created: " + error.message());
  fs::path dataFile = options.Output / (std::string(tarvalo::kTopicTableName) + ".DAT");
  std::vector<fs::path> existing = ExistingTableFiles(dataFile);
  if (!existing.empty() && !options.Replace) {
    throw tarvalo::EKnowledgeSourceError(existing.front(), "a table exists already (--replace overwrites it)");
  }
  return dataFile;
}

int Build(const TBuildOptions& options) {
  std::vector<tarvalo::TTopicSource> topics = tarvalo::ReadTopicTree(options.Source);
  tarvalo::CheckTopicLinks(topics);
  std::vector<tarvalo::TTopicRecord> records = tarvalo::MakeTopicRecords(topics, options.Modified);
  fs::path dataFile = PrepareOutput(options);
  tarvalo::WriteTopicTable(dataFile.string(), records);
  std::cout << "tarvalo-kb-builder: " << records.size() << " topics written to " << dataFile.string()
            << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto done = tarntool::AnswerStandardOptions(kHelp, argc, argv)) return *done;
  try {
    return Build(ParseArguments(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const TUsageError& e) {
    std::cerr << "tarvalo-kb-builder: " << e.Message << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "tarvalo-kb-builder: " << e.what() << "\n";
    return 1;
  }
}
