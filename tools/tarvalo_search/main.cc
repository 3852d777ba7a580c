// tarvalo-search TABLE QUERY [--branch ID] [--limit N]: the full-text search of the window
// from the command line. The table's search index (in the user's cache directory) is brought
// up to date first; then one JSON object per result is printed, best first. A table that
// cannot be read exits with status 1, usage errors with status 2; a topic whose tutorial
// cannot be read is named once on standard error, while it is indexed, and still searched by
// its other texts.
#include <charconv>
#include <limits>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/search_indexer.h"
#include "app/search_query.h"
#include "tools/common/program_options.h"
#include "tools/tarn/json_writer.h"

namespace {

// Follows the message of an error in the arguments, but not that of an error in the query text.
// kHelp repeats the syntax, so the two change together.
constexpr const char* kUsage = "usage: tarvalo-search TABLE QUERY [--branch ID] [--limit N]";

constexpr tarntool::TProgramHelp kHelp{
    "tarvalo-search", "TABLE QUERY [--branch ID] [--limit N]",
    "Searches the titles, tutorials, examples and notes of a topic table and prints one JSON\n"
    "object per result, best first (id, topic, path, field, score, snippet). The table's search\n"
    "index, kept in the user's cache directory, is brought up to date first. A query takes\n"
    "words in any order, \"quoted phrases\", prefix* and title:word.",
    "  --branch ID   only the topic ID and its subtopics\n"
    "  --limit N     at most N results\n",
    "Exit status: 0 success, 1 the table cannot be read, 2 usage error.\n"};

// Covers errors in the shape of the command line. It does not derive from std::exception, so it
// must not leave Run, whose handlers would not catch it.
struct TUsageError {
  std::string message;
};

struct TArguments {
  std::string table;
  tarvalo::TSearchRequest request;
};

// Accepts a whole decimal int that is at least `least`; trailing text, an empty text and overflow
// are refused. The bound also picks the wording: "--limit 0" with a bound of 1 gives "--limit
// wants a whole number above 0, not '0'". That wording fits a bound of 1, so another positive one
// needs its own.
int ParseNumber(std::string_view option, std::string_view text, int least) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < least) {
    throw TUsageError{std::string(option) + " wants a whole number" +
                      (least > 0 ? " above 0" : "") + ", not '" + std::string(text) + "'"};
  }
  return value;
}

TArguments ParseArguments(const std::vector<std::string>& args) {
  TArguments parsed;
  std::vector<std::string> positional;
  bool haveLimit = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--branch" || arg == "--limit") {
      if (i + 1 >= args.size()) throw TUsageError{arg + " wants a value"};
      const std::string& value = args[++i];
      if (arg == "--branch") {
        if (parsed.request.branch) throw TUsageError{"--branch given twice"};
        // The smallest int as bound switches the range check off, so "--branch -3" passes here.
        parsed.request.branch = ParseNumber(arg, value, std::numeric_limits<int>::min());
      } else {
        if (haveLimit) throw TUsageError{"--limit given twice"};
        // The bound of 1 keeps negative numbers from the cast, which would turn them into huge
        // limits.
        parsed.request.limit = static_cast<std::size_t>(ParseNumber(arg, value, 1));
        haveLimit = true;
      }
    } else if (arg.size() > 1 && arg.starts_with("--")) {
      // A query that starts with two dashes is refused here too; one that starts with a single
      // dash is taken as a positional argument.
      throw TUsageError{"unknown option '" + arg + "'"};
    } else {
      positional.push_back(arg);
    }
  }
  // The query has to be a single argument: the words full text without shell quotes make three
  // positionals with the table, and that is an error.
  if (positional.size() != 2) throw TUsageError{"wants a table and a query"};
  parsed.table = positional[0];
  parsed.request.text = positional[1];
  return parsed;
}

// The data file of TABLE: the path as given (matched without regard to case), or with ".DAT"
// added when it has no extension.
std::string DataFilePath(const std::string& table) {
  namespace fs = std::filesystem;
  fs::path path(table);
  if (!path.has_extension()) path += ".DAT";
  // A bare name has an empty parent path, so the current directory stands in: "Topics" is looked
  // up as "Topics.DAT" in ".", and "/data/kb" as "kb.DAT" in "/data".
  const std::string directory = path.has_parent_path() ? path.parent_path().string() : ".";
  return tarvalo::TopicTablePath(directory, path.filename().string());
}

// The object is built whole in memory before it is printed. Each Key call has to be followed by
// its value, and the order of the calls is the order of the keys in the output.
void PrintResult(const tarvalo::TSearchResult& result) {
  tarntool::TJsonWriter json;
  json.BeginObject();
  json.Key("id");
  json.Number(result.id);
  json.Key("topic");
  json.String(result.topic);
  json.Key("path");
  json.BeginArray();
  for (const std::string& title : result.path) json.String(title);
  json.EndArray();
  json.Key("field");
  json.String(tarvalo::TopicFieldName(result.field));
  json.Key("score");
  json.Number(result.score);
  json.Key("snippet");
  json.String(result.snippet);
  json.EndObject();
  std::cout << json.Text() << '\n';
}

int Run(const TArguments& arguments) {
  const std::string tablePath = DataFilePath(arguments.table);
  if (!std::filesystem::is_regular_file(tablePath)) {
    // Names the table as the user typed it, not the path resolved from it.
    std::cerr << "tarvalo-search: cannot read the table " << arguments.table
              << ": no such data file\n";
    return 1;
  }
  const tarvalo::TSearchIndex index(tablePath);
  // A whole update is run here rather than left to UpdateAndSearch below, so that each problem can
  // be printed as it is found.
  if (tarvalo::TSearchIndexer::NeedsWholeUpdate(index)) {
    tarvalo::TSearchIndexer indexer(index, tarvalo::TSearchIndexer::WholeTable{});
    // Has to be set before Run. The messages go to standard error, so standard output carries
    // nothing but the JSON results.
    indexer.OnProblem = [](int id, const std::string& problem) {
      std::cerr << "tarvalo-search: topic " << id << ": " << problem << "\n";
    };
    indexer.Run();
  }
  for (const tarvalo::TSearchResult& result : tarvalo::UpdateAndSearch(index, arguments.request)) {
    PrintResult(result);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto done = tarntool::AnswerStandardOptions(kHelp, argc, argv)) return *done;
  // Must come before the first result is printed. From here on, output through C stdio would not
  // keep its order with std::cout.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  TArguments arguments;
  try {
    arguments = ParseArguments(args);
  } catch (const TUsageError& error) {
    std::cerr << "tarvalo-search: " << error.message << "\n" << kUsage << "\n";
    return 2;
  }
  try {
    // A bad query shows only once the search runs, so its error comes from here and not from the
    // parsing; it still exits with 2.
    return Run(arguments);
  } catch (const tarvalo::ESearchQueryError& error) {
    std::cerr << "tarvalo-search: " << error.what() << "\n";
    return 2;
  } catch (const Xapian::Error& error) {
    // Xapian::Error does not derive from std::exception, so without this handler it would pass the
    // last one and end the program.
    std::cerr << "tarvalo-search: the search index cannot be used: " << error.get_description()
              << "\n";
    return 1;
  } catch (const std::exception& error) {
    // Sends out the results printed so far, so that they stand ahead of the message when both
    // streams go to one place.
    std::cout.flush();
    std::cerr << "tarvalo-search: cannot read the table " << arguments.table << ": "
              << error.what() << "\n";
    return 1;
  }
}
