/*
 * Shows the rows of a TGridRowCache in a table view and keeps the view's current row and the
 * cache's in step. The cache reports new rows or a new current record through two callbacks; the
 * first resets the model, and both end in FollowCurrent, which moves the view. A move made in the
 * view goes the other way through UserMovedTo to the cache. The following_ flag parts the two
 * directions, so that a move made by FollowCurrent is not sent back as the user's. The model holds
 * no data of its own and reads the grid's cache and columns at each request.
 */
#include "gui/qt_data_grid.h"

#include <QHeaderView>

namespace tarvalo::gui {

class QtDataGrid::Model : public QAbstractTableModel {
 public:
  explicit Model(QtDataGrid& grid) : grid_(grid) {}

  int rowCount(const QModelIndex& parent) const override {
    // A valid parent asks for the children of a cell, and a table has none.
    return parent.isValid() ? 0 : static_cast<int>(grid_.cache_.Rows().size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(grid_.columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    const auto& rows = grid_.cache_.Rows();
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows.size()) return {};
    const auto column = static_cast<std::size_t>(index.column());
    if (role == Qt::DisplayRole) {
      const auto& cells = rows[static_cast<std::size_t>(index.row())].cells;
      // A row may hold fewer cells than there are columns; the rest show blank.
      return column < cells.size() ? QString::fromStdString(cells[column]) : QString();
    }
    if (role == Qt::TextAlignmentRole && column < grid_.columns_.size()) {
      switch (grid_.columns_[column].alignment) {
        case platform::ColumnAlignment::Centre:
          return int(Qt::AlignCenter);
        case platform::ColumnAlignment::Right:
          return int(Qt::AlignRight | Qt::AlignVCenter);
        case platform::ColumnAlignment::Left:
          return int(Qt::AlignLeft | Qt::AlignVCenter);
      }
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal &&
        static_cast<std::size_t>(section) < grid_.columns_.size()) {
      return QString::fromStdString(grid_.columns_[static_cast<std::size_t>(section)].title);
    }
    if (role == Qt::DisplayRole && orientation == Qt::Vertical) {
      // The pending row is marked as a grid marks a row being inserted.
      const bool pending = grid_.cache_.HasPendingRow() &&
                           static_cast<std::size_t>(section) + 1 == grid_.cache_.Rows().size();
      // The pending row is the last one: with five rows it is section 4, since 4 + 1 equals 5.
      return pending ? QString("*") : QString();
    }
    return {};
  }
  // Called when the cache has already changed its rows. The reset also drops the view's current
  // index, so FollowCurrent has to come after it.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  QtDataGrid& grid_;
};

QtDataGrid::QtDataGrid(const std::string& keyField, QWidget* parent)
    : QTableView(parent),
      cache_(keyField,
             [this](std::exception_ptr error) {
               if (onError) onError(error);
             }),
      model_(std::make_unique<Model>(*this)) {
  // setModel gives the view a new selection model, so the connection to selectionModel() must be
  // made after it.
  setModel(model_.get());
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance("**") + 8);
  horizontalHeader()->setHighlightSections(false);
  cache_.OnRowsChanged = [this] {
    model_->Reset();
    FollowCurrent();
  };
  cache_.OnCurrentChanged = [this] { FollowCurrent(); };
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &QtDataGrid::UserMovedTo);
  connect(this, &QTableView::doubleClicked, this, [this] {
    if (OnDblClick) OnDblClick();
  });
}

// The callbacks go first, so that nothing the cache raises while it lets go of its source, or
// later while the members are destroyed, reaches the model or the view.
QtDataGrid::~QtDataGrid() {
  cache_.OnRowsChanged = nullptr;
  cache_.OnCurrentChanged = nullptr;
  cache_.SetDataSource(nullptr);
}

void QtDataGrid::SetDataSource(platform::TDataSource* dataSource) {
  cache_.SetDataSource(dataSource);
}

void QtDataGrid::SetColumns(const std::vector<platform::GridColumn>& columns) {
  // Stored before the cache hears of the columns, since a model reset raised from there counts
  // them in columns_. The widths follow last, because they need header sections that exist.
  columns_ = columns;
  std::vector<std::string> names;
  for (const platform::GridColumn& column : columns) names.push_back(column.fieldName);
  cache_.SetColumns(names);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    setColumnWidth(static_cast<int>(i), columns[i].width);
  }
  horizontalHeader()->setStretchLastSection(true);
}

void QtDataGrid::FollowCurrent() {
  // Setting the current index signals currentRowChanged at once, and UserMovedTo would take it for
  // a choice of the user.
  following_ = true;
  if (std::optional<std::size_t> row = cache_.CurrentRow()) {
    const QModelIndex index = model_->index(static_cast<int>(*row), 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(index);
  } else {
    selectionModel()->clearCurrentIndex();
  }
  following_ = false;
}

void QtDataGrid::UserMovedTo(const QModelIndex& current) {
  // An invalid index means that the current row was cleared, which is no choice of a record.
  if (following_ || !current.isValid()) return;
  cache_.SelectRow(static_cast<std::size_t>(current.row()));
  // The cursor may have stayed (a pending row that could not be stored): show where it is.
  if (cache_.CurrentRow() != static_cast<std::size_t>(current.row())) FollowCurrent();
}

}  // namespace tarvalo::gui
