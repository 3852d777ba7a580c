// TAboutBox: the "About" dialog of the Help menu. Four pages: the product with its version,
// legal notice, link labels and two alternating pictures; the system values; the scrolling
// credits; the release notes. The page rules, texts and values come from app/about_box.h;
// this window only shows them and passes on the timers, page changes and link clicks.
//
// Invariants: exactly one of the two alternating pictures is visible, the one the state
// names; the credits' pictures and links are visible exactly when the state shows them.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "app/about_box.h"
#include "platform/ui/shell.h"
#include "platform/ui/system_info.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace tarvalo::gui {

class TCreditsView;
class TPictureWidget;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  // Opens links through the shell and reads the running system's values.
  // REQUIRES: shell outlives the dialog.
  TAboutBox(QWidget* parent, platform::Shell& shell);
  // REQUIRES: shell and systemInfo outlive the dialog.
  TAboutBox(QWidget* parent, platform::Shell& shell, const platform::SystemInfo& systemInfo);
  ~TAboutBox() override;

  // Pages for callers that act as the user.
  QTabWidget* Pages() const { return pages_; }
  const TAboutBoxState& State() const { return *state_; }
  // The timers that swap the pictures and move the credits; a caller may speed them up.
  QTimer& PictureTimer() { return pictureTimer_; }
  QTimer& CreditsTimer() { return creditsTimer_; }

 private:
  void Build(const platform::SystemInfo& systemInfo);
  QWidget* BuildAboutPage();
  QWidget* BuildSystemPage(const platform::SystemInfo& systemInfo);
  QWidget* BuildCreditsPage();
  QWidget* BuildWhatsNewPage();
  QLabel* NewLinkLabel(const TAboutLink& link, const QString& objectName, QWidget* parent);
  void OpenLink(const TAboutLink& link);
  void PictureTimerTick();
  void CreditsTimerTick();
  void PageChanged(int index);
  void ShowState();

  std::unique_ptr<platform::SystemInfo> ownSystemInfo_;
  platform::Shell* shell_ = nullptr;
  std::unique_ptr<TAboutBoxState> state_;

  QTabWidget* pages_ = nullptr;
  QPushButton* okButton_ = nullptr;
  TPictureWidget* pictures_[2] = {nullptr, nullptr};
  TCreditsView* credits_ = nullptr;
  QWidget* creditsExtras_ = nullptr;
  QTimer pictureTimer_;
  QTimer creditsTimer_;
};

// The Help menu's About command: a new about box each time, shown modally until closed; its
// links open through the shell.
void ShowAboutBox(QWidget* parent, platform::Shell& shell);

}  // namespace tarvalo::gui
