// The topic tree beside the topic table's cursor: a headless main window on a generated table
// of (by default) 100,000 topics in a tree of up to six levels, the cursor stepped through the
// table record by record. Every step moves the tree's selection to the current topic, so a
// step's time is the cursor's move plus the tree's search for the node.
//
//   topic_tree_bench [--topics N] [benchmark options]
//
// Also measured alone: selecting nodes by ID in the headless tree view.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/topics_option.h"
#include "app/headless_main_window.h"
#include "app/main_form.h"
#include "engine/dataset/tarn_table.h"
#include "platform/ui/headless_tree_view.h"

namespace {

namespace fs = std::filesystem;

int gTopics = 100000;

// A data directory with the topic table, made once per run and removed at the end.
class TTopicDirectory {
 public:
  TTopicDirectory() {
    char pattern[] = "/tmp/topic-tree-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    directory_ = made;
    Generate();
  }
  ~TTopicDirectory() {
    std::error_code error;
    fs::remove_all(directory_, error);
  }
  const std::string& Path() const { return directory_; }
  const std::vector<int>& Parents() const { return parents_; }

 private:
  void Generate() {
    tarvalo::TMainForm::CreateTopicTable(directory_ + "/", tarvalo::kTopicTableFile);
    tarn::TTarnTable table;
    table.SetDatabaseName(directory_);
    table.SetTableName(tarvalo::kTopicTableFile);
    table.SetExclusive(true);
    table.Open();
    std::mt19937 random(42);
    std::vector<int> depth(static_cast<std::size_t>(gTopics) + 1, 0);
    parents_.assign(static_cast<std::size_t>(gTopics) + 1, 0);
    for (int id = 1; id <= gTopics; ++id) {
      int parent = 0;
      if (id > 50) {
        parent = 1 + static_cast<int>(random() % static_cast<unsigned>(id - 1));
        if (depth[parent] >= 5) parent = 0;
      }
      depth[id] = parent == 0 ? 0 : depth[parent] + 1;
      parents_[id] = parent;
      table.Append();
      table.FieldByName("Parent").SetAsInteger(parent);
      table.FieldByName("ID").SetAsInteger(id);
      table.FieldByName("Sequence").SetAsInteger(id);
      table.FieldByName("Status").SetAsInteger(1);
      table.FieldByName("Topic").SetAsString("topic " + std::to_string(id));
      table.Post();
    }
    table.Close();
  }

  std::string directory_;
  std::vector<int> parents_;
};

TTopicDirectory& Topics() {
  static TTopicDirectory topics;
  return topics;
}

void BM_CursorStepWithTree(benchmark::State& state) {
  tarvalo::THeadlessMainWindow window(Topics().Path() + "/tarvalo",
                                      Topics().Path() + "/config");
  tarvalo::TMainForm& form = window.Start();
  tarn::TTarnTable& table = form.TopicTable();
  table.First();
  for (auto _ : state) {
    table.Next();
    if (table.Eof()) table.First();
  }
  benchmark::DoNotOptimize(window.topicTree.Selected());
  state.SetItemsProcessed(state.iterations());
  window.Close();
}
BENCHMARK(BM_CursorStepWithTree)->Unit(benchmark::kMicrosecond);

// The tree of the generated table as the view gets it, built from the parent links.
std::vector<platform::TreeNode> ViewNodes(const std::vector<int>& parents) {
  std::vector<std::vector<int>> children(parents.size());
  for (std::size_t id = 1; id < parents.size(); ++id) {
    children[static_cast<std::size_t>(parents[id])].push_back(static_cast<int>(id));
  }
  struct TBuild {
    const std::vector<std::vector<int>>& children;
    platform::TreeNode Node(int key) const {
      platform::TreeNode node;
      node.key = key;
      for (int child : children[static_cast<std::size_t>(key)]) node.children.push_back(Node(child));
      return node;
    }
  } build{children};
  std::vector<platform::TreeNode> roots;
  for (int key : children[0]) roots.push_back(build.Node(key));
  return roots;
}

void BM_HeadlessTreeSelect(benchmark::State& state) {
  platform::HeadlessTreeView view;
  view.SetNodes(ViewNodes(Topics().Parents()));
  std::mt19937 random(7);
  for (auto _ : state) {
    const int key = 1 + static_cast<int>(random() % static_cast<unsigned>(gTopics));
    benchmark::DoNotOptimize(view.Select(key));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeadlessTreeSelect)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tarnbench::RunWithTopicsOption(argc, argv, gTopics); }
