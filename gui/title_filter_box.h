// TitleFilterBox: the box above the topic tree; what is typed narrows the tree (through the
// filtered tree view the window's logic works), Esc clears it.
#pragma once

#include <QLineEdit>

#include "app/filtered_tree_view.h"

namespace tarvalo::gui {

class TitleFilterBox : public QLineEdit {
  Q_OBJECT

 public:
  TitleFilterBox(TFilteredTreeView& tree, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TFilteredTreeView& tree_;
};

}  // namespace tarvalo::gui
