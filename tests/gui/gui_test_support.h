// Shared helpers of the window tests: a main window over tables in a temporary directory,
// a driver that answers modal dialogs (and catches every message box), and small ways to act
// on the real widgets as a user does.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QTextEdit>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/main_window.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_support.h"

namespace tarvalo::guitest {

// Answers the modal dialogs the program opens. Each expected dialog gets the next handler of
// the queue; a message box nobody expected is recorded and closed, so that a test never
// hangs on one.
class ModalDriver {
 public:
  static ModalDriver& Instance();
  // The handler answers the next modal dialog (it must close it).
  void Expect(std::function<void(QWidget* dialog)> handler);
  // The texts of the message boxes shown since the last call, and forgets them.
  QStringList TakeMessages();
  bool AllAnswered() const { return handlers_.empty(); }

 private:
  ModalDriver();
  void Poll();

  std::deque<std::function<void(QWidget*)>> handlers_;
  QStringList messages_;
  QWidget* answering_ = nullptr;
};

// A main window on a data directory of its own (settings in a folder beside it).
class WindowFixture {
 public:
  WindowFixture();
  ~WindowFixture();

  std::string DataDir() const { return dir_.path() + "/"; }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  void CopySample();
  // Makes and shows the window (closing the one open before).
  gui::TMainWindow& Start();
  void Stop();
  gui::TMainWindow& W() { return *window_; }

 private:
  tarntest::TempDir dir_;
  std::unique_ptr<gui::TMainWindow> window_;
};

// Whether the build made the sample knowledge base.
bool HaveSample();

// The tree's items as "1(2 3(4)) 5", read from the view's model.
std::string ModelShape(const gui::QtTreeView& tree);
int ModelCount(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex());

// Clicks the node of the topic (showing it first).
void ClickNode(gui::QtTreeView& tree, int key);
// Clicks the tool button that shows the action.
void ClickToolButton(QWidget& toolBar, QAction* action);
// The current topic's ID, -1 for none.
int CurrentTopic(gui::TMainWindow& window);
// Saves the widget's picture to gui-screenshots/NAME@RATIOx.png under the build tree and
// checks that it has the widget's size and shows more than a blank (a QTest failure if not).
void SaveScreenshot(QWidget& widget, const QString& name);

// The view's text without the end of its last paragraph.
std::string Shown(const platform::RichTextView& view);

}  // namespace tarvalo::guitest
