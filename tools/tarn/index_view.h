// What `tarn dump` and `tarn count` see of a table: natural order or the order of an index,
// optionally restricted to a range of keys and to a window of positions. It runs the table's
// index cursor, so positions and counts come from the trees' subtree counts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/index/index_cursor.h"
#include "tools/tarn/json_reader.h"

namespace tarntool {

struct TViewSpec {
  enum class TOrder { kNatural, kPrimary, kIndex };
  TOrder Order = TOrder::kNatural;
  std::string IndexName;
  // JSON arrays of values of the index's first fields, in the forms `tarn dump` writes;
  // a shorter array is a partial key covering every key that begins with it.
  std::optional<TJsonValue> Low;
  std::optional<TJsonValue> High;
  int32_t From = 1;                // first position in the view (1-based)
  std::optional<int32_t> Count;    // at most this many records
  // A filter text (--filter) with its options (--case-insensitive, --no-partial), or filter
  // data built by the command itself (a locate request).
  std::optional<std::string> FilterText;
  uint8_t FilterOptions = 0;
  std::vector<uint8_t> FilterData;
};

// Takes the view options out of a command's options: --natural, --primary, --index NAME,
// --range LOW HIGH (JSON arrays), --from N, --count K, --filter TEXT, --case-insensitive,
// --no-partial. Options it does not know are returned
// in `rest`. Raises UsageError with `usage` for a malformed option.
TViewSpec ParseViewOptions(const std::vector<std::string>& options, const char* usage,
                           std::vector<std::string>& rest);

// Selects the view's order on the table's index file; false for natural order (also for
// --primary on a table without a primary index). An unknown index name raises 10022.
bool SelectViewOrder(tarn::TDataFile& file, const TViewSpec& spec);

// Whether the view asks for more than the whole table in its order: a range or a window.
inline bool Restricted(const TViewSpec& spec) {
  return spec.Low || spec.High || spec.From != 1 || spec.Count || spec.FilterText ||
         !spec.FilterData.empty();
}

// Invariant: the cursor lives exactly as long as the view and is destroyed before the table's
// index file closes.
class TTableView {
 public:
  // REQUIRES: the table is open. An unknown index name raises 10022.
  TTableView(tarn::TDataFile& file, const TViewSpec& spec);
  ~TTableView();
  TTableView(const TTableView&) = delete;
  TTableView& operator=(const TTableView&) = delete;

  int32_t RecordCount();
  // Calls `visit` with the record number of each record of the window, in order.
  void Visit(const std::function<void(int32_t recordNumber)>& visit);

 private:
  void ApplyRange();
  void ApplyFilter();
  // The key of the index's first fields given in `values`, padded as a partial key.
  std::vector<uint8_t> BoundKey(const TJsonValue& values, bool high);

  tarn::TDataFile& file_;
  TViewSpec spec_;
  std::unique_ptr<tarn::TIndexCursor> cursor_;
};

}  // namespace tarntool
