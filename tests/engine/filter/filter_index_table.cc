/*
 * Keeps record images in memory and mirrors each change into a real index file, so that a filter's
 * view can be compared with the records themselves. The constructor lays out the fields, defines
 * the indexes and opens a cursor whose record reader serves the images held here. Add and Delete
 * walk the same slot list, build their keys through one helper and put the selected index back
 * afterwards. A filter is added, then activated, and its effect is read from the cursor's combined
 * bitmap.
 */
#include "tests/engine/filter/filter_index_table.h"

#include <stdexcept>

#include "engine/filter/expr_parser.h"
#include "engine/index/index_key.h"

namespace filtertest {

namespace {

constexpr uint8_t kNameSize = 8;

}  // namespace

TFilterIndexTable::TFilterIndexTable(const TFilterTableOptions& options)
    : primary_(options.PrimaryIndex) {
  table_.AddField(tarn::kTypeInteger);
  table_.AddField(tarn::kTypeString, kNameSize);
  table_.AddField(tarn::kTypeInteger);
  table_.AddField(tarn::kTypeSmallint);
  table_.AddField(tarn::kTypeFloat);
  // Comes before the fixture and the key lengths below, which are both taken from table_.
  if (options.LanguageID != 0) table_.SetLocale(options.LanguageID, 0);
  fixture_ = std::make_unique<tarntest::TIndexFixture>(table_);
  tarn::TIndexFile& index = fixture_->Index();
  if (primary_) {
    index.DefinePrimaryIndex(tarntest::TTestTable::Definition(
        "", {kIdField}, table_.KeyLengthOf({kIdField}, false), 1));
    int number = 0;
    for (const TIndexSpec& spec : options.Secondaries) {
      // Secondaries are named I1, I2 and so on in the order of the options.
      tarn::TIndexDescriptor d = tarntest::TTestTable::Definition(
          "I" + std::to_string(++number), spec.Fields, table_.KeyLengthOf(spec.Fields, true), 0,
          spec.Descending, spec.Compression);
      d.CaseInsensitive = spec.CaseInsensitive;
      index.AddSecondaryIndex(d);
    }
  } else {
    // options.Secondaries is ignored here, and KeyedSlots returns an empty list, so Add and Delete
    // write no keys.
    index.SetNoPrimaryIndex(true);
  }
  index.SelectIndex(tarn::kPrimaryIndex);
  cursor_ = std::make_unique<tarn::TIndexCursor>(index);
  // Counts each read, which lets a test tell whether a filter was answered without records. A
  // number outside the slots throws from Image instead of returning false.
  cursor_->SetRecordReader([this](int32_t r, std::vector<uint8_t>& image) {
    ++reads_;
    image = Image(r);
    return true;
  });
  cursor_->Open();
  filterTable_ = tarn::TFilterTable::FromContext(table_);
  source_ = std::make_unique<tarn::TDescriptorFieldSource>(
      tarn::TDescriptorFieldSource::FromTable(table_));
}

// The cursor goes first: in plain reverse member order images_, source_ and filterTable_, which
// its reader and filters were made with, would be destroyed before it.
TFilterIndexTable::~TFilterIndexTable() { cursor_.reset(); }

std::vector<int> TFilterIndexTable::KeyedSlots() const {
  if (!primary_) return {};
  std::vector<int> slots;
  // The bound is inclusive because slot 0 is the primary index: two secondaries give 0, 1, 2 and
  // then kSysDeletedIndex.
  for (int slot = 0; slot <= fixture_->Index().GetSecondaryIndexCount(); ++slot) {
    slots.push_back(slot);
  }
  // Stays last, because Delete changes the status byte in this step and builds the other keys from
  // the still live image.
  slots.push_back(tarn::kSysDeletedIndex);
  return slots;
}

std::vector<uint8_t> TFilterIndexTable::KeyOf(int slot, const std::vector<uint8_t>& image) {
  std::vector<uint8_t> key(tarn::kKeyBufferSize, 0);
  if (slot == tarn::kSysDeletedIndex) {
    tarn::BuildDeletedKey(image.data(), key.data());
  } else {
    Index().KeysOf(slot).BuildKey(image.data(), table_.TableRecordSize(), key.data());
  }
  return key;
}

int32_t TFilterIndexTable::Add(const TRow& row) {
  // Numbers start at 1 and are taken before the image is appended, so record r lies at images_[r -
  // 1].
  const int32_t recordNumber = Slots() + 1;
  std::vector<uint8_t> image = table_.NewRecord(recordNumber);
  table_.SetInt(image, kIdField, recordNumber);
  // A value missing from the row leaves its field as NewRecord made it.
  if (row.Name) table_.SetString(image, kNameField, *row.Name);
  if (row.Qty) table_.SetInt(image, kQtyField, *row.Qty);
  if (row.Small) table_.SetSmallint(image, kSmallField, *row.Small);
  if (row.Float) table_.SetDouble(image, kFloatField, *row.Float);
  images_.push_back(image);
  table_.SetSlotCount(Slots());
  tarn::TIndexFile& index = Index();
  const int previous = index.CurrentIndex();
  for (int slot : KeyedSlots()) {
    index.SelectIndex(slot);
    index.InsertKey(KeyOf(slot, image).data(), recordNumber);
  }
  index.SelectIndex(previous);
  index.IncRecordCount();
  return recordNumber;
}

void TFilterIndexTable::Delete(int32_t recordNumber) {
  // A second delete throws here; a number outside the slots already throws out_of_range inside
  // Live.
  if (!Live(recordNumber)) throw std::logic_error("record is not live");
  std::vector<uint8_t>& image = images_[static_cast<size_t>(recordNumber - 1)];
  tarn::TIndexFile& index = Index();
  const int previous = index.CurrentIndex();
  for (int slot : KeyedSlots()) {
    index.SelectIndex(slot);
    if (slot != tarn::kSysDeletedIndex) {
      index.DeleteKey(KeyOf(slot, image).data());
      continue;
    }
    // The live key must be built before the status byte changes, since ReplaceKey needs both the
    // old and the new key.
    std::vector<uint8_t> liveKey = KeyOf(slot, image);
    image[tarn::kRecordStatusOffset] = 1;
    index.ReplaceKey(liveKey.data(), KeyOf(slot, image).data(), recordNumber);
  }
  // Needed for a table without primary index, where the loop above never runs.
  image[tarn::kRecordStatusOffset] = 1;
  index.SelectIndex(previous);
  index.DecRecordCount();
}

tarn::TIndexFilter& TFilterIndexTable::AddFilter(const std::string& text, uint8_t options) {
  tarn::TExprParser parser(*source_, options, text);
  tarn::TAddedFilter added =
      tarn::AddTableFilter(*cursor_, Index(), filterTable_, parser.FilterData(), {});
  if (added.Filter == nullptr) throw std::logic_error("filter not added");
  return *added.Filter;
}

void TFilterIndexTable::Activate(tarn::TIndexFilter& filter) {
  cursor_->ActivateFilter(&filter);
  cursor_->RefreshFilter(&filter);
  cursor_->CombineBitmaps();
}

void TFilterIndexTable::Remove(tarn::TIndexFilter& filter) {
  cursor_->RemoveFilter(&filter);
  // Combines again so that the view no longer reflects the removed filter.
  cursor_->CombineBitmaps();
}

std::string TFilterIndexTable::View() const {
  std::string bits;
  // Record 1 comes first: of three slots with only the second visible, the text is 010.
  for (int32_t r = 1; r <= Slots(); ++r) bits += cursor_->ViewBitmap().Test(r) ? '1' : '0';
  return bits;
}

bool TFilterIndexTable::Live(int32_t recordNumber) const {
  return Image(recordNumber)[tarn::kRecordStatusOffset] == 0;
}

const std::vector<uint8_t>& TFilterIndexTable::Image(int32_t recordNumber) const {
  if (recordNumber < 1 || recordNumber > Slots()) throw std::out_of_range("no such record");
  return images_[static_cast<size_t>(recordNumber - 1)];
}

}  // namespace filtertest
