/*
 * Finds the typed text in the page shown, marks the places and moves the selection among them.
 * Refind() starts a search: it asks currentPage_ for the page, moves the watch on the text to it,
 * fills hits_ and redraws marks and count with no current place. Go() then picks one of hits_ by
 * the view's selection, so Refind() has to run first whenever the page or the box may have
 * changed.
 */
#include "gui/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>

#include "gui/page_highlights.h"

namespace tarvalo::gui {

FindBar::FindBar(std::function<FindPage()> currentPage, QWidget* parent)
    : QWidget(parent), currentPage_(std::move(currentPage)) {
  setObjectName("FindBar");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  auto* caption = new QLabel("Find:", this);
  box_ = new QLineEdit(this);
  box_->setPlaceholderText("Text in this page");
  box_->setClearButtonEnabled(true);
  box_->setMinimumWidth(160);
  caption->setBuddy(box_);
  previous_ = new QToolButton(this);
  previous_->setIcon(QIcon::fromTheme("go-up", style()->standardIcon(QStyle::SP_ArrowUp)));
  previous_->setToolTip("Previous (Shift+F3)");
  next_ = new QToolButton(this);
  next_->setIcon(QIcon::fromTheme("go-down", style()->standardIcon(QStyle::SP_ArrowDown)));
  next_->setToolTip("Next (F3)");
  matchCase_ = new QCheckBox("Match &case", this);
  count_ = new QLabel(this);
  count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance("No matches  "));
  auto* close = new QToolButton(this);
  close->setIcon(QIcon::fromTheme("window-close", style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
  close->setToolTip("Close (Esc)");
  close->setAutoRaise(true);
  layout->addWidget(caption);
  layout->addWidget(box_, 1);
  layout->addWidget(previous_);
  layout->addWidget(next_);
  layout->addWidget(matchCase_);
  layout->addWidget(count_);
  layout->addStretch(0);
  layout->addWidget(close);
  connect(box_, &QLineEdit::textChanged, this, [this] {
    Refind();
    // Finding as you type stands on the first place at or after the caret.
    if (!hits_.empty() && page_.view != nullptr) {
      // Typing on searches from where the current place starts, not from its end: with "a"
      // selected at 10, the caret goes back to 10, so an "ab" there can be selected.
      page_.view->SetCaret(page_.view->SelStart());
      Go(false);
    }
  });
  // A change of case matching finds and marks again but leaves the selection where it is.
  connect(matchCase_, &QCheckBox::toggled, this, [this] { Refind(); });
  connect(box_, &QLineEdit::returnPressed, this, [this] { Go(false); });
  connect(previous_, &QToolButton::clicked, this, [this] { Go(true); });
  connect(next_, &QToolButton::clicked, this, [this] { Go(false); });
  connect(close, &QToolButton::clicked, this, [this] { Close(); });
  hide();
}

void FindBar::Open() {
  show();
  Refind();
  box_->setFocus(Qt::ShortcutFocusReason);
  box_->selectAll();
}

void FindBar::Close() {
  if (page_.editor != nullptr) page_.editor->setExtraSelections({});
  disconnect(textChanged_);
  hits_.clear();
  // With no page kept, the next Refind() sees a change of page and connects to its text again.
  page_ = {};
  hide();
  if (FindPage shown = currentPage_(); shown.editor != nullptr) shown.editor->setFocus();
}

void FindBar::FindNext() {
  if (box_->text().isEmpty()) return Open();
  if (!isVisible()) show();
  // The page shown may have changed since the last search, and after Close() hits_ is empty.
  Refind();
  Go(false);
}

void FindBar::FindPrevious() {
  if (box_->text().isEmpty()) return Open();
  if (!isVisible()) show();
  Refind();
  Go(true);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Close();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & Qt::ShiftModifier)) {
    Go(true);
    return;
  }
  QWidget::keyPressEvent(event);
}

void FindBar::Refind() {
  const FindPage shown = currentPage_();
  // Pages are told apart by their editor. The connection moves only when that changes, so repeated
  // calls do not pile up handlers.
  if (shown.editor != page_.editor) {
    if (page_.editor != nullptr) page_.editor->setExtraSelections({});
    disconnect(textChanged_);
    page_ = shown;
    // A new topic or typing in the notes: the places are found again.
    if (page_.editor != nullptr) {
      textChanged_ = connect(page_.editor, &QTextEdit::textChanged, this, [this] {
        if (isVisible()) Refind();
      });
    }
  }
  hits_.clear();
  if (page_.view != nullptr) {
    hits_ = FindInPage(page_.view->Text(), box_->text().toStdString(), matchCase_->isChecked());
  }
  // -1 means that no place is current until Go() selects one.
  Mark(-1);
  ShowCount(-1);
}

void FindBar::Go(bool backwards) {
  if (page_.view == nullptr || hits_.empty()) return;
  // The choice starts from the selection and not from a stored index, so moving the caret in the
  // page also moves where the search goes on.
  const std::optional<std::size_t> hit =
      NextHit(hits_, page_.view->SelStart(), page_.view->SelLength(), backwards);
  if (!hit) return;
  page_.view->SetSelection(hits_[*hit].start, hits_[*hit].length);
  if (page_.editor != nullptr) page_.editor->ensureCursorVisible();
  Mark(static_cast<int>(*hit));
  ShowCount(static_cast<int>(*hit));
}

void FindBar::Mark(int current) {
  if (page_.view == nullptr || page_.editor == nullptr) return;
  HighlightRanges(*page_.view, *page_.editor, hits_, current);
}

// The index counts from 0 and is shown from 1: the first of 3 places reads "1 of 3", and before
// one is selected the label says "3 found".
void FindBar::ShowCount(int current) {
  previous_->setEnabled(!hits_.empty());
  next_->setEnabled(!hits_.empty());
  if (box_->text().isEmpty()) {
    count_->clear();
  } else if (hits_.empty()) {
    count_->setText(page_.view == nullptr ? "Not in this page" : "No matches");
  } else if (current < 0) {
    count_->setText(QString("%1 found").arg(hits_.size()));
  } else {
    count_->setText(QString("%1 of %2").arg(current + 1).arg(hits_.size()));
  }
}

}  // namespace tarvalo::gui
