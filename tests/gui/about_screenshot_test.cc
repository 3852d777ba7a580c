// Screenshots of the about box (each page) and the splash window, saved as PNG files under
// the build tree for a person to look at. Run once at the screen's own scale and once at
// twice that (QT_SCALE_FACTOR=2); the files carry the device pixel ratio in their names.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTabWidget>
#include <QTest>

#include "gui/about_box.h"
#include "gui/splash_window.h"
#include "platform/ui/headless_shell.h"
#include "platform/ui/headless_system_info.h"

namespace {

QString ScreenshotDir() {
  QString base = qEnvironmentVariable("TARN_TEST_BIN_DIR", QDir::currentPath());
  QString dir = base + "/screenshots";
  QDir().mkpath(dir);
  return dir;
}

// Grabs the window, checks that it has the window's size in device pixels and is not one
// flat colour, and saves it.
void Save(QWidget& window, const QString& name) {
  QPixmap pixmap = window.grab();
  qreal ratio = window.devicePixelRatioF();
  QCOMPARE(pixmap.size(), (QSizeF(window.size()) * ratio).toSize());
  QImage image = pixmap.toImage();
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  QVERIFY2(colours.size() > 20, qPrintable(name + " looks blank"));
  QString path = QString("%1/%2@%3x.png").arg(ScreenshotDir(), name).arg(ratio);
  QVERIFY(image.save(path));
}

}  // namespace

class AboutScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void aboutBoxPages() {
    platform::HeadlessShell shell;
    platform::SystemValues values;
    values.osName = "Linux";
    values.osRelease = "6.1.0-18-amd64";
    values.majorVersion = 6;
    values.minorVersion = 1;
    values.totalMemoryBytes = 16706007040ULL;
    values.memoryLoadPercent = 37;
    values.architecture = "x86_64";
    values.processorName = "AMD EPYC 7B13 64-Core Processor";
    values.processorCount = 15;
    platform::HeadlessSystemInfo info(values);
    tarvalo::gui::TAboutBox box(nullptr, shell, info);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const char* names[] = {"about_box_about", "about_box_system", "about_box_credits",
                           "about_box_whats_new"};
    for (int page = 0; page < 4; ++page) {
      box.Pages()->setCurrentIndex(page);
      if (page == 2) {
        box.CreditsTimer().setInterval(0);
        QTRY_VERIFY_WITH_TIMEOUT(box.State().Credits().RunThrough(), 10000);
      }
      QTest::qWait(20);
      Save(box, names[page]);
    }
  }

  void splashWindow() {
    tarvalo::gui::TSplashWindow splash;
    splash.ShowNow();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    Save(splash, "splash_window");
  }
};

QTEST_MAIN(AboutScreenshotTest)
#include "about_screenshot_test.moc"
