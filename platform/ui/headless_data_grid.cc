#include "platform/ui/headless_data_grid.h"

#include <stdexcept>

#include "platform/db/dataset.h"

namespace platform {

int HeadlessDataGrid::CurrentRow() const { return dataSet_ == nullptr ? 0 : dataSet_->RecNo(); }

void HeadlessDataGrid::DoubleClickRow(int recNo) {
  if (dataSet_ == nullptr) throw std::logic_error("the grid shows no dataset");
  dataSet_->SetRecNo(recNo);
  if (OnDblClick) OnDblClick();
}

}  // namespace platform
