#include "engine/filter/filter_key_ranges.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/data/table_context.h"
#include "engine/filter/filter_data_format.h"
#include "engine/index/index_key.h"

namespace tarn {

int TFilterIndexes::IndexFor(const TFieldDescriptor& field, TIndexCase indexCase) const {
  if (index_.GetNoPrimaryIndex()) return -1;
  const int secondaries = std::min<int>(index_.GetSecondaryIndexCount(), kMaxSecondaryIndexes);
  for (int slot = kPrimaryIndex; slot <= secondaries; ++slot) {
    if (Serves(slot, field, indexCase)) return slot;
  }
  return -1;
}

bool TFilterIndexes::PrefixesContiguous() const { return index_.Table().TableLanguageID() == 0; }

// A first field that sorts descending on its own in an ascending index keeps its key bytes
// inverted; the ranges are built for keys in their plain form, so such an index is left to
// the record-by-record evaluation.
bool TFilterIndexes::Serves(int slot, const TFieldDescriptor& field, TIndexCase indexCase) const {
  const TIndexDescriptor d = index_.GetIndexDescriptor(slot);
  if (d.KeyLength == 0 || d.FieldCount == 0 || d.FieldNumbers[0] != field.FieldNumber) return false;
  if (d.Descending == 0 && d.FieldDescending[0] != 0) return false;
  if (field.FieldType != kTypeString || indexCase == TIndexCase::Any) return true;
  return (d.CaseInsensitive != 0) == (indexCase == TIndexCase::Insensitive);
}

namespace {

size_t TextLength(const std::vector<uint8_t>& value) {
  return static_cast<size_t>(std::find(value.begin(), value.end(), 0) - value.begin());
}

// Characters of a string constant that take part in the comparison: all of them, or the
// partial length of a partial comparison.
size_t ComparedLength(const TFilterNode& leaf) {
  size_t length = TextLength(leaf.Right->Value);
  return leaf.PartialLength > 0 ? std::min<size_t>(length, leaf.PartialLength) : length;
}

// A string constant longer than the field holds equals no stored value; against the value
// cut to the field's capacity C', v >= C is v > C' and v < C is v <= C'.
int32_t OperatorForLongText(int32_t op) {
  switch (op) {
    case kOpGreaterOrEqual: return kOpGreater;
    case kOpLess: return kOpLessOrEqual;
    default: return op;
  }
}

class TBoundsBuilder {
 public:
  TBoundsBuilder(const TFilterNode& leaf, const TKeyLayout& keys)
      : leaf_(leaf), keys_(keys), field_(keys.Fields().front()) {
    const int size = field_.PhysicalSize;
    const bool string = field_.FieldType == kTypeString;
    step_ = string ? size : size + 1;
    significant_ = size + 1;
    if (leaf.NodeClass == kNodeStringCompare && leaf.PartialLength > 0 &&
        leaf.PartialLength < size) {
      significant_ = leaf.PartialLength + 1;
    }
    bounds_.Low.assign(kKeyBufferSize, 0);
    bounds_.High.assign(kKeyBufferSize, 0);
  }

  TKeyRangeBounds Build(int32_t op) {
    switch (op) {
      case kOpIsBlank: return Presence(0);
      case kOpIsNotBlank: return Presence(1);
      default: break;
    }
    if (field_.FieldType == kTypeString && ComparedLength(leaf_) + 1 > field_.PhysicalSize) {
      if (op == kOpEqual) return EmptyRange();
      op = OperatorForLongText(op);
    }
    const bool strict = op == kOpGreater || op == kOpLess;
    if (strict && field_.FieldType == kTypeString && keys_.Collation() != nullptr) {
      TKeyRangeBounds bounds = Comparison(op == kOpGreater ? kOpGreaterOrEqual : kOpLessOrEqual);
      bounds.Except =
          std::make_unique<TKeyRangeBounds>(TBoundsBuilder(leaf_, keys_).Comparison(kOpEqual));
      return bounds;
    }
    return Comparison(op);
  }

 private:
  TKeyRangeBounds Presence(uint8_t presence) {
    bounds_.Low[0] = bounds_.High[0] = presence;
    keys_.FillKeyLow(bounds_.Low.data(), 1);
    keys_.FillKeyHigh(bounds_.High.data(), 1);
    return Ordered();
  }

  TKeyRangeBounds EmptyRange() {
    bounds_.Empty = true;
    return std::move(bounds_);
  }

  // Presence 1 and the constant in key form.
  void EncodeConstant(std::vector<uint8_t>& key) const {
    std::vector<uint8_t> value(field_.PhysicalSize, 0);
    const std::vector<uint8_t>& constant = leaf_.Right->Value;
    std::copy_n(constant.begin(), std::min(constant.size(), value.size()), value.begin());
    key[0] = 1;
    EncodeKeyField(field_, value.data(), false, keys_.Descriptor().CaseInsensitive != 0,
                   keys_.Collation(), key.data());
  }

  TKeyRangeBounds Comparison(int32_t op) {
    std::vector<uint8_t>& low = bounds_.Low;
    std::vector<uint8_t>& high = bounds_.High;
    const bool lowFromConstant = op == kOpEqual || op == kOpGreater || op == kOpGreaterOrEqual;
    const bool highFromConstant = op == kOpEqual || op == kOpLess || op == kOpLessOrEqual;
    if (lowFromConstant) {
      EncodeConstant(low);
      if (op == kOpGreater) IncrementKey(low.data(), step_);
      keys_.FillKeyLow(low.data(), significant_);
    } else {
      low[0] = 1;
      keys_.FillKeyLow(low.data(), 1);
    }
    if (highFromConstant) {
      EncodeConstant(high);
      if (op == kOpLess) DecrementKey(high.data(), step_);
      keys_.FillKeyHigh(high.data(), significant_);
    } else {
      high[0] = 1;
      keys_.FillKeyHigh(high.data(), 1);
    }
    return Ordered();
  }

  // The bounds were built in ascending byte order; a descending index walks them the other
  // way round.
  TKeyRangeBounds Ordered() {
    if (keys_.Descending()) std::swap(bounds_.Low, bounds_.High);
    return std::move(bounds_);
  }

  const TFilterNode& leaf_;
  const TKeyLayout& keys_;
  const TKeyField& field_;
  int step_ = 0;         // bytes that IncrementKey and DecrementKey step
  int significant_ = 0;  // bytes of the constant's key that the range keeps
  TKeyRangeBounds bounds_;
};

// Selects an index for the marking of one range and the previous one again afterwards.
class TSelectedIndex {
 public:
  TSelectedIndex(TIndexFile& index, int slot) : index_(index), previous_(index.CurrentIndex()) {
    index_.SelectIndex(slot);
  }
  ~TSelectedIndex() { index_.SelectIndex(previous_); }
  TSelectedIndex(const TSelectedIndex&) = delete;
  TSelectedIndex& operator=(const TSelectedIndex&) = delete;

 private:
  TIndexFile& index_;
  int previous_;
};

TIndexCase CaseOf(const TFilterNode& leaf) {
  if (leaf.NodeClass == kNodeUnary) return TIndexCase::Any;
  if (leaf.NodeClass == kNodeStringCompare && leaf.CaseInsensitive) return TIndexCase::Insensitive;
  return TIndexCase::Sensitive;
}

}  // namespace

TKeyRangeBounds KeyRangeBounds(const TFilterNode& leaf, int32_t op, const TKeyLayout& keys) {
  return TBoundsBuilder(leaf, keys).Build(op);
}

// Equal to the empty string is equal to blank, as the record-by-record test has it.
void TFilterIndexRanges::MarkKeyRange(const TFilterNode& leaf, int32_t op, TRecordBitmap& bitmap) {
  if (op == kOpEqual && leaf.Right && leaf.Right->Null) op = kOpIsBlank;
  const int slot = indexes_.IndexFor(leaf.Left->Field, CaseOf(leaf));
  if (slot < 0) RaiseEngineError(errInvalidFilter, index_.Table().TableFileName());
  TSelectedIndex selected(index_, slot);
  const TKeyRangeBounds bounds = KeyRangeBounds(leaf, op, index_.CurrentKeys());
  MarkBounds(bounds, bitmap);
  if (bounds.Except) {
    TRecordBitmap except;
    MarkBounds(*bounds.Except, except);
    except.Invert();
    bitmap.And(except);
  }
}

// Without a language driver the smaller side of the range is walked: the keys inside, or the
// keys outside and then the inversion.
void TFilterIndexRanges::MarkBounds(const TKeyRangeBounds& bounds, TRecordBitmap& bitmap) {
  if (bounds.Empty) {
    bitmap.Resize(index_.Table().TableSlotCount());
    bitmap.ClearAll();
    return;
  }
  const uint8_t* low = bounds.Low.data();
  const uint8_t* high = bounds.High.data();
  if (index_.Table().TableLanguageID() == 0) {
    const int32_t inside = cursor_.CountKeysBetween(low, high);
    if (index_.GetRecordCount() - inside < inside) {
      cursor_.SetBitsOutside(low, high, bitmap);
      bitmap.Invert();
      return;
    }
  }
  cursor_.SetBitsBetween(low, high, bitmap);
}

}  // namespace tarn
