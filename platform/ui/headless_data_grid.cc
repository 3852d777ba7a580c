/*
 * Mirrors the dataset's current record as a row number and a list of cell texts. A new source or
 * new columns cause a fresh read, as do the data link's callbacks.
 */
#include "platform/ui/headless_data_grid.h"

#include <stdexcept>

#include "platform/db/dataset.h"

namespace platform {

void HeadlessDataGrid::SetDataSource(TDataSource* dataSource) {
  link_.SetDataSource(dataSource);
  ReadCurrentRecord();
}

void HeadlessDataGrid::SetColumns(const std::vector<GridColumn>& columns) {
  columns_ = columns;
  ReadCurrentRecord();
}

void HeadlessDataGrid::ReadCurrentRecord() {
  // Reset first, so that the early return below leaves row 0 and no cells.
  currentRow_ = 0;
  currentCells_.clear();
  TDataSet* dataSet = link_.DataSet();
  if (!link_.Active() || dataSet == nullptr || dataSet->IsEmpty()) return;
  currentRow_ = dataSet->RecNo();
  for (const GridColumn& column : columns_) {
    TField* field = dataSet->FindField(column.fieldName);
    // A missing field still adds an empty text, which keeps cell i matched to column i.
    currentCells_.push_back(field != nullptr ? field->AsString() : std::string());
  }
}

void HeadlessDataGrid::DoubleClickRow(int recNo) {
  TDataSet* dataSet = link_.DataSet();
  if (!link_.Active() || dataSet == nullptr)
    throw std::logic_error("the grid shows no open dataset");
  dataSet->SetRecNo(recNo);
  if (OnDblClick) OnDblClick();
}

}  // namespace platform
