// The ruler widget driven by synthesised mouse events: dragging markers, the block and the
// margins, the guide line over an editor, and the paragraph kept in step through the bar.
#include "gui/ruler_widget.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>

#include "app/format_bar.h"
#include "app/format_bar_headless_view.h"
#include "platform/ui/headless_clipboard.h"
#include "platform/ui/headless_dialogs.h"
#include "platform/ui/headless_message_box.h"
#include "platform/ui/headless_rich_text_view.h"
#include "platform/ui/headless_shell.h"

using tarvalo::ikBlock;
using tarvalo::ikFirst;
using tarvalo::ikLeft;
using tarvalo::ikRight;
using tarvalo::gui::TRulerWidget;

namespace {

// Sends a mouse event to the widget at a point in the ruler's coordinates, as the window
// system would deliver it to a widget that holds the mouse.
void Send(QWidget* target, QEvent::Type type, QPoint rulerPoint, QWidget* ruler,
          Qt::MouseButtons buttons) {
  // `rulerPoint` stays in the ruler's coordinates for every caller, so one drag path can be sent
  // to a marker or to the ruler itself; only here is it turned into the target's own position.
  QPointF local = target->mapFrom(ruler, rulerPoint);
  QPointF global = ruler->mapToGlobal(rulerPoint);
  // Qt reports no causing button for a move; the button held during a drag travels in `buttons`
  // instead.
  Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
  // `sendEvent` delivers before it returns and leaves ownership here, so the event can live on the
  // stack and callers can check the result on the next line.
  QApplication::sendEvent(target, &event);
}

// Drags from one ruler point to another in steps, pressing on `target`.
void Drag(QWidget* target, TRulerWidget& ruler, QPoint from, QPoint to) {
  Send(target, QEvent::MouseButtonPress, from, &ruler, Qt::LeftButton);
  int steps = 4;
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on `to`. For a distance of 57,
    // dividing first would round to 14 a step and end at 56.
    QPoint at = from + (to - from) * i / steps;
    Send(target, QEvent::MouseMove, at, &ruler, Qt::LeftButton);
  }
  Send(target, QEvent::MouseButtonRelease, to, &ruler, Qt::NoButton);
}

// The geometry is relative to the ruler, which is what Send and Drag expect; a marker at (2, 2)
// sized 9 by 8 gives (6, 5).
QPoint CentreOf(QWidget* marker) { return marker->geometry().center(); }

}  // namespace

// QTest runs each private slot as a separate test, and each builds its own ruler, so no indent or
// margin carries over. Dragged values are expected at the ten at or below the raw position, which
// is why the distances below are uneven.
class RulerWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void sizeAndMarkers() {
    TRulerWidget ruler;
    ruler.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ruler));
    QCOMPARE(ruler.size(), QSize(463, 25));
    QCOMPARE(ruler.Marker(ikFirst)->geometry(), QRect(2, 2, 9, 8));
    QCOMPARE(ruler.Marker(ikLeft)->geometry(), QRect(2, 12, 9, 8));
    QCOMPARE(ruler.Marker(ikRight)->geometry(), QRect(449, 12, 9, 8));
    QCOMPARE(ruler.Marker(ikBlock)->geometry(), QRect(2, 20, 9, 7));
    // A refused indent must leave the old value in place, so the marker is still at 2 even after
    // Sync.
    QVERIFY(!ruler.Ruler().SetIndentFirst(400));
    ruler.Sync();
    QCOMPARE(ruler.Marker(ikFirst)->x(), 2);
  }

  void draggingTheFirstLineMarkerSnapsAndReleasesOnce() {
    TRulerWidget ruler;
    ruler.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ruler));
    std::vector<int> changes;
    ruler.Ruler().OnIndentChange = [&](tarvalo::TanlRuler&, int kind) { changes.push_back(kind); };
    QWidget* marker = ruler.Marker(ikFirst);
    // The raw position is 2 + 57 = 59, which snaps down to 50, not to the nearer 60.
    Drag(marker, ruler, CentreOf(marker), CentreOf(marker) + QPoint(57, 0));
    QCOMPARE(ruler.Ruler().IndentFirst(), 50);
    QCOMPARE(marker->x(), 50);
    // Four moves and a release must add up to a single notification.
    QCOMPARE(changes, std::vector<int>{ikFirst});
    QVERIFY(!ruler.Ruler().Dragging());
  }

  void aDoubleClickOnAMarkerIsReported() {
    TRulerWidget ruler;
    ruler.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ruler));
    std::vector<int> doubleClicks;
    ruler.Ruler().OnIndentDblClick = [&](tarvalo::TanlRuler&, int kind) {
      doubleClicks.push_back(kind);
    };
    QWidget* marker = ruler.Marker(ikRight);
    // This point is in the marker's own coordinates, unlike those given to Send.
    QTest::mouseDClick(marker, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(doubleClicks, std::vector<int>{ikRight});
    QVERIFY(!ruler.Ruler().Dragging());
    // The indent must not move; 449 is no multiple of ten, so an unwanted snap would show here.
    QCOMPARE(ruler.Ruler().IndentRight(), 449);
  }

  void draggingTheBlockMovesBothLeftMarkers() {
    TRulerWidget ruler;
    ruler.Ruler().SetIndentFirst(30);
    ruler.Ruler().SetIndentLeft(50);
    // Indents set directly on the ruler object reach the marker widgets through Sync.
    ruler.Sync();
    ruler.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ruler));
    QWidget* block = ruler.Marker(ikBlock);
    QPoint start(block->x() + 3, block->y() + 2);
    Drag(block, ruler, start, start + QPoint(22, 0));
    QCOMPARE(ruler.Ruler().IndentLeft(), 70);
    QCOMPARE(ruler.Ruler().IndentFirst(), 50);
    QCOMPARE(ruler.Marker(ikLeft)->x(), 70);
    QCOMPARE(ruler.Marker(ikFirst)->x(), 50);
  }

  void draggingTheLeftMarginShiftsTheMarkers() {
    TRulerWidget ruler;
    ruler.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ruler));
    QPoint edge(25, 8);
    // The margin has no marker widget, so the ruler itself receives the press. The first line
    // marker moves from 2 to 22, keeping its distance from the margin.
    Drag(&ruler, ruler, edge, QPoint(47, 8));
    QCOMPARE(ruler.Ruler().MarginLeft(), 40);
    QCOMPARE(ruler.Ruler().IndentFirst(), 22);
    QCOMPARE(ruler.Marker(ikFirst)->x(), 22);
  }

  void aMarginOfZeroDrawsItsEdgeInTheShadowColour() {
    TRulerWidget ruler;
    ruler.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ruler));
    QImage before = ruler.grab().toImage();
    QCOMPARE(before.pixel(24, 8), ruler.FaceColor().rgb());
    QVERIFY(ruler.Ruler().SetMarginLeft(0));
    ruler.Sync();
    QImage after = ruler.grab().toImage();
    QCOMPARE(after.pixel(5, 8), ruler.ShadowColor().rgb());
    // The old edge position must be repainted as ruler, not left in the face colour seen before.
    QCOMPARE(after.pixel(24, 8), ruler.RulerColor().rgb());
  }

  void theGuideLineFollowsTheDragOverTheEditor() {
    QWidget window;
    window.resize(463, 200);
    TRulerWidget ruler(&window);
    QTextEdit editor(&window);
    editor.setGeometry(0, 25, 463, 175);
    // The guide belongs to the viewport, so it can be looked up there by name once this is set.
    ruler.SetGuideViewport(editor.viewport());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* guide = editor.viewport()->findChild<QWidget*>("rulerGuide");
    QVERIFY(guide != nullptr);
    QVERIFY(!guide->isVisible());
    QWidget* marker = ruler.Marker(ikRight);
    QPoint from = CentreOf(marker);
    Send(marker, QEvent::MouseButtonPress, from, &ruler, Qt::LeftButton);
    // The press alone shows the guide, before any movement.
    QVERIFY(guide->isVisible());
    Send(marker, QEvent::MouseMove, from - QPoint(100, 0), &ruler, Qt::LeftButton);
    QCOMPARE(ruler.Ruler().IndentRight(), 340);
    // 344 is the snapped indent 340 plus 4, the middle of a marker 9 wide. Mapping from the window
    // allows for the editor's frame around its viewport.
    int expected = editor.viewport()->mapFrom(&window, QPoint(344, 0)).x();
    QImage shot = editor.viewport()->grab().toImage();
    bool dotted = false;
    // A dotted line has gaps, so one row could miss it; several rows are each compared with a
    // pixel 3 to the right, off the line.
    for (int y = 0; y < 6; ++y)
      dotted |= shot.pixelColor(expected, y) != shot.pixelColor(expected + 3, y);
    QVERIFY2(dotted, "the guide line is drawn at the marker");
    Send(marker, QEvent::MouseButtonRelease, from - QPoint(100, 0), &ruler, Qt::NoButton);
    QVERIFY(!guide->isVisible());
  }

  void releasingAMarkerSetsTheParagraphThroughTheBar() {
    platform::HeadlessClipboard clipboard;
    platform::HeadlessShell shell;
    platform::HeadlessRichTextView editor(clipboard, shell);
    editor.LoadFromBytes("{\\rtf1\\ansi text\\par}");
    platform::HeadlessFileDialog files;
    platform::HeadlessColorDialog colors;
    platform::HeadlessPrintDialog printer;
    platform::HeadlessMessageBox messages;
    tarvalo::THeadlessFormatBarView view;
    tarvalo::TBox1 bar(view, {files, colors, printer, messages, {}, {}, 96});
    TRulerWidget ruler;
    bar.SetRuler(&ruler.Ruler());
    bar.SetRichEditor(&editor);
    ruler.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ruler));
    QWidget* marker = ruler.Marker(ikFirst);
    // One pixel further than the 57 dragged in the first line test, which is enough to reach 60
    // instead of 50.
    Drag(marker, ruler, CentreOf(marker), CentreOf(marker) + QPoint(58, 0));
    QCOMPARE(ruler.Ruler().IndentFirst(), 60);
    // The test sets no callback of its own, so the paragraph can only have changed through the
    // bar.
    QCOMPARE(editor.Paragraph().firstIndent, 34);
    // The ruler is declared after the bar and so destroyed before it; detaching first keeps the
    // bar from holding a pointer to a dead ruler.
    bar.SetRuler(nullptr);
  }
};

// Supplies `main` with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(RulerWidgetTest)
#include "ruler_widget_test.moc"
