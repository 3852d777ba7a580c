// The Export dialog driven as a user does, on the offscreen platform: its choices from the
// keyboard, an export with the outcome reported, a failure that keeps the dialog open, an
// existing output replaced only when the user says so, and File > Export... on the topic the
// main window shows. Pictures of the dialog go to gui-screenshots/; the program runs once more
// with QT_SCALE_FACTOR=2.
// Xapian's header before Qt's.
#include "app/search_updater.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "gui/export_dialog.h"
#include "tests/app/export/export_fixture.h"
#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;
namespace fs = std::filesystem;

class ExportDialogTest : public QObject {
  Q_OBJECT

 private:
  // One directory serves the whole class. The tests keep apart by using different names under
  // out/.
  tarntest::TempDir dir_;
  std::string table_;

  std::string Out(const std::string& name) const { return dir_.path() + "/out/" + name; }
  // A key pressed where the keyboard focus is.
  static void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

 private slots:
  void initTestCase() {
    // Written once for all the tests, which only read the table and export from it.
    table_ = tarvalo::testing::WriteExportFixture(dir_.path() + "/");
    fs::create_directories(Out(""));
  }

  void choicesFromTheKeyboardAndExport() {
    // The driver lives as long as the program, so messages left by an earlier test are dropped
    // before the ones counted here.
    ModalDriver::Instance().TakeMessages();
    gui::ExportDialog dialog(table_, 1, QString::fromUtf8(tarvalo::testing::kRootTitle));
    dialog.show();
    dialog.activateWindow();
    // Key() sends to the widget with the focus, and there is none until a window of the program is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(dialog.WithSubtopics().isChecked());
    QVERIFY(dialog.OutputPath().text().endsWith("/Root-one"));
    SaveScreenshot(dialog, "export_dialog");

    // From the keyboard: the arrows pick among the choices, Tab goes on to the next.
    QVERIFY(dialog.WithSubtopics().hasFocus());
    // The two choices form one group: Up moves the check to the other button, and Down brings it
    // back.
    Key(Qt::Key_Up);
    QVERIFY(dialog.ThisTopic().isChecked());
    Key(Qt::Key_Down);
    QVERIFY(dialog.WithSubtopics().isChecked());
    Key(Qt::Key_Tab);
    QVERIFY(dialog.Format().hasFocus());
    Key(Qt::Key_Down);
    QCOMPARE(dialog.SelectedFormat(), TExportFormat::Markdown);
    // Markdown, like the first format, proposes a name without an extension; the next Down adds
    // .rtf to the same name.
    QVERIFY(dialog.OutputPath().text().endsWith("/Root-one"));
    Key(Qt::Key_Down);
    QVERIFY(dialog.OutputPath().text().endsWith("/Root-one.rtf"));
    Key(Qt::Key_Tab);
    QVERIFY(dialog.OutputPath().hasFocus());
    // Typing has to replace the proposed path, not add to it.
    dialog.OutputPath().selectAll();
    QTest::keyClicks(&dialog.OutputPath(), QString::fromStdString(Out("mine.pdf")));
    Key(Qt::Key_Tab);
    QVERIFY(dialog.Browse().hasFocus());
    Key(Qt::Key_Tab);
    QVERIFY(dialog.IncludeNotes().hasFocus());
    Key(Qt::Key_Space);
    QVERIFY(dialog.IncludeNotes().isChecked());
    // Three steps back from the notes box: Browse, the output path, the format.
    Key(Qt::Key_Backtab);
    Key(Qt::Key_Backtab);
    Key(Qt::Key_Backtab);
    QVERIFY(dialog.Format().hasFocus());
    // Down goes from RTF to the PDF format, which the typed name already fits, so it stays. Up
    // then turns mine.pdf into mine.rtf: a typed name is kept and only its extension follows the
    // format.
    Key(Qt::Key_Down);
    QCOMPARE(dialog.OutputPath().text(), QString::fromStdString(Out("mine.pdf")));
    Key(Qt::Key_Up);
    QCOMPARE(dialog.OutputPath().text(), QString::fromStdString(Out("mine.rtf")));
    Key(Qt::Key_Tab);
    // Return in the path field starts the export, with no click on the button.
    QTest::keyClick(&dialog.OutputPath(), Qt::Key_Return);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The report was a message box, which the driver recorded and then closed, since no handler
    // was queued for it.
    const QStringList messages = ModalDriver::Instance().TakeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("Exported 4 topics to"), qPrintable(messages[0]));
    QVERIFY(fs::is_regular_file(Out("mine.rtf")));
  }

  void failureKeepsTheDialogOpen() {
    ModalDriver::Instance().TakeMessages();
    gui::ExportDialog dialog(table_, 1, "Root");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Neither "no" nor "no/such" exists, so the output has no folder to go into.
    dialog.OutputPath().setText(QString::fromStdString(Out("no/such/folder")));
    QTest::mouseClick(&dialog.ExportButton(), Qt::LeftButton);
    // The message box runs inside the click, so its text is already recorded when the click
    // returns.
    const QStringList messages = ModalDriver::Instance().TakeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains("does not exist"), qPrintable(messages[0]));
    QVERIFY(dialog.isVisible());
    // Not even the first missing folder may be created by the failed export.
    QVERIFY(!fs::exists(Out("no")));
  }

  void existingOutputIsReplacedOnlyWhenTheUserSaysSo() {
    ModalDriver::Instance().TakeMessages();
    fs::create_directories(Out("site"));
    // A file that no export wrote shows whether the folder was touched.
    tarntest::WriteFileBytes(Out("site/mine.txt"), {'x'});
    gui::ExportDialog dialog(table_, 2, "Child A");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.OutputPath().setText(QString::fromStdString(Out("site")));
    QTest::mouseClick(&dialog.ExportButton(), Qt::LeftButton);  // the question is answered No
    QVERIFY(fs::exists(Out("site/mine.txt")));
    QVERIFY(dialog.isVisible());
    // Queued only now: on the first click the driver found no handler and rejected the question,
    // which left the folder alone.
    ModalDriver::Instance().Expect([](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    QTest::mouseClick(&dialog.ExportButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.isVisible());
    // Replacing means the whole folder: the foreign file is gone, not merely joined by the new
    // pages.
    QVERIFY(!fs::exists(Out("site/mine.txt")));
    QVERIFY(fs::exists(Out("site/topic-2.html")));
    // Topic 4 comes along with topic 2 because subtopics are included unless the user chooses
    // otherwise.
    QVERIFY(fs::exists(Out("site/topic-4.html")));
  }

  void fileMenuExportsTheCurrentTopic() {
    if (!HaveSample()) QSKIP("no sample knowledge base");
    WindowFixture fixture;
    fixture.CopySample();
    gui::TMainWindow& w = fixture.Start();
    ClickNode(w.TopicTree(), 35);
    QCOMPARE(CurrentTopic(w), 35);
    const std::string out = fixture.Path("sql.pdf");
    // If the menu opened no dialog the handler would not run, and its checks would be skipped
    // without a failure. The flag makes that case visible.
    bool seen = false;
    ModalDriver::Instance().Expect([&](QWidget* modal) {
      auto* dialog = qobject_cast<gui::ExportDialog*>(modal);
      QVERIFY(dialog != nullptr);
      seen = true;
      QCOMPARE(dialog->Job().request.topicID, 35);
      // The format is set before the path because a change of format can rewrite the extension.
      dialog->Format().setCurrentIndex(3);
      dialog->OutputPath().setText(QString::fromStdString(out));
      // Clicked once the driver is free again to answer the report's message box.
      QTimer::singleShot(0, dialog, [dialog] { QTest::mouseClick(&dialog->ExportButton(), Qt::LeftButton); });
    });
    // Returns only when the dialog has closed, so the locals captured by reference outlive the
    // handler.
    w.ExportAction()->trigger();
    QVERIFY(seen);
    QVERIFY(fs::file_size(out) > 0);
    const QStringList messages = ModalDriver::Instance().TakeMessages();
    // The export dialog itself is no message box and leaves no entry, so the one message is the
    // report.
    QVERIFY2(messages.size() == 1 && messages[0].startsWith("Exported 6 topics"), qPrintable(messages.join('|')));
  }
};

QTEST_MAIN(ExportDialogTest)
#include "export_dialog_screenshot_test.moc"
