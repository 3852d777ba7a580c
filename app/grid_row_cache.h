// TGridRowCache: the rows a data grid shows over the dataset of a data source, kept as texts.
// A grid shows many rows while its dataset has one current record; reading the other rows
// through that cursor would move it behind the logic's back. The cache reads them through a
// cursor of its own on the same table (same session, directory, file and index order)
// whenever the data link reports a change of the data, and follows the dataset's current
// record by its key field on every other move. A row being inserted (appended and not yet
// stored) is shown as the last row; a row being edited shows its edited values.
//
// Invariants:
//   - rows_ holds one entry per stored record in the dataset's order, then the pending row
//     when the dataset inserts; while the link is inactive it is empty;
//   - current_ is the index of the dataset's current record in rows_, none when the dataset
//     is empty or that record is not among the rows read.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/data_source.h"

namespace tarvalo {

class TGridRowCache : public platform::TDataLink {
 public:
  struct TRow {
    std::optional<std::string> key;  // the key field's text; none for a new row
    std::vector<std::string> cells;  // one per column
  };

  // keyField: an integer field whose value names one record (the primary key). onError: where an
  // error while reading rows goes (the rows then stay as they were).
  TGridRowCache(std::string keyField, std::function<void(std::exception_ptr)> onError);
  ~TGridRowCache() override;

  void SetColumns(std::vector<std::string> fieldNames);
  const std::vector<TRow>& Rows() const { return rows_; }
  std::optional<std::size_t> CurrentRow() const { return current_; }
  bool HasPendingRow() const { return pending_; }

  // The user picks a row: the dataset moves to its record (a pending row is stored first,
  // as any move of the cursor does). Picking the pending row, or a row out of range, does
  // nothing.
  void SelectRow(std::size_t row);

  // Raised after the rows were read again, and after only the current row moved.
  std::function<void()> OnRowsChanged;
  std::function<void()> OnCurrentChanged;

 protected:
  void ActiveChanged() override { Reload(); }
  void DataSetChanged() override { Reload(); }
  void DataSetScrolled(int) override { FollowCursor(); }
  void LayoutChanged() override { Reload(); }
  void RecordChanged(platform::TField*) override { RefreshLiveRow(); }

 private:
  void Reload();
  std::vector<TRow> ReadStoredRows();
  TRow LiveRow();
  void FollowCursor();
  void RefreshLiveRow();
  std::optional<std::size_t> FindCurrent();

  std::string keyField_;
  std::function<void(std::exception_ptr)> onError_;
  std::vector<std::string> columns_;
  std::vector<TRow> rows_;
  std::optional<std::size_t> current_;
  bool pending_ = false;
};

}  // namespace tarvalo
