/*
 * Loads the topics of an export request from the topic table. A first pass over all rows gives the
 * tree and the titles; the requested topic is looked up in the tree and flattened to a list of IDs
 * and depths; then each listed topic's row is located again to read its texts. One reader keeps
 * the session and table open through both passes.
 */
#include "app/export/export_topics.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "app/topic_text.h"
#include "app/topic_tree.h"
#include "content/content_archive.h"
#include "engine/dataset/tarn_session.h"
#include "engine/dataset/tarn_table.h"
#include "platform/richtext/rtf_reader.h"

namespace tarvalo {

namespace rt = platform::richtext;

namespace {

// NULL is kept apart from 0, so Rows can tell a row without an ID from one whose ID is 0.
std::optional<int> IntegerValue(tarn::TTarnTable& table, const char* name) {
  platform::TField& field = table.FieldByName(name);
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

// NULL gives nothing, while a stored empty text gives an empty string; Read uses the difference to
// leave `notes` unset.
std::optional<std::string> MemoValue(tarn::TTarnTable& table, const char* name) {
  platform::TField& field = table.FieldByName(name);
  if (field.IsNull()) return std::nullopt;
  return field.AsString();
}

std::string TopicName(int id, const std::string& title) {
  return "topic " + std::to_string(id) + " (\"" + title + "\")";
}

// NULL content is an empty tutorial, not an error. Content that is stored but fails to unpack, or
// unpacks to nothing, stops the export with the topic's name in the message.
rt::RichTextDocument TutorialDocument(const std::optional<std::string>& content, int id,
                                      const std::string& title) {
  if (!content) return {};
  TUnpackResult unpacked;
  try {
    unpacked = UnpackContent(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(content->data()), content->size()));
  } catch (const EContentError& error) {
    const std::string what = error.what();
    throw EExportError("the tutorial of " + TopicName(id, title) + " cannot be read" +
                       (what.empty() ? std::string() : ": " + what));
  }
  if (unpacked.kind == TUnpackKind::Nothing) {
    throw EExportError("the tutorial of " + TopicName(id, title) +
                       " cannot be read: its archive holds no readable text");
  }
  return rt::ReadRichText(
      std::string_view(reinterpret_cast<const char*>(unpacked.text.data()), unpacked.text.size()));
}

// Unlike the tutorial, these texts go to the rich-text reader as stored, without unpacking.
rt::RichTextDocument MemoDocument(const std::optional<std::string>& value) {
  if (!value) return {};
  return rt::ReadRichText(*value);
}

// The exported topics' IDs and depths in tree order: the subtree of `id` in the tree view's
// nesting, or `id` alone.
void CollectSubtree(const platform::TreeNode& node, int depth, bool branch,
                    std::vector<std::pair<int, int>>& out) {
  // A node is added before its children, so parents come first and the requested topic is at index
  // 0. Topic 1 with children 2 and 4, where 2 has child 3, gives (1,0), (2,1), (3,2), (4,1).
  out.emplace_back(node.key, depth);
  if (!branch) return;
  for (const platform::TreeNode& child : node.children) CollectSubtree(child, depth + 1, branch, out);
}

// Searches depth first and returns the first match, or null. The pointer leads into `nodes`, which
// must outlive it and stay unchanged.
const platform::TreeNode* FindNode(const std::vector<platform::TreeNode>& nodes, int id) {
  for (const platform::TreeNode& node : nodes) {
    if (node.key == id) return &node;
    if (const platform::TreeNode* found = FindNode(node.children, id)) return found;
  }
  return nullptr;
}

class TTopicReader {
 public:
  explicit TTopicReader(const std::string& tablePath) {
    session_.SetAutoSessionName(true);
    // The engine takes the table's folder as a whole path: "kb/Teknar-E.DAT" is made one.
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(tablePath, error);
    // If no absolute path can be made, the path is used as given.
    if (error) path = tablePath;
    table_.SetSessionName(session_.SessionName());
    table_.SetLockRetryCount(15);
    table_.SetLockWaitTime(100);
    // The engine is given folder and file name separately: "/data/kb/Teknar-E.DAT" becomes
    // database "/data/kb" and table "Teknar-E.DAT".
    table_.SetDatabaseName(path.has_parent_path() ? path.parent_path().string() : ".");
    table_.SetTableName(path.filename().string());
    table_.SetReadOnly(true);
    table_.SetIndexName("ParentTopic");
    table_.Open();
  }
  TTopicReader(const TTopicReader&) = delete;
  TTopicReader& operator=(const TTopicReader&) = delete;

  // Every row in cursor order, for the tree; titles by ID.
  std::vector<TTopicRow> Rows(std::map<int, std::string>& titles) {
    std::vector<TTopicRow> rows;
    for (table_.First(); !table_.Eof(); table_.Next()) {
      TTopicRow row;
      row.ID = IntegerValue(table_, "ID");
      // A NULL parent is passed to the tree as 0.
      row.Parent = IntegerValue(table_, "Parent").value_or(0);
      row.Topic = table_.FieldByName("Topic").AsString();
      // The title map gets UTF-8, while the row keeps the text as the field gave it. Rows without
      // an ID add no title, and if an ID occurs twice the later title wins.
      if (row.ID) titles[*row.ID] = TitleToUtf8(row.Topic);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  TExportTopic Read(int id, int depth, bool notes) {
    // The rows were listed in an earlier pass over a table that others may have open, so a topic
    // can be gone by now.
    if (!table_.Locate("ID", {platform::Variant(static_cast<int32_t>(id))}, 0)) {
      throw EExportError("topic " + std::to_string(id) + " went missing while it was exported");
    }
    TExportTopic topic;
    topic.id = id;
    topic.depth = depth;
    topic.title = TitleToUtf8(table_.FieldByName("Topic").AsString());
    topic.tutorial = TutorialDocument(MemoValue(table_, "Content"), id, topic.title);
    topic.example = MemoDocument(MemoValue(table_, "Example"));
    if (notes) {
      if (std::optional<std::string> value = MemoValue(table_, "Notes")) {
        topic.notes = MemoDocument(value);
      }
    }
    return topic;
  }

 private:
  // Declared before the table, so it is destroyed after it; the table is bound to this session by
  // name.
  tarn::TTarnSession session_;
  tarn::TTarnTable table_;
};

}  // namespace

bool TExportSet::Contains(int id) const {
  return std::any_of(topics.begin(), topics.end(), [id](const TExportTopic& t) { return t.id == id; });
}

TExportSet ReadExportTopics(const TExportRequest& request) {
  TTopicReader reader(request.tablePath);
  TExportSet set;
  TTopicTree tree;
  // Rows also fills `set.titles`, with every topic of the table and not just the exported ones.
  tree.Load(reader.Rows(set.titles));
  const std::vector<platform::TreeNode> nodes = tree.ViewNodes();
  // `root` points into `nodes`, so `nodes` has to stay alive until CollectSubtree is done.
  const platform::TreeNode* root = FindNode(nodes, request.topicID);
  if (root == nullptr) {
    throw EExportError("there is no topic with ID " + std::to_string(request.topicID));
  }
  std::vector<std::pair<int, int>> order;
  CollectSubtree(*root, 0, request.branch, order);
  set.topics.reserve(order.size());
  for (const auto& [id, depth] : order) set.topics.push_back(reader.Read(id, depth, request.notes));
  return set;
}

bool IsEmptyDocument(const rt::RichTextDocument& document) {
  for (const rt::Paragraph& paragraph : document.paragraphs) {
    for (const rt::Run& run : paragraph.runs) {
      if (run.format.picture != 0) return false;
      // Blanks, tabs, \v and \a do not count as text, so a document made only of these is empty.
      if (run.text.find_first_not_of(" \t\v\a") != std::string::npos) return false;
    }
  }
  return true;
}

}  // namespace tarvalo
