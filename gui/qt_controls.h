// The Qt controls behind the small interfaces of platform/ui: actions over QAction, the page
// control over QTabWidget, the status bar over QStatusBar, the common dialogs, the message
// box, the shell and the clipboard. Each adapter holds the Qt object's state and no logic of
// the application's.
#pragma once

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/action.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/color_dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/font_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/page_control.h"
#include "platform/ui/print_dialog.h"
#include "platform/ui/shell.h"
#include "platform/ui/status_bar.h"

class QPrinter;

namespace tarvalo::gui {

// An action shown by a QAction (and so by every menu item and tool button that shows it).
// Invariant: the QAction's enabled, visible and checked flags are the action's.
class QtAction : public platform::Action {
 public:
  // themeIcon: the name of its picture in the desktop's icon theme; empty for none.
  QtAction(QObject* parent, const QString& themeIcon = QString());
  ~QtAction() override;
  QtAction(const QtAction&) = delete;
  QtAction& operator=(const QtAction&) = delete;

  QAction* qaction() const { return action_; }

  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  std::string Hint() const override { return hint_; }
  void SetHint(const std::string& hint) override;
  std::string ShortCut() const override;
  void SetShortCut(const std::string& shortCut) override;
  bool Enabled() const override { return action_->isEnabled(); }
  void SetEnabled(bool enabled) override { action_->setEnabled(enabled); }
  bool Visible() const override { return action_->isVisible(); }
  void SetVisible(bool visible) override { action_->setVisible(visible); }
  bool Checked() const override { return action_->isChecked(); }
  void SetChecked(bool checked) override;
  bool Execute() override;

 private:
  QAction* action_;
  std::string hint_;
};

// A page control whose page widgets the window makes; AddPage takes the next of them.
class QtPageControl : public platform::PageControl {
 public:
  QtPageControl(QTabWidget& tabs, std::vector<QWidget*> pages);
  ~QtPageControl() override;

  std::size_t AddPage(const std::string& caption, int imageIndex) override;
  std::size_t PageCount() const override { return captions_.size(); }
  std::string PageCaption(std::size_t index) const override;
  void SetPageImage(std::size_t index, int imageIndex) override;
  int PageImage(std::size_t index) const override;
  void SetPageVisible(std::size_t index, bool visible) override;
  bool PageVisible(std::size_t index) const override;
  std::optional<std::size_t> ActivePage() const override;
  void SetActivePage(std::size_t index) override;

 private:
  void Check(std::size_t index) const;

  QTabWidget& tabs_;
  std::vector<QWidget*> pages_;
  std::vector<std::string> captions_;
  std::vector<int> images_;
  QMetaObject::Connection changed_;
};

// The status bar's panels as labels, the gauge as a progress bar. Caps, Num and Scroll Lock
// stay blank: the window system does not tell a program their state. Date and time are
// renewed every second.
class QtStatusBar : public platform::StatusBar {
 public:
  explicit QtStatusBar(QStatusBar& bar);
  void SetPanels(const std::vector<platform::StatusPanel>& panels) override;
  std::size_t PanelCount() const override { return panels_.size(); }
  void SetPanelText(std::size_t index, const std::string& text) override;
  std::string PanelText(std::size_t index) const override;
  void SetGauge(int percent) override;
  int Gauge() const override;

  // The widget showing the panel (a QLabel, or the QProgressBar of the gauge).
  QWidget* PanelWidget(std::size_t index) const { return widgets_.at(index); }

 private:
  void Tick();

  QStatusBar& bar_;
  std::vector<platform::StatusPanel> panels_;
  std::vector<QWidget*> widgets_;
  QProgressBar* gauge_ = nullptr;
  QTimer clock_;
};

// "Name|*.a|Other|*.b" as a Qt name filter: "Name (*.a);;Other (*.b)".
QString QtNameFilter(const std::string& filter);

class QtFileDialog : public platform::FileDialog {
 public:
  explicit QtFileDialog(QWidget* parent) : parent_(parent) {}
  std::optional<std::string> Execute(platform::FileDialogKind kind,
                                     const platform::FileDialogOptions& options) override;

 private:
  QWidget* parent_;
};

// Maps "MS Sans Serif" to the desktop's sans-serif font.
class QtFontDialog : public platform::FontDialog {
 public:
  explicit QtFontDialog(QWidget* parent) : parent_(parent) {}
  std::optional<platform::TextFont> Execute(const platform::TextFont& initial,
                                            const platform::FontDialogOptions& options) override;

 private:
  QWidget* parent_;
};

class QtColorDialog : public platform::ColorDialog {
 public:
  explicit QtColorDialog(QWidget* parent) : parent_(parent) {}
  std::optional<platform::Color> Execute(platform::Color initial) override;

 private:
  QWidget* parent_;
};

// The print dialog over the printer the window prints to.
class QtPrintDialog : public platform::PrintDialog {
 public:
  explicit QtPrintDialog(QWidget* parent);
  ~QtPrintDialog() override;
  bool Execute() override;
  QPrinter& Printer() { return *printer_; }

 private:
  QWidget* parent_;
  std::unique_ptr<QPrinter> printer_;
};

class QtMessageBox : public platform::MessageBox {
 public:
  explicit QtMessageBox(QWidget* parent) : parent_(parent) {}
  platform::MessageButton Show(const std::string& text, const std::string& caption,
                               platform::MessageButtons buttons,
                               platform::MessageIcon icon) override;

 private:
  QWidget* parent_;
};

class QtShell : public platform::Shell {
 public:
  bool OpenLink(const std::string& link) override;
};

class QtClipboard : public platform::Clipboard {
 public:
  void SetContent(const std::string& plainText, const std::string& rtf) override;
  std::string PlainText() const override;
  std::string Rtf() const override;
};

// The family the desktop uses for "MS Sans Serif" and other names of the old system fonts.
QString DesktopFontFamily(const std::string& name);

}  // namespace tarvalo::gui
