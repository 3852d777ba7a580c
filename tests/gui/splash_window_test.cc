// The splash window: its texts and size, the moving picture, and closing when the main
// window is activated.
#include "gui/splash_window.h"

#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include "gui/about_pictures.h"

using tarvalo::gui::TSplashWindow;

class SplashWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheProductVersionAndDate() {
    TSplashWindow splash;
    splash.ShowNow();
    QVERIFY(splash.isVisible());
    QCOMPARE(splash.size(), QSize(376, 433));
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(splash.findChild<QLabel*>("splashTitle")->text(), QString("OVIK Tarvalo"));
    QCOMPARE(splash.findChild<QLabel*>("splashVersion")->text(), QString("Version 0.5.6 beta"));
    QCOMPARE(splash.findChild<QLabel*>("splashDate")->text(), QString("2000-05-07"));
    QFont title = splash.findChild<QLabel*>("splashTitle")->font();
    QVERIFY(title.bold() && title.italic());
    QLabel* version = splash.findChild<QLabel*>("splashVersion");
    QLabel* date = splash.findChild<QLabel*>("splashDate");
    // The version stands wholly to the left of the date, and the next check puts both on one line.
    QVERIFY(version->geometry().right() < date->geometry().left());
    QCOMPARE(version->geometry().top(), date->geometry().top());
  }

  void thePictureMoves() {
    TSplashWindow splash;
    splash.ShowNow();
    int frame = splash.AnimatedPicture()->Frame();
    // The frame changes only while events are handled, so this check keeps the event loop running
    // until the number differs or the wait runs out.
    QTRY_VERIFY(splash.AnimatedPicture()->Frame() != frame);
  }

  void closesWhenTheMainWindowIsActivated() {
    TSplashWindow splash;
    splash.ShowNow();
    QMainWindow main;
    // The main window is not shown yet, so the splash only starts to watch it and must stay
    // visible.
    splash.CloseWhenActivated(&main);
    QVERIFY(splash.isVisible());
    main.show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTRY_VERIFY(!splash.isVisible());
    // A closed splash must also stop its timer, or the picture would go on being animated unseen.
    QVERIFY(!splash.AnimationTimer().isActive());
  }

  void closesAtOnceForAnActiveMainWindowAndSurvivesItsEnd() {
    TSplashWindow splash;
    splash.ShowNow();
    auto main = std::make_unique<QMainWindow>();
    main->show();
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    // The window is active already, so no later activation can be relied on. The splash has to
    // close within this call, which is why the next check does not wait.
    splash.CloseWhenActivated(main.get());
    QVERIFY(!splash.isVisible());

    TSplashWindow other;
    other.ShowNow();
    auto hidden = std::make_unique<QMainWindow>();
    other.CloseWhenActivated(hidden.get());
    // `other` is still watching this window and is destroyed after it, so the splash must cope
    // with the end of a window that never became active.
    hidden.reset();  // the main window may go first
    QVERIFY(other.isVisible());
  }
};

QTEST_MAIN(SplashWindowTest)
#include "splash_window_test.moc"
