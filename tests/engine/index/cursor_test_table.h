// A table for cursor tests that does what the data file does around the cursor: it keeps
// record images per slot, puts every record's keys into the primary index, one secondary index
// and "Sys Deleted", reuses deleted slots, tells the cursor about writes and deletes, and sets
// the cursor on the current record again after each change.
//
// Invariants: every live slot has its keys in the three indexes and every deleted slot its
// deleted "Sys Deleted" key; the header's record count is the number of live slots; the
// table's slot count is the number of images.
//
// Fields: 1 ftInteger (the value), 2 ftString(40) (the value as 6 digits, primary key),
// 3 ftString(30) (a group label "G" + value div 7, the secondary index "ByGroup").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/index_cursor.h"
#include "tests/engine/index/index_fixture.h"

namespace tarntest {

struct TCursorTableOptions {
  uint8_t PrimaryCompression = 0;
  uint8_t GroupDescending = 1;
  uint8_t GroupCompression = 3;
  bool Shared = false;  // reopen shared (sharing tests); exclusive otherwise
};

class TCursorTable {
 public:
  static constexpr int kValueField = 1;
  static constexpr int kTextField = 2;
  static constexpr int kGroupField = 3;
  static constexpr int kGroupIndex = 1;

  explicit TCursorTable(TCursorTableOptions options = {});
  ~TCursorTable();

  tarn::TIndexFile& Index() { return fixture_->Index(); }
  tarn::TIndexCursor& Cursor() { return *cursor_; }
  TIndexFixture& Fixture() { return *fixture_; }
  TTestTable& Table() { return table_; }

  // Appends a record without moving the cursor (for filling a table quickly).
  int32_t Load(int32_t value, bool blankText = false);
  // The data file's append, update and delete, with notifications and re-synchronisation.
  int32_t Append(int32_t value);
  void Delete(int32_t recordNumber);

  // The key of a record with `value` for the current index (the record ID only matters for
  // the secondary index's suffix).
  std::vector<uint8_t> KeyFor(int32_t value, int32_t recordID = 0);
  // The key of record `recordNumber` in the current index.
  std::vector<uint8_t> KeyOf(int32_t recordNumber);
  // A key of the group index whose first `significant` bytes give the group of `value`.
  std::vector<uint8_t> GroupPrefix(int32_t value);
  static int GroupSignificantBytes() { return 1 + 31; }

  // The index switch as the data file makes it: range off, bounds, bitmaps, re-find.
  void SelectIndex(int number);
  // Range, filter changes as the data file makes them, each followed by a re-find.
  void SetRange(const std::vector<uint8_t>& low, const std::vector<uint8_t>& high);
  void CancelRange();
  tarn::TIndexFilter& AddFilter(tarn::TFilterCallback callback);
  void Activate(tarn::TIndexFilter* filter);
  void Deactivate(tarn::TIndexFilter* filter);
  void Remove(tarn::TIndexFilter* filter);

  // The data file's re-synchronisation on its current record.
  void Resync();
  void SetCurrent(int32_t recordNumber) { current_ = recordNumber; }

  bool Live(int32_t recordNumber) const;
  int32_t ValueOf(int32_t recordNumber) const;
  const std::vector<uint8_t>& Image(int32_t recordNumber) const;
  int32_t Slots() const { return static_cast<int32_t>(images_.size()); }

 private:
  void PutKeys(int32_t recordNumber, const std::vector<uint8_t>* old);
  std::vector<uint8_t> BuildKeyOf(int slot, const std::vector<uint8_t>& image);

  TTestTable table_;
  std::unique_ptr<TIndexFixture> fixture_;
  std::unique_ptr<tarn::TIndexCursor> cursor_;
  std::vector<std::vector<uint8_t>> images_;  // slot r at r - 1
  std::vector<int32_t> freeSlots_;            // most recently deleted last
  int32_t lastRecordID_ = 0;
  int32_t current_ = 0;
};

}  // namespace tarntest
