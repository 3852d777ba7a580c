// The import of a generated Devhelp book of reference pages (headings, paragraphs with links to
// the pages beside them, a table and code, about 30 KB of HTML each, as a reference site's
// pages are), from reading the book file to the table renamed into place. Reports topics per
// second; pictures are not loaded, so that the figure is the import's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/import/book_import.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since an ofstream does not create them.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The text depends on the two numbers alone, so each run imports the same pages.
std::string PageText(int page, int pages) {
  std::string html = "<!DOCTYPE html><html><head><title>std::thing" + std::to_string(page) +
                     " - reference</title></head><body><div class=\"navbar\">nav</div><div id=\"content\">"
                     "<h1>std::thing" + std::to_string(page) + "</h1>";
  for (int section = 0; section < 20; ++section) {
    // The link goes to the following page and wraps at the end: with 200 pages, page 19 links to
    // ../group2/page20.html and page 199 to ../group0/page0.html.
    html += "<h2>Section " + std::to_string(section) + "</h2><p>The member <b>thing</b> of the "
            "<a href=\"../group" + std::to_string((page + 1) % pages / 10) + "/page" + std::to_string((page + 1) % pages) +
            ".html\">next page</a> keeps its <i>elements</i> in order; see "
            "<a href=\"https://example.org/doc\">the standard</a> for the rules that apply here.</p>"
            "<table><tr><th>Member</th><th>Meaning</th></tr><tr><td>size()</td><td>the count</td></tr>"
            "<tr><td>data()</td><td>the storage</td></tr></table>"
            "<pre>for (auto&amp; item : items) {\n  total += item.size();\n}\n</pre>";
  }
  return html + "</div></body></html>\n";
}

struct TBook {
  fs::path Folder;
  fs::path File;
};

// Writes the book on the first call and returns that same book afterwards, with a non-empty File
// as the mark. Later calls ignore pages, so callers need to agree on one count. The process ID in
// the folder name keeps benchmarks running side by side apart.
const TBook& GeneratedBook(int pages) {
  static TBook book;
  if (!book.File.empty()) return book;
  book.Folder = fs::temp_directory_path() / ("tarvalo-import-bench-" + std::to_string(getpid()));
  std::string chapters;
  std::string keywords;
  // One group for each ten pages begun: 200 pages give groups 0 to 19, and 25 would give 0 to 2.
  for (int group = 0; group * 10 < pages; ++group) {
    std::string name = "group" + std::to_string(group);
    WriteText(book.Folder / "html" / (name + ".html"), PageText(group, pages));
    chapters += "<sub name=\"Group " + std::to_string(group) + "\" link=\"" + name + ".html\"/>";
  }
  for (int page = 0; page < pages; ++page) {
    // Integer division puts page 57 into group5, the same rule by which PageText builds its links.
    std::string link = "group" + std::to_string(page / 10) + "/page" + std::to_string(page) + ".html";
    WriteText(book.Folder / "html" / link, PageText(page, pages));
    keywords += "<keyword type=\"function\" name=\"thing" + std::to_string(page) + "\" link=\"" + link + "\"/>";
  }
  book.File = book.Folder / "bench.devhelp2";
  WriteText(book.File, "<book xmlns=\"http://www.devhelp.net/book\" title=\"Bench\" name=\"bench\" base=\"html\" "
                       "link=\"group0.html\"><chapters>" + chapters + "</chapters><functions>" + keywords +
                       "</functions></book>");
  return book;
}

void BM_ImportBook(benchmark::State& state) {
  // Generated before the timed loop, so that writing the pages does not count towards the import's
  // time.
  const TBook& book = GeneratedBook(static_cast<int>(state.range(0)));
  fs::path out = book.Folder / "out";
  size_t topics = 0;
  for (auto _ : state) {
    tarvalo::TImportRequest request;
    request.Path = book.File;
    // The iterations share one output folder, so a later one can meet the output of an earlier
    // one.
    request.OutputFolder = out;
    request.Replace = true;
    topics += tarvalo::RunImport(request).Topics;
  }
  state.SetItemsProcessed(static_cast<int64_t>(topics));
  // The topics are summed over the iterations and kIsRate divides them by the measured time: 400
  // topics in 2 seconds show as 200.
  state.counters["topics/s"] = benchmark::Counter(static_cast<double>(topics), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportBook)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  // The count matches the benchmark's Arg, and the call returns the book already written. If a
  // filter kept the benchmark from running, the book is generated here and then removed. Passing
  // an error code keeps a failed removal from throwing.
  fs::remove_all(GeneratedBook(200).Folder, error);
  return 0;
}
