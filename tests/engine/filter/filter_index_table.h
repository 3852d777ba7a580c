// A table with a real index file for the filter tests that go through the indexes: record
// images per slot, their keys in the primary index, the chosen secondary indexes and
// "Sys Deleted" (as the data file keeps them), the cursor over the index file, and the
// filters added, activated and combined as the data file does it.
//
// Fields: 1 F1 integer (the record ID; the primary key), 2 F2 string[8], 3 F3 integer,
// 4 F4 smallint, 5 F5 float.
//
// Invariants: every live slot has its keys in every defined index and its live "Sys Deleted"
// key; every deleted slot only its deleted "Sys Deleted" key; the header's record count is the
// number of live slots. A table made without primary index has no keys at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/filter/expression_filter.h"
#include "engine/filter/filter_fields.h"
#include "engine/index/index_cursor.h"
#include "tests/engine/index/index_fixture.h"

namespace filtertest {

constexpr int kIdField = 1;
constexpr int kNameField = 2;
constexpr int kQtyField = 3;
constexpr int kSmallField = 4;
constexpr int kFloatField = 5;

struct TIndexSpec {
  std::vector<uint16_t> Fields;
  uint8_t Descending = 0;
  uint8_t CaseInsensitive = 0;
  uint8_t Compression = 0;
};

// One record's values; nothing is a blank field.
struct TRow {
  std::optional<std::string> Name;
  std::optional<int32_t> Qty;
  std::optional<int16_t> Small;
  std::optional<double> Float;
};

struct TFilterTableOptions {
  bool PrimaryIndex = true;
  std::vector<TIndexSpec> Secondaries;
  uint16_t LanguageID = 0;  // a language driver when not 0
};

class TFilterIndexTable {
 public:
  explicit TFilterIndexTable(const TFilterTableOptions& options);
  ~TFilterIndexTable();

  // Appends a record in a new slot and returns its record number.
  int32_t Add(const TRow& row);
  // Deletes a live record (its slot stays, marked deleted).
  void Delete(int32_t recordNumber);

  // The filter of `text` added to the cursor's list (inactive).
  tarn::TIndexFilter& AddFilter(const std::string& text, uint8_t options = 0);
  // Activation as the data file does it: activate, refresh, combine.
  void Activate(tarn::TIndexFilter& filter);
  void Remove(tarn::TIndexFilter& filter);

  // The records visible in the view, as '1' and '0' per slot.
  std::string View() const;
  bool Live(int32_t recordNumber) const;
  const std::vector<uint8_t>& Image(int32_t recordNumber) const;
  int32_t Slots() const { return static_cast<int32_t>(images_.size()); }
  // Records the cursor's reader has read since the last ResetReads.
  int Reads() const { return reads_; }
  void ResetReads() { reads_ = 0; }

  tarntest::TTestTable& Table() { return table_; }
  tarn::TIndexFile& Index() { return fixture_->Index(); }
  tarn::TIndexCursor& Cursor() { return *cursor_; }
  const tarn::TFilterTable& FilterTable() const { return filterTable_; }
  const tarn::TDescriptorFieldSource& Fields() const { return *source_; }

 private:
  std::vector<int> KeyedSlots() const;
  std::vector<uint8_t> KeyOf(int slot, const std::vector<uint8_t>& image);

  tarntest::TTestTable table_;
  std::unique_ptr<tarntest::TIndexFixture> fixture_;
  std::unique_ptr<tarn::TIndexCursor> cursor_;
  tarn::TFilterTable filterTable_;
  std::unique_ptr<tarn::TDescriptorFieldSource> source_;
  std::vector<std::vector<uint8_t>> images_;  // slot r at r - 1
  bool primary_ = true;
  int reads_ = 0;
};

}  // namespace filtertest
