/*
 * Keeps record images in memory, turns them into keys in an index file and drives a cursor over
 * that file. A new record takes one path: a slot is picked, the image stored, the keys put in
 * place; appending and deleting also notify the cursor. current_ is the record the cursor should
 * stand on, and appends, deletes and changes of index, range or active filters end by finding it
 * again. Index calls act on the selected index, so code that visits several slots saves the
 * selection and restores it.
 */
#include "tests/engine/index/cursor_test_table.h"

#include <cstdio>
#include <stdexcept>

#include "engine/base/byte_order.h"
#include "engine/index/index_key.h"

namespace tarntest {

namespace {

constexpr uint8_t kTextSize = 200;
constexpr uint8_t kGroupSize = 30;

// Padding to six digits makes text order follow number order from 0 to 999999: 42 gives "000042",
// which sorts before "000100".
std::string Digits(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", value);
  return text;
}

// Integer division puts seven consecutive values in one group: 14 to 20 all give "G000002", and
// only the record ID in the key tells such entries apart.
std::string GroupOf(int32_t value) { return "G" + Digits(value / 7); }

}  // namespace

// The fields must exist before key lengths are computed from them. A shared reopen comes before
// the cursor is made, so the cursor starts on the reopened file.
TCursorTable::TCursorTable(TCursorTableOptions options) {
  table_.AddField(tarn::kTypeInteger);
  table_.AddField(tarn::kTypeString, kTextSize);
  table_.AddField(tarn::kTypeString, kGroupSize);
  fixture_ = std::make_unique<TIndexFixture>(table_);
  tarn::TIndexFile& index = fixture_->Index();
  index.DefinePrimaryIndex(TTestTable::Definition(
      "", {kTextField}, table_.KeyLengthOf({kTextField}, false), 1, 0, options.PrimaryCompression));
  index.AddSecondaryIndex(
      TTestTable::Definition("ByGroup", {kGroupField}, table_.KeyLengthOf({kGroupField}, true), 0,
                             options.GroupDescending, options.GroupCompression));
  index.SelectIndex(0);
  if (options.Shared) fixture_->Reopen(false);
  cursor_ = std::make_unique<tarn::TIndexCursor>(index);
  cursor_->SetRecordReader([this](int32_t r, std::vector<uint8_t>& image) {
    image = Image(r);
    return true;
  });
  cursor_->Open();
}

// The record reader captures this object and reads images_, which is declared after cursor_ and
// would be destroyed before it; the explicit reset ends the cursor while the images still exist.
TCursorTable::~TCursorTable() { cursor_.reset(); }

std::vector<uint8_t> TCursorTable::BuildKeyOf(int slot, const std::vector<uint8_t>& image) {
  std::vector<uint8_t> key(tarn::kKeyBufferSize, 0);
  if (slot == tarn::kSysDeletedIndex) {
    tarn::BuildDeletedKey(image.data(), key.data());
  } else {
    fixture_->Index().KeysOf(slot).BuildKey(image.data(), table_.TableRecordSize(), key.data());
  }
  return key;
}

// A null `old` means a brand-new slot, whose "Sys Deleted" key is inserted. A reused slot already
// has a key there, so that one is rebuilt from `old` and replaced; a plain insert would leave two
// keys for one record.
void TCursorTable::PutKeys(int32_t recordNumber, const std::vector<uint8_t>* old) {
  tarn::TIndexFile& index = Index();
  const int previous = index.CurrentIndex();
  const std::vector<uint8_t>& image = Image(recordNumber);
  for (int slot : {0, kGroupIndex}) {
    index.SelectIndex(slot);
    index.InsertKey(BuildKeyOf(slot, image).data(), recordNumber);
  }
  index.SelectIndex(tarn::kSysDeletedIndex);
  if (old != nullptr) {
    index.ReplaceKey(BuildKeyOf(tarn::kSysDeletedIndex, *old).data(),
                     BuildKeyOf(tarn::kSysDeletedIndex, image).data(), recordNumber);
  } else {
    index.InsertKey(BuildKeyOf(tarn::kSysDeletedIndex, image).data(), recordNumber);
  }
  index.SelectIndex(previous);
}

// Each call uses up a new record ID, even when it reuses a slot: with slots 1 to 3 loaded and 2
// deleted, the next record gets slot 2 but ID 4.
int32_t TCursorTable::Load(int32_t value, bool blankText) {
  std::vector<uint8_t> image = table_.NewRecord(++lastRecordID_);
  table_.SetInt(image, kValueField, value);
  table_.SetString(image, kTextField, blankText ? std::string() : Digits(value));
  table_.SetString(image, kGroupField, GroupOf(value));
  int32_t r = 0;
  std::vector<uint8_t> old;
  if (freeSlots_.empty()) {
    images_.push_back(image);
    r = Slots();
  } else {
    r = freeSlots_.back();
    freeSlots_.pop_back();
    // The deleted image must be copied before it is overwritten, because the slot's present "Sys
    // Deleted" key can only be rebuilt from it.
    old = images_[static_cast<size_t>(r - 1)];
    images_[static_cast<size_t>(r - 1)] = image;
  }
  table_.SetSlotCount(Slots());
  PutKeys(r, old.empty() ? nullptr : &old);
  Index().IncRecordCount();
  return r;
}

int32_t TCursorTable::Append(int32_t value) {
  int32_t r = Load(value);
  cursor_->RecordWritten(r, Image(r).data());
  cursor_->CombineBitmaps();
  Index().ClearPagePins();
  current_ = r;
  Resync();
  return r;
}

void TCursorTable::Delete(int32_t recordNumber) {
  // Refusing a deleted slot also keeps it from entering the free list twice, which would give two
  // later records the same slot.
  if (!Live(recordNumber)) throw std::logic_error("record is not live");
  tarn::TIndexFile& index = Index();
  const int previous = index.CurrentIndex();
  std::vector<uint8_t>& image = images_[static_cast<size_t>(recordNumber - 1)];
  for (int slot : {0, kGroupIndex}) {
    index.SelectIndex(slot);
    index.DeleteKey(BuildKeyOf(slot, image).data());
  }
  index.SelectIndex(tarn::kSysDeletedIndex);
  // `image` refers to the stored slot, so the live key has to be built before the status byte
  // changes; afterwards the same call yields the deleted key.
  std::vector<uint8_t> liveKey = BuildKeyOf(tarn::kSysDeletedIndex, image);
  image[tarn::kRecordStatusOffset] = 1;
  index.ReplaceKey(liveKey.data(), BuildKeyOf(tarn::kSysDeletedIndex, image).data(), recordNumber);
  index.SelectIndex(previous);
  freeSlots_.push_back(recordNumber);
  index.DecRecordCount();
  cursor_->RecordDeleted(recordNumber);
  index.ClearPagePins();
  current_ = recordNumber;
  Resync();
}

// A current_ of 0 means no record yet and goes to the first one. A record just deleted can still
// be looked up, since its image stays in the slot. current_ is read back at the end because the
// cursor may settle on another record.
void TCursorTable::Resync() {
  cursor_->ComputeRangeBounds();
  if (current_ == 0) {
    cursor_->First();
  } else if (Index().NaturalOrder()) {
    cursor_->GotoNaturalSequenceNo(current_);
  } else {
    cursor_->FindKey(KeyOf(current_).data(), true, false);
  }
  current_ = cursor_->GetCurrentRecordNo();
}

std::vector<uint8_t> TCursorTable::KeyFor(int32_t value, int32_t recordID) {
  std::vector<uint8_t> image = table_.NewRecord(recordID);
  table_.SetInt(image, kValueField, value);
  table_.SetString(image, kTextField, Digits(value));
  table_.SetString(image, kGroupField, GroupOf(value));
  return BuildKeyOf(fixture_->Index().CurrentIndex(), image);
}

std::vector<uint8_t> TCursorTable::KeyOf(int32_t recordNumber) {
  return BuildKeyOf(fixture_->Index().CurrentIndex(), Image(recordNumber));
}

// The record ID is 0 here, so only the bytes before the suffix are meaningful. The key is for the
// group index, whichever index is selected.
std::vector<uint8_t> TCursorTable::GroupPrefix(int32_t value) {
  std::vector<uint8_t> image = table_.NewRecord(0);
  table_.SetString(image, kGroupField, GroupOf(value));
  return BuildKeyOf(kGroupIndex, image);
}

void TCursorTable::SelectIndex(int number) {
  Index().SelectIndex(number);
  cursor_->CancelRange();
  cursor_->ComputeRangeBounds();
  cursor_->EvaluateFilters();
  cursor_->CombineBitmaps();
  Resync();
}

void TCursorTable::SetRange(const std::vector<uint8_t>& low, const std::vector<uint8_t>& high) {
  cursor_->SetRangeStart(low.data());
  cursor_->SetRangeEnd(high.data());
  cursor_->ApplyRange();
  cursor_->ComputeRangeBounds();
  cursor_->EvaluateFilters();
  cursor_->CombineBitmaps();
  Resync();
}

void TCursorTable::CancelRange() {
  cursor_->CancelRange();
  cursor_->ComputeRangeBounds();
  cursor_->EvaluateFilters();
  cursor_->CombineBitmaps();
  Resync();
}

tarn::TIndexFilter& TCursorTable::AddFilter(tarn::TFilterCallback callback) {
  return cursor_->AddFilter(std::move(callback));
}

void TCursorTable::Activate(tarn::TIndexFilter* filter) {
  cursor_->ActivateFilter(filter);
  cursor_->RefreshFilter(filter);
  cursor_->CombineBitmaps();
  Resync();
}

// The bitmaps of the remaining filters are still valid, so they are only combined again and not
// evaluated.
void TCursorTable::Deactivate(tarn::TIndexFilter* filter) {
  cursor_->DeactivateFilter(filter);
  cursor_->CombineBitmaps();
  Resync();
}

void TCursorTable::Remove(tarn::TIndexFilter* filter) {
  cursor_->RemoveFilter(filter);
  cursor_->CombineBitmaps();
  Resync();
}

bool TCursorTable::Live(int32_t recordNumber) const {
  // The range test must come first, because Image throws for a number outside the slots.
  return recordNumber >= 1 && recordNumber <= Slots() &&
         Image(recordNumber)[tarn::kRecordStatusOffset] == 0;
}

int32_t TCursorTable::ValueOf(int32_t recordNumber) const {
  const std::vector<uint8_t>& image = Image(recordNumber);
  const tarn::TFieldDescriptor& f = table_.FieldDescriptorOf(kValueField);
  return tarn::GetI32(image.data() + f.FieldOffset + 1);
}

const std::vector<uint8_t>& TCursorTable::Image(int32_t recordNumber) const {
  if (recordNumber < 1 || recordNumber > Slots()) throw std::out_of_range("no such record");
  return images_[static_cast<size_t>(recordNumber - 1)];
}

}  // namespace tarntest
