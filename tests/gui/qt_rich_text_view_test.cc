// The Qt rich-text control and its converter, driven as the user and the application drive
// them: fixtures loaded into the control and compared with the model, round trips through
// QTextDocument, positions over emoji and combining marks, link clicks with the mouse, the
// Notes editor bound to its field, the clipboard, formatting, printing to PDF and a
// screenshot of a tutorial.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <QTextTable>
#include <functional>
#include <string>
#include <vector>

#include "gui/qt_rich_text_view.h"
#include "gui/rich_text_document_converter.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/richtext/document_json.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "platform/ui/headless_shell.h"
#include "platform/ui/rich_text_field_link.h"
#include "tests/platform/db/memory_dataset.h"

namespace rt = platform::richtext;
using tarvalo::gui::QtRichTextView;

namespace {

// Every name becomes a row of the round-trip test, so a new fixture file is covered once it is
// listed here.
const std::vector<std::string> kFixtures = {
    "libreoffice_languages.rtf",  "libreoffice_lists_and_table.rtf",
    "pandoc_tutorial.rtf",        "richedit_table.rtf",
    "richedit_tutorial.rtf",      "handwritten_pictures_and_links.rtf",
    "plain_notes.txt"};

// Gives the bytes unchanged. A missing file ends the whole run through qFatal, because QVERIFY can
// only leave a function that returns nothing.
std::string ReadFixture(const std::string& name) {
  QFile file(QStringLiteral(RICHTEXT_FIXTURE_DIR "/") + QString::fromStdString(name));
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read fixture %s", name.c_str());
  return file.readAll().toStdString();
}

// Both texts as they are compared: QTest prints a std::string badly.
#define COMPARE_TEXT(actual, expected) \
  QCOMPARE(QString::fromStdString(actual), QString::fromStdString(expected))

// Pictures go to the directory the environment names, or to the current one if the variable is
// unset or empty.
QString OutputDir() {
  const QByteArray dir = qgetenv("TARN_TEST_BIN_DIR");
  return dir.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(dir);
}

// The centre of the character at a Qt position, in the viewport's coordinates.
QPoint CharacterPoint(QTextEdit& edit, int qtPosition) {
  // Takes the caret's place before and after the character and goes to the middle: with carets at
  // x 100 and 108 the point is at 105. This works only if both carets are on the same line, so the
  // character must not be the last before a line break.
  QTextCursor cursor(edit.document());
  cursor.setPosition(qtPosition);
  const QRect before = edit.cursorRect(cursor);
  cursor.setPosition(qtPosition + 1);
  const QRect after = edit.cursorRect(cursor);
  return QPoint((before.left() + after.left()) / 2 + 1, before.center().y());
}

// Press and release have points of their own, so that a test can let go of the button away from
// where it was pressed.
void Click(QTextEdit& edit, QPoint press, QPoint release) {
  QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, press);
  QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, release);
}

// Only the style is set; the other members stay as FontChange makes them.
platform::FontChange Style(int style) {
  platform::FontChange change;
  change.style = style;
  return change;
}

// Wraps a body in the smallest header the tests need: one font, and \fs20, which is 10 points
// since RTF counts half points. The space after it ends the control word, so that the body's first
// characters are not read as part of it.
std::string Rtf(const std::string& body) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 " + body + "}";
}

}  // namespace

// Most slots load RTF, act on the QTextEdit that the control wraps, and check the result in the
// model that Document() converts back. A slot named with _data fills the rows for the slot of the
// same name, which then runs once for each row. Slots that use the mouse wait for the widget to be
// exposed before they measure points in it.
class QtRichTextViewTest : public QObject {
  Q_OBJECT

 private slots:
  // Every fixture shown in the control gives back the model it was read into, and what the
  // control saves reads back the same.
  void fixturesRoundTripThroughTheControl_data() {
    QTest::addColumn<QString>("fixture");
    for (const std::string& name : kFixtures) QTest::newRow(name.c_str()) << QString::fromStdString(name);
  }

  void fixturesRoundTripThroughTheControl() {
    QFETCH(QString, fixture);
    // The model read straight from the bytes is the yardstick for both ways back: through the
    // control's document and through the RTF it saves.
    const rt::RichTextDocument model = rt::ReadRichText(ReadFixture(fixture.toStdString()));
    QtRichTextView view;
    view.LoadFromBytes(ReadFixture(fixture.toStdString()));
    const rt::RichTextDocument shown = view.Document();
    // Checked first, because the loop uses the model's indexes on the shown paragraphs too.
    QCOMPARE(shown.paragraphs.size(), model.paragraphs.size());
    for (std::size_t i = 0; i < model.paragraphs.size(); ++i) {
      COMPARE_TEXT(shown.paragraphs[i].Text(), model.paragraphs[i].Text());
      // Comparing paragraph by paragraph lets a failure name the one that differs; the comparison
      // of whole documents further down could only say that something does.
      if (!(shown.paragraphs[i] == model.paragraphs[i])) {
        // DocumentToJson takes a document, so each paragraph is put into one of its own for the
        // message.
        rt::RichTextDocument a, b;
        a.paragraphs = {shown.paragraphs[i]};
        b.paragraphs = {model.paragraphs[i]};
        QFAIL(("paragraph " + std::to_string(i) + "\nshown " + rt::DocumentToJson(a) + "model " +
               rt::DocumentToJson(b))
                  .c_str());
      }
    }
    QVERIFY(shown == model);
    COMPARE_TEXT(view.Text(), rt::PlainText(model));
    QVERIFY(rt::ReadRtf(view.SaveToRtf()) == model);
    // Neither loading nor converting nor saving may mark the text as edited.
    QVERIFY(!view.Modified());
  }

  // Shapes of documents that Qt holds in its own way: tables first, last and side by side,
  // lists of several levels, pictures inside links, empty paragraphs and cells.
  void shapesRoundTripThroughQTextDocument_data() {
    QTest::addColumn<QString>("rtf");
    // Makes one table row with cells ending at 1000, 2000 and 3000 twips. The caller's text must
    // bring a \cell for each of the three.
    const auto row = [](const char* cells) {
      return QStringLiteral("\\trowd\\trgaph50\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl ") +
             QString::fromLatin1(cells) + QStringLiteral("\\row ");
    };
    QTest::newRow("empty") << QString();
    QTest::newRow("one empty paragraph then text") << QStringLiteral("\\par x\\par");
    // Qt keeps a text block before and after a table even where the document has no text there.
    // Those blocks must not come back as empty paragraphs.
    QTest::newRow("table first and last") << row("a\\cell b\\cell c\\cell") + row("\\cell\\cell\\cell");
    QTest::newRow("text between tables")
        << row("a\\cell b\\cell c\\cell") + QStringLiteral("\\pard mid\\par") + row("d\\cell\\cell f\\cell");
    // A QTextTable has one column count for all its rows, yet the row of a single wide cell must
    // come back as one cell and not as three.
    QTest::newRow("row with fewer cells")
        << row("a\\cell b\\cell c\\cell") +
               QStringLiteral("\\trowd\\cellx1500\\pard\\intbl wide\\cell\\row\\pard after\\par");
    // The second-level item stands between two items of the first level, so the outer list has to
    // go on after it. The last bullet has no indent at all.
    QTest::newRow("list levels")
        << QStringLiteral("\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta.}}\\li720\\fi-360 one\\par"
                          "\\pard\\ilvl1{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxta.}}\\li1080\\fi-360 sub\\par"
                          "\\pard{\\*\\pn\\pnlvlbody\\pndec{\\pntxta.}}\\li720\\fi-360 two\\par"
                          "\\pard{\\*\\pn\\pnlvlblt{\\pntxtb\\bullet}} flat bullet\\par");
    // The picture is a single byte, 89 in hexadecimal, which no decoder accepts: the data has to
    // survive without being decoded.
    QTest::newRow("picture in a link")
        << QStringLiteral("{\\field{\\*\\fldinst{HYPERLINK \"http://x.org\"}}{\\fldrslt see {\\pict\\pngblip 89}}}\\par");
    // Entries 1 and 2 of the colour table hold the same colour, so a QColor alone cannot tell
    // which one a run names. \sl-300 is an exact line height of 15 points, while \sl360 with
    // \slmult1 is a multiple: 360 / 240 = 1.5 lines.
    QTest::newRow("scripts, colours and spacing")
        << QStringLiteral("{\\colortbl;\\red1\\green2\\blue3;\\red1\\green2\\blue3;}\\pard\\qj\\sb120\\sa60"
                          "\\sl-300\\tx720 x\\super 2\\nosupersub\\tab\\cf2 same\\cf1 colour\\highlight2 "
                          "back\\line next\\par\\pard\\sl360\\slmult1\\ri400 z\\strike s\\par");
    QTest::newRow("optional hyphen") << QStringLiteral("hy\\-phen\\par");
  }

  void shapesRoundTripThroughQTextDocument() {
    QFETCH(QString, rtf);
    // This test leaves the control out and runs only the two converters, one after the other.
    const rt::RichTextDocument model = rt::ReadRtf(Rtf(rtf.toStdString()));
    QTextDocument document;
    tarvalo::gui::ToQTextDocument(model, document);
    const rt::RichTextDocument back = tarvalo::gui::FromQTextDocument(document);
    if (!(back == model)) {
      QFAIL(("shown " + rt::DocumentToJson(back) + "model " + rt::DocumentToJson(model)).c_str());
    }
  }

  // The QTextDocument itself holds the tables, lists, links and pictures.
  void tutorialBecomesQtStructures() {
    QtRichTextView view;
    view.LoadFromBytes(ReadFixture("handwritten_pictures_and_links.rtf"));
    QTextDocument& document = *view.Widget()->document();
    QTextBlock heading = document.begin();
    QCOMPARE(heading.text(), QStringLiteral("Heap sort"));
    // The alignment can carry vertical flags as well; the mask leaves the horizontal part.
    QCOMPARE(heading.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(heading.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(heading.begin().fragment().charFormat().fontPointSize(), 16.0);
    QTextBlock bullet = heading.next();
    QVERIFY(bullet.textList() != nullptr);
    QCOMPARE(bullet.textList()->format().style(), QTextListFormat::ListDisc);
    // Both bullets must belong to one QTextList, not to a list each.
    QCOMPARE(bullet.textList()->count(), 2);

    int anchors = 0, images = 0, tables = 0;
    QString href;
    QList<QTextFrame*> frames = document.rootFrame()->childFrames();
    // Counts the tables among the frames directly under the root; the cast gives null for other
    // frames.
    for (QTextFrame* frame : frames) tables += qobject_cast<QTextTable*>(frame) != nullptr;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      // A fragment is a stretch of text with one format, so a link made of two formats counts as
      // two anchors here.
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.isAnchor()) {
          ++anchors;
          if (href.isEmpty()) href = format.anchorHref();
        }
        if (format.isImageFormat()) {
          ++images;
          const QTextImageFormat image = format.toImageFormat();
          // The format holds only a name. The pixels are a resource of the document, found under
          // that name as a URL.
          const QImage pixels =
              document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
          QVERIFY(!pixels.isNull());
          if (images == 1) {
            QCOMPARE(pixels.size(), QSize(12, 8));  // the PNG itself
            QCOMPARE(image.width(), 24.0);        // 360 twips at 96 dots per inch
          }
        }
      }
    }
    QCOMPARE(anchors, 2);
    QCOMPARE(href, QStringLiteral("http://www.tarvalo.org/heap"));
    QCOMPARE(images, 2);
    QCOMPARE(tables, 1);
    // The count of one table checked above guarantees that the list is not empty when front() is
    // called.
    auto* table = qobject_cast<QTextTable*>(frames.front());
    QCOMPARE(table->rows(), 1);
    QCOMPARE(table->columns(), 2);
    QCOMPARE(table->format().border(), 1.0);
    // The line break inside the cell stays a line separator within one block, so the text does not
    // fall into two paragraphs.
    QCOMPARE(table->cellAt(0, 1).firstCursorPosition().block().text(),
             QStringLiteral("in1\tin2\u2028Last line"));
  }

  // Edits in Qt come back as model changes: a new row of a table and formats typed by hand.
  void editedDocumentConvertsBack() {
    QTextDocument document;
    tarvalo::gui::ToQTextDocument(rt::ReadRtf(ReadFixture("richedit_table.rtf")), document);
    QTextTable* table = qobject_cast<QTextTable*>(document.rootFrame()->childFrames().at(0));
    QVERIFY(table != nullptr);
    // The fixture's table has three rows, so the new one has index 3, both in the table and among
    // the model's paragraphs, where a row is one paragraph.
    table->appendRows(1);
    QTextCursor cell = table->cellAt(3, 1).firstCursorPosition();
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(10, 20, 30));
    cell.insertText(QStringLiteral("Memo"), bold);
    const rt::RichTextDocument model = tarvalo::gui::FromQTextDocument(document);
    QCOMPARE(model.paragraphs.size(), 5u);
    // The cells of a row are joined by tabs, so the empty cell before the typed word leaves just
    // its tab.
    COMPARE_TEXT(model.paragraphs[3].Text(), "\tMemo\t");
    QVERIFY(model.paragraphs[3].format.tableRow.has_value());
    const rt::Run& memo = model.paragraphs[3].runs.back();
    QVERIFY(memo.format.bold);
    // A run names its colour by index, and ColorAt looks it up in this document. The parentheses
    // keep the commas between the braces from splitting the macro's argument.
    QVERIFY(model.ColorAt(memo.format.textColor) == (rt::Color{10, 20, 30}));
    COMPARE_TEXT(rt::PlainText(rt::ReadRtf(rt::WriteRtf(model))), rt::PlainText(model));
  }

  // Interface positions count code points, one per paragraph end; Qt counts UTF-16 units.
  void positionsCountCodePoints_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("selected");
    // The text is a, emoji, e, accent, b, paragraph end, emoji, z, at positions 0 to 7. Each emoji
    // takes two UTF-16 units, so position 4, the b, is position 5 in Qt.
    QTest::newRow("emoji") << 1 << 1 << QStringLiteral("\U0001F600");
    QTest::newRow("after emoji") << 2 << 2 << QStringLiteral("e\u0301");
    QTest::newRow("combining mark alone") << 3 << 1 << QStringLiteral("\u0301");
    // selectedText() writes a paragraph end as U+2029, and the three positions are the b, that end
    // and the second emoji.
    QTest::newRow("over paragraph end") << 4 << 3 << QStringLiteral("b\u2029\U0001F680");
    QTest::newRow("clamped") << 7 << 50 << QStringLiteral("z");
  }

  void positionsCountCodePoints() {
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, selected);
    QtRichTextView view;
    // RTF writes UTF-16 units as signed 16-bit numbers: the first half of the emoji, D83D, is
    // 55357, and 55357 - 65536 = -10179. The ? after each is the substitute for readers without
    // Unicode and is skipped.
    view.LoadFromBytes(Rtf("a\\u-10179?\\u-8704?e\\u769?b\\par \\u-10179?\\u-8576?z"));
    QCOMPARE(view.TextLength(), 8u);
    view.SetSelection(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    QCOMPARE(view.Widget()->textCursor().selectedText(), selected);
    QCOMPARE(view.SelStart(), static_cast<std::size_t>(start));
    // Counted in code points from the text really selected, so the clamped row expects 1 and not
    // the 50 asked for.
    QCOMPARE(view.SelLength(), static_cast<std::size_t>(selected.toUcs4().size()));
  }

  // Cells are blocks in Qt; in positions a cell end counts one, like a tab of the row text.
  void positionsOverTables() {
    QtRichTextView view;
    view.LoadFromBytes(ReadFixture("richedit_table.rtf"));
    const std::string text = view.Text();
    // Text() ends with the end of the last paragraph, which TextLength() leaves out; hence the 1.
    QCOMPARE(view.TextLength() + 1, QString::fromStdString(text).toUcs4().size() + 0u);
    // indexOf() counts UTF-16 units, which equal positions only while the text before the word has
    // no character of two units.
    const auto integer = static_cast<std::size_t>(QString::fromStdString(text).indexOf(QStringLiteral("Integer")));
    view.SetSelection(integer, 7);
    QCOMPARE(view.Widget()->textCursor().selectedText(), QStringLiteral("Integer"));
    view.SetCaret(view.TextLength());
    QCOMPARE(view.SelStart(), view.TextLength());
  }

  // PNG and JPEG pictures are shown as they are; other kinds as a placeholder of their size.
  void picturesAreShown_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("shown");
    QTest::newRow("png") << QStringLiteral("pngblip") << QStringLiteral("PNG") << true;
    QTest::newRow("jpeg") << QStringLiteral("jpegblip") << QStringLiteral("JPEG") << true;
    // The bytes are a valid PNG but are declared as a metafile. The declared kind must decide, so
    // the red picture may not appear.
    QTest::newRow("metafile") << QStringLiteral("wmetafile8") << QStringLiteral("PNG") << false;
  }

  void picturesAreShown() {
    QFETCH(QString, kind);
    QFETCH(QString, format);
    QFETCH(bool, shown);
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(QColor(220, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(red.save(&buffer, format.toLatin1().constData()));
    // The goal of 1200 by 600 twips is 80 by 40 pixels, twice the picture's own size, so a width
    // taken from the pixels would be noticed.
    const std::string rtf = Rtf("x{\\pict\\" + kind.toStdString() + "\\picwgoal1200\\pichgoal600 " +
                                bytes.toHex().toStdString() + "}\\par");
    QTextDocument document;
    tarvalo::gui::ToQTextDocument(rt::ReadRtf(rtf), document);
    QTextBlock block = document.begin();
    auto it = block.begin();
    // The first fragment is the x, the second the picture.
    ++it;
    const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
    QVERIFY(image.isValid());
    QCOMPARE(image.width(), 80.0);  // 1200 twips at 96 dots per inch
    const QImage pixels = document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    const QColor centre = pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
    // The limits leave room for the loss of JPEG, which does not keep the fill colour exactly.
    QCOMPARE(centre.red() > 180 && centre.green() < 60, shown);
    // The bytes go back as they came.
    QVERIFY(tarvalo::gui::FromQTextDocument(document).pictures.at(0).data == bytes.toStdString());
  }

  // Links that detection finds, and hyperlink fields, raise the link event on a left button
  // press and release on the same link; the shell opens them unless the handler says no.
  void clickingLinks() {
    QtRichTextView view;
    // The headless shell lists the links it is asked to open, so a click starts no browser.
    platform::HeadlessShell shell;
    view.SetShell(&shell);
    view.Widget()->resize(500, 200);
    view.Widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.Widget()));
    view.LoadFromBytes(Rtf("see www.tarvalo.org/x and {\\field{\\*\\fldinst{HYPERLINK "
                           "\"http://kb.tarvalo.org/\"}}{\\fldrslt here}} now\\par"));
    std::vector<std::string> clicked;
    bool open = true;
    // The handler reads the variable at each click, so the test can switch from letting the shell
    // open the link to refusing it.
    view.OnLinkClick = [&](const std::string& text, bool& openByShell) {
      clicked.push_back(text);
      openByShell = open;
    };
    QTextEdit& edit = *view.Widget();
    const QPoint detected = CharacterPoint(edit, 8);
    const QPoint field = CharacterPoint(edit, 28);
    const QPoint plain = CharacterPoint(edit, 1);

    Click(edit, detected, detected);
    QVERIFY(clicked.empty());  // detection is off
    view.SetAutoLinkDetection(true);
    Click(edit, detected, detected);
    Click(edit, field, field);
    Click(edit, plain, plain);
    Click(edit, detected, plain);  // released elsewhere
    // A detected link reports the text itself, a field its address and not the word "here" that it
    // shows.
    QCOMPARE(clicked, (std::vector<std::string>{"www.tarvalo.org/x", "http://kb.tarvalo.org/"}));
    QCOMPARE(shell.OpenedLinks(), clicked);
    open = false;
    Click(edit, field, field);
    // The handler was still asked a third time; only the shell was held back.
    QCOMPARE(clicked.size(), 3u);
    QCOMPARE(shell.OpenedLinks().size(), 2u);
    // Detection draws, it does not format: the saved text has no link of its own.
    QVERIFY(view.Document().paragraphs.at(0).runs.size() == 3);
  }

  // The Notes editor: typing edits the record, a link typed is found and followed, and the
  // note is stored as RTF when the record is posted.
  void typingANoteWithALinkAndFollowingIt() {
    platform::testing::TMemoryDataSet table({{"ID", platform::ftInteger}, {"Notes", platform::ftMemo}});
    table.Open();
    // The table needs a posted record first, so that the typing below edits an existing one.
    table.Append();
    table.FieldByName("ID").SetAsInteger(1);
    table.Post();
    platform::TDataSource source;
    source.SetDataSet(&table);
    QtRichTextView view;
    platform::HeadlessShell shell;
    view.SetShell(&shell);
    view.SetAutoLinkDetection(true);
    // Declared after the control and the source it refers to, so that it is destroyed before them.
    platform::RichTextFieldLink link(view);
    link.SetFieldName("Notes");
    link.SetDataSource(&source);
    QTextEdit& edit = *view.Widget();
    edit.resize(400, 150);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    QTest::keyClicks(&edit, "Read http://kb.tarvalo.org/heap first");
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, "caf");
    // The event carries the accented letter as its text, which is what the editor inserts.
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(&edit, &accented);
    QVERIFY(link.IsModified());
    // Typing alone has put the data set into the edit state; nothing is posted yet.
    QCOMPARE(table.State(), platform::dsEdit);

    std::string followed;
    // The handler leaves the flag alone, and the shell opens the link all the same: opening is the
    // default.
    view.OnLinkClick = [&](const std::string& text, bool&) { followed = text; };
    // "Read " takes five positions, so 10 is inside the address.
    const QPoint point = CharacterPoint(edit, 10);
    Click(edit, point, point);
    COMPARE_TEXT(followed, "http://kb.tarvalo.org/heap");
    QCOMPARE(shell.OpenedLinks(), std::vector<std::string>{"http://kb.tarvalo.org/heap"});

    // Typed right after a hyperlink field, text is not part of the link.
    view.SetCaret(view.TextLength());
    QTest::keyClick(&edit, Qt::Key_Return);
    view.Widget()->textCursor().insertText(QStringLiteral("see "));
    QTextCharFormat anchor;
    anchor.setAnchor(true);
    anchor.setAnchorHref(QStringLiteral("http://x.org/"));
    view.Widget()->textCursor().insertText(QStringLiteral("this"), anchor);
    // Stepping back and forward lets the caret arrive behind the link, as it does for a user who
    // places it there, instead of staying as the insertion left it.
    view.SetCaret(view.TextLength() - 1);
    view.SetCaret(view.TextLength());
    QTest::keyClicks(&edit, " then");
    const rt::Paragraph last = view.Document().paragraphs.back();
    COMPARE_TEXT(last.Text(), "see this then");
    COMPARE_TEXT(last.runs.back().text, " then");
    QVERIFY(last.runs.back().format.link.empty());

    table.Post();
    // Read only after Post(), which is when the control's text reaches the field.
    const std::string stored = table.FieldByName("Notes").AsString();
    QVERIFY(rt::IsRtf(stored));
    COMPARE_TEXT(rt::PlainText(rt::ReadRtf(stored)),
                 "Read http://kb.tarvalo.org/heap first\ncaf\u00e9\nsee this then\n");
  }

  void readOnlyKeepsTheTextButShowsFormatting() {
    QtRichTextView view;
    view.LoadFromBytes(Rtf("old topic\\par"));
    view.SetReadOnly(true);
    // Read-only holds off the user's edits, not the program's: a load still replaces the text.
    view.LoadFromBytes(Rtf("tutorial\\par"));  // the next topic: still read-only
    QTextEdit& edit = *view.Widget();
    edit.show();
    edit.setFocus();
    QTest::keyClicks(&edit, "typed");
    QTest::keyClick(&edit, Qt::Key_Delete);
    // With everything selected, a cut that removed text would leave the control empty and show up
    // below.
    view.SelectAll();
    view.CutToClipboard();
    view.PasteFromClipboard();
    COMPARE_TEXT(view.Text(), "tutorial\n");
    view.SetSelection(0, 3);
    // The formatting commands still work on read-only text. The three letters selected become a
    // run of their own, the first.
    view.ChangeFont(platform::FormatTarget::Selection, Style(platform::fsBold));
    QVERIFY(view.Document().paragraphs.at(0).runs.at(0).format.bold);
  }

  // With nothing selected, Bold changes the default format, not the word at the caret;
  // text typed there takes it.
  void boldWithoutSelectionChangesTheDefaultFormat() {
    QtRichTextView view;
    view.LoadFromBytes(Rtf("word\\par"));
    QTextEdit& edit = *view.Widget();
    edit.show();
    view.SetCaret(2);
    view.ChangeFont(platform::FormatTarget::Default, Style(platform::fsBold));
    QCOMPARE(view.Font(platform::FormatTarget::Default).style, int(platform::fsBold));
    QVERIFY(!view.Document().paragraphs.at(0).runs.at(0).format.bold);
    QVERIFY(!view.Modified());
    edit.setFocus();
    QTest::keyClicks(&edit, "XY");
    const rt::Paragraph paragraph = view.Document().paragraphs.at(0);
    COMPARE_TEXT(paragraph.Text(), "woXYrd");
    // The typed letters split the word into "wo", "XY" and "rd", and only the middle run is bold.
    QCOMPARE(paragraph.runs.size(), 3u);
    QVERIFY(paragraph.runs[1].format.bold);
    QVERIFY(view.CanUndo());
    // One Undo takes back both typed letters.
    view.Undo();
    COMPARE_TEXT(view.Text(), "word\n");
  }

  // A handler that throws inside a Qt event (a key typed, a link clicked) hands its error to
  // onError; the event goes on, and a failed link click opens nothing.
  void handlersErrorsGoToOnError() {
    QtRichTextView view;
    platform::HeadlessShell shell;
    view.SetShell(&shell);
    view.Widget()->resize(500, 200);
    view.Widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.Widget()));
    view.LoadFromBytes(Rtf("see www.tarvalo.org/x now\\par"));
    view.SetAutoLinkDetection(true);
    std::vector<std::string> errors;
    // The error arrives as an exception_ptr, so it has to be thrown again to read its message. Qt
    // does not support exceptions that leave an event handler.
    view.onError = [&](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        errors.push_back(e.what());
      }
    };
    // Set after the load, so that only the typing below can raise this error.
    view.OnChange = [] { throw std::runtime_error("record locked"); };
    view.OnLinkClick = [](const std::string&, bool&) { throw std::runtime_error("no topic"); };
    QTextEdit& edit = *view.Widget();
    edit.setFocus();
    QTest::keyClicks(&edit, "!");
    QCOMPARE(errors, std::vector<std::string>{"record locked"});
    // The caret is at the start after a load. The letter stays in the text although the handler
    // threw.
    COMPARE_TEXT(view.Text(), "!see www.tarvalo.org/x now\n");
    // The mark typed in front moves the address one place on, hence 9 where the text alone would
    // give 8.
    const QPoint link = CharacterPoint(edit, 9);
    Click(edit, link, link);
    QCOMPARE(errors, (std::vector<std::string>{"record locked", "no topic"}));
    QVERIFY(shell.OpenedLinks().empty());
  }

  // A size of 0 is held (as the smallest size the text has) and read back as 0.
  void sizeZeroIsHeld() {
    QtRichTextView view;
    view.LoadFromBytes(Rtf("word\\par"));
    view.SetSelection(0, 4);
    platform::FontChange change;
    change.size = 0;
    view.ChangeFont(platform::FormatTarget::Selection, change);
    QCOMPARE(view.Font(platform::FormatTarget::Selection).size, 0);
    // Half points are the model's unit, so the smallest size is 1, half a point, which the
    // interface gives as 0 in whole points.
    QCOMPARE(view.Document().paragraphs.at(0).runs.at(0).format.sizeHalfPoints, 1);
  }

  // Indents: the interface's points (first line absolute, left relative to it) against the
  // model's twips.
  void paragraphAttributes_data() {
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("left");
    QTest::addColumn<bool>("bullet");
    QTest::newRow("plain") << QStringLiteral("\\pard a\\par") << 0 << 0 << false;
    // A point is 20 twips. The first line starts at 720 - 360 = 360 twips, 18 points, and the
    // other lines a further 360 twips to the right, again 18.
    QTest::newRow("hanging") << QStringLiteral("\\pard\\li720\\fi-360 a\\par") << 18 << 18 << false;
    // The first line starts at 400 / 20 = 20 points and the others at 0, which is -20 relative to
    // it.
    QTest::newRow("first line in") << QStringLiteral("\\pard\\fi400 a\\par") << 20 << -20 << false;
    QTest::newRow("bullet") << QStringLiteral("\\pard{\\*\\pn\\pnlvlblt{\\pntxtb\\bullet}}\\li360\\fi-360 a\\par")
                            << 0 << 18 << true;
  }

  void paragraphAttributes() {
    QFETCH(QString, rtf);
    QFETCH(int, first);
    QFETCH(int, left);
    QFETCH(bool, bullet);
    QtRichTextView view;
    view.LoadFromBytes(Rtf(rtf.toStdString()));
    const platform::ParagraphAttributes attributes = view.Paragraph();
    QCOMPARE(attributes.firstIndent, first);
    QCOMPARE(attributes.leftIndent, left);
    QCOMPARE(attributes.bullet, bullet);
    // Written back unchanged, the paragraph keeps its model.
    const rt::ParagraphFormat before = view.Document().paragraphs.at(0).format;
    // The rows use indents that are multiples of 20 twips, so the way through whole points loses
    // nothing.
    view.SetParagraph(attributes);
    QVERIFY(view.Document().paragraphs.at(0).format == before);
  }

  void settingParagraphs() {
    QtRichTextView view;
    view.LoadFromBytes(Rtf("\\pard one\\par two\\par three\\par"));
    view.SetSelection(2, 4);  // "e" of one to "t" of two
    // Starts from the values in force, so that only the alignment and the bullet change.
    platform::ParagraphAttributes attributes = view.Paragraph();
    attributes.alignment = platform::TextAlignment::Centre;
    attributes.bullet = true;
    view.SetParagraph(attributes);
    const rt::RichTextDocument model = view.Document();
    // The selection covers both paragraphs only in part, but paragraph attributes apply to each
    // one whole; the third is not touched.
    QCOMPARE(model.paragraphs[0].format.alignment, rt::Alignment::Centre);
    QCOMPARE(model.paragraphs[1].format.list, rt::ListKind::Bullet);
    QCOMPARE(model.paragraphs[2].format.list, rt::ListKind::None);
    QVERIFY(view.Paragraph().bullet);
    QCOMPARE(view.Paragraph().alignment, platform::TextAlignment::Centre);
    QCOMPARE(view.Widget()->document()->begin().textList()->count(), 2);
    QVERIFY(view.Modified());
  }

  // Cut and copy put RTF, HTML and plain text on the clipboard; paste takes RTF first, then
  // HTML, then plain text.
  void clipboardKeepsRichText() {
    QtRichTextView source;
    // Of the two spaces after \b0 the first ends the control word and the second is text, which
    // separates "bold" from the link.
    source.LoadFromBytes(Rtf("plain \\b bold\\b0  {\\field{\\*\\fldinst{HYPERLINK \"http://x.org/\"}}"
                             "{\\fldrslt link}}\\par"));
    source.SelectAll();
    source.CopyToClipboard();
    // The data belongs to the clipboard and is valid only until its content changes, so it is read
    // before the next paste is prepared.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data->hasFormat(QStringLiteral("text/rtf")));
    QVERIFY(data->hasHtml());
    QCOMPARE(data->text(), QStringLiteral("plain bold link"));

    QtRichTextView target;
    target.LoadFromBytes(Rtf("[]\\par"));
    target.SetCaret(1);
    target.PasteFromClipboard();
    rt::Paragraph pasted = target.Document().paragraphs.at(0);
    // Pasting inside a paragraph must not bring the copied paragraph's end along, which would
    // split the brackets apart.
    COMPARE_TEXT(pasted.Text(), "[plain bold link]");
    const auto has = [&](const std::function<bool(const rt::Run&)>& test) {
      return std::any_of(pasted.runs.begin(), pasted.runs.end(), test);
    };
    QVERIFY(has([](const rt::Run& run) { return run.text == "bold" && run.format.bold; }));
    QVERIFY(has([](const rt::Run& run) { return run.text == "link" && run.format.link == "http://x.org/"; }));

    // The clipboard takes over the object, so it is not deleted here. It offers HTML and plain
    // text but no RTF, and the bold result shows that HTML was preferred.
    auto* html = new QMimeData;
    html->setHtml(QStringLiteral("<b>strong</b>"));
    html->setText(QStringLiteral("strong"));
    QApplication::clipboard()->setMimeData(html);
    target.SetCaret(0);
    target.PasteFromClipboard();
    pasted = target.Document().paragraphs.at(0);
    QVERIFY(pasted.runs.at(0).format.bold);
    COMPARE_TEXT(pasted.runs.at(0).text, "strong");

    // Plain-text mode leaves the text already there and changes what the clipboard gets: the cut
    // below offers no RTF.
    target.SetPlainTextMode(true);
    QApplication::clipboard()->setText(QStringLiteral("text"));
    target.SetCaret(0);
    target.PasteFromClipboard();
    COMPARE_TEXT(target.Text(), "textstrong[plain bold link]\n");
    target.SetSelection(0, 4);
    target.CutToClipboard();
    QVERIFY(!QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("text/rtf")));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("text"));
  }

  void printsToPdf() {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir dir;
    QtRichTextView view;
    view.LoadFromBytes(Rtf("My note on \\b heaps\\b0 : sift down.\\par"));
    const QString pdf = dir.filePath(QStringLiteral("note.pdf"));
    view.PrintToPdf(pdf.toStdString(), "Notes");
    QProcess process;
    // The dash makes pdftotext write to standard output, where the test reads it.
    process.start(pdftotext, {pdf, QStringLiteral("-")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    // The sentence runs over a bold word, so the text must stay readable across a change of font.
    QVERIFY2(process.readAllStandardOutput().contains("My note on heaps: sift down."), "text in the PDF");
  }

  // Pictures of the control showing tutorials, for people to look at.
  void screenshotsOfTutorials_data() {
    // Each row names a fixture and the file its picture is saved to.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("picture");
    QTest::newRow("tutorial") << QStringLiteral("handwritten_pictures_and_links.rtf")
                              << QStringLiteral("qt_rich_text_view_tutorial.png");
    QTest::newRow("word processor") << QStringLiteral("libreoffice_lists_and_table.rtf")
                                    << QStringLiteral("qt_rich_text_view_libreoffice.png");
    QTest::newRow("rich edit") << QStringLiteral("richedit_tutorial.rtf")
                               << QStringLiteral("qt_rich_text_view_richedit.png");
  }

  void screenshotsOfTutorials() {
    QFETCH(QString, fixture);
    QFETCH(QString, picture);
    QtRichTextView view;
    view.SetReadOnly(true);
    view.SetAutoLinkDetection(true);
    view.LoadFromBytes(ReadFixture(fixture.toStdString()));
    view.Widget()->resize(560, 420);
    view.Widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.Widget()));
    // Only the saving is checked, not the picture's content. The directory must exist already,
    // because save() does not create it.
    QVERIFY(view.Widget()->grab().save(OutputDir() + QLatin1Char('/') + picture));
  }
};

// As the class with Q_OBJECT is defined in this .cc file, its moc output is included at the end.
QTEST_MAIN(QtRichTextViewTest)
#include "qt_rich_text_view_test.moc"
