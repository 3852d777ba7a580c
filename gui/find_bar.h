// FindBar: find in the page shown on the right (Tutor, Example or Notes). Every place of the
// typed text is marked; Next (F3, Enter) and Previous (Shift+F3, Shift+Enter) select the
// next place round the page; "Match case" compares letters as typed. Esc closes the bar and
// takes the marks away.
//
// Invariant: hits_ are the places of the box's text in page_'s text as it was when they were
// found (found again whenever the text, the box or the page changes).
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/page_find.h"
#include "platform/ui/rich_text_view.h"

namespace tarvalo::gui {

// A page the bar can search: its text through the view, its marks through the editor (for the
// window's pages both are the same control).
struct FindPage {
  platform::RichTextView* view = nullptr;
  QTextEdit* editor = nullptr;
};

class FindBar : public QWidget {
  Q_OBJECT

 public:
  // currentPage: the page shown now (view null when the page is not one to search).
  FindBar(std::function<FindPage()> currentPage, QWidget* parent = nullptr);

  // Shows the bar over the current page with the box's text selected (Ctrl+F).
  void Open();
  void Close();
  // F3 and Shift+F3: the next or previous place (opening the bar when nothing was typed).
  void FindNext();
  void FindPrevious();

  QLineEdit& Box() { return *box_; }
  QCheckBox& MatchCase() { return *matchCase_; }
  QLabel& Count() { return *count_; }
  const std::vector<TTextRange>& Hits() const { return hits_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Refind();
  void Go(bool backwards);
  void Mark(int current);
  void ShowCount(int current);

  std::function<FindPage()> currentPage_;
  FindPage page_;
  QLineEdit* box_;
  QCheckBox* matchCase_;
  QToolButton* previous_;
  QToolButton* next_;
  QLabel* count_;
  std::vector<TTextRange> hits_;
  QMetaObject::Connection textChanged_;
};

}  // namespace tarvalo::gui
