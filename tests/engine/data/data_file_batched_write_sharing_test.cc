// A table written by this process through the index page cache and its batched writes (many
// dirty pages per change, page splits and merges, a header in the same batch, memos in the
// BLOB file) is read by a second process after every step, which must agree on the record
// count, the order of every index, every value and memo, and find nothing wrong in the
// index file. The second process is a data_sharing_helper, with and without strict change
// detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tests/engine/data/table_definitions.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;

using tarntest::Field;
using tarntest::Index;

constexpr int kToken = 2, kValue = 3, kNotes = 4;

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// What the table should hold: by token, the record's ID, value and notes.
struct TItem {
  int32_t Id = 0;
  int64_t Value = 0;
  std::string Notes;
};

class BatchedWriteSharingTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    table_.SetFileName(path_);
    table_.SetExclusive(true);
    TFieldDescriptor notes = Field("Notes", kTypeBlob);
    notes.FieldSubType = kSubMemo;
    TFieldDescriptor id = Field("ID", kTypeInteger);
    id.FieldSubType = kSubAutoInc;
    TTableCreateOptions options;
    options.BlobBlockSize = 64;
    table_.CreateTableFiles({id, Field("Token", kTypeInteger), Field("Value", kTypeInteger), notes},
                            {Index("", {1}), Index("ByToken", {kToken}, 1), Index("ByValue", {kValue})},
                            options);
    table_.CloseTable();
    table_.SetExclusive(false);
    table_.OpenTable();
    reader_ = std::make_unique<tarntest::ChildProcess>(
        tarntest::BuildProgram("tests/engine/data/data_sharing_helper"),
        GetParam() ? std::vector<std::string>{path_, "strict"} : std::vector<std::string>{path_});
    EXPECT_EQ(Answer(), "open");
  }

  void TearDown() override {
    reader_.reset();
    table_.CloseTable();
  }

  std::string Answer() {
    std::string answer;
    return reader_->ReadLine(answer) ? answer : "no answer";
  }
  std::string Ask(const std::string& command) {
    reader_->WriteLine(command);
    return Answer();
  }

  void Set(std::vector<uint8_t>& image, int field, int64_t value) {
    WriteFieldValue(table_.GetFieldDescriptor(field), image, value);
  }

  void Append(int64_t token, int64_t value, const std::string& notes) {
    std::vector<uint8_t> image;
    table_.InitRecord(image);
    Set(image, kToken, token);
    Set(image, kValue, value);
    table_.SetBlobValue(kNotes, image, Bytes(notes));
    table_.AppendRecord(image);
    items_[token] = {++lastId_, value, notes};
  }

  // Finds the records of `tokens` first (one pass over the slots), then changes them one by one.
  std::map<int64_t, int32_t> RecordsOf(const std::vector<int64_t>& tokens) {
    std::map<int64_t, int32_t> records;
    for (int32_t n = 1; n <= table_.SlotCount(); ++n) {
      std::vector<uint8_t> image = table_.ReadRecord(n);
      if (image[kRecordStatusOffset] != 0) continue;
      int64_t token = std::get<int64_t>(ReadFieldValue(table_.GetFieldDescriptor(kToken), image));
      if (std::find(tokens.begin(), tokens.end(), token) != tokens.end()) records[token] = n;
    }
    return records;
  }

  void Update(int32_t record, int64_t token, const int64_t* value, const std::string& notes) {
    std::vector<uint8_t> image = table_.ReadRecord(record);
    if (value != nullptr) Set(image, kValue, *value);
    table_.SetBlobValue(kNotes, image, Bytes(notes));
    table_.UpdateRecord(record, image, true);
    if (value != nullptr) items_[token].Value = *value;
    items_[token].Notes = notes;
  }

  std::string Expected(bool byValue) {
    std::vector<std::tuple<int64_t, int32_t, int64_t>> order;  // sort key, ID, token
    for (const auto& [token, item] : items_) order.emplace_back(byValue ? item.Value : token, item.Id, token);
    std::sort(order.begin(), order.end());
    std::string text = "ok";
    for (const auto& [key, id, token] : order) {
      const TItem& item = items_.at(token);
      text += " " + std::to_string(token) + ":" + std::to_string(item.Value) + ":" + item.Notes;
    }
    return text;
  }

  // The second process reads the table as it is now and agrees with the model. Without strict
  // change detection a reader whose pages are all cached sees changes once it refreshes.
  void ExpectReaderAgrees(const std::string& step) {
    if (!GetParam()) {
      EXPECT_EQ(Ask("refresh"), "ok") << step;
    }
    EXPECT_EQ(Ask("count"), "ok " + std::to_string(items_.size())) << step;
    EXPECT_EQ(Ask("walk ByToken"), Expected(false)) << step;
    EXPECT_EQ(Ask("walk ByValue"), Expected(true)) << step;
    EXPECT_EQ(Ask("verify"), "ok") << step;
  }

  tarntest::TempDir dir_;
  std::string path_ = dir_.File("ITEMS.DAT");
  TEngineScope engine_;
  TDataFile table_;
  std::unique_ptr<tarntest::ChildProcess> reader_;
  std::map<int64_t, TItem> items_;
  int32_t lastId_ = 0;
};

std::string Note(int64_t token, size_t length) {
  std::string text = "n" + std::to_string(token);
  text.resize(std::max(length, text.size()), static_cast<char>('a' + token % 26));
  return text;
}

TEST_P(BatchedWriteSharingTest, ASecondProcessReadsEveryStepAsWritten) {
  // Enough records for trees of two levels in every index, with keys in scattered order.
  for (int64_t token = 1; token <= 1200; ++token) Append(token * 7919 % 1201, token * 37 % 500, Note(token, 10));
  ExpectReaderAgrees("appends");
  ASSERT_GT(std::filesystem::file_size(dir_.File("ITEMS.IDX")), 12u * 4096u) << "trees of one page";

  // Index keys change (Value moves far), memos grow over several blocks.
  std::vector<int64_t> changed;
  for (int64_t token = 3; token <= 1200; token += 4) changed.push_back(token);
  for (const auto& [token, record] : RecordsOf(changed)) {
    const int64_t value = 1000 - items_[token].Value;
    Update(record, token, &value, Note(token, 150));
  }
  ExpectReaderAgrees("updates of keys and memos");

  std::vector<int64_t> gone;
  for (int64_t token = 2; token <= 1200; token += 3) gone.push_back(token);
  for (const auto& [token, record] : RecordsOf(gone)) {
    table_.DeleteRecord(record);
    items_.erase(token);
  }
  ExpectReaderAgrees("deletes");

  // Appends into the freed slots, then memos alone changed, some emptied to a word.
  for (int64_t token = 2000; token < 2150; ++token) Append(token, token % 13, Note(token, 90));
  ExpectReaderAgrees("appends into freed slots");
  std::vector<int64_t> memos;
  for (int64_t token = 1; token <= 1200; token += 5) memos.push_back(token);
  for (const auto& [token, record] : RecordsOf(memos)) Update(record, token, nullptr, Note(token, token % 2 ? 1 : 300));
  ExpectReaderAgrees("updates of memos alone");
}

INSTANTIATE_TEST_SUITE_P(ChangeDetection, BatchedWriteSharingTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Strict" : "OnPageReads";
                         });

}  // namespace
