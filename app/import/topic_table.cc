/*
 * Builds the topic table from a fixed schema and appends records to it through the engine, so that
 * a table is either finished or removed. TTopicTableWriter keeps one TOpenTable between Create and
 * Close, which bundles the engine scope, the table and a guard of its files. A record travels as
 * an in-memory image: the engine sets it up, the helpers fill it field by field, and then it is
 * appended. Append, SetTitle and Close use table_ without a check, so Create must have succeeded
 * first. WriteTopicTable runs the whole sequence for a ready list of records.
 */
#include "app/import/topic_table.h"

#include <filesystem>
#include <span>
#include <stdexcept>
#include <system_error>

#include "engine/base/engine_session.h"
#include "engine/base/file_handler.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_format.h"
#include "engine/index/index_format.h"

namespace tarvalo {

namespace {

tarn::TFieldDescriptor Memo(const char* name) {
  return tarn::FieldDescriptor(name, tarn::kTypeBlob, tarn::kSubMemo);
}

std::vector<tarn::TFieldDescriptor> TopicTableFields() {
  return {
      tarn::FieldDescriptor("Parent", tarn::kTypeInteger),
      tarn::FieldDescriptor("ID", tarn::kTypeInteger),
      tarn::FieldDescriptor("Sequence", tarn::kTypeInteger),
      tarn::FieldDescriptor("Status", tarn::kTypeInteger),
      tarn::FieldDescriptor("Topic", tarn::kTypeString, tarn::kSubNone, kTopicTitleSize),
      Memo("Notes"),
      tarn::FieldDescriptor("Modified", tarn::kTypeDate),
      Memo("Content"),
      Memo("Example"),
      Memo("Code"),
  };
}

// The 1-based number of field `name` in TopicTableFields.
uint16_t FieldNumber(const char* name) {
  // Looking the number up by name keeps the indexes right when the field list is reordered:
  // "Parent" gives 1, "ID" gives 2 and "Sequence" gives 3 today. A name that is not in the list is
  // a programming error and throws.
  std::vector<tarn::TFieldDescriptor> fields = TopicTableFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].FieldName == name) return static_cast<uint16_t>(i + 1);
  }
  throw std::logic_error(std::string("no topic field ") + name);
}

std::vector<tarn::TIndexDescriptor> TopicTableIndexes() {
  tarn::TIndexDescriptor primary;
  primary.Unique = 1;
  primary.FieldCount = 1;
  primary.FieldNumbers[0] = FieldNumber("ID");
  tarn::TIndexDescriptor parentTopic;
  parentTopic.Name = "ParentTopic";
  parentTopic.CaseInsensitive = 1;
  parentTopic.FieldCount = 2;
  parentTopic.FieldNumbers[0] = FieldNumber("Parent");
  parentTopic.FieldNumbers[1] = FieldNumber("Sequence");
  return {primary, parentTopic};
}

// The result is a view, not a copy, so `text` has to outlive the use of the span.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Removes the files of a table that was created but not completed: a half-written table
// would open like a whole one. Files that could not be created (another program holds
// them) are left alone.
class TNewTableGuard {
 public:
  explicit TNewTableGuard(std::string dataFile) : dataFile_(std::move(dataFile)) {}
  ~TNewTableGuard() {
    // Acts only between Created and Complete. When creation itself failed, files already on disk
    // under these names are not touched.
    if (!created_ || completed_) return;
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      // The error-code form of remove reports a failure without throwing, so one file that cannot
      // be deleted does not keep the loop from the others.
      std::error_code error;
      std::filesystem::remove(tarn::ResolveFileNameCase(tarn::ForceExtension(dataFile_, extension)),
                              error);
    }
  }
  TNewTableGuard(const TNewTableGuard&) = delete;
  TNewTableGuard& operator=(const TNewTableGuard&) = delete;

  void Created() { created_ = true; }
  void Complete() { completed_ = true; }

 private:
  std::string dataFile_;
  bool created_ = false;
  bool completed_ = false;
};

void SetInteger(tarn::TDataFile& table, std::span<uint8_t> image, const char* name, int32_t value) {
  tarn::WriteFieldValue(table.FindFieldDescriptor(name), image, static_cast<int64_t>(value));
}

void SetMemo(tarn::TDataFile& table, std::span<uint8_t> image, const char* name,
             std::span<const uint8_t> bytes) {
  table.SetBlobValue(table.FindFieldDescriptor(name).FieldNumber, image, bytes);
}

int32_t AppendTopic(tarn::TDataFile& table, const TTopicRecord& record) {
  std::vector<uint8_t> image;
  table.InitRecord(image);
  SetInteger(table, image, "Parent", record.Parent);
  SetInteger(table, image, "ID", record.ID);
  SetInteger(table, image, "Sequence", record.Sequence);
  SetInteger(table, image, "Status", record.Status);
  tarn::WriteFieldValue(table.FindFieldDescriptor("Topic"), image, record.Topic);
  tarn::WriteFieldValue(table.FindFieldDescriptor("Modified"), image,
                        tarn::TDateValue{record.ModifiedDay});
  SetMemo(table, image, "Content", record.Content);
  SetMemo(table, image, "Example", Bytes(record.Example));
  // Content and Example are written even when empty, while Notes is written only if the record has
  // them. Code is not written at all and stays as InitRecord left it.
  if (record.Notes) SetMemo(table, image, "Notes", Bytes(*record.Notes));
  return table.AppendRecord(image);
}

}  // namespace

// The engine's session, the table and the guard of its files, in the order they are undone.
struct TTopicTableWriter::TOpenTable {
  // Members are destroyed in reverse order of declaration: the table goes first, then the engine
  // scope, and the guard last, so it deletes files that the table no longer holds. Reordering the
  // members would break this.
  explicit TOpenTable(const std::string& dataFile) : guard(dataFile) {}
  TNewTableGuard guard;
  tarn::TEngineScope engine;
  tarn::TDataFile table;
};

// Constructor and destructor are defined here because TOpenTable is incomplete in the header, and
// unique_ptr needs the whole type to delete it.
TTopicTableWriter::TTopicTableWriter() = default;
TTopicTableWriter::~TTopicTableWriter() = default;

void TTopicTableWriter::Create(const std::string& dataFile) {
  auto open = std::make_unique<TOpenTable>(dataFile);
  open->table.SetFileName(dataFile);
  open->table.SetExclusive(true);
  open->table.CreateTableFiles(TopicTableFields(), TopicTableIndexes(), {});
  // Reached only once the files exist. table_ is set after that, so a failed Create leaves the
  // writer without an open table.
  open->guard.Created();
  table_ = std::move(open);
}

int32_t TTopicTableWriter::Append(const TTopicRecord& record) { return AppendTopic(table_->table, record); }

void TTopicTableWriter::SetTitle(int32_t recordNumber, const std::string& title) {
  // The whole record is read back and rewritten with just the title changed, so the other fields
  // keep their values.
  std::vector<uint8_t> image = table_->table.ReadRecord(recordNumber);
  tarn::WriteFieldValue(table_->table.FindFieldDescriptor("Topic"), image, title);
  table_->table.UpdateRecord(recordNumber, image, true);
}

void TTopicTableWriter::Close() {
  table_->table.CloseTable();
  // Marked complete only after CloseTable has returned. If closing throws, the guard stays armed
  // and the files are removed when the writer is destroyed.
  table_->guard.Complete();
  table_.reset();
}

void WriteTopicTable(const std::string& dataFile, const std::vector<TTopicRecord>& records) {
  TTopicTableWriter writer;
  writer.Create(dataFile);
  // An exception from Append leaves the function before Close, and the writer's destructor then
  // removes the unfinished files.
  for (const TTopicRecord& record : records) writer.Append(record);
  writer.Close();
}

}  // namespace tarvalo
