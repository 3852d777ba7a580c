// Pictures of the windows, saved under the build tree (gui-screenshots/) to be looked at:
// the main window over the sample knowledge base and the password dialog, at the pixel ratio
// the run gives (the test runs once more with QT_SCALE_FACTOR=2). Nothing is compared pixel
// by pixel; a picture must have the window's size and show more than a blank.
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <QTest>

#include "engine/dataset/tarn_session.h"
#include "gui/password_dialog.h"
#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;

namespace {

// Saves the widget's picture and checks it.
void Shoot(QWidget& widget, const QString& name) {
  const QPixmap picture = widget.grab();
  const qreal ratio = widget.devicePixelRatioF();
  const QString directory = QString::fromStdString(tarntest::BuildDir()) + "/gui-screenshots";
  QDir().mkpath(directory);
  const QString file = QString("%1/%2@%3x.png").arg(directory, name).arg(ratio);
  QVERIFY(picture.save(file));
  const QImage image(file);
  QCOMPARE(image.size(), widget.size() * ratio);
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  QVERIFY2(colours.size() > 16, qPrintable(file + " is blank"));
  qInfo("%s", qPrintable(file));
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void mainWindowOverTheSample() {
    if (!HaveSample()) QSKIP("no sample knowledge base");
    WindowFixture fixture;
    fixture.CopySample();
    gui::TMainWindow& w = fixture.Start();
    w.showNormal();
    w.resize(1100, 720);
    w.TopicTree().ExpandAll();
    QTest::qWait(50);
    Shoot(w, "main_window");
    // Two bookmarks, the second pending, and a topic with an example.
    const QModelIndex cpp = w.TopicTree().model()->index(0, 0);
    const int basics = cpp.model()->index(0, 0, cpp).data(Qt::UserRole + 1).toInt();
    ClickNode(w.TopicTree(), basics);
    w.Actions().setBookmark->qaction()->trigger();
    const int classes = cpp.model()->index(1, 0, cpp).data(Qt::UserRole + 1).toInt();
    ClickNode(w.TopicTree(), cpp.model()->index(0, 0, cpp.model()->index(1, 0, cpp)).data(Qt::UserRole + 1).toInt());
    w.Actions().setBookmark->qaction()->trigger();
    Q_UNUSED(classes);
    w.LeftPages().setCurrentIndex(1);
    w.RightPages().setCurrentIndex(1);
    QTest::qWait(20);
    Shoot(w, "main_window_bookmarks_example");
  }

  // Each text page with its formatting bar and ruler, at a small laptop's screen size.
  void textPagesWithTheirBarsAndRulers() {
    if (!HaveSample()) QSKIP("no sample knowledge base");
    WindowFixture fixture;
    fixture.CopySample();
    gui::TMainWindow& w = fixture.Start();
    w.showNormal();
    w.resize(1280, 800);
    const QModelIndex cpp = w.TopicTree().model()->index(0, 0);
    ClickNode(w.TopicTree(), cpp.model()->index(0, 0, cpp).data(Qt::UserRole + 1).toInt());
    const char* names[] = {"main_window_tutor", "main_window_example", "main_window_notes"};
    for (int page : {rpTutor, rpExample, rpNotes}) {
      w.RightPages().setCurrentIndex(page);
      QTest::qWait(20);
      Shoot(w, names[page]);
    }
  }

  void passwordDialog() {
    gui::TQtPasswordDialog dialog(tarn::DefaultSession());
    dialog.show();
    QTest::qWait(20);
    QTest::keyClicks(dialog.Edit(), "secret");
    Shoot(dialog, "password_dialog");
    dialog.reject();
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
