// File > Import book...: the dialog lists the Devhelp books found through the XDG data
// folders by title, proposes a new folder under the data directory's "Books", and imports the
// book picked from the keyboard behind its progress dialog; the main window's File menu opens
// it. Screenshots of the dialog are saved at the screen's scale and at twice that.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <filesystem>
#include <fstream>

#include "gui/import_book_dialog.h"
#include "tests/gui/gui_test_support.h"

namespace {

namespace fs = std::filesystem;
using tarvalo::gui::TImportBookDialog;

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

class ImportBookTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    fs::path share = fs::path(dir_.path()) / "share";
    fs::path book = share / "devhelp/books/demo-book";
    WriteText(book / "demo-book.devhelp2",
              "<?xml version=\"1.0\"?>\n<book xmlns=\"http://www.devhelp.net/book\" title=\"Demo fixture book\" "
              "name=\"demo-book\" base=\"" + (book / "html").string() + "\" link=\"index.html\">"
              "<chapters><sub name=\"First chapter\" link=\"first.html\"/></chapters>"
              "<functions><keyword type=\"function\" name=\"f\" link=\"first/f.html\"/></functions></book>\n");
    WriteText(book / "html/index.html", "<html><head><title>Home</title></head><body><p>Hello</p></body></html>");
    WriteText(book / "html/first.html", "<html><body><p>See <a href=\"first/f.html\">f</a></p></body></html>");
    WriteText(book / "html/first/f.html", "<html><head><title>f()</title></head><body><p>f</p></body></html>");
    WriteText(share / "devhelp/books/broken/broken.devhelp2", "not a book");
    qputenv("XDG_DATA_HOME", (fs::path(dir_.path()) / "home").string().c_str());
    qputenv("XDG_DATA_DIRS", (share.string() + ":" + dir_.path() + "/nothing").c_str());
  }

  void listsTheInstalledBooksByTitleAndImportsTheOnePicked() {
    std::string data = dir_.path() + "/data/";
    TImportBookDialog dialog(data);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList titles;
    for (int i = 0; i < dialog.Books().count(); ++i) titles << dialog.Books().item(i)->text();
    QCOMPARE(titles, QStringList({"Demo fixture book", "broken"}));
    // The first book is picked; from the keyboard (the list has the focus) the arrows pick
    // another and Enter imports it.
    QCOMPARE(QApplication::focusWidget(), &dialog.Books());
    QCOMPARE(dialog.Books().currentRow(), 0);
    QTest::keyClick(&dialog.Books(), Qt::Key_Down);
    QCOMPARE(dialog.Target().text(), QString::fromStdString(data + "Books/broken"));
    QTest::keyClick(&dialog.Books(), Qt::Key_Up);
    QCOMPARE(dialog.Target().text(), QString::fromStdString(data + "Books/demo-book"));
    QVERIFY(dialog.ImportButton().isEnabled());
    tarvalo::guitest::SaveScreenshot(dialog, "import-book-dialog");
    QTest::keyClick(&dialog.Books(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    tarvalo::TImportRequest request;
    request.Source = dialog.Source();
    request.Path = dialog.SourcePath();
    request.OutputFolder = dialog.OutputFolder();
    std::optional<tarvalo::TImportResult> result =
        tarvalo::gui::RunImportWithProgress(nullptr, request, dialog.SourceName());
    QVERIFY(result.has_value());
    QCOMPARE(result->Topics, size_t(3));
    QCOMPARE(result->DataFile, data + "Books/demo-book/Teknar-E.DAT");
    imported_ = result->DataFile;
    tarntest::RunResult verify = tarntest::RunProgram(tarntest::BuildProgram("tools/tarn"), {"verify", result->DataFile});
    QVERIFY2(verify.exitCode == 0, verify.out.c_str());

    // Cancel in the progress dialog stops the import, and nothing of it is left.
    request.OutputFolder = dir_.path() + "/cancelled";
    QTimer cancel;
    connect(&cancel, &QTimer::timeout, [] {
      if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) progress->cancel();
    });
    cancel.start(0);
    QVERIFY(!tarvalo::gui::RunImportWithProgress(nullptr, request, dialog.SourceName()).has_value());
    cancel.stop();
    QVERIFY(!fs::exists(request.OutputFolder));

    // A second import of the same book proposes a folder of its own.
    TImportBookDialog again(data);
    QCOMPARE(again.Target().text(), QString::fromStdString(data + "Books/demo-book-2"));
  }

  // Last: the window's dialog driver answers every modal dialog from here on.
  void theFileMenuOpensTheDialogAndTheImportedTableFollowsItsLinks() {
    tarvalo::guitest::WindowFixture fixture;
    fixture.CopySample();
    tarvalo::gui::TMainWindow& window = fixture.Start();
    QAction* action = window.ImportBookAction();
    QVERIFY(action);
    QCOMPARE(action->text(), QString("Import &book..."));
    QMenu* file = window.menuBar()->actions().first()->menu();
    QVERIFY(file->actions().contains(action));
    int listed = -1;
    tarvalo::guitest::ModalDriver::Instance().Expect([&listed](QWidget* modal) {
      auto* dialog = qobject_cast<TImportBookDialog*>(modal);
      listed = dialog ? dialog->Books().count() : -2;
      static_cast<QDialog*>(modal)->reject();
    });
    action->trigger();
    QCOMPARE(listed, 2);
    QVERIFY(tarvalo::guitest::ModalDriver::Instance().AllAnswered());

    // The table the import made, opened as the closing offer opens it: a click on the link
    // of the chapter's page shows the keyword's page.
    QVERIFY(!imported_.empty());
    window.Form().OpenTopicFile(imported_);
    tarvalo::guitest::ClickNode(window.TopicTree(), 2);
    QTextEdit* text = qobject_cast<QTextEdit*>(window.TutorView().Widget());
    QVERIFY(text);
    QTextCursor link = text->document()->find("f");
    QVERIFY(!link.isNull());
    link.setPosition(link.selectionStart() + 1);
    QRect place = text->cursorRect(link);
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(place.left() - 2, place.center().y()));
    QCOMPARE(tarvalo::guitest::CurrentTopic(window), 3);
  }

 private:
  tarntest::TempDir dir_;
  std::string imported_;
};

QTEST_MAIN(ImportBookTest)
#include "import_book_screenshot_test.moc"
