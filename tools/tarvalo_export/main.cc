// tarvalo-export TABLE --topic ID [--branch] --format html|markdown|rtf|pdf --out PATH
// [--notes] [--replace]: writes one topic, or a topic with its whole branch, of a topic table
// as an HTML or Markdown folder, or as one RTF or PDF document. The table is opened read-only
// and shared. Failures exit with status 1 and leave the output as it was; usage errors exit
// with status 2.
#include <QGuiApplication>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/topic_export.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_handler.h"
#include "gui/pdf_export.h"
#include "tools/common/program_options.h"

namespace {

// Printed under the message of a usage error. The same syntax stands again in kHelp, so a new
// option or format has to be added in both.
constexpr const char* kUsage =
    "usage: tarvalo-export TABLE --topic ID [--branch] --format html|markdown|rtf|pdf --out PATH "
    "[--notes] [--replace]";

constexpr tarntool::TProgramHelp kHelp{
    "tarvalo-export",
    "TABLE --topic ID [--branch] --format html|markdown|rtf|pdf --out PATH [--notes] [--replace]",
    "Writes a topic of a Tarvalo topic table, or a topic with all its subtopics, as an HTML or\n"
    "Markdown folder (index, one page per topic, pictures as files, topic links pointing at the\n"
    "exported pages) or as one RTF or PDF document with the topics in tree order. The table\n"
    "may be in use by Tarvalo meanwhile. The output is written under a temporary name and put\n"
    "in place only when it is complete.",
    "  --topic ID        the topic to export\n"
    "  --branch          the topic and all its subtopics\n"
    "  --format FORMAT   html, markdown, rtf or pdf\n"
    "  --out PATH        the folder (html, markdown) or file (rtf, pdf) to write\n"
    "  --notes           include the user's own notes\n"
    "  --replace         replace an existing output\n",
    "Exit status: 0 success, 1 the export failed (nothing is written), 2 usage error.\n"};

// Thrown while the arguments are parsed and caught in main around that step alone, where it
// becomes the usage exit status. It does not derive from std::exception, so one thrown out of Run
// would pass both handlers there.
struct TUsageError {
  std::string message;
};

struct TArguments {
  tarvalo::TExportJob job;
};

// The whole text has to be one decimal int. "12x" stops at the x and fails the end check, an empty
// text and "+5" fail as invalid, 99999999999 fails as out of range; "-5" is accepted here.
int ParseTopic(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw TUsageError{"--topic wants a whole number, not '" + std::string(text) + "'"};
  }
  return value;
}

// The data file of TABLE: the path as given, or with ".DAT" added when it has no extension;
// the name is matched without regard to case.
std::string DataFilePath(const std::string& table) {
  std::filesystem::path path(table);
  // Any suffix counts as an extension: "Topics" becomes "Topics.DAT", but "kb.v2" stays as it is.
  // The += joins the text straight on, where /= would add a directory separator.
  if (!path.has_extension()) path += ".DAT";
  return tarn::ResolveFileNameCase(path.string());
}

// Takes the options and the table in any order. The checks for what is absent come after the loop,
// so a bad option is reported before an absent one.
TArguments ParseArguments(const std::vector<std::string>& args) {
  TArguments parsed;
  tarvalo::TExportJob& job = parsed.job;
  std::vector<std::string> positional;
  // Record that an option was given, apart from its value: a topic number of 0 could not otherwise
  // be told from none.
  bool haveTopic = false, haveFormat = false, haveOut = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--topic" || arg == "--format" || arg == "--out") {
      if (i + 1 >= args.size()) throw TUsageError{arg + " wants a value"};
      // Steps over the value so that the loop does not see it again as an argument. The value is
      // taken whatever it looks like: "--out --notes" names an output called "--notes" and leaves
      // notes unset.
      const std::string& value = args[++i];
      if (arg == "--topic") {
        if (haveTopic) throw TUsageError{"--topic given twice"};
        job.request.topicID = ParseTopic(value);
        haveTopic = true;
      } else if (arg == "--format") {
        if (haveFormat) throw TUsageError{"--format given twice"};
        const std::optional<tarvalo::TExportFormat> format = tarvalo::ParseExportFormat(value);
        if (!format) {
          throw TUsageError{"--format wants html, markdown, rtf or pdf, not '" + value + "'"};
        }
        job.format = *format;
        haveFormat = true;
      } else {
        if (haveOut) throw TUsageError{"--out given twice"};
        if (value.empty()) throw TUsageError{"--out wants a path"};
        job.output = value;
        haveOut = true;
      }
    } else if (arg == "--branch") {
      job.request.branch = true;
    } else if (arg == "--notes") {
      job.request.notes = true;
    } else if (arg == "--replace") {
      job.replace = true;
    } else if (arg.size() > 1 && arg.starts_with("--")) {
      // A lone "--" ends up here too; an argument with a single dash, such as "-x", counts as a
      // table name instead.
      throw TUsageError{"unknown option '" + arg + "'"};
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 1) throw TUsageError{"wants one table"};
  if (!haveTopic) throw TUsageError{"wants --topic"};
  if (!haveFormat) throw TUsageError{"wants --format"};
  if (!haveOut) throw TUsageError{"wants --out"};
  // Resolved last, so that a command line with a usage error is refused before the table's name is
  // looked up.
  job.request.tablePath = DataFilePath(positional[0]);
  return parsed;
}

// Gives the exit status for a table that is not there and for success; other failures leave as
// exceptions for main to report. argc and argv are here for Qt alone, which keeps referring to
// them as long as the application lives.
int Run(const TArguments& arguments, int argc, char** argv) {
  const tarvalo::TExportJob& job = arguments.job;
  // A directory of that name is refused as well.
  if (!std::filesystem::is_regular_file(job.request.tablePath)) {
    std::cerr << "tarvalo-export: cannot read the table " << job.request.tablePath
              << ": no such data file\n";
    return tarntool::kExitFailure;
  }
  // PDF is laid out by Qt, which wants an application; it never shows a window.
  std::unique_ptr<QGuiApplication> application;
  // The pointer is declared outside this block so that the application is still alive while
  // RunExport writes the PDF.
  if (job.format == tarvalo::TExportFormat::Pdf) {
    // Has to come before the application is made, because Qt picks its platform plugin at that
    // point. "offscreen" works without a display; a value the user has set is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application = std::make_unique<QGuiApplication>(argc, argv);
  }
  // The PDF writer is handed over for every format, but the application it needs exists only for
  // Pdf.
  const std::size_t count = tarvalo::RunExport(job, tarvalo::gui::WritePdfExport);
  std::cout << "tarvalo-export: " << count << (count == 1 ? " topic" : " topics")
            << " written to " << job.output.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the parsing, since ParseArguments would refuse an option answered here as
  // unknown.
  if (auto done = tarntool::AnswerStandardOptions(kHelp, argc, argv)) return *done;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Declared outside both try blocks, because the last handler names the table from it.
  TArguments arguments;
  try {
    arguments = ParseArguments(args);
  } catch (const TUsageError& error) {
    std::cerr << "tarvalo-export: " << error.message << "\n" << kUsage << "\n";
    return tarntool::kExitUsage;
  }
  try {
    // An EExportError is printed with its own message alone; any other exception gets the table's
    // path in front, as its text may not say what was being read.
    return Run(arguments, argc, argv);
  } catch (const tarvalo::EExportError& error) {
    std::cerr << "tarvalo-export: " << error.what() << "\n";
    return tarntool::kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << "tarvalo-export: cannot export from the table " << arguments.job.request.tablePath
              << ": " << error.what() << "\n";
    return tarntool::kExitFailure;
  }
}
