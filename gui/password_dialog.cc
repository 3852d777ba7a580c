#include "gui/password_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <exception>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvalo::gui {
namespace {

// A failure of the session never leaves a button's click.
template <typename Fn>
void Guarded(QWidget* parent, Fn fn) {
  try {
    fn();
  } catch (const std::exception& error) {
    QMessageBox::critical(parent, "Tarvalo", QString::fromStdString(error.what()));
  }
}

}  // namespace

TQtPasswordDialog::TQtPasswordDialog(tarn::TTarnSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setWindowTitle("Enter password");
  setModal(true);
  auto* group = new QGroupBox("Password", this);
  edit_ = new QLineEdit(group);
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMinimumWidth(220);
  add_ = new QPushButton("&Add", group);
  remove_ = new QPushButton("&Remove", group);
  removeAll_ = new QPushButton("Re&move all", group);
  for (QPushButton* button : {add_, remove_, removeAll_}) {
    button->setAutoDefault(false);
    // Room around the captions, which some styles fit too tightly.
    button->setMinimumWidth(button->sizeHint().width() + button->fontMetrics().averageCharWidth() * 2);
  }
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(edit_);
  auto* groupButtons = new QHBoxLayout;
  groupButtons->addWidget(add_);
  groupButtons->addWidget(remove_);
  groupButtons->addWidget(removeAll_);
  groupLayout->addLayout(groupButtons);

  ok_ = new QPushButton("&OK", this);
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(edit_, &QLineEdit::textChanged, this, &TQtPasswordDialog::EditChanged);
  connect(add_, &QPushButton::clicked, this, &TQtPasswordDialog::AddClick);
  connect(remove_, &QPushButton::clicked, this, &TQtPasswordDialog::RemoveClick);
  connect(removeAll_, &QPushButton::clicked, this, &TQtPasswordDialog::RemoveAllClick);
  connect(ok_, &QPushButton::clicked, this, &TQtPasswordDialog::OkClick);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  EditChanged();
  edit_->setFocus();
}

TQtPasswordDialog::~TQtPasswordDialog() { edit_->clear(); }

void TQtPasswordDialog::done(int result) {
  edit_->clear();
  QDialog::done(result);
}

void TQtPasswordDialog::EditChanged() {
  const bool hasText = !edit_->text().isEmpty();
  add_->setEnabled(hasText);
  remove_->setEnabled(hasText);
  ok_->setEnabled(hasText || passwordAdded_);
}

void TQtPasswordDialog::AddClick() {
  Guarded(this, [this] { session_.AddPassword(edit_->text().toStdString()); });
  passwordAdded_ = true;
  edit_->clear();
  edit_->setFocus();
  EditChanged();
}

void TQtPasswordDialog::RemoveClick() {
  Guarded(this, [this] { session_.RemovePassword(edit_->text().toStdString()); });
  edit_->clear();
  edit_->setFocus();
}

void TQtPasswordDialog::RemoveAllClick() {
  Guarded(this, [this] { session_.RemoveAllPasswords(); });
  edit_->setFocus();
}

void TQtPasswordDialog::OkClick() {
  if (!edit_->text().isEmpty()) {
    Guarded(this, [this] { session_.AddPassword(edit_->text().toStdString()); });
  }
  accept();
}

bool TQtPasswordPrompt::Execute(tarn::TTarnSession& session) {
  TQtPasswordDialog dialog(session, parent_);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace tarvalo::gui
