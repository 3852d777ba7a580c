/*
 * Builds topic tables on disk, reads them back and drives the headless main window for the
 * application tests. Writing has one path: a table is created first, then AppendTopics opens it by
 * name and posts one record for each topic, so WriteTopics and WriteImportTable differ only in the
 * definition they create. Optional members are left unset on writing when absent, and null fields
 * read back as nullopt. CreateEncipheredTopicTable works below the cursor, on the data file
 * itself. The MainFormTest helpers use window_ directly and so need Start() first.
 */
#include "tests/app/app_test_support.h"

#include <cstdint>
#include <vector>

#include "content/content_packer.h"
#include "engine/data/data_file.h"
#include "engine/data/data_file_format.h"
#include "engine/dataset/tarn_session.h"
#include "engine/index/index_format.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/field.h"

namespace tarvalo::testing {
namespace {

using platform::Variant;

// Makes no call when there is no value, so nullopt and "" stay different: only the latter stores
// an empty string.
void SetOptional(platform::TField& field, const std::optional<std::string>& value) {
  if (value) field.SetAsString(*value);
}

// The assignments must stand between Append, which begins a record, and Post, which stores it.
void AppendTo(tarn::TTarnTable& table, const std::vector<TTopicData>& topics) {
  for (const TTopicData& topic : topics) {
    table.Append();
    table.FieldByName("Parent").SetAsInteger(topic.parent);
    table.FieldByName("ID").SetAsInteger(topic.id);
    table.FieldByName("Sequence").SetAsInteger(topic.sequence);
    // TTopicData starts with status 1, so a test that wants this field left unset has to reset the
    // optional.
    if (topic.status) table.FieldByName("Status").SetAsInteger(*topic.status);
    table.FieldByName("Topic").SetAsString(topic.topic);
    SetOptional(table.FieldByName("Notes"), topic.notes);
    if (topic.modified) table.FieldByName("Modified").SetAsDateTime(*topic.modified);
    SetOptional(table.FieldByName("Content"), topic.content);
    SetOptional(table.FieldByName("Example"), topic.example);
    SetOptional(table.FieldByName("Code"), topic.code);
    table.Post();
  }
}

void OpenTable(tarn::TTarnTable& table, const std::string& directory,
               const std::string& fileName) {
  // Directory and file name together pick the table, so both are set before Open.
  table.SetDatabaseName(directory);
  table.SetTableName(fileName);
  table.Open();
}

std::optional<std::string> OptionalText(platform::TField& field) {
  // Null is asked for first, because the plain string from AsString could not tell a null field
  // from an empty text.
  if (field.IsNull()) return std::nullopt;
  return field.AsString();
}

std::optional<int> OptionalInteger(platform::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

}  // namespace

// Topic(5, 1, 30) is topic 5 below topic 1 with Sequence 30, titled "Topic 5". All three arguments
// are ints, so a swapped pair still compiles.
TTopicData Topic(int id, int parent, int sequence) {
  TTopicData topic;
  topic.id = id;
  topic.parent = parent;
  topic.sequence = sequence;
  topic.topic = "Topic " + std::to_string(id);
  return topic;
}

void WriteTopics(const std::string& directory, const std::vector<TTopicData>& topics,
                 const std::string& fileName) {
  // The table must exist before AppendTopics opens it. The call needs no window, as
  // CreateTopicTable is a static member.
  TMainForm::CreateTopicTable(directory, fileName);
  AppendTopics(directory, fileName, topics);
}

void AppendTopics(const std::string& directory, const std::string& fileName,
                  const std::vector<TTopicData>& topics) {
  tarn::TTarnTable table;
  OpenTable(table, directory, fileName);
  AppendTo(table, topics);
  table.Close();
}

void WriteImportTable(const std::string& directory, const std::string& fileName,
                      const std::vector<TTopicData>& topics) {
  {
    // The inner block destroys this cursor before AppendTopics opens the same table through a
    // cursor of its own.
    tarn::TTarnTable table;
    table.SetDatabaseName(directory);
    table.SetTableName(fileName);
    platform::TFieldDefs& fields = table.FieldDefs();
    fields.Add("Topic", platform::ftString, 250);
    fields.Add("Parent", platform::ftInteger);
    fields.Add("ID", platform::ftInteger);
    fields.Add("Sequence", platform::ftInteger);
    fields.Add("Status", platform::ftInteger);
    fields.Add("Notes", platform::ftMemo);
    fields.Add("Modified", platform::ftDate);
    fields.Add("Content", platform::ftMemo);
    fields.Add("Example", platform::ftMemo);
    fields.Add("Code", platform::ftMemo);
    // The unique key is the title, so two topics with the same Topic would collide here while two
    // with the same ID do not.
    table.IndexDefs().Add("", "Topic", platform::ixPrimary | platform::ixUnique);
    table.CreateTable();
  }
  AppendTopics(directory, fileName, topics);
}

std::optional<TTopicData> ReadTopic(const std::string& directory, int id,
                                    const std::string& fileName) {
  tarn::TTarnTable table;
  OpenTable(table, directory, fileName);
  // Locate moves the cursor to the match, and the field reads below take their values from that
  // record. Where an ID occurs twice, one of the records is returned.
  if (!table.Locate("ID", {Variant(static_cast<std::int32_t>(id))}, 0)) return std::nullopt;
  TTopicData topic;
  topic.id = table.FieldByName("ID").AsInteger();
  topic.parent = table.FieldByName("Parent").AsInteger();
  topic.sequence = table.FieldByName("Sequence").AsInteger();
  topic.topic = table.FieldByName("Topic").AsString();
  topic.status = OptionalInteger(table.FieldByName("Status"));
  topic.content = OptionalText(table.FieldByName("Content"));
  topic.example = OptionalText(table.FieldByName("Example"));
  topic.notes = OptionalText(table.FieldByName("Notes"));
  topic.code = OptionalText(table.FieldByName("Code"));
  if (!table.FieldByName("Modified").IsNull()) {
    topic.modified = table.FieldByName("Modified").AsDateTime();
  }
  return topic;
}

std::vector<int> ReadTopicIDs(const std::string& directory, const std::string& fileName) {
  tarn::TTarnTable table;
  OpenTable(table, directory, fileName);
  std::vector<int> ids;
  // Eof is tested before the first read, so an empty table gives an empty vector. Repeated IDs are
  // kept.
  for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName("ID").AsInteger());
  return ids;
}

// The text goes in as it is, so backslashes and braces in it act as RTF; a caller who wants them
// shown must escape them.
std::string Rtf(const std::string& text) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier New;}}"
         "\\viewkind4\\uc1\\pard\\f0\\fs20 " +
         text + "\\par\n}";
}

std::string Archive(const std::string& text) {
  // The default TDosDateTime gives each call the same time stamp. The result is binary and may
  // hold zero bytes, so its length is taken from the vector.
  std::vector<uint8_t> packed =
      PackContent({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, TDosDateTime{});
  return std::string(packed.begin(), packed.end());
}

std::string ShownText(const platform::RichTextView& view) {
  std::string text = view.Text();
  // Takes off one newline only: "a\n\n" becomes "a\n", so an empty last paragraph still shows in a
  // comparison.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string Shape(const std::vector<platform::TreeNode>& nodes) {
  std::string text;
  for (const platform::TreeNode& node : nodes) {
    // The space goes before a key only when this level already has text. Node 1 with children 3
    // and 2, where 2 has child 4, gives "1(3 2(4))".
    if (!text.empty()) text += ' ';
    text += std::to_string(node.key);
    if (!node.children.empty()) text += "(" + Shape(node.children) + ")";
  }
  return text;
}

THeadlessMainWindow& MainFormTest::Start() {
  // The old window goes first. Without this line make_unique would build the new one on the same
  // directories while the old one still ran.
  window_.reset();
  window_ = std::make_unique<THeadlessMainWindow>(dir_.File("tarvalo"), SettingsDir());
  window_->Start();
  return *window_;
}

void MainFormTest::ClickTopic(int id) {
  window_->topicTree.ExpandAll();
  window_->topicTree.Click(id);
}

std::optional<int> MainFormTest::CurrentID() {
  tarn::TTarnTable& table = Form().TopicTable();
  // Active is tested first, so a closed table is never asked whether it is empty.
  if (!table.Active() || table.IsEmpty()) return std::nullopt;
  return table.FieldByName("ID").AsInteger();
}

std::vector<std::string> MainFormTest::MessageTexts() const {
  std::vector<std::string> texts;
  for (const auto& message : window_->messageBox.Messages()) texts.push_back(message.text);
  return texts;
}

std::vector<int> MainFormTest::HistoryEntries() const {
  std::vector<int> entries;
  const TTopicHistory& history = window_->Form().History();
  for (std::size_t i = 0; i < history.Count(); ++i) entries.push_back(history.Entry(i));
  return entries;
}


void CreateEncipheredTopicTable(const std::string& dataFile, const std::string& password) {
  std::vector<tarn::TFieldDescriptor> fields = {
      tarn::FieldDescriptor("Parent", tarn::kTypeInteger),
      tarn::FieldDescriptor("ID", tarn::kTypeInteger),
      tarn::FieldDescriptor("Sequence", tarn::kTypeInteger),
      tarn::FieldDescriptor("Status", tarn::kTypeInteger),
      tarn::FieldDescriptor("Topic", tarn::kTypeString, tarn::kSubNone, 250),
      tarn::FieldDescriptor("Notes", tarn::kTypeBlob, tarn::kSubMemo),
      tarn::FieldDescriptor("Modified", tarn::kTypeDate),
      tarn::FieldDescriptor("Content", tarn::kTypeBlob, tarn::kSubMemo),
      tarn::FieldDescriptor("Example", tarn::kTypeBlob, tarn::kSubMemo),
      tarn::FieldDescriptor("Code", tarn::kTypeBlob, tarn::kSubMemo)};
  tarn::TIndexDescriptor primary;
  primary.Unique = 1;
  primary.FieldCount = 1;
  // Field numbers count from 1 in the order of the list above, so 2 is ID, the unique primary key.
  // The second index uses 1 and 3, Parent and then Sequence.
  primary.FieldNumbers[0] = 2;
  tarn::TIndexDescriptor parentTopic;
  parentTopic.Name = "ParentTopic";
  parentTopic.CaseInsensitive = 1;
  parentTopic.FieldCount = 2;
  parentTopic.FieldNumbers[0] = 1;
  parentTopic.FieldNumbers[1] = 3;
  tarn::TTableCreateOptions options;
  options.Password = password;
  // The session is entered before the table object is made, and as locals die in reverse order it
  // is left only after the table is gone.
  tarn::TTarnSession::TEnter enter(tarn::DefaultSession());
  tarn::TDataFile table;
  table.SetFileName(dataFile);
  table.SetExclusive(true);
  table.CreateTableFiles(fields, {primary, parentTopic}, options);
  table.CloseTable();
}


}  // namespace tarvalo::testing
