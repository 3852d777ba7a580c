// HeadlessDataGrid: a data grid without a window. A data link keeps it on the dataset's
// current record: after every move or change of the dataset the grid holds that record's
// number and the texts of its column fields, as a grid would show them in its current row.
//
// Invariant: while the link is inactive or the dataset is empty, CurrentRow() is 0 and
// CurrentCells() is empty.
#pragma once

#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/data_grid.h"

namespace platform {

class HeadlessDataGrid : public DataGrid {
 public:
  HeadlessDataGrid() : link_(*this) {}

  void SetDataSource(TDataSource* dataSource) override;
  TDataSource* DataSource() const override { return link_.DataSource(); }
  void SetColumns(const std::vector<GridColumn>& columns) override;
  const std::vector<GridColumn>& Columns() const override { return columns_; }

  // The current record's number (1-based), 0 for none.
  int CurrentRow() const { return currentRow_; }
  // The current record's column texts, one per column; empty for a column whose field the
  // dataset lacks.
  const std::vector<std::string>& CurrentCells() const { return currentCells_; }

  // The user double-clicks row recNo: the dataset moves there, then OnDblClick.
  // REQUIRES: the grid shows an open dataset (else std::logic_error).
  void DoubleClickRow(int recNo);

 private:
  class GridLink : public TDataLink {
   public:
    explicit GridLink(HeadlessDataGrid& grid) : grid_(grid) {}

   protected:
    void ActiveChanged() override { grid_.ReadCurrentRecord(); }
    void RecordChanged(TField*) override { grid_.ReadCurrentRecord(); }

   private:
    HeadlessDataGrid& grid_;
  };

  void ReadCurrentRecord();

  std::vector<GridColumn> columns_;
  int currentRow_ = 0;
  std::vector<std::string> currentCells_;
  GridLink link_;  // last: it may call back into the members above while it unhooks
};

}  // namespace platform
