// The knowledge base builder's reader of a folder of topics, fed a small folder generated from
// the input, followed by the rest of the build: the topic links checked, the records made and
// the topic table written in a folder of this target's own. A table the builder reports as
// written must open and hold exactly one record per topic.
//
// The input is pieces separated by NUL bytes, five (or four) per topic, at most eight topics:
//   control   byte 0: bits 0-1 the depth (a topic goes into the last topic folder one level up,
//             at the top when there is none), bit 2 tutorial.rtf instead of tutorial.txt,
//             bit 3 example.rtf instead of example.txt, bit 4 a notes.txt follows, bit 5 the
//             tutorial is left out, bit 6 topic.ini is left out
//   topic.ini, the tutorial, the example, and with bit 4 the notes
// Refusals of the source (EKnowledgeSourceError) and engine errors are expected outcomes; any
// other exception, a crash or a sanitizer report is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "fuzz/fuzz_directory.h"
#include "tools/kb_builder/knowledge_error.h"
#include "tools/kb_builder/topic_records.h"
#include "app/import/topic_table.h"
#include "tools/kb_builder/topic_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxTopics = 8;

const tarnfuzz::TFuzzDirectory& Directory() {
  static const tarnfuzz::TFuzzDirectory directory("tarvalo_kb_folder_fuzz");
  return directory;
}

class TPieces {
 public:
  explicit TPieces(std::string_view text) : text_(text) {}
  bool AtEnd() const { return at_ > text_.size(); }
  std::string_view Next() {
    if (AtEnd()) return {};
    size_t end = text_.find('\0', at_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view piece = text_.substr(at_, end - at_);
    at_ = end + 1;
    return piece;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

void Write(const fs::path& file, std::string_view bytes) {
  tarnfuzz::WriteBytes(file.string(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The source folder of the input under `root`.
void MakeSource(std::string_view input, const fs::path& root) {
  fs::create_directory(root);
  TPieces pieces(input);
  std::vector<fs::path> lastAtDepth = {root};
  for (size_t topic = 0; topic < kMaxTopics && !pieces.AtEnd(); ++topic) {
    std::string_view control = pieces.Next();
    const uint8_t flags = control.empty() ? 0 : static_cast<uint8_t>(control[0]);
    const size_t depth = std::min<size_t>(flags & 3, lastAtDepth.size() - 1);
    const fs::path folder = lastAtDepth[depth] / ("t" + std::to_string(topic));
    fs::create_directory(folder);
    lastAtDepth.resize(depth + 1);
    lastAtDepth.push_back(folder);
    const std::string_view ini = pieces.Next();
    const std::string_view tutorial = pieces.Next();
    const std::string_view example = pieces.Next();
    if ((flags & 64) == 0) Write(folder / "topic.ini", ini);
    if ((flags & 32) == 0) Write(folder / ((flags & 4) ? "tutorial.rtf" : "tutorial.txt"), tutorial);
    Write(folder / ((flags & 8) ? "example.rtf" : "example.txt"), example);
    if (flags & 16) Write(folder / "notes.txt", pieces.Next());
  }
}

void CheckWrittenTable(const std::string& dataFile, size_t topics) {
  tarn::TDataFile table;
  table.SetFileName(dataFile);
  table.SetReadOnly(true);
  table.OpenTable();
  const int32_t count = table.RecordCount();
  table.CloseTable();
  if (count != static_cast<int32_t>(topics)) {
    std::fprintf(stderr, "%zu topics built into a table of %d records\n", topics, count);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Directory().Clear();
  const fs::path source = fs::path(Directory().Path()) / "source";
  MakeSource(std::string_view(reinterpret_cast<const char*>(data), size), source);
  const std::string dataFile = Directory().File(std::string(tarvalo::kTopicTableName) + ".DAT");
  tarn::TEngineScope engine;
  size_t topics = 0;
  try {
    std::vector<tarvalo::TTopicSource> tree = tarvalo::ReadTopicTree(source);
    tarvalo::CheckTopicLinks(tree);
    std::vector<tarvalo::TTopicRecord> records =
        tarvalo::MakeTopicRecords(tree, tarn::codec::TCalendarDay{2001, 3, 14});
    tarvalo::WriteTopicTable(dataFile, records);
    topics = records.size();
  } catch (const tarvalo::EKnowledgeSourceError&) {
    return 0;
  } catch (const tarn::ETarnEngineError&) {
    return 0;
  }
  CheckWrittenTable(dataFile, topics);
  return 0;
}
