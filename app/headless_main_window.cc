/*
 * Bundles the headless controls for one TMainForm and manages that form's life. Start builds and
 * shows the form, Form hands it out while it exists, and Close destroys it ahead of the controls
 * it works on.
 */
#include "app/headless_main_window.h"

#include <stdexcept>
#include <utility>

namespace tarvalo {

THeadlessMainWindow::THeadlessMainWindow(std::string executablePath,
                                         std::string settingsDirectory)
    : settings(std::move(settingsDirectory)), executablePath_(std::move(executablePath)) {}

THeadlessMainWindow::~THeadlessMainWindow() { Close(); }

TMainForm& THeadlessMainWindow::Start() {
  if (started_) throw std::logic_error("the main window was started before");
  // Set before the form is built, so Start works once per object: neither a failed start nor Close
  // allows another.
  started_ = true;
  // Initialised by position, so the entries must follow the member order of TMainFormControls.
  TMainFormControls controls{
      topicTree,
      tutorView,
      exampleEditor,
      notesEditor,
      statusBar,
      leftPages,
      rightPages,
      bookmarkGrid,
      topicGrid,
      TMainFormActions{fileNew, fileOpen, fileSave, fileSaveAs, filePrint, filePrintSetup,
                       fileExit, import, prior, next, setBookmark, goBookmark, deleteBookmark,
                       newFont, cancelFont, expandAll, collapseAll},
      fileDialog,
      fontDialog,
      messageBox,
      settings,
      &notesFontBoxes,
      [this] { closeRequested_ = true; }};
  form_ = std::make_unique<TMainForm>(std::move(controls), executablePath_);
  form_->Show();
  return *form_;
}

void THeadlessMainWindow::Close() { form_.reset(); }

TMainForm& THeadlessMainWindow::Form() {
  if (!form_) throw std::logic_error("the main window does not exist");
  return *form_;
}

}  // namespace tarvalo
