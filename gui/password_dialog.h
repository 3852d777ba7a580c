// TQtPasswordDialog: the engine's "Enter password" dialog. Its buttons add the typed
// password to the session's passwords and remove it or all of them; OK adds it and closes.
// Add and Remove are enabled exactly when the edit holds text; OK when it holds text or a
// password was added in this showing. The password is never shown (the edit echoes "*"),
// and the dialog keeps no copy of it: the edit is emptied when the dialog closes.
//
// TQtPasswordPrompt is what the engine calls when a table needs a password the session
// lacks: it shows a new dialog modally.
#pragma once

#include <QDialog>

#include "engine/dataset/tarn_session.h"

class QLineEdit;
class QPushButton;

namespace tarvalo::gui {

class TQtPasswordDialog : public QDialog {
  Q_OBJECT

 public:
  TQtPasswordDialog(tarn::TTarnSession& session, QWidget* parent = nullptr);
  ~TQtPasswordDialog() override;

  bool PasswordAdded() const { return passwordAdded_; }
  QLineEdit* Edit() const { return edit_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* RemoveButton() const { return remove_; }
  QPushButton* RemoveAllButton() const { return removeAll_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  void done(int result) override;

 private:
  void EditChanged();
  void AddClick();
  void RemoveClick();
  void RemoveAllClick();
  void OkClick();

  tarn::TTarnSession& session_;
  QLineEdit* edit_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* removeAll_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool passwordAdded_ = false;
};

class TQtPasswordPrompt : public tarn::TPasswordDialog {
 public:
  explicit TQtPasswordPrompt(QWidget* parent = nullptr) : parent_(parent) {}
  bool Execute(tarn::TTarnSession& session) override;

 private:
  QWidget* parent_;
};

}  // namespace tarvalo::gui
