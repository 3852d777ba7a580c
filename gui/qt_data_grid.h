// QtDataGrid: a data grid as a QTableView over the rows of a TGridRowCache, implementing
// platform::DataGrid. The rows come from the cache, which reads them through its own cursor;
// the grid's current row follows the dataset's current record, and a row the user picks
// makes its record current.
//
// Invariant: the view's current row is the cache's current row whenever no user action is
// in progress.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <exception>
#include <functional>

#include "app/grid_row_cache.h"
#include "platform/ui/data_grid.h"

namespace tarvalo::gui {

class QtDataGrid : public QTableView, public platform::DataGrid {
  Q_OBJECT

 public:
  // keyField: the integer field that names a record.
  explicit QtDataGrid(const std::string& keyField, QWidget* parent = nullptr);
  ~QtDataGrid() override;

  void SetDataSource(platform::TDataSource* dataSource) override;
  platform::TDataSource* DataSource() const override { return cache_.DataSource(); }
  void SetColumns(const std::vector<platform::GridColumn>& columns) override;
  const std::vector<platform::GridColumn>& Columns() const override { return columns_; }

  const TGridRowCache& Rows() const { return cache_; }
  // Where an error while reading rows or moving the cursor goes.
  std::function<void(std::exception_ptr)> onError;

 private:
  class Model;

  void FollowCurrent();
  void UserMovedTo(const QModelIndex& current);

  std::vector<platform::GridColumn> columns_;
  TGridRowCache cache_;
  std::unique_ptr<Model> model_;
  bool following_ = false;
};

}  // namespace tarvalo::gui
