// Search over a generated knowledge base: by default 100,000 topics of about 2 KB of rich text
// each, packed as content archives, in a tree of up to six levels. Measured: the full build of
// the index (topics per second) and its size on disk; the update after one post of the window
// and the whole-table pass after another program's change; query latency (median and 99th
// percentile over 1,000 queries of words, phrases, prefixes, fields and branches); the title
// filter per keystroke (median and 99th percentile) and the folding of all titles.
//
//   search_bench [--topics N] [benchmark options]
//
// The knowledge base and its index live in a temporary directory, removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/topics_option.h"
#include "app/main_form.h"
#include "app/search_indexer.h"
#include "app/search_query.h"
#include "app/title_filter.h"
#include "app/topic_tree.h"
#include "content/content_packer.h"
#include "engine/dataset/tarn_table.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Must hold its final value before the first call of Base(): Generate sizes the title and parent
// arrays by it, and ViewNodes and the benchmarks draw or walk ids up to it again later.
int gTopics = 100000;

// These words come first in the vocabulary, where Pick draws most densely. With 42 of 20,000
// entries, a draw lands here when u is below about 0.046, so roughly one word in 22 is a real
// programming word.
constexpr const char* kProgrammingWords[] = {
    "pointer",  "reference", "template",  "class",     "virtual",   "iterator",  "const",
    "allocator", "lambda",   "namespace", "exception", "overload",  "container", "algorithm",
    "destructor", "move",    "semantics", "operator",  "vector",    "sorting",   "sorted",
    "hash",     "table",     "tree",      "graph",     "search",    "binary",    "queue",
    "stack",    "thread",    "mutex",     "atomic",    "memory",    "cache",     "compiler",
    "linker",   "module",    "function",  "variable",  "loop",      "recursion", "string"};

// A vocabulary of made-up words with a skewed use, as words in real texts have.
class TVocabulary {
 public:
  // The seed is fixed, so each run gets the same words in the same order. Duplicates are kept: two
  // syllables out of 20 give only 400 spellings, so the 20,000 entries hold fewer distinct words
  // and the short ones are more frequent still.
  TVocabulary() {
    static constexpr const char* kSyllables[] = {"ka", "lo", "mi", "ren", "to", "sa", "ver",
                                                 "qu", "di", "ne", "bor", "el", "fin", "ga",
                                                 "hu", "jo", "pra", "st", "ul", "wy"};
    std::mt19937 random(7);
    for (const char* word : kProgrammingWords) words_.push_back(word);
    while (words_.size() < 20000) {
      std::string word;
      const int syllables = 2 + static_cast<int>(random() % 3);
      for (int s = 0; s < syllables; ++s) word += kSyllables[random() % std::size(kSyllables)];
      words_.push_back(word);
    }
  }
  // Index skewed towards the front: the square of a uniform draw.
  const std::string& Pick(std::mt19937& random) const {
    // u lies in [0, 1), so the index stays below the size. A draw of 0.5 gives index 5,000 of
    // 20,000: half of all picks fall in the first quarter of the list.
    const double u = std::uniform_real_distribution<double>(0, 1)(random);
    return words_[static_cast<std::size_t>(u * u * static_cast<double>(words_.size()))];
  }

 private:
  std::vector<std::string> words_;
};

// Adds whole words until the text has at least `bytes` bytes, so the result can run over by part
// of a word and a full stop. About one word in twelve ends a sentence.
std::string Sentence(std::mt19937& random, const TVocabulary& vocabulary, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    if (!text.empty()) text += ' ';
    text += vocabulary.Pick(random);
    if (random() % 12 == 0) text += '.';
  }
  return text;
}

// The text goes in unescaped, so it must hold no backslash or brace. The callers pass only
// vocabulary words, digits, spaces and full stops.
std::string Rtf(const std::string& text) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\f0\\fs20 " + text +
         "\\par\n}";
}

// The knowledge base, generated once per run.
class TKnowledgeBase {
 public:
  // mkdtemp writes the final name into `pattern`, which therefore has to be a writable array. The
  // order matters: the directory must exist before Generate creates the table in it, and the index
  // is set up over the finished table.
  TKnowledgeBase() {
    char pattern[] = "/tmp/search-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    directory_ = made;
    Generate();
    // The index gets a cache directory below the table's own, so the destructor clears both with
    // one call.
    index_.emplace(tarvalo::TopicTablePath(directory_, "Teknar-E.DAT"), directory_ + "/cache");
  }
  ~TKnowledgeBase() {
    // The overload with an error code reports a failure without throwing, which would end the
    // program if it left a destructor.
    std::error_code error;
    fs::remove_all(directory_, error);
  }

  const std::string& Directory() const { return directory_; }
  const tarvalo::TSearchIndex& Index() const { return *index_; }
  const TVocabulary& Vocabulary() const { return vocabulary_; }
  // Titles() and Parents() are indexed by topic id. Ids start at 1, so slot 0 is a filler, and a
  // parent of 0 marks a root.
  const std::vector<std::string>& Titles() const { return titles_; }
  const std::vector<int>& Parents() const { return parents_; }

  // Lets a benchmark that needs a filled index run alone, for example when a filter leaves
  // BM_FullBuild out. Callers use it before their timed loop, so that the build isn't measured.
  void EnsureBuilt() {
    if (built_) return;
    tarvalo::TSearchIndexer indexer(Index(), tarvalo::TSearchIndexer::WholeTable{});
    indexer.Run();
    built_ = true;
  }
  void MarkBuilt() { built_ = true; }

 private:
  void Generate() {
    const auto start = Clock::now();
    tarvalo::TMainForm::CreateTopicTable(directory_ + "/", "Teknar-E.DAT");
    tarn::TTarnTable table;
    table.SetDatabaseName(directory_);
    table.SetTableName("Teknar-E.DAT");
    table.SetExclusive(true);
    table.Open();
    std::mt19937 random(42);
    std::vector<int> depth(static_cast<std::size_t>(gTopics) + 1, 0);
    titles_.assign(static_cast<std::size_t>(gTopics) + 1, std::string());
    parents_.assign(static_cast<std::size_t>(gTopics) + 1, 0);
    for (int id = 1; id <= gTopics; ++id) {
      int parent = 0;
      // Topics 1 to 50 are roots, and Queries relies on this for its branches. A later topic draws
      // its parent among the smaller ids, so the parent's depth is already known. A parent at
      // depth 5 is refused and the topic becomes a root, which keeps depths within 0 to 5.
      if (id > 50) {
        parent = 1 + static_cast<int>(random() % static_cast<unsigned>(id - 1));
        if (depth[parent] >= 5) parent = 0;
      }
      depth[id] = parent == 0 ? 0 : depth[parent] + 1;
      parents_[id] = parent;
      // The id at the end makes each title unique, even when the same two words are drawn again.
      titles_[id] = vocabulary_.Pick(random) + " " + vocabulary_.Pick(random) + " " +
                    std::to_string(id);
      // The tutorial starts with its own title, so title words are found in the body as well.
      const std::string tutorial = Rtf(titles_[id] + ". " + Sentence(random, vocabulary_, 1700));
      const std::vector<uint8_t> packed = tarvalo::PackContent(
          {reinterpret_cast<const uint8_t*>(tutorial.data()), tutorial.size()}, {});
      table.Append();
      table.FieldByName("Parent").SetAsInteger(parent);
      table.FieldByName("ID").SetAsInteger(id);
      table.FieldByName("Sequence").SetAsInteger(id);
      table.FieldByName("Status").SetAsInteger(1);
      table.FieldByName("Topic").SetAsString(titles_[id]);
      // Built from the iterator range, the string keeps the zero bytes that packed data can
      // contain. Example and Notes are stored as plain RTF instead.
      table.FieldByName("Content").SetAsString(std::string(packed.begin(), packed.end()));
      table.FieldByName("Example").SetAsString(Rtf(Sentence(random, vocabulary_, 200)));
      if (id % 4 == 0) table.FieldByName("Notes").SetAsString(Rtf(Sentence(random, vocabulary_, 120)));
      table.Post();
    }
    table.Close();
    std::cerr << "generated " << gTopics << " topics in "
              << std::chrono::duration<double>(Clock::now() - start).count() << " s\n";
  }

  std::string directory_;
  TVocabulary vocabulary_;
  std::vector<std::string> titles_;
  std::vector<int> parents_;
  // Optional because the index needs the directory's name, which is known only in the
  // constructor's body.
  std::optional<tarvalo::TSearchIndex> index_;
  bool built_ = false;
};

// Built on first use, so no data is generated until a benchmark asks for it. Callers fetch it
// before their timed loop. It is destroyed at normal program exit, which removes the directory.
TKnowledgeBase& Base() {
  static TKnowledgeBase base;
  return base;
}

uint64_t DirectorySize(const std::string& path) {
  uint64_t size = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) size += entry.file_size();
  }
  return size;
}

// Median and 99th percentile of the samples, in milliseconds.
void SetLatencyCounters(benchmark::State& state, std::vector<double> seconds) {
  // Needs at least one sample, as the index arithmetic and back() assume. The vector is a copy, so
  // sorting leaves the caller's order alone. With 1,000 samples the median is element 500 and the
  // 99th percentile element 990.
  std::sort(seconds.begin(), seconds.end());
  const auto at = [&](double q) {
    return seconds[std::min(seconds.size() - 1, static_cast<std::size_t>(q * seconds.size()))];
  };
  state.counters["median_ms"] = at(0.5) * 1e3;
  state.counters["p99_ms"] = at(0.99) * 1e3;
  state.counters["max_ms"] = seconds.back() * 1e3;
}

void BM_FullBuild(benchmark::State& state) {
  TKnowledgeBase& base = Base();
  for (auto _ : state) {
    // Emptying the index first makes the pass a build from nothing instead of an update of what an
    // earlier pass left. Its time is counted with the build.
    base.Index().Discard();
    tarvalo::TSearchIndexer indexer(base.Index(), tarvalo::TSearchIndexer::WholeTable{});
    indexer.Run();
  }
  // Spares the later benchmarks a second pass through EnsureBuilt.
  base.MarkBuilt();
  state.counters["topics_per_s"] =
      benchmark::Counter(static_cast<double>(gTopics) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["index_MB"] = static_cast<double>(DirectorySize(base.Index().IndexPath())) / 1e6;
  // The index's own tables (postlist, position, termlist, docdata) one by one.
  for (const auto& entry : fs::directory_iterator(base.Index().IndexPath())) {
    // Files up to 1,000,000 bytes are left out to keep the report short. The counter is named
    // after the file: postlist.glass becomes postlist_MB.
    if (entry.path().extension() == ".glass" && entry.file_size() > 1000000) {
      state.counters[entry.path().stem().string() + "_MB"] =
          static_cast<double>(entry.file_size()) / 1e6;
    }
  }
  // The index lies within the knowledge base's directory, so its size is taken off to leave the
  // table's files.
  state.counters["table_MB"] = static_cast<double>(DirectorySize(base.Directory()) -
                                                   DirectorySize(base.Index().IndexPath())) / 1e6;
}
// A single fixed iteration stops the library from repeating a long build to reach its minimum
// time. Real time includes waiting for the disk.
BENCHMARK(BM_FullBuild)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The window stores a note and asks for the topic to be indexed again.
void BM_UpdateAfterPost(benchmark::State& state) {
  TKnowledgeBase& base = Base();
  base.EnsureBuilt();
  tarn::TTarnTable table;
  table.SetDatabaseName(base.Directory());
  table.SetTableName("Teknar-E.DAT");
  table.Open();
  std::mt19937 random(3);
  int round = 0;
  for (auto _ : state) {
    // Changing the row is preparation; only the indexer's run for this one id is timed.
    state.PauseTiming();
    const int id = 1 + static_cast<int>(random() % static_cast<unsigned>(gTopics));
    table.Locate("ID", {platform::Variant(static_cast<int32_t>(id))}, 0);
    table.Edit();
    // The running number makes each note differ from the one before, even if the same topic is
    // drawn twice.
    table.FieldByName("Notes").SetAsString(Rtf("note number " + std::to_string(++round)));
    table.Post();
    state.ResumeTiming();
    tarvalo::TSearchIndexer indexer(base.Index(), tarvalo::TSearchIndexer::Topics{{id}});
    indexer.Run();
  }
}
BENCHMARK(BM_UpdateAfterPost)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// Another program changed one topic: the whole-table pass that the change counter calls for.
void BM_WholeUpdateAfterOneChange(benchmark::State& state) {
  TKnowledgeBase& base = Base();
  base.EnsureBuilt();
  std::mt19937 random(5);
  std::size_t indexed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The inner scope ends the table object's life before timing resumes, so the measured pass
      // doesn't run beside this writer.
      tarn::TTarnTable table;
      table.SetDatabaseName(base.Directory());
      table.SetTableName("Teknar-E.DAT");
      table.Open();
      const int id = 1 + static_cast<int>(random() % static_cast<unsigned>(gTopics));
      table.Locate("ID", {platform::Variant(static_cast<int32_t>(id))}, 0);
      table.Edit();
      table.FieldByName("Example").SetAsString(Rtf("changed elsewhere"));
      table.Post();
    }
    state.ResumeTiming();
    tarvalo::TSearchIndexer indexer(base.Index(), tarvalo::TSearchIndexer::WholeTable{});
    indexer.Run();
    indexed += indexer.Progress().indexed;
  }
  // The mean per pass, which shows whether a pass took up little more than the changed topic or a
  // large part of the table.
  state.counters["indexed_per_pass"] =
      static_cast<double>(indexed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WholeUpdateAfterOneChange)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

std::vector<tarvalo::TSearchRequest> Queries(const TKnowledgeBase& base) {
  std::mt19937 random(11);
  std::vector<tarvalo::TSearchRequest> queries;
  const TVocabulary& words = base.Vocabulary();
  while (queries.size() < 1000) {
    tarvalo::TSearchRequest request;
    // The position modulo 10 fixes the mix. Of 1,000 queries, 400 are single words, 200 word
    // pairs, and 100 each phrases, prefixes, title searches and searches within a branch.
    switch (queries.size() % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        request.text = words.Pick(random);
        break;
      case 4:
      case 5:
        request.text = words.Pick(random) + " " + words.Pick(random);
        break;
      case 6:
        request.text = "\"" + words.Pick(random) + " " + words.Pick(random) + "\"";
        break;
      case 7:
        // Each vocabulary word has at least four letters, so the prefix is always four long:
        // "pointer" gives "poin*".
        request.text = words.Pick(random).substr(0, 4) + "*";
        break;
      case 8:
        request.text = "title:" + words.Pick(random);
        break;
      case 9:
        request.text = words.Pick(random);
        // Ids 1 to 50 are the topics that Generate always makes roots.
        request.branch = 1 + static_cast<int>(random() % 50);
        break;
    }
    queries.push_back(std::move(request));
  }
  return queries;
}

void BM_Query(benchmark::State& state) {
  TKnowledgeBase& base = Base();
  base.EnsureBuilt();
  const std::vector<tarvalo::TSearchRequest> queries = Queries(base);
  std::vector<double> latencies;
  std::size_t results = 0;
  for (auto _ : state) {
    for (const tarvalo::TSearchRequest& request : queries) {
      // Each query is timed on its own, because the library would report only the total for the
      // one iteration and no percentiles.
      const auto start = Clock::now();
      results += tarvalo::SearchTopics(base.Index(), request).size();
      latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  SetLatencyCounters(state, latencies);
  state.counters["results_per_query"] =
      static_cast<double>(results) / static_cast<double>(latencies.size());
}
BENCHMARK(BM_Query)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Builds the nodes from the arrays kept in memory, without reading the table, so the title
// filter's benchmarks need no search index either.
std::vector<platform::TreeNode> ViewNodes(const TKnowledgeBase& base) {
  tarvalo::TTopicTree tree;
  tree.BeginLoad();
  for (int id = 1; id <= gTopics; ++id) {
    tree.AddRow({id, base.Parents()[id], base.Titles()[id], 1});
  }
  tree.EndLoad();
  return tree.ViewNodes();
}

void BM_TitleFilterFoldAllTitles(benchmark::State& state) {
  const std::vector<platform::TreeNode> nodes = ViewNodes(Base());
  for (auto _ : state) {
    // The constructor is the work measured here; the nodes are made once before the loop.
    tarvalo::TTitleFilter filter(nodes);
    benchmark::DoNotOptimize(&filter);
  }
}
BENCHMARK(BM_TitleFilterFoldAllTitles)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each query word typed letter by letter, then a second word: every prefix is one keystroke.
void BM_TitleFilterKeystroke(benchmark::State& state) {
  TKnowledgeBase& base = Base();
  // Built once outside the loop, so the latencies cover Filter alone and not the folding of the
  // titles.
  const tarvalo::TTitleFilter filter(ViewNodes(base));
  std::mt19937 random(13);
  std::vector<std::string> typed;
  for (int n = 0; n < 40; ++n) {
    const std::string text = base.Vocabulary().Pick(random) + " " + base.Vocabulary().Pick(random);
    // "move hash" adds nine entries, from "m" to the whole text, including "move " with its
    // trailing space.
    for (std::size_t i = 1; i <= text.size(); ++i) typed.push_back(text.substr(0, i));
  }
  std::vector<double> latencies;
  std::size_t shown = 0;
  for (auto _ : state) {
    for (const std::string& text : typed) {
      const auto start = Clock::now();
      shown += filter.Filter(text).size();
      latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  SetLatencyCounters(state, latencies);
  state.counters["keystrokes"] = static_cast<double>(latencies.size());
  benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_TitleFilterKeystroke)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return tarnbench::RunWithTopicsOption(argc, argv, gTopics); }
