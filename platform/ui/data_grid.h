// DataGrid: a grid of rows over a dataset, with columns bound to its fields. The grid's
// current row is the dataset's current record: moving either moves the other.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

class TDataSet;

enum class ColumnAlignment { Left, Centre, Right };

struct GridColumn {
  std::string fieldName;
  std::string title;
  int width = 64;
  ColumnAlignment alignment = ColumnAlignment::Left;
  bool operator==(const GridColumn&) const = default;
};

class DataGrid {
 public:
  virtual ~DataGrid() = default;

  // The dataset shown; null for none. The grid does not own it.
  virtual void SetDataSet(TDataSet* dataSet) = 0;
  virtual TDataSet* DataSet() const = 0;
  virtual void SetColumns(const std::vector<GridColumn>& columns) = 0;
  virtual const std::vector<GridColumn>& Columns() const = 0;

  // A double click on a row, raised after the click made that row current.
  std::function<void()> OnDblClick;
};

}  // namespace platform
