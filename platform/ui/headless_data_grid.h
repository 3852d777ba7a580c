// HeadlessDataGrid: a data grid without a window. Its current row is read from and moved on
// the dataset itself, so it always stands on the dataset's current record.
#pragma once

#include <vector>

#include "platform/ui/data_grid.h"

namespace platform {

class HeadlessDataGrid : public DataGrid {
 public:
  void SetDataSet(TDataSet* dataSet) override { dataSet_ = dataSet; }
  TDataSet* DataSet() const override { return dataSet_; }
  void SetColumns(const std::vector<GridColumn>& columns) override { columns_ = columns; }
  const std::vector<GridColumn>& Columns() const override { return columns_; }

  // The dataset's record number; 0 when no dataset is bound.
  int CurrentRow() const;
  // The user double-clicks row recNo (1-based): the dataset moves there, then OnDblClick.
  // REQUIRES: a dataset is bound (else std::logic_error).
  void DoubleClickRow(int recNo);

 private:
  TDataSet* dataSet_ = nullptr;
  std::vector<GridColumn> columns_;
};

}  // namespace platform
