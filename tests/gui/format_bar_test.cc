// The formatting bar's Qt tool bar over a headless editor, driven through its real buttons
// and boxes.
#include "gui/format_bar.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "platform/ui/headless_clipboard.h"
#include "platform/ui/headless_dialogs.h"
#include "platform/ui/headless_message_box.h"
#include "platform/ui/headless_rich_text_view.h"
#include "platform/ui/headless_shell.h"
#include "tests/support/test_support.h"

using tarvalo::TBarControl;
using tarvalo::gui::TFormatBar;
using C = TBarControl;
using platform::FormatTarget;

class FormatBarWidgetTest : public QObject {
  Q_OBJECT

 private:
  // Member order matters: the editor is built from the clipboard and shell, and the bar from the
  // dialogs. The bar stands last, so it is built after everything it is given and destroyed before
  // it.
  struct Page {
    platform::HeadlessClipboard clipboard;
    platform::HeadlessShell shell;
    platform::HeadlessRichTextView editor{clipboard, shell};
    platform::HeadlessFileDialog fileDialog;
    platform::HeadlessColorDialog colorDialog;
    platform::HeadlessPrintDialog printDialog;
    platform::HeadlessMessageBox messageBox;
    // Collects the errors the bar reports. The callback captures the address of this Page, so a
    // Page must stay where it was built.
    std::vector<std::string> errors;
    TFormatBar bar{{fileDialog, colorDialog, printDialog, messageBox,
                    [this](std::exception_ptr error) {
                      try {
                        // An exception_ptr can't be inspected directly; throwing it again is the
                        // way to reach its message.
                        std::rethrow_exception(error);
                      } catch (const std::exception& e) {
                        errors.push_back(e.what());
                      }
                    },
                    tarvalo::gui::InstalledFontNames}};
    Page() {
      // \fs20 is 10 points, the size the size box is expected to show for this text.
      editor.LoadFromBytes(
          "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 Hello world\\par}");
      bar.Box().SetRichEditor(&editor);
      bar.show();
    }
  };

 private slots:
  void builtFromTheLayout() {
    Page page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.bar));
    QComboBox* names = page.bar.FontNameBox();
    QCOMPARE(names->maxVisibleItems(), 10);
    QVERIFY(names->count() > 0);
    QVERIFY(names->findText("DejaVu Sans") >= 0);
    QStringList items;
    for (int i = 0; i < names->count(); ++i) items << names->itemText(i);
    QStringList sorted = items;
    // Plain QString comparison, so the list has to be in case-sensitive order with capitals before
    // small letters.
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(items, sorted);
    QSpinBox* size = page.bar.FontSizeBox();
    QCOMPARE(size->minimum(), 0);
    QCOMPARE(size->maximum(), 100);
    QCOMPARE(page.bar.Button(C::btnLoad)->toolTip(), QString("Load"));
    QCOMPARE(page.bar.Button(C::btnLoad)->text(), QString("Load memo"));
    QCOMPARE(page.bar.Button(C::btnCut)->toolTip(), QString("Cut (Ctrl+X)"));
    QVERIFY(!page.bar.Button(C::BoldButton)->icon().isNull());
    QVERIFY(page.bar.Button(C::BoldButton)->isEnabled());
    QVERIFY2(page.bar.Button(C::btnWrap)->isChecked(), "the editor wraps");

    // This bar gets no error callback, no font list and, above all, no editor: its controls stay
    // disabled and the size box shows its starting value of 8.
    TFormatBar fresh(
        {page.fileDialog, page.colorDialog, page.printDialog, page.messageBox, {}, {}});
    QVERIFY2(!fresh.Button(C::BoldButton)->isEnabled(), "no editor yet");
    QVERIFY(!fresh.FontSizeBox()->isEnabled());
    QCOMPARE(fresh.FontSizeBox()->value(), 8);
  }

  void boldWithNothingSelectedChangesTheDefaultFormat() {
    Page page;
    page.editor.SetCaret(3);
    // With a caret and no selection the click changes the format for text still to come, not the
    // text already there.
    QTest::mouseClick(page.bar.Button(C::BoldButton), Qt::LeftButton);
    QVERIFY(page.bar.Button(C::BoldButton)->isChecked());
    QVERIFY(page.editor.Font(FormatTarget::Default).style & platform::fsBold);
    // "Hello" was there before the click and is still plain, so the button has to come up again:
    // it follows the selection, not the last click.
    page.editor.SetSelection(0, 5);
    QCOMPARE(page.editor.Font(FormatTarget::Selection).style & platform::fsBold, 0);
    QVERIFY(!page.bar.Button(C::BoldButton)->isChecked());
  }

  void centreIsExclusive() {
    Page page;
    page.editor.SetCaret(2);
    // The loaded text names no alignment and so counts as left-aligned.
    QVERIFY(page.bar.Button(C::LeftAlign)->isChecked());
    QTest::mouseClick(page.bar.Button(C::CenterAlign), Qt::LeftButton);
    QCOMPARE(page.editor.Paragraph().alignment, platform::TextAlignment::Centre);
    // The click changes the paragraph, and the three buttons then show its one alignment, so just
    // one of them is down.
    QVERIFY(page.bar.Button(C::CenterAlign)->isChecked());
    QVERIFY(!page.bar.Button(C::LeftAlign)->isChecked());
    QVERIFY(!page.bar.Button(C::RightAlign)->isChecked());
  }

  void sizeBoxAndPlusMinus() {
    Page page;
    page.editor.SetSelection(0, 5);
    QCOMPARE(page.bar.FontSizeBox()->value(), 10);
    // Setting the value alone formats the selection. The bigger button then adds one point, from
    // 14 to 15.
    page.bar.FontSizeBox()->setValue(14);
    QCOMPARE(page.editor.Font(FormatTarget::Selection).size, 14);
    QTest::mouseClick(page.bar.Button(C::btnFontBigger), Qt::LeftButton);
    QCOMPARE(page.editor.Font(FormatTarget::Selection).size, 15);
    // The button acts once per click and must not stay down.
    QVERIFY(!page.bar.Button(C::btnFontBigger)->isChecked());
    page.bar.FontSizeBox()->setValue(0);
    QCOMPARE(page.editor.Font(FormatTarget::Selection).size, 0);
    // Clears the mark left by the earlier changes, so that the check below speaks for the next
    // click alone.
    page.editor.SetModified(false);
    // One below 0 would be -1, which is not applied: the size stays 0 and the editor counts as
    // unmodified.
    QTest::mouseClick(page.bar.Button(C::btnFontSmaller), Qt::LeftButton);
    QCOMPARE(page.editor.Font(FormatTarget::Selection).size, 0);  // -1 at size 0
    QVERIFY(!page.editor.Modified());

    // The spin box keeps its text in an inner line edit, and the keys have to go there to empty
    // it.
    auto* sizeEdit = page.bar.FontSizeBox()->findChild<QLineEdit*>();
    sizeEdit->selectAll();
    QTest::keyClick(sizeEdit, Qt::Key_Backspace);  // the user empties the box
    // The empty text is no number. The error goes to the callback, and the selection keeps its
    // size.
    QVERIFY(!page.errors.empty());
    QCOMPARE(QString::fromStdString(page.errors.back()),
             QString("'' is not a valid integer value"));
    QCOMPARE(page.editor.Font(FormatTarget::Selection).size, 0);
  }

  void fontNameFromTheList() {
    Page page;
    QComboBox* names = page.bar.FontNameBox();
    if (names->count() < 2) QSKIP("only one font installed");
    // Five characters from position 6 are "world", so "Hello" keeps its font for the check at the
    // end.
    page.editor.SetSelection(6, 5);
    QString other = names->itemText(0) == "DejaVu Sans" ? names->itemText(1) : names->itemText(0);
    // Two letters are not yet a choice from the list, so the selection must keep its font until an
    // entry is picked.
    names->lineEdit()->setText(other.left(2));  // typing a name: nothing yet
    QCOMPARE(page.editor.Font(FormatTarget::Selection).name, std::string("DejaVu Sans"));
    names->setCurrentIndex(names->findText(other));
    QCOMPARE(QString::fromStdString(page.editor.Font(FormatTarget::Selection).name), other);
    // Back on "Hello", which was not changed, the box must show its font again.
    page.editor.SetSelection(0, 5);
    QCOMPARE(names->currentText(), QString("DejaVu Sans"));
  }

  void colourThroughTheDialog() {
    Page page;
    page.editor.SetSelection(0, 5);
    // The headless dialog takes its answer from this queue, so the answer has to be there before
    // the click.
    page.colorDialog.Answers().Push(platform::Color{0, 128, 0});
    QTest::mouseClick(page.bar.Button(C::FontColorButton), Qt::LeftButton);
    QCOMPARE(page.editor.Font(FormatTarget::Selection).color, (platform::Color{0, 128, 0}));
    QVERIFY(!page.bar.Button(C::FontColorButton)->isChecked());
  }

  void deleteContentAnsweredCancelChangesNothing() {
    Page page;
    page.messageBox.Answers().Push(platform::MessageButton::Cancel);
    QTest::mouseClick(page.bar.Button(C::tbtnClear), Qt::LeftButton);
    // Exactly one question was asked, and the Cancel queued above left the text as it was. The
    // newline in the text is the end of its paragraph.
    QCOMPARE(page.messageBox.Messages().size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(page.editor.Text()), QString("Hello world\n"));
    page.bar.Box().ShowClearButton(false);
    // The separator goes with the button, or the bar would keep a stray line.
    QVERIFY(!page.bar.ActionOf(C::tbtnClear)->isVisible());
    QVERIFY(!page.bar.ActionOf(C::sepAfterClear)->isVisible());
  }

  void saveAfterLoadProposesTheLoadedName() {
    Page page;
    tarntest::TempDir dir;
    std::string path = dir.File("memo.rtf");
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("{\\rtf1\\ansi loaded\\par}", file);
    // Closing the file writes out the buffered text, which the load below needs to find.
    std::fclose(file);
    // Only the load gets an answer. The save dialog's request is recorded all the same, as entry 1
    // after the load's entry 0, and that is what the checks read.
    page.fileDialog.Answers().Push(path);
    QTest::mouseClick(page.bar.Button(C::btnLoad), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(page.editor.Text()), QString("loaded\n"));
    QTest::mouseClick(page.bar.Button(C::btnSave), Qt::LeftButton);
    QCOMPARE(page.fileDialog.Requests().size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(page.fileDialog.Requests()[1].options.fileName),
             QString::fromStdString(path));
    QCOMPARE(QString::fromStdString(page.fileDialog.Requests()[1].options.title),
             QString("Save rich-text memo"));
  }

  void wordWrapAndEditingButtons() {
    Page page;
    // Wrapping was on, so one click turns it off in the editor and the button follows.
    QTest::mouseClick(page.bar.Button(C::btnWrap), Qt::LeftButton);
    QVERIFY(!page.editor.WordWrap());
    QVERIFY(!page.bar.Button(C::btnWrap)->isChecked());
    page.editor.SetSelection(0, 5);
    QTest::mouseClick(page.bar.Button(C::btnCut), Qt::LeftButton);
    // This is the page's own headless clipboard, so the test neither needs nor disturbs the
    // desktop's.
    QCOMPARE(QString::fromStdString(page.clipboard.PlainText()), QString("Hello"));
    QTest::mouseClick(page.bar.Button(C::btnUndo), Qt::LeftButton);
    // Undo takes back the cut as a whole and brings the five letters back in place.
    QCOMPARE(QString::fromStdString(page.editor.Text()), QString("Hello world\n"));
  }
};

QTEST_MAIN(FormatBarWidgetTest)
#include "format_bar_test.moc"
