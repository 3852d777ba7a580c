// Screenshots of the formatting bar above its ruler, saved as PNG files under the build tree
// for a person to look at; run at scale 1 and 2 like the other screenshot programs.
#include <QDir>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

#include "gui/format_bar.h"
#include "gui/ruler_widget.h"
#include "platform/ui/headless_clipboard.h"
#include "platform/ui/headless_dialogs.h"
#include "platform/ui/headless_message_box.h"
#include "platform/ui/headless_rich_text_view.h"
#include "platform/ui/headless_shell.h"

class FormatBarScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void barAboveRuler() {
    platform::HeadlessClipboard clipboard;
    platform::HeadlessShell shell;
    platform::HeadlessRichTextView editor(clipboard, shell);
    // RTF counts font sizes in half points and indents in twips, twentieths of a point: \fs20 is
    // 10 points, \li600 a left indent of 30 points and \fi300 a further 15 for the first line.
    editor.LoadFromBytes(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20\\fi300\\li600 "
        "\\b Bold\\b0  text\\par}");
    platform::HeadlessFileDialog files;
    platform::HeadlessColorDialog colors;
    platform::HeadlessPrintDialog printer;
    platform::HeadlessMessageBox messages;
    // Declared after the editor and the dialogs, so the page, with the bar and ruler it owns, is
    // destroyed while the objects handed to them still exist.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new tarvalo::gui::TFormatBar(
        {files, colors, printer, messages, {}, tarvalo::gui::InstalledFontNames}, &page);
    auto* ruler = new tarvalo::gui::TRulerWidget(&page);
    ruler->setFixedWidth(463);
    layout->addWidget(bar);
    layout->addWidget(ruler);
    bar->Box().SetRuler(&ruler->Ruler());
    bar->Box().SetRichEditor(&editor);
    // The selection lies inside the bold word, so the bar has a format to show.
    editor.SetSelection(0, 2);
    ruler->Sync();
    page.resize(bar->sizeHint().width(), bar->sizeHint().height() + 25);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QPixmap pixmap = page.grab();
    qreal ratio = page.devicePixelRatioF();
    // The picture is in device pixels: at ratio 2 a page of 400 by 60 must give 800 by 120.
    QCOMPARE(pixmap.size(), (QSizeF(page.size()) * ratio).toSize());
    QImage image = pixmap.toImage();
    QSet<QRgb> colours;
    // Every second pixel in both directions is enough to tell a drawn bar from an empty one.
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 20, "the bar looks blank");
    QString dir = qEnvironmentVariable("TARN_TEST_BIN_DIR", QDir::currentPath()) + "/screenshots";
    QDir().mkpath(dir);
    // The ratio is part of the name, so the runs at scale 1 and 2 don't overwrite each other's
    // picture.
    QVERIFY(image.save(QString("%1/format_bar@%2x.png").arg(dir).arg(ratio)));
  }
};

QTEST_MAIN(FormatBarScreenshotTest)
#include "format_bar_screenshot_test.moc"
