// The index file's answers to filter evaluation: which index serves a field
// (TFilterIndexes, the classification's view of the index file) and the records whose keys in
// that index satisfy one comparison (TFilterIndexRanges, which marks them in a bitmap from
// the leaves without reading records).
//
// The key range of a comparison on an index whose first field is F (K the index's key length,
// V the constant encoded as a key of F after its presence byte, s = F's PhysicalSize, n = s + 1
// significant bytes, or partial length + 1 for a partial string comparison; +1 and -1 step the
// presence byte and the first s - 1 value bytes of a string, all s of any other value):
//
//   is blank          presence 0, filled low            .. presence 0, filled high
//   is not blank      presence 1, filled low            .. presence 1, filled high
//   equal             1 + V, filled low after n         .. 1 + V, filled high after n
//   greater           (1 + V) + 1, filled low after n   .. presence 1, values 0xFF, filled high
//   greater or equal  1 + V, filled low after n         .. presence 1, values 0xFF, filled high
//   less              presence 1, values 0x00, low      .. (1 + V) - 1, filled high after n
//   less or equal     presence 1, values 0x00, low      .. 1 + V, filled high after n
//
// so the index's later fields take every value. A descending index swaps the bounds of the
// four orderings and fills its low bound high and its high bound low. Under a language driver
// string keys compare by the locale's collation, where the byte after or before V is not the
// next key: greater and less are there the range of greater or equal and less or equal
// without the range of equal keys. Blank keys (presence 0)
// lie in no range of values: on an indexed field a blank value passes no ordering, and equal
// to the empty string (which is blank) is the is-blank range.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/filter/filter.h"
#include "engine/filter/filter_tree.h"
#include "engine/index/index_cursor.h"
#include "engine/index/index_file.h"

namespace tarn {

class TFilterIndexes : public TFilterIndexInfo {
 public:
  explicit TFilterIndexes(const TIndexFile& index) : index_(index) {}

  bool FieldIndexable(const TFieldDescriptor& field, TIndexCase indexCase) const override {
    return IndexFor(field, indexCase) >= 0;
  }
  // Under a language driver strings with a common beginning are spread among others that
  // collate alike ("Smith" between "sm" and "smz"), so partial comparisons read records.
  bool PrefixesContiguous() const override;

  // The first slot (primary, then secondaries 1 .. count) of an index whose first field is
  // `field`, sorting with the whole index, and, for a string field, whose case-insensitivity
  // suits `indexCase`; -1 when there is none or the table has no primary index.
  int IndexFor(const TFieldDescriptor& field, TIndexCase indexCase) const;

 private:
  bool Serves(int slot, const TFieldDescriptor& field, TIndexCase indexCase) const;

  const TIndexFile& index_;
};

// The two bounds of one key range, kKeyBufferSize bytes each; Empty when no key can lie in it.
// The keys of the range Except (when it is set) are not part of it.
struct TKeyRangeBounds {
  std::vector<uint8_t> Low;
  std::vector<uint8_t> High;
  bool Empty = false;
  std::unique_ptr<TKeyRangeBounds> Except;
};

// The bounds of `op` for `leaf` on the index `keys` describes (whose first field is the
// leaf's field). REQUIRES: op is kOpIsBlank, kOpIsNotBlank or a comparison other than not
// equal; for a comparison the leaf's constant is of the field's type.
TKeyRangeBounds KeyRangeBounds(const TFilterNode& leaf, int32_t op, const TKeyLayout& keys);

// REQUIRES: the cursor and the index file outlive this object; the leaves handed in were
// classified with a TFilterIndexes over the same index file.
class TFilterIndexRanges : public TFilterKeyRanges {
 public:
  TFilterIndexRanges(TIndexFile& index, TIndexCursor& cursor)
      : index_(index), cursor_(cursor), indexes_(index) {}

  void MarkKeyRange(const TFilterNode& leaf, int32_t op, TRecordBitmap& bitmap) override;

 private:
  void MarkBounds(const TKeyRangeBounds& bounds, TRecordBitmap& bitmap);

  TIndexFile& index_;
  TIndexCursor& cursor_;
  TFilterIndexes indexes_;
};

}  // namespace tarn
