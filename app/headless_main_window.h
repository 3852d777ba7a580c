// THeadlessMainWindow: the main window without a window system. It owns a headless
// implementation of every control the main window's logic works (each records what it was
// asked to do and lets a caller act as the user) and the TMainForm over them. Tests and
// window-less runs drive the application through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "platform/ui/headless_action.h"
#include "platform/ui/headless_clipboard.h"
#include "platform/ui/headless_data_grid.h"
#include "platform/ui/headless_dialogs.h"
#include "platform/ui/headless_message_box.h"
#include "platform/ui/headless_page_control.h"
#include "platform/ui/headless_rich_text_view.h"
#include "platform/ui/headless_shell.h"
#include "platform/ui/headless_status_bar.h"
#include "platform/ui/headless_tree_view.h"

namespace tarvalo {

// Font boxes that keep the last texts set.
class THeadlessFontBoxes : public TFontBoxes {
 public:
  void SetFontNameText(const std::string& name) override { name_ = name; }
  void SetFontSizeText(const std::string& size) override { size_ = size; }
  const std::string& NameText() const { return name_; }
  const std::string& SizeText() const { return size_; }

 private:
  std::string name_;
  std::string size_;
};

class THeadlessMainWindow {
 public:
  // settingsDirectory: where the settings store keeps its file.
  THeadlessMainWindow(std::string executablePath, std::string settingsDirectory);
  ~THeadlessMainWindow();
  THeadlessMainWindow(const THeadlessMainWindow&) = delete;
  THeadlessMainWindow& operator=(const THeadlessMainWindow&) = delete;

  // Creates the main window (running FormCreate) and shows it (FormShow). The controls take
  // their settings from the one window they serve.
  // REQUIRES: Start was not called before (else std::logic_error).
  TMainForm& Start();
  // Destroys the window (FormDestroy, the tables close). Nothing when none exists.
  void Close();
  TMainForm& Form();
  bool Running() const { return form_ != nullptr; }
  // Whether Exit asked the window to close.
  bool CloseRequested() const { return closeRequested_; }

  platform::HeadlessClipboard clipboard;
  platform::HeadlessShell shell;
  platform::HeadlessTreeView topicTree;
  platform::HeadlessRichTextView tutorView{clipboard, shell};
  platform::HeadlessRichTextView exampleEditor{clipboard, shell};
  platform::HeadlessRichTextView notesEditor{clipboard, shell};
  platform::HeadlessStatusBar statusBar;
  platform::HeadlessPageControl leftPages;
  platform::HeadlessPageControl rightPages;
  platform::HeadlessDataGrid bookmarkGrid;
  platform::HeadlessDataGrid topicGrid;
  platform::HeadlessAction fileNew, fileOpen, fileSave, fileSaveAs, filePrint, filePrintSetup,
      fileExit, import, prior, next, setBookmark, goBookmark, deleteBookmark, newFont,
      cancelFont, expandAll, collapseAll;
  platform::HeadlessFileDialog fileDialog;
  platform::HeadlessFontDialog fontDialog;
  platform::HeadlessMessageBox messageBox;
  platform::SettingsStore settings;
  THeadlessFontBoxes notesFontBoxes;

 private:
  std::string executablePath_;
  bool closeRequested_ = false;
  bool started_ = false;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace tarvalo
