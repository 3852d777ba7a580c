// tarvalo-kb-builder: builds the topic table "Teknar-E" from a knowledge source folder tree
// (samples/knowledge/README.md describes its form), or imports a Devhelp book or a folder of
// HTML or Markdown pages into one.
//
//   tarvalo-kb-builder SOURCE-DIR OUTPUT-DIR [--modified YYYY-MM-DD] [--replace]
//   tarvalo-kb-builder --devhelp BOOK.devhelp2 --out DIR [--replace]
//   tarvalo-kb-builder --html DIR --out DIR [--replace]
//   tarvalo-kb-builder --markdown DIR --out DIR [--replace]
//
// The whole knowledge source is read and checked (topic.ini files, texts, unique ids, topic
// links) before a file is written. An import writes its table under a temporary name and
// renames it into place once it is complete. An existing table in the output folder is
// refused unless --replace.
// Exit status: 0 built, 1 a bad source or a failure while writing, 2 a bad command line.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/import/book_import.h"
#include "app/import/import_error.h"
#include "app/import/picture_file.h"
#include "engine/base/file_handler.h"
#include "tools/common/program_options.h"
#include "tools/kb_builder/knowledge_error.h"
#include "tools/kb_builder/topic_records.h"
#include "app/import/topic_table.h"
#include "tools/kb_builder/topic_tree.h"

namespace {

namespace fs = std::filesystem;
namespace codec = tarn::codec;

// Carried as the message of a TUsageError. It has no final newline because main adds one after the
// message.
constexpr std::string_view kUsage =
    "usage: tarvalo-kb-builder SOURCE-DIR OUTPUT-DIR [--modified YYYY-MM-DD] [--replace]\n"
    "       tarvalo-kb-builder --devhelp BOOK.devhelp2 | --html DIR | --markdown DIR --out DIR [--replace]";

// The usage forms leave out the program name, which PrintUsage puts before each. The description
// ends without a newline because HelpText adds the blank line after it; the options and the
// epilogue bring their own.
constexpr tarntool::TProgramHelp kHelp{
    "tarvalo-kb-builder",
    "SOURCE-DIR OUTPUT-DIR [--modified YYYY-MM-DD] [--replace]\n"
    "--devhelp BOOK.devhelp2 --out DIR [--replace]\n"
    "--html DIR --out DIR [--replace]\n"
    "--markdown DIR --out DIR [--replace]",
    "Builds the topic table \"Teknar-E\" (Teknar-E.DAT, .IDX and .BLB) in OUTPUT-DIR from a\n"
    "knowledge source folder tree: one folder per topic, holding its topic.ini and its texts.\n"
    "The whole source is read and checked (topic.ini files, texts, unique ids, topic links)\n"
    "before a file is written.\n"
    "\n"
    "With --devhelp it imports a documentation book (a Devhelp book, as reference packages\n"
    "install under /usr/share/devhelp/books): the book's title is the top topic, its chapters\n"
    "the topics below in the book's order, and every other page a chapter or keyword links to\n"
    "goes under the topic whose page is its nearest parent by path (else under \"More pages\").\n"
    "With --html or --markdown it imports a folder: each folder is a topic with its files and\n"
    "subfolders as children, index.html or README.md its own text. Each page's main text is\n"
    "stored as the topic's tutorial, links between its pages as topic links; pictures (PNG,\n"
    "JPEG, SVG) are kept. The table is written under a temporary name and takes its own only\n"
    "when complete. A page that is missing or not HTML and a picture that does not decode are\n"
    "warnings on standard error; the import goes on. At the end it prints the topics, the\n"
    "seconds, the topics per second and the table's size.",
    "      --devhelp BOOK         import the Devhelp book BOOK (a .devhelp2 file)\n"
    "      --html DIR             import the folder DIR of HTML pages\n"
    "      --markdown DIR         import the folder DIR of Markdown pages\n"
    "      --out DIR              the folder the imported table is written to\n"
    "      --modified YYYY-MM-DD  the modification date stored in every topic of a knowledge\n"
    "                             source (default: today)\n"
    "      --replace              overwrite a topic table that exists in the output folder\n",
    "Exit status: 0 built, 1 a bad source or a failure while writing, 2 usage error.\n"};

// Not derived from std::exception, so main's two handlers stay apart: this one ends with status 2,
// everything else caught there with status 1.
struct TUsageError {
  std::string Message;
};

struct TBuildOptions {
  fs::path Source;
  fs::path Output;
  // Only Build uses this; ParseArguments refuses it together with an import.
  std::optional<codec::TCalendarDay> Modified;
  bool Replace = false;
  std::optional<tarvalo::TImportSource> Import;  // set: Source is a book or a folder to import
};

// Digits only; `text` is not empty.
int Number(std::string_view text) {
  int value = 0;
  // Shifts the value one decimal place per digit: "2024" runs through 2, 20, 202 and 2024.
  // ParseDate passes at most four digits, so an int cannot overflow.
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// Checks the shape first and the calendar second, so that Number sees digits only and DayNumberOf
// decides whether year, month and day form a date.
codec::TCalendarDay ParseDate(std::string_view text) {
  // The length test must come first: it keeps the indexing of characters 4 and 7 within the text.
  bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
  for (size_t i = 0; shaped && i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) shaped = false;
  }
  codec::TCalendarDay date;
  // The offsets skip the dashes: "2024-03-09" gives 2024 from 0, 3 from 5 and 9 from 8.
  if (shaped) date = {Number(text.substr(0, 4)), Number(text.substr(5, 2)), Number(text.substr(8, 2))};
  if (!shaped || !codec::DayNumberOf(date.Year, date.Month, date.Day)) {
    throw TUsageError{"--modified " + std::string(text) + " is not a date YYYY-MM-DD"};
  }
  return date;
}

// Collects options and positional arguments in any order and judges the combination only after the
// loop, since an import option may follow the arguments it rules out. A repeated --out or
// --modified replaces the earlier value.
TBuildOptions ParseArguments(const std::vector<std::string>& args) {
  TBuildOptions options;
  std::vector<std::string> positional;
  std::optional<std::string> out;
  auto importFrom = [&](tarvalo::TImportSource source, const std::string& path) {
    // Also refuses the same import option given twice, since Source holds a single path.
    if (options.Import) throw TUsageError{"name one of --devhelp, --html and --markdown"};
    options.Import = source;
    options.Source = path;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    // An option that needs a value but stands last matches none of the value branches and falls
    // through to the "--" branch, which reports a usage error.
    bool hasValue = i + 1 < args.size();
    if (args[i] == "--replace") {
      options.Replace = true;
    } else if (args[i] == "--modified" && hasValue) {
      // The increment consumes the value, so the loop does not take it for an option or a
      // positional argument of its own.
      options.Modified = ParseDate(args[++i]);
    } else if (args[i] == "--devhelp" && hasValue) {
      importFrom(tarvalo::TImportSource::DevhelpBook, args[++i]);
    } else if (args[i] == "--html" && hasValue) {
      importFrom(tarvalo::TImportSource::HtmlFolder, args[++i]);
    } else if (args[i] == "--markdown" && hasValue) {
      importFrom(tarvalo::TImportSource::MarkdownFolder, args[++i]);
    } else if (args[i] == "--out" && hasValue) {
      out = args[++i];
    } else if (args[i].starts_with("--")) {
      throw TUsageError{std::string(kUsage)};
    } else {
      positional.push_back(args[i]);
    }
  }
  if (options.Import) {
    // An import gets its source from the option itself and its output from --out, so a positional
    // argument has no meaning here.
    if (!out || !positional.empty()) throw TUsageError{std::string(kUsage)};
    if (options.Modified) throw TUsageError{"--modified is for knowledge source folders only"};
    options.Output = *out;
    return options;
  }
  // The knowledge source form takes exactly two positional arguments, and --out would name the
  // output a second time.
  if (positional.size() != 2 || out) throw TUsageError{std::string(kUsage)};
  options.Source = positional[0];
  options.Output = positional[1];
  return options;
}

// The files of the table of `dataFile` that exist, under any letter case.
std::vector<fs::path> ExistingTableFiles(const fs::path& dataFile) {
  std::vector<fs::path> found;
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    // The name is resolved for each extension separately, so the three files may differ from one
    // another in letter case.
    fs::path file = tarn::ResolveFileNameCase(tarn::ForceExtension(dataFile.string(), extension));
    std::error_code error;
    // The error_code overload returns false instead of throwing when the file's state cannot be
    // read.
    if (fs::exists(file, error)) found.push_back(file);
  }
  return found;
}

// Creates the output folder and returns the .DAT path the table is written to. It deletes nothing:
// with --replace, emptying the old files is left to WriteTopicTable.
fs::path PrepareOutput(const TBuildOptions& options) {
  std::error_code error;
  fs::create_directories(options.Output, error);
  // The error code is tested rather than the return value, which is false also when the folder
  // exists already.
  if (error) throw tarvalo::EKnowledgeSourceError(options.Output, "cannot be created: " + error.message());
  fs::path dataFile = options.Output / (std::string(tarvalo::kTopicTableName) + ".DAT");
  std::vector<fs::path> existing = ExistingTableFiles(dataFile);
  // One leftover file of the three is enough to refuse, even a .BLB without its .DAT. The message
  // names the first found, in the order .DAT, .IDX, .BLB.
  if (!existing.empty() && !options.Replace) {
    throw tarvalo::EKnowledgeSourceError(existing.front(), "a table exists already (--replace overwrites it)");
  }
  return dataFile;
}

// PrepareOutput comes after the reading, checking and record making on purpose: a bad source
// throws before the output folder is created or an existing table is touched.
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

// For example, 1572864 gives "1572864 bytes (1.5 MiB)". The largest 64-bit count needs 49
// characters, which fits the buffer.
std::string SizeText(uintmax_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%ju bytes (%.1f MiB)", bytes, static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Hands the whole job to RunImport, including the output folder and the Replace choice;
// PrepareOutput is not called on this path. What remains here is passing on warnings and reporting
// the figures.
int Import(const TBuildOptions& options) {
  // Not named again below, but it lives until the function returns, so its lifetime spans the
  // whole of RunImport. Keep it declared before that call.
  tarvalo::TPictureEnvironment pictures;
  tarvalo::TImportRequest request;
  // Reading the optional without a test relies on main, which calls Import only when it is set.
  request.Source = *options.Import;
  request.Path = options.Source;
  request.OutputFolder = options.Output;
  request.Replace = options.Replace;
  // Warnings go to standard error, which keeps the summary on standard output free of them.
  request.Warning = [](const std::string& warning) {
    std::cerr << "tarvalo-kb-builder: warning: " << warning << "\n";
  };
  request.LoadPicture = tarvalo::LoadPictureFile;
  // A steady clock keeps the measured time right when the system time is changed during a long
  // import.
  auto start = std::chrono::steady_clock::now();
  tarvalo::TImportResult result = tarvalo::RunImport(request);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char rate[64];
  // With 1200 topics in 2.5 seconds this gives "2.500 seconds, 480 topics per second". A measured
  // time of zero reports a rate of 0 instead of dividing by it.
  std::snprintf(rate, sizeof rate, "%.3f seconds, %.0f topics per second", seconds,
                seconds > 0 ? static_cast<double>(result.Topics) / seconds : 0.0);
  std::cout << "tarvalo-kb-builder: " << result.Topics << " topics written to " << result.DataFile << "\n"
            << "tarvalo-kb-builder: " << rate << ", table " << SizeText(result.TableBytes) << ", "
            << result.Warnings.size() << " warnings\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before ParseArguments, which knows neither --help nor --version and would refuse them as
  // usage errors.
  if (auto done = tarntool::AnswerStandardOptions(kHelp, argc, argv)) return *done;
  try {
    TBuildOptions options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    // Both paths return 0 when they finish; their failures arrive as exceptions in the handlers
    // below.
    return options.Import ? Import(options) : Build(options);
  } catch (const TUsageError& e) {
    std::cerr << "tarvalo-kb-builder: " << e.Message << "\n";
    return 2;
  } catch (const std::exception& e) {
    // EKnowledgeSourceError lands here through std::runtime_error, and its text already starts
    // with the file or folder concerned.
    std::cerr << "tarvalo-kb-builder: " << e.what() << "\n";
    return 1;
  }
}
