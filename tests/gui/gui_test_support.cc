/*
 * Runs the main window in a directory of its own and stands in for the user: it clicks tree nodes
 * and tool buttons, answers modal dialogs and turns what is shown into short strings to compare.
 * Dialogs block the code that opens them, so a timer polls for them and gives each to the next
 * queued handler, or rejects it when none is queued; handlers must therefore be queued before the
 * action. The texts of message boxes gather in the one driver shared by the whole program until a
 * test takes them. The helpers with QVERIFY inside return only from themselves on failure, and the
 * calling test goes on.
 */
#include "tests/gui/gui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <stdexcept>

#include "platform/db/field.h"

namespace tarvalo::guitest {

// Made on first use and never deleted. The QApplication must exist by then, because it owns the
// timer, and the polling ends with it.
ModalDriver& ModalDriver::Instance() {
  static ModalDriver* driver = new ModalDriver;
  return *driver;
}

ModalDriver::ModalDriver() {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [this] { Poll(); });
  // A modal dialog runs its own event loop, and the timer keeps firing there while the test's code
  // waits.
  timer->start(20);
}

// Handlers are used in the order queued, one for each dialog answered.
void ModalDriver::Expect(std::function<void(QWidget*)> handler) {
  handlers_.push_back(std::move(handler));
}

QStringList ModalDriver::TakeMessages() {
  QStringList messages;
  // The swap hands over the list and leaves the member empty, so each message is returned once.
  messages.swap(messages_);
  return messages;
}

void ModalDriver::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || modal == answering_ || !modal->isVisible()) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) messages_ << box->text();
  // A handler may run the event loop and so re-enter this method. The dialog being answered is
  // then skipped, while a further one opened on top of it is still dealt with.
  answering_ = modal;
  if (!handlers_.empty()) {
    // Taken off the queue before it runs, so a nested poll finds the next handler and not this one
    // again.
    std::function<void(QWidget*)> handler = std::move(handlers_.front());
    handlers_.pop_front();
    handler(modal);
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  }
  // A dialog its handler left open counts as new at the next poll and is rejected if no handler is
  // queued, so a handler should close its dialog or arrange for that at once.
  answering_ = nullptr;
}

WindowFixture::WindowFixture() {
  ModalDriver::Instance().TakeMessages();
  // The window keeps its search index in the user's cache directory: the tests' own.
  setenv("XDG_CACHE_HOME", dir_.File("cache").c_str(), 1);
}

WindowFixture::~WindowFixture() { Stop(); }

void WindowFixture::CopySample() {
  const std::filesystem::path kb = std::filesystem::path(tarntest::BuildDir()) / "samples/kb";
  // A table is these three files together. A missing one makes copy_file throw, so tests ask
  // HaveSample() first.
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    std::filesystem::copy_file(kb / (std::string("Teknar-E") + extension),
                               DataDir() + "Teknar-E" + extension,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

gui::TMainWindow& WindowFixture::Start() {
  // Ends the previous run but keeps its data and settings, which lets a test check what survives a
  // restart. References into the old window are invalid from here on.
  Stop();
  window_ = std::make_unique<gui::TMainWindow>(DataDir() + "tarvalo", dir_.File("config"));
  window_->ShowAsLeft();
  window_->activateWindow();
  // QVERIFY returns without a value and can't be used in a function that returns a reference,
  // hence the exception.
  if (!QTest::qWaitForWindowExposed(window_.get())) throw std::runtime_error("the window was never shown");
  return *window_;
}

void WindowFixture::Stop() {
  // Destroying a widget sends it no close event, so close() comes first to let the window do its
  // closing work.
  if (window_) window_->close();
  window_.reset();
}

void SaveScreenshot(QWidget& widget, const QString& name) {
  const QPixmap picture = widget.grab();
  const qreal ratio = widget.devicePixelRatioF();
  const QString directory = QString::fromStdString(tarntest::BuildDir()) + "/gui-screenshots";
  QDir().mkpath(directory);
  const QString file = QString("%1/%2@%3x.png").arg(directory, name).arg(ratio);
  QVERIFY(picture.save(file));
  const QImage image(file);
  // The file is read back from disk and must be in device pixels: 300 by 200 at ratio 2 gives 600
  // by 400.
  QCOMPARE(image.size(), widget.size() * ratio);
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  QVERIFY2(colours.size() > 16, qPrintable(file + " is blank"));
  qInfo("%s", qPrintable(file));
}

bool HaveSample() {
  return std::filesystem::exists(std::filesystem::path(tarntest::BuildDir()) /
                                 "samples/kb/Teknar-E.DAT");
}

namespace {

// Writes the IDs of one level separated by spaces, with children in brackets after their parent:
// roots 1 and 2, where 1 holds 4, 4 holds 5 and 2 holds 3, give "1(4(5)) 2(3)". It reads the
// model, so collapsed branches are included.
void ShapeOf(const QAbstractItemModel& model, const QModelIndex& parent, std::string& out) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    if (row > 0) out += ' ';
    const QModelIndex index = model.index(row, 0, parent);
    out += std::to_string(index.data(Qt::UserRole + 1).toInt());
    if (model.rowCount(index) > 0) {
      out += '(';
      ShapeOf(model, index, out);
      out += ')';
    }
  }
}

}  // namespace

std::string ModelShape(const gui::QtTreeView& tree) {
  std::string out;
  ShapeOf(*tree.model(), QModelIndex(), out);
  return out;
}

int ModelCount(const QAbstractItemModel& model, const QModelIndex& parent) {
  int count = 0;
  for (int row = 0; row < model.rowCount(parent); ++row) {
    // One for the row itself plus all its descendants, so 1(4(5)) 2(3) counts 5.
    count += 1 + ModelCount(model, model.index(row, 0, parent));
  }
  return count;
}

void ClickNode(gui::QtTreeView& tree, int key) {
  const QModelIndex index = tree.IndexOf(key);
  QVERIFY2(index.isValid(), ("no node " + std::to_string(key)).c_str());
  // A row under a collapsed parent has no rectangle to click, so every ancestor is opened, and the
  // row is then scrolled into view.
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
    tree.expand(parent);
  }
  tree.scrollTo(index);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(index).center());
}

void ClickToolButton(QWidget& toolBar, QAction* action) {
  // The cast is unchecked, so the widget passed must be a QToolBar.
  QWidget* button = static_cast<QToolBar&>(toolBar).widgetForAction(action);
  QVERIFY2(button != nullptr && button->isVisible(), qPrintable(action->text()));
  QTest::mouseClick(button, Qt::LeftButton);
}

int CurrentTopic(gui::TMainWindow& window) {
  tarn::TTarnTable& table = window.Form().TopicTable();
  // No current record gives -1. Otherwise the answer comes from the table's cursor, not from the
  // selection in the tree.
  if (!table.Active() || table.IsEmpty()) return -1;
  return table.FieldByName("ID").AsInteger();
}

std::string Shown(const platform::RichTextView& view) {
  std::string text = view.Text();
  // Removes just one newline, the end of the last paragraph; an empty last line before it stays.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace tarvalo::guitest
