// The export's writers over a generated branch: by default 2,000 topics, each a tutorial of
// about 3 KB of rich text (a heading, paragraphs with topic and web links, a list, a table,
// code) and an example. Measured in topics per second: the HTML and Markdown folders written
// to a temporary directory, and the combined document written as RTF. Reading the topics from
// a table is the table cursor's work, measured by its own benchmarks.
//
//   export_bench [--topics N] [benchmark options]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/export/combined_document.h"
#include "app/export/html_export.h"
#include "app/export/markdown_export.h"
#include "bench/topics_option.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace {

namespace fs = std::filesystem;
namespace rt = platform::richtext;

int gTopics = 2000;

std::string Tutorial(int id, int topics) {
  std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}{\\f2\\fnil\\fcharset2 "
      "Symbol;}}\\pard\\b\\fs28 Heading of topic " +
      std::to_string(id) + "\\b0\\fs20\\par ";
  for (int k = 0; k < 12; ++k) {
    rtf += "\\pard Paragraph " + std::to_string(k) + " of the text, with a link to www.tarvalo/" +
           std::to_string((id + k) % (topics + 50) + 1) + " and one to www.example.org/page" +
           std::to_string(k) + " among words that *need* <escaping> & more.\\par ";
  }
  rtf += "\\pard{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'B7}}\\fi-200\\li200 one\\par"
         "{\\pntext\\f2\\'B7\\tab}two\\par";
  rtf += "\\pard\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b|c\\cell\\row\\pard";
  rtf += "\\pard\\f1 for (int i = 0; i < n; ++i) \\{\\par   sum += i;\\par \\}\\par}";
  return rtf;
}

const tarvalo::TExportSet& Set() {
  static const tarvalo::TExportSet set = [] {
    tarvalo::TExportSet made;
    for (int id = 1; id <= gTopics; ++id) {
      tarvalo::TExportTopic topic;
      topic.id = id;
      topic.depth = id == 1 ? 0 : 1 + (id % 4 == 0);
      topic.title = "Topic " + std::to_string(id);
      topic.tutorial = rt::ReadRtf(Tutorial(id, gTopics));
      topic.example = rt::ReadRtf("{\\rtf1\\pard\\f0 int main() \\{ return 0; \\}\\par}");
      made.titles[id] = topic.title;
      made.topics.push_back(std::move(topic));
    }
    for (int id = gTopics + 1; id <= gTopics + 50; ++id) made.titles[id] = "Elsewhere " + std::to_string(id);
    return made;
  }();
  return set;
}

template <typename Writer>
void Folder(benchmark::State& state, Writer write) {
  const tarvalo::TExportSet& set = Set();
  const fs::path root = fs::temp_directory_path() / ("export_bench_" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    fs::create_directories(root);
    state.ResumeTiming();
    write(set, root);
  }
  fs::remove_all(root);
  state.counters["topics/s"] =
      benchmark::Counter(static_cast<double>(set.topics.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_HtmlFolder(benchmark::State& state) { Folder(state, tarvalo::WriteHtmlExport); }
void BM_MarkdownFolder(benchmark::State& state) { Folder(state, tarvalo::WriteMarkdownExport); }

void BM_RtfDocument(benchmark::State& state) {
  const tarvalo::TExportSet& set = Set();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string rtf = rt::WriteRtf(tarvalo::CombinedDocument(set));
    bytes = rtf.size();
    benchmark::DoNotOptimize(rtf.data());
  }
  state.counters["topics/s"] =
      benchmark::Counter(static_cast<double>(set.topics.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_HtmlFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfDocument)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tarnbench::RunWithTopicsOption(argc, argv, gTopics); }
