// The commands of the main window on small tables: bookmarks through the grid, Open, Import
// with the notes kept, dragging topics with and without Ctrl, and the font override.
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHeaderView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <sstream>

#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;
using tarvalo::testing::ReadTopic;
using tarvalo::testing::Topic;
using tarvalo::testing::TTopicData;
using tarvalo::testing::WriteTopics;

namespace {

// The next file dialog chooses the path.
void ChooseFile(const std::string& path) {
  // The handler is only queued here and runs when the dialog appears, so call this before the
  // action that opens it. The path is captured by value because the caller's string, often a
  // temporary, is gone by then.
  ModalDriver::Instance().Expect([path](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(files != nullptr);
    QCOMPARE(files->nameFilters(),
             QStringList({"OVIK Tarvalo Files (*.dat)", "All Files (*.*)"}));
    files->selectFile(QString::fromStdString(path));
    // QFileDialog keeps its own accept() protected, so the call goes through QDialog, where it is
    // public.
    static_cast<QDialog*>(files)->accept();
  });
}

std::string Cell(const gui::QtDataGrid& grid, int row, int column) {
  return grid.model()->index(row, column).data().toString().toStdString();
}

// A file that can't be opened gives an empty string, so a search in the result fails instead of
// the read.
std::string SettingsText(const std::string& directory) {
  std::ifstream file(directory + "/settings.ini");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// Each test gets a fresh directory and a table of three root topics, with no window yet: a test
// calls Start() itself, after any further files it wants in place.
class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    fixture_ = std::make_unique<WindowFixture>();
    // The second argument of Topic is the parent, with 0 for a root: Topic(11, 10, 1) further down
    // shows up as 10(11).
    TTopicData first = Topic(1, 0, 1);
    first.notes = tarvalo::testing::Rtf("first notes");
    TTopicData second = Topic(2, 0, 2);
    second.content = tarvalo::testing::Rtf("The second tutorial");
    WriteTopics(fixture_->DataDir(), {first, second, Topic(3, 0, 3)});
  }
  void cleanup() {
    // The window closes before the checks, so a message box raised while closing is caught too. A
    // test that expects messages has to take them itself, or the last comparison fails.
    fixture_.reset();
    QVERIFY(ModalDriver::Instance().AllAnswered());
    QCOMPARE(ModalDriver::Instance().TakeMessages(), QStringList());
  }

  void bookmarksAreSetShownGoneToAndDeletedThroughTheGrid() {
    gui::TMainWindow& w = fixture_->Start();
    gui::QtDataGrid& grid = w.BookmarkGrid();
    QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QString("ID"));
    QCOMPARE(grid.columnWidth(0), 34);
    ClickNode(w.TopicTree(), 2);
    ClickToolButton(w.MainToolBar(), w.Actions().setBookmark->qaction());
    // The row is pending, and shown as such.
    QCOMPARE(grid.model()->rowCount(), 1);
    QCOMPARE(Cell(grid, 0, 1), std::string("Topic 2"));
    // The vertical header marks the row that is not yet posted with a star.
    QCOMPARE(grid.model()->headerData(0, Qt::Vertical).toString(), QString("*"));
    QCOMPARE(grid.model()->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    ClickNode(w.TopicTree(), 3);
    ClickToolButton(w.MainToolBar(), w.Actions().setBookmark->qaction());
    QCOMPARE(grid.model()->rowCount(), 2);
    // With a second bookmark added, the first row shows its ID, 1, while the new row comes after
    // it.
    QCOMPARE(Cell(grid, 0, 0), std::string("1"));
    QCOMPARE(Cell(grid, 1, 1), std::string("Topic 3"));

    w.LeftPages().setCurrentIndex(1);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 1)).center());
    // Clicking another row ends the insert. The row count checked below is still 2, so the pending
    // bookmark was posted and not dropped.
    QCOMPARE(w.Form().BookmarkTable().State(), platform::dsBrowse);
    QCOMPARE(w.Form().BookmarkTable().FieldByName("TopicID").AsInteger(), 2);
    QCOMPARE(grid.model()->rowCount(), 2);
    QCOMPARE(grid.currentIndex().row(), 0);
    QSignalSpy doubleClicks(&grid, &QTableView::doubleClicked);
    const QPoint row0 = grid.visualRect(grid.model()->index(0, 1)).center();
    // The view emits doubleClicked only if the double click lands on the index last pressed, so a
    // press at the same point goes first.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, row0);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, row0);
    QCOMPARE(doubleClicks.count(), 1);
    // The tree stood on topic 3, so arriving at 2 is the work of the double click.
    QCOMPARE(CurrentTopic(w), 2);
    // The grid is still on row 0, the bookmark of topic 2, so that one goes and Topic 3 moves up.
    ClickToolButton(w.MainToolBar(), w.Actions().deleteBookmark->qaction());
    QCOMPARE(grid.model()->rowCount(), 1);
    QCOMPARE(Cell(grid, 0, 1), std::string("Topic 3"));
    // The pending row of a second program run survives the end of this one.
    ClickNode(w.TopicTree(), 1);
    ClickToolButton(w.MainToolBar(), w.Actions().setBookmark->qaction());
    // Start() closes and destroys the old window first, so w and grid must not be used after this.
    // The new window shows two rows: Topic 3, and the bookmark of topic 1 that was pending at the
    // close.
    fixture_->Start();
    QCOMPARE(fixture_->W().BookmarkGrid().model()->rowCount(), 2);
  }

  void openShowsAnotherTableAndEmptiesTheHistory() {
    gui::TMainWindow& w = fixture_->Start();
    WriteTopics(fixture_->DataDir(), {Topic(10, 0, 1), Topic(11, 10, 1)}, "Other.DAT");
    // Several visits fill the history, which gives the check on the other side of Open something
    // to lose.
    for (int topic : {2, 3, 1}) ClickNode(w.TopicTree(), topic);
    QVERIFY(w.Actions().prior->Enabled());
    ChooseFile(fixture_->Path("Other.DAT"));
    // The call returns once the dialog has been answered and the table opened, so the checks can
    // follow directly.
    w.Actions().fileOpen->qaction()->trigger();
    QCOMPARE(ModelShape(w.TopicTree()), std::string("10(11)"));
    QCOMPARE(CurrentTopic(w), 10);
    QVERIFY(!w.Actions().prior->Enabled());
  }

  void importKeepsTheNotesTypedAndTakesTheNewTopics() {
    gui::TMainWindow& w = fixture_->Start();
    ClickNode(w.TopicTree(), 1);
    w.RightPages().setCurrentIndex(2);
    w.NotesEditor().Widget()->setFocus();
    // With the caret at the end, the typed words join the stored ones to read "first notes and
    // more".
    w.NotesEditor().Widget()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.NotesEditor().Widget(), " and more");
    TTopicData renamed = Topic(1, 0, 1);
    // The imported topic 1 differs in both title and notes: the title should be taken over, the
    // notes should not. Topic 5 has no counterpart in the open table and arrives under topic 1.
    renamed.topic = "Renamed";
    renamed.notes = tarvalo::testing::Rtf("notes of the other base");
    tarvalo::testing::WriteImportTable(fixture_->DataDir(), "Import.DAT", {renamed, Topic(5, 1, 1)});
    ChooseFile(fixture_->Path("Import.DAT"));
    // Nothing saves the typed text before this click, so the import itself has to deal with an
    // edit in progress.
    ClickToolButton(w.MainToolBar(), w.Actions().import->qaction());
    QCOMPARE(ModelShape(w.TopicTree()), std::string("1(5) 2 3"));
    // Read from the table on disk, not from the window, to show that the result was stored.
    std::optional<TTopicData> stored = ReadTopic(fixture_->DataDir(), 1);
    QVERIFY(stored && stored->notes);
    QCOMPARE(stored->topic, std::string("Renamed"));
    QVERIFY2(stored->notes->find("first notes and more") != std::string::npos, stored->notes->c_str());
    QCOMPARE(w.TopicTree().model()->index(0, 0).data().toString(), QString("Renamed"));
  }

  void dragMovesATopicAndCtrlDragCopiesItsBranch() {
    gui::TMainWindow& w = fixture_->Start();
    auto drop = [&](int source, int target, Qt::KeyboardModifiers modifiers) {
      QMimeData data;
      // The dragged topic travels as its ID in decimal digits, so topic 3 is the single character
      // "3".
      data.setData(gui::QtTreeView::kDragFormat, QByteArray::number(source));
      // The target is found by position, as with a real drop. A row inside a collapsed branch has
      // an empty rectangle, so the target's parents must be expanded before the call.
      const QPoint at = w.TopicTree().visualRect(w.TopicTree().IndexOf(target)).center();
      // What the drop event of a drag from the tree hands over.
      return w.TopicTree().Drop(data, at, modifiers);
    };
    QVERIFY(drop(3, 2, Qt::NoModifier));
    QCOMPARE(ReadTopic(fixture_->DataDir(), 3)->parent, 2);
    w.TopicTree().ExpandAll();
    QCOMPARE(ModelShape(w.TopicTree()), std::string("1 2(3)"));
    // Ctrl copies topic 2 with its child 3. The copies get the next free IDs, 4 and 5, and keep
    // their own parent link, so 5 hangs under 4, while 2(3) stays where it was.
    QVERIFY(drop(2, 1, Qt::ControlModifier));
    // This also makes topic 5 visible, which the drop onto it below needs.
    w.TopicTree().ExpandAll();
    QCOMPARE(ModelShape(w.TopicTree()), std::string("1(4(5)) 2(3)"));
    QCOMPARE(ReadTopic(fixture_->DataDir(), 5)->parent, 4);
    // Onto its own branch: nothing moves.
    QVERIFY(!drop(1, 5, Qt::NoModifier));
    QCOMPARE(ReadTopic(fixture_->DataDir(), 1)->parent, 0);
    QCOMPARE(ModelShape(w.TopicTree()), std::string("1(4(5)) 2(3)"));
  }

  void theFontOverrideIsChosenKeptAndCancelled() {
    gui::TMainWindow& w = fixture_->Start();
    ModalDriver::Instance().Expect([](QWidget* dialog) {
      auto* fonts = qobject_cast<QFontDialog*>(dialog);
      QVERIFY(fonts != nullptr);
      // "MS Sans Serif" is the desktop's sans-serif font.
      QCOMPARE(fonts->currentFont().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
      fonts->setCurrentFont(QFont("DejaVu Serif", 14));
      fonts->accept();
    });
    ClickToolButton(w.MainToolBar(), w.Actions().newFont->qaction());
    const std::string settings = fixture_->Path("config");
    // The window is still open here, so the choice must be written at once and not when the
    // program ends.
    QVERIFY2(SettingsText(settings).find("Name=str:DejaVu Serif") != std::string::npos, SettingsText(settings).c_str());
    QVERIFY(SettingsText(settings).find("Size=int:14") != std::string::npos);
    ClickNode(w.TopicTree(), 2);
    // The override has to reach the text of a topic opened after the choice was made, not just the
    // one on screen at the time.
    w.TutorView().SetSelection(0, 3);
    QCOMPARE(w.TutorView().Font(platform::FormatTarget::Selection).name, std::string("DejaVu Serif"));
    QCOMPARE(w.TutorView().Font(platform::FormatTarget::Selection).size, 14);
    QCOMPARE(w.NotesEditor().BaseFont().size, 14);
    // The dialog starts with the font chosen last.
    ModalDriver::Instance().Expect([](QWidget* dialog) {
      auto* fonts = qobject_cast<QFontDialog*>(dialog);
      QCOMPARE(fonts->currentFont().family(), QString("DejaVu Serif"));
      fonts->reject();
    });
    ClickToolButton(w.MainToolBar(), w.Actions().newFont->qaction());
    ClickToolButton(w.MainToolBar(), w.Actions().cancelFont->qaction());
    // A size of 0 in the settings stands for no override.
    QVERIFY(SettingsText(settings).find("Size=int:0") != std::string::npos);
    QVERIFY(!w.Form().FontOverride().InForce());
  }

  void boldFromTheEditMenuIsStoredWithTheNotes() {
    gui::TMainWindow& w = fixture_->Start();
    ClickNode(w.TopicTree(), 1);
    w.RightPages().setCurrentIndex(2);
    w.NotesEditor().Widget()->setFocus();
    // Selecting everything first gives Copy and Bold something to act on.
    QTest::keyClick(w.NotesEditor().Widget(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(w.Actions().bold->Enabled());
    QVERIFY(w.Actions().copy->Enabled());
    QTest::keyClick(w.NotesEditor().Widget(), Qt::Key_B, Qt::ControlModifier);
    QVERIFY(w.Actions().bold->Checked());
    // Leaving the topic is what writes its notes; no save command is given.
    ClickNode(w.TopicTree(), 2);
    // Missing notes become an empty string, so the check below fails with a message instead of an
    // exception.
    const std::string stored = ReadTopic(fixture_->DataDir(), 1)->notes.value_or("");
    QVERIFY2(stored.find("\\b") != std::string::npos && stored.find("first notes") != std::string::npos,
             stored.c_str());
    // The tutorial is read-only: Cut and Bold stay off there.
    w.RightPages().setCurrentIndex(0);
    // The edit actions follow the editor that has the focus, so without this they would still
    // speak for the notes.
    w.TutorView().Widget()->setFocus();
    w.TutorView().SetSelection(0, 3);
    QVERIFY(w.Actions().copy->Enabled());
    QVERIFY(!w.Actions().cut->Enabled());
    QVERIFY(!w.Actions().bold->Enabled());
  }

 private:
  // Held by pointer so that init and cleanup can build and destroy it around each test.
  std::unique_ptr<WindowFixture> fixture_;
};

// QTEST_MAIN supplies main(): it creates the QApplication and runs the private slots in the order
// they are declared, with init and cleanup around each test.
QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
