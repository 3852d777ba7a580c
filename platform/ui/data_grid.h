// DataGrid: a grid of rows over the dataset of a data source, with columns bound to its
// fields. The grid's current row is the dataset's current record: moving either moves the
// other.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

class TDataSource;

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

  // The data source shown; null for none. The grid does not own it.
  virtual void SetDataSource(TDataSource* dataSource) = 0;
  virtual TDataSource* DataSource() const = 0;
  virtual void SetColumns(const std::vector<GridColumn>& columns) = 0;
  virtual const std::vector<GridColumn>& Columns() const = 0;

  // A double click on a row, raised after the click made that row current.
  std::function<void()> OnDblClick;
};

}  // namespace platform
