// The main window's wiring of its pieces: the splash window at start-up, the About box from
// the Help menu, and the formatting bars and rulers of the three text pages acting on their
// own editors through the real widgets.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "gui/about_box.h"
#include "gui/splash_window.h"
#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;
using tarvalo::testing::ReadTopic;
using tarvalo::testing::Topic;
using tarvalo::testing::TTopicData;
using tarvalo::testing::WriteTopics;
using C = TBarControl;
using platform::FormatTarget;

namespace {

// The next modal dialog must be the About box; it is closed as a user would.
void ExpectAboutBox(bool& seen) {
  // `seen` is captured by reference and set when the dialog comes up, so the caller's variable
  // must live until then.
  ModalDriver::Instance().Expect([&seen](QWidget* dialog) {
    auto* box = qobject_cast<gui::TAboutBox*>(dialog);
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), QString("About"));
    seen = true;
    box->reject();
  });
}

// The next message box gets the button.
void Answer(QMessageBox::StandardButton button) {
  ModalDriver::Instance().Expect([button](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    QVERIFY(box != nullptr);
    box->button(button)->click();
  });
}

// The next file dialog chooses `path`.
void ChooseFile(const std::string& path) {
  ModalDriver::Instance().Expect([path](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(files != nullptr);
    files->selectFile(QString::fromStdString(path));
    // `accept` is protected in QFileDialog but public in QDialog. The call through the base is
    // allowed, and being virtual it still runs the file dialog's own version.
    static_cast<QDialog*>(files)->accept();
  });
}

// The next file dialog: what it is titled and proposes; then cancelled.
void SeeFileDialog(QString& title, QString& proposed) {
  // Both strings are written when the dialog appears, so they must outlive it. `proposed` stays as
  // it was if the dialog has nothing selected.
  ModalDriver::Instance().Expect([&title, &proposed](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(files != nullptr);
    title = files->windowTitle();
    if (!files->selectedFiles().isEmpty()) proposed = files->selectedFiles()[0];
    files->reject();
  });
}

void Click(gui::TFormatBar& bar, C control) {
  QToolButton* button = bar.Button(control);
  // A click on a hidden or disabled button would do nothing and show up only as a puzzling failure
  // later. The message names the button, or says that there is none. A failure here leaves only
  // this helper, not the test that called it.
  QVERIFY2(button != nullptr && button->isVisible() && button->isEnabled(),
           qPrintable(button != nullptr ? button->text() : QString("no button")));
  QTest::mouseClick(button, Qt::LeftButton);
}

// Drags the marker by dx pixels, as the window system delivers a drag to the marker that
// holds the mouse (positions in the marker's coordinates where it stands at each event).
void DragMarker(QWidget* marker, int dx) {
  QWidget* ruler = marker->parentWidget();
  auto send = [marker, ruler](QEvent::Type type, QPoint rulerPoint, Qt::MouseButtons buttons) {
    // Worked out anew for each event, because the marker may have moved since the last one. Points
    // are given in the ruler, which stands still during the drag.
    const QPointF local = marker->mapFrom(ruler, rulerPoint);
    const QPointF global = ruler->mapToGlobal(QPointF(rulerPoint));
    // A move event names no button of its own; the held button is passed in `buttons` instead.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(marker, &event);
  };
  const QPoint from = marker->geometry().center();
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  // Four steps, multiplied before dividing so that the last is exactly dx: for 58 they are 14, 29,
  // 43 and 58.
  for (int i = 1; i <= 4; ++i) send(QEvent::MouseMove, from + QPoint(dx * i / 4, 0), Qt::LeftButton);
  // Released where the last move ended, with no button held any more, so the release adds no
  // movement.
  send(QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::NoButton);
}

}  // namespace

// Most tests work on topic 1, which has a text for each of the three pages, and use topic 2 as the
// place to go when topic 1 has to be left and its note stored.
class TextPagesTest : public QObject {
  Q_OBJECT

 private slots:
  // The topics are written before `Start` is called, so the window finds them when it opens the
  // table.
  void init() {
    fixture_ = std::make_unique<WindowFixture>();
    TTopicData first = Topic(1, 0, 1);
    first.notes = tarvalo::testing::Rtf("first notes");
    first.example = tarvalo::testing::Rtf("an example");
    first.content = tarvalo::testing::Rtf("The first tutorial");
    WriteTopics(fixture_->DataDir(), {first, Topic(2, 0, 2)});
  }
  // The window is destroyed before the checks, so a message or dialog raised while it closes
  // counts too. A test that expects messages must take them itself, or the empty list asked for
  // here fails it.
  void cleanup() {
    fixture_.reset();
    QVERIFY(ModalDriver::Instance().AllAnswered());
    QCOMPARE(ModalDriver::Instance().TakeMessages(), QStringList());
  }

  void theSplashGoesWhenTheMainWindowTakesActivation() {
    gui::TSplashWindow splash;
    splash.ShowNow();
    // From the moment the splash is shown the application has a wait cursor. The end of the test
    // checks that it went away with the splash.
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Built here rather than by the fixture, because the splash must be on screen before the main
    // window is made.
    gui::TMainWindow window(fixture_->DataDir() + "tarvalo", fixture_->Path("config"));
    QVERIFY(splash.isVisible());
    window.ShowAsLeft();
    // Called between showing the window and asking for its activation, so the splash goes whether
    // the window became active on being shown or does so only now.
    splash.CloseWhenActivated(&window);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(!splash.isVisible());
    QVERIFY2(QApplication::overrideCursor() == nullptr, "the default cursor is back");
    window.close();
  }

  void aboutOpensFromTheHelpMenuAndFromTheKeyboard() {
    gui::TMainWindow& w = Start();
    QAction* about = w.Actions().about->qaction();
    QCOMPARE(about->text(), QString("&About..."));
    QMenu* help = nullptr;
    // The menu is found by its visible title, with the access key mark in it, so the test also
    // pins the key that Alt+H relies on below.
    for (QAction* top : w.menuBar()->actions()) {
      if (top->text() == "&Help") help = top->menu();
    }
    QVERIFY(help != nullptr && help->actions().contains(about));
    bool seen = false;
    ExpectAboutBox(seen);
    // `popup` returns at once, unlike `exec`, so the test can go on to send keys to the open menu.
    help->popup(w.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(help));
    help->setActiveAction(about);
    QTest::keyClick(help, Qt::Key_Return);
    QTRY_VERIFY(seen);
    // Alt+H opens the menu, A (the access key of "&About...") the box.
    seen = false;
    ExpectAboutBox(seen);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Focus starts in the tree, so Alt+H is tried from an ordinary place in the window and not
    // from the menu bar.
    w.TopicTree().setFocus();
    QTest::keyClick(&w, Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() == help);
    QTest::keyClick(help, Qt::Key_A);
    QTRY_VERIFY(seen);
  }

  void eachTextPageHasItsOwnBarRulerAndEditor() {
    gui::TMainWindow& w = Start();
    struct Case {
      TRightPage page;
      platform::RichTextView* view;
      // Whether the page's bar offers the clear button and the separators that go with it. Only
      // the Notes page does.
      bool clearShown;
    } cases[] = {{rpTutor, &w.TutorView(), false},
                 {rpExample, &w.ExampleEditor(), false},
                 {rpNotes, &w.NotesEditor(), true}};
    for (const Case& c : cases) {
      gui::TFormatBar& bar = w.FormatBar(c.page);
      QCOMPARE(bar.Box().RichEditor(), c.view);
      QCOMPARE(bar.Box().Ruler(), &w.Ruler(c.page).Ruler());
      QVERIFY(w.RightPages().widget(c.page)->isAncestorOf(&bar));
      QVERIFY(w.RightPages().widget(c.page)->isAncestorOf(&w.Ruler(c.page)));
      // Asked of the action, whose visibility does not depend on the page being in front. A button
      // on a page that is behind would count as hidden in any case.
      QCOMPARE(bar.ActionOf(C::tbtnClear)->isVisible(), c.clearShown);
      QCOMPARE(bar.ActionOf(C::sepAfterClear)->isVisible(), c.clearShown);
      QCOMPARE(bar.ActionOf(C::sepAfterPrint)->isVisible(), c.clearShown);
      QVERIFY(bar.ActionOf(C::sepAfterSave)->isVisible());
      QVERIFY(bar.Button(C::BoldButton)->isEnabled());
    }
    // The ruler spans its page, and its right marker follows the page's width.
    w.RightPages().setCurrentIndex(rpNotes);
    gui::TRulerWidget& ruler = w.Ruler(rpNotes);
    // The layout reaches its final width only after events have run, so this waits; the marker
    // check after it relies on that width.
    QTRY_COMPARE(ruler.width(), w.NotesEditor().Widget()->width());
    // The right marker stands 14 pixels inside the ruler's width: at a width of 500 it would be at
    // 486.
    QCOMPARE(ruler.Ruler().IndentRight(), ruler.width() - 8 - 6);
  }

  void boldCentreAndMinusOneThroughTheNotesBar() {
    gui::TMainWindow& w = Start();
    w.RightPages().setCurrentIndex(rpNotes);
    gui::TFormatBar& bar = w.FormatBar(rpNotes);
    gui::QtRichTextView& notes = w.NotesEditor();
    notes.Widget()->setFocus();
    // Position 3 is inside the word "first", so the checks below can tell whether Bold wrongly
    // took the word around the caret.
    notes.SetCaret(3);
    // Bold with nothing selected: the default format, not the word.
    Click(bar, C::BoldButton);
    QVERIFY(notes.Font(FormatTarget::Default).style & platform::fsBold);
    notes.SetSelection(0, 5);
    QCOMPARE(notes.Font(FormatTarget::Selection).style & platform::fsBold, 0);
    // The button follows the current selection, which is plain text, and not the default format
    // that was made bold a moment ago.
    QVERIFY(!bar.Button(C::BoldButton)->isChecked());

    Click(bar, C::CenterAlign);
    QCOMPARE(notes.Paragraph().alignment, platform::TextAlignment::Centre);
    QVERIFY(bar.Button(C::CenterAlign)->isChecked());
    // The three alignment buttons exclude one another, so the other two must be up.
    QVERIFY(!bar.Button(C::LeftAlign)->isChecked());
    QVERIFY(!bar.Button(C::RightAlign)->isChecked());

    Click(bar, C::btnFontSmaller);
    QCOMPARE(notes.Font(FormatTarget::Selection).size, 9);
    // The bar's changes are the user's: the note is stored when the topic is left.
    ClickNode(w.TopicTree(), 2);
    std::optional<TTopicData> stored = ReadTopic(fixture_->DataDir(), 1);
    QVERIFY(stored && stored->notes);
    // `\qc` is RTF's mark for a centred paragraph, so finding it proves that the formatting was
    // stored and not just the text.
    QVERIFY2(stored->notes->find("\\qc") != std::string::npos, stored->notes->c_str());

    // -1 at size 0 changes nothing.
    ClickNode(w.TopicTree(), 1);
    // Coming back to the topic loads the note anew, so the selection has to be made again.
    notes.SetSelection(0, 5);
    bar.FontSizeBox()->setValue(0);
    QCOMPARE(notes.Font(FormatTarget::Selection).size, 0);
    // The whole text is compared as RTF, which would also show a change other than the size of the
    // selected word.
    const std::string before = notes.SaveToRtf();
    Click(bar, C::btnFontSmaller);
    QCOMPARE(notes.Font(FormatTarget::Selection).size, 0);
    QCOMPARE(notes.SaveToRtf(), before);
  }

  void deleteContentAnsweredCancelKeepsTheNoteAndYesClearsIt() {
    gui::TMainWindow& w = Start();
    w.RightPages().setCurrentIndex(rpNotes);
    gui::TFormatBar& bar = w.FormatBar(rpNotes);
    QCOMPARE(QString::fromStdString(Shown(w.NotesEditor())), QString("first notes"));
    // The answer is lined up before the click, because the click does not return until the message
    // box has been closed.
    Answer(QMessageBox::Cancel);
    Click(bar, C::tbtnClear);
    QCOMPARE(ModalDriver::Instance().TakeMessages(),
             QStringList({"This will clear your Note. \r\nAre you sure?"}));
    QCOMPARE(QString::fromStdString(Shown(w.NotesEditor())), QString("first notes"));
    // After Cancel the table must not even have been put into edit state.
    QCOMPARE(w.Form().TopicTable().State(), platform::dsBrowse);

    Answer(QMessageBox::Yes);
    Click(bar, C::tbtnClear);
    // Takes the second question off the list, which `cleanup` expects to find empty.
    ModalDriver::Instance().TakeMessages();
    QCOMPARE(QString::fromStdString(Shown(w.NotesEditor())), QString(""));
    QVERIFY2(QApplication::clipboard()->text().contains("first notes"), "the old note is on the clipboard");
    // Read without leaving the topic first: clearing stores the empty note at once.
    std::optional<TTopicData> stored = ReadTopic(fixture_->DataDir(), 1);
    QVERIFY(stored.has_value());
    QVERIFY2(!stored->notes || stored->notes->empty(), stored->notes->c_str());
  }

  void saveProposesTheMemoLoadedThroughTheBar() {
    gui::TMainWindow& w = Start();
    w.RightPages().setCurrentIndex(rpExample);
    const std::string memo = fixture_->Path("memo.rtf");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the dialog chooses it.
    std::ofstream(memo) << "{\\rtf1\\ansi loaded memo\\par}";
    ChooseFile(memo);
    Click(w.FormatBar(rpExample), C::btnLoad);
    QCOMPARE(QString::fromStdString(Shown(w.ExampleEditor())), QString("loaded memo"));
    QString title, proposed;
    // This second dialog is cancelled, so the test looks only at what is proposed and the memo
    // file is not written again.
    SeeFileDialog(title, proposed);
    Click(w.FormatBar(rpExample), C::btnSave);
    QCOMPARE(title, QString("Save rich-text memo"));
    QCOMPARE(proposed, QString::fromStdString(memo));
    // The read-only Example is shown, not stored.
    ClickNode(w.TopicTree(), 2);
    std::optional<TTopicData> stored = ReadTopic(fixture_->DataDir(), 1);
    QVERIFY(stored && stored->example);
    QVERIFY(stored->example->find("an example") != std::string::npos);
  }

  void aRulerMarkerDragMovesTheParagraphIndent() {
    gui::TMainWindow& w = Start();
    // Both editors go through the same steps, since each page has a ruler and a bar of its own
    // that must act on its own view.
    for (TRightPage page : {rpExample, rpNotes}) {
      w.RightPages().setCurrentIndex(page);
      gui::TRulerWidget& ruler = w.Ruler(page);
      platform::RichTextView& view = *w.FormatBar(page).Box().RichEditor();
      view.SetCaret(0);
      QCOMPARE(view.Paragraph().firstIndent, 0);
      // From 2 by 58 pixels: snapped to 60, that is (60 - 20) / (96 / 72) + 4 = 34 points.
      DragMarker(ruler.Marker(ikFirst), 58);
      QCOMPARE(ruler.Ruler().IndentFirst(), 60);
      QCOMPARE(view.Paragraph().firstIndent, 34);
      // The marker widget has to stand where the ruler's own calculation puts it, or the picture
      // and the indent would drift apart.
      QCOMPARE(ruler.Marker(ikFirst)->x(), ruler.Ruler().MarkerRect(ikFirst).x);
    }
    // The guide line is drawn over the Example editor only.
    QVERIFY(w.ExampleEditor().Widget()->viewport()->findChild<QWidget*>("rulerGuide") != nullptr);
    QVERIFY(w.NotesEditor().Widget()->viewport()->findChild<QWidget*>("rulerGuide") == nullptr);
  }

  void editMenuAndBarButtonsActOnTheFocusedEditor() {
    gui::TMainWindow& w = Start();
    w.RightPages().setCurrentIndex(rpNotes);
    gui::QtRichTextView& notes = w.NotesEditor();
    notes.Widget()->setFocus();
    // The Edit menu acts on the editor that has the focus, so the test waits for the focus before
    // it uses an action.
    QTRY_VERIFY(notes.Widget()->hasFocus());
    notes.SetSelection(0, 5);
    QVERIFY(w.Actions().bold->Enabled());
    w.Actions().bold->qaction()->trigger();
    QVERIFY(notes.Font(FormatTarget::Selection).style & platform::fsBold);
    // A click on the bar leaves the focus in the editor; the bar's Copy copies its editor.
    Click(w.FormatBar(rpNotes), C::btnCopy);
    QVERIFY(notes.Widget()->hasFocus());
    // The clipboard holds just "first", positions 0 to 5, so the click on the bar left the
    // selection alone too.
    QCOMPARE(QApplication::clipboard()->text(), QString("first"));
    // With the focus in the bar's size box, the Edit menu still works on that page's editor.
    w.FormatBar(rpNotes).FontSizeBox()->setFocus();
    QTRY_VERIFY(w.FormatBar(rpNotes).FontSizeBox()->hasFocus());
    w.Actions().italic->qaction()->trigger();
    QVERIFY(notes.Font(FormatTarget::Selection).style & platform::fsItalic);
  }

  void theBarIsOneTabStopWhoseButtonsTheArrowsReach() {
    gui::TMainWindow& w = Start();
    w.RightPages().setCurrentIndex(rpNotes);
    gui::TFormatBar& bar = w.FormatBar(rpNotes);
    w.NotesEditor().Widget()->setFocus();
    QTRY_VERIFY(w.NotesEditor().Widget()->hasFocus());
    // Tab must leave the editor for the bar's first button instead of putting a tab into the note.
    QTest::keyClick(w.NotesEditor().Widget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), bar.Button(C::btnLoad));
    // End goes to the last button and Home back to the first; from there two steps to the right
    // reach Print.
    QTest::keyClick(bar.Button(C::btnLoad), Qt::Key_End);
    QCOMPARE(QApplication::focusWidget(), bar.Button(C::btnWrap));
    QTest::keyClick(bar.Button(C::btnWrap), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), bar.Button(C::btnPrint));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // A combo box with an edit of its own may pass the focus to that child, so the box and
    // anything inside it both count.
    QVERIFY(bar.FontNameBox()->isAncestorOf(QApplication::focusWidget()) ||
            QApplication::focusWidget() == bar.FontNameBox());
    // Space presses the button that has the focus: Bold on the editor's default format.
    w.NotesEditor().SetCaret(2);
    bar.Button(C::BoldButton)->setFocus();
    QTest::keyClick(bar.Button(C::BoldButton), Qt::Key_Space);
    QVERIFY(w.NotesEditor().Font(FormatTarget::Default).style & platform::fsBold);
  }

 private:
  // The window at a small laptop's screen size, where every bar shows all its controls.
  gui::TMainWindow& Start() {
    gui::TMainWindow& w = fixture_->Start();
    // Leaves any maximised state first, so that the size set next takes effect.
    w.showNormal();
    w.resize(1280, 800);
    // Lets the pending layout events run; `Click` demands visible buttons, and the bars settle
    // only after the resize has been handled.
    QTest::qWait(10);
    return w;
  }

  std::unique_ptr<WindowFixture> fixture_;
};

QTEST_MAIN(TextPagesTest)
#include "text_pages_test.moc"
