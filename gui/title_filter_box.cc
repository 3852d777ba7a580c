/*
 * A line edit that hands its text to the filtered tree view on every change, whether typed or
 * cleared.
 */
#include "gui/title_filter_box.h"

#include <QKeyEvent>

namespace tarvalo::gui {

TitleFilterBox::TitleFilterBox(TFilteredTreeView& tree, QWidget* parent)
    : QLineEdit(parent), tree_(tree) {
  setObjectName("TitleFilter");
  setPlaceholderText("Filter topics by title");
  setClearButtonEnabled(true);
  setToolTip("Show only the topics whose titles hold every word typed (Esc clears)");
  connect(this, &QLineEdit::textChanged, this,
          [this](const QString& text) { tree_.SetFilterText(text.toStdString()); });
}

void TitleFilterBox::keyPressEvent(QKeyEvent* event) {
  // Clearing emits textChanged, which also resets the tree's filter. Esc in an empty box goes to
  // the base class instead.
  if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
    clear();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace tarvalo::gui
