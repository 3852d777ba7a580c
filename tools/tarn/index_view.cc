/*
 * Gives commands an ordered, optionally narrowed view of a table's records through an index
 * cursor. ParseViewOptions turns command-line words into a TViewSpec, and the TTableView
 * constructor then selects the order, opens the cursor and applies the range and the filter. The
 * selected order is state of the table's index file, and BoundKey reads the key layout from there,
 * so the order must be chosen before bounds are built. The From and Count window affects Visit but
 * not RecordCount.
 */
#include "tools/tarn/index_view.h"

#include <stdexcept>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/data/field_value.h"
#include "engine/filter/expr_parser.h"
#include "engine/filter/expression_filter.h"
#include "engine/filter/filter_expr.h"
#include "engine/filter/filter_fields.h"
#include "engine/index/index_format.h"
#include "tools/tarn/field_json.h"
#include "tools/tarn/tarn_command.h"

namespace tarntool {

namespace {

// Accepts 0 up to INT32_MAX. stoll stops quietly at the first character it cannot use, so
// comparing `used` with the length is what rejects "12x"; its exceptions for no number or overflow
// become usage errors.
int32_t PositiveNumber(const std::string& text, const char* usage) {
  size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    throw UsageError{usage};
  }
  if (used != text.size() || value < 0 || value > INT32_MAX) throw UsageError{usage};
  return static_cast<int32_t>(value);
}

TJsonValue BoundArray(const std::string& text) {
  TJsonValue value = ParseJson(text);
  if (value.Kind() != TJsonKind::kArray) throw EJsonError("a range bound must be a JSON array: " + text);
  return value;
}

}  // namespace

TViewSpec ParseViewOptions(const std::vector<std::string>& options, const char* usage,
                           std::vector<std::string>& rest) {
  TViewSpec spec;
  int orders = 0;
  for (size_t i = 0; i < options.size(); ++i) {
    const std::string& option = options[i];
    // Moves `i` on to the option's argument, so the loop does not read that word as an option. The
    // next word is taken even if it begins with dashes.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= options.size()) throw UsageError{usage};
      return options[++i];
    };
    if (option == "--natural") {
      spec.Order = TViewSpec::TOrder::kNatural;
      ++orders;
    } else if (option == "--primary") {
      spec.Order = TViewSpec::TOrder::kPrimary;
      ++orders;
    } else if (option == "--index") {
      spec.Order = TViewSpec::TOrder::kIndex;
      spec.IndexName = value();
      ++orders;
    } else if (option == "--range") {
      // The two calls stand in separate statements because each advances `i`: the first word is
      // LOW, the second HIGH.
      spec.Low = BoundArray(value());
      spec.High = BoundArray(value());
    } else if (option == "--from") {
      spec.From = PositiveNumber(value(), usage);
    } else if (option == "--count") {
      spec.Count = PositiveNumber(value(), usage);
    } else if (option == "--filter") {
      spec.FilterText = value();
    } else if (option == "--case-insensitive") {
      spec.FilterOptions |= tarn::kFilterCaseInsensitive;
    } else if (option == "--no-partial") {
      spec.FilterOptions |= tarn::kFilterNoPartialCompare;
    } else {
      rest.push_back(option);
    }
  }
  // Checked after the loop so that the options may come in any order, with --case-insensitive
  // before --filter. Repeating the same order option is refused too.
  if (orders > 1 || (spec.FilterOptions != 0 && !spec.FilterText)) throw UsageError{usage};
  return spec;
}

TTableView::TTableView(tarn::TDataFile& file, const TViewSpec& spec) : file_(file), spec_(spec) {
  SelectViewOrder(file_, spec_);
  cursor_ = std::make_unique<tarn::TIndexCursor>(file_.IndexFile());
  // The cursor asks for record images through this callback. It captures `this`, so the view must
  // stay at its address while the cursor exists; the deleted copy operations help to ensure that.
  cursor_->SetRecordReader([this](int32_t recordNumber, std::vector<uint8_t>& image) {
    image = file_.ReadRecord(recordNumber);
    return true;
  });
  cursor_->Open();
  if (spec_.Low || spec_.High) ApplyRange();
  if (spec_.FilterText || !spec_.FilterData.empty()) ApplyFilter();
}

TTableView::~TTableView() {
  if (cursor_) cursor_->Close();
}

bool SelectViewOrder(tarn::TDataFile& file, const TViewSpec& spec) {
  tarn::TIndexFile& index = file.IndexFile();
  switch (spec.Order) {
    case TViewSpec::TOrder::kNatural:
      index.SelectIndex(tarn::kNaturalOrder);
      return false;
    case TViewSpec::TOrder::kPrimary:
      index.SelectIndex(tarn::kPrimaryIndex);
      // Asked only after the selection, because the index file may still be in natural order then.
      return !index.NaturalOrder();
    case TViewSpec::TOrder::kIndex:
      // Selection by name falls back to the primary index for an unknown name; a user who
      // named an index must hear that it does not exist.
      index.SelectIndexByName(spec.IndexName);
      if (index.CurrentIndex() == tarn::kPrimaryIndex)
        tarn::RaiseEngineError(tarn::errInvalidIndexName, file.FileName(), {}, spec.IndexName);
      return true;
  }
  return false;
}

std::vector<uint8_t> TTableView::BoundKey(const TJsonValue& values, bool high) {
  const tarn::TKeyLayout& keys = file_.IndexFile().CurrentKeys();
  const std::vector<TJsonValue>& items = values.Items();
  // Without this check the loop below would index past the key's fields.
  if (items.size() > keys.Fields().size())
    throw EJsonError("a range bound names more fields than the index has");
  // The values are written into an otherwise zero record image so that BuildKey makes the bound
  // just as it makes the key of a record.
  std::vector<uint8_t> image(file_.RecordImageSize(), 0);
  int significant = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const tarn::TKeyField& keyField = keys.Fields()[i];
    const tarn::TFieldDescriptor& field = file_.FieldDescriptorOf(keyField.FieldNumber);
    tarn::WriteFieldValue(field, image, FieldValueFromJson(file_, field, items[i]));
    // Counts the key bytes that the given values occupy, one more than the physical size for each
    // field: sizes 4 and 10 give 5 + 11 = 16. The padding starts from this count.
    significant += keyField.PhysicalSize + 1;
  }
  std::vector<uint8_t> key(tarn::kKeyBufferSize, 0);
  file_.IndexFile().BuildKey(image.data(), key.data());
  if (high) {
    cursor_->PadKeyHigh(key.data(), significant);
  } else {
    cursor_->PadKeyLow(key.data(), significant);
  }
  return key;
}

void TTableView::ApplyRange() {
  if (file_.IndexFile().NaturalOrder()) throw EJsonError("a range needs an index: give --primary or --index NAME");
  // A missing bound is the empty partial key, which covers every key.
  const TJsonValue empty = ParseJson("[]");
  std::vector<uint8_t> low = BoundKey(spec_.Low ? *spec_.Low : empty, false);
  std::vector<uint8_t> high = BoundKey(spec_.High ? *spec_.High : empty, true);
  cursor_->SetRangeStart(low.data());
  cursor_->SetRangeEnd(high.data());
  cursor_->ApplyRange();
  cursor_->ComputeRangeBounds();
}

void TTableView::ApplyFilter() {
  // Text is compiled into the same form as prebuilt filter data and replaces it if both are given.
  // Only the view's own copy of the spec changes.
  if (spec_.FilterText) {
    tarn::TDescriptorFieldSource fields = tarn::TDescriptorFieldSource::FromTable(file_);
    tarn::TExprParser parser(fields, spec_.FilterOptions, *spec_.FilterText);
    spec_.FilterData = parser.FilterData();
  }
  tarn::TAddedFilter added = tarn::AddTableFilter(*cursor_, file_.IndexFile(),
                                                  tarn::TFilterTable::FromContext(file_),
                                                  spec_.FilterData, {});
  // The result must be checked before `added.Filter` is used.
  tarn::CheckEngineError(added.Result);
  cursor_->ActivateFilter(added.Filter);
  cursor_->EvaluateFilters();
  cursor_->CombineBitmaps();
}

int32_t TTableView::RecordCount() { return cursor_->GetRecordCount(); }

void TTableView::Visit(const std::function<void(int32_t recordNumber)>& visit) {
  // The loop tests the limit after a visit, so without this line a count of 0 would still visit
  // one record.
  if (spec_.Count && *spec_.Count <= 0) return;
  if (cursor_->BitmapMode()) {
    // With a filter the sequence numbers of index order keep the gaps of the hidden records,
    // so the window's first position is found by stepping over the visible ones.
    cursor_->First();
    // First already stands on position 1, so a From of 5 moves on by 4 visible records; 0 and 1
    // both stay on the first.
    if (spec_.From > 1) cursor_->MoveBy(spec_.From - 1);
  } else {
    cursor_->GotoSequenceNo(spec_.From);
  }
  int32_t visited = 0;
  while (!cursor_->Eof() && !cursor_->Bof()) {
    int32_t recordNumber = cursor_->GetCurrentRecordNo();
    if (recordNumber == 0) break;
    visit(recordNumber);
    // The limit is tested before moving on, so the cursor stays on the last record visited. From 3
    // with Count 2 visits positions 3 and 4.
    if (spec_.Count && ++visited >= *spec_.Count) break;
    cursor_->MoveBy(1);
  }
}

}  // namespace tarntool
