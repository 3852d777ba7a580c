// The about box driven as a user would: its pages, the picture timer, the credits, the link
// labels (with a shell that cannot start a program) and the system values.
#include "gui/about_box.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "gui/about_pictures.h"
#include "platform/ui/headless_shell.h"
#include "platform/ui/headless_system_info.h"

using tarvalo::gui::TAboutBox;

namespace {

// Fixed values for a made-up machine. processorName is left unset, and systemPageShowsTheValues
// then expects the processor type to read the same as the architecture, so setting a name here
// affects that test.
platform::SystemValues SampleValues() {
  platform::SystemValues values;
  values.osName = "Linux";
  values.osRelease = "6.1.0-18-amd64";
  values.majorVersion = 6;
  values.minorVersion = 1;
  // The ULL suffix makes the whole product 64-bit: 8 GiB is 8,589,934,592 bytes, which a 32-bit
  // int cannot hold.
  values.totalMemoryBytes = 8ULL * 1024 * 1024 * 1024;
  values.memoryLoadPercent = 42;
  values.architecture = "aarch64";
  values.processorCount = 4;
  return values;
}

// Clicks the link text of a link label where a user would.
void ClickLink(QLabel* label) {
  // A link reacts only where its text is drawn, so the click lands 8 pixels in from the left edge
  // at mid height. The middle of a wide label could lie beyond a short text.
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(8, label->height() / 2));
}

// The text and caption of the next modal message box, which it then closes.
struct MessageSeen {
  QString text;
  QString caption;
  bool shown = false;
};
// Call this before the action that opens the box. A modal box holds up its caller in an event loop
// of its own, and the zero timer queued here fires inside that loop. The lambda keeps a reference,
// so `seen` must outlive the timer.
void CloseNextMessageBox(MessageSeen& seen) {
  QTimer::singleShot(0, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // With no message box up, `seen.shown` stays false, and the caller's check on it fails.
    if (box == nullptr) return;
    seen = {box->text(), box->windowTitle(), true};
    box->close();
  });
}

}  // namespace

// Qt Test runs the private slots on one object, so both members are shared by the tests.
class AboutBoxTest : public QObject {
  Q_OBJECT

 private:
  platform::HeadlessShell shell_;
  platform::HeadlessSystemInfo systemInfo_{SampleValues()};

 private slots:
  // Runs before each test function. A new shell drops the links recorded so far and undoes
  // SetCanOpen(false), so neither reaches the next test.
  void init() { shell_ = platform::HeadlessShell(); }

  void isAModalDialogOfFourPages() {
    TAboutBox box(nullptr, shell_, systemInfo_);
    QCOMPARE(box.windowTitle(), QString("About"));
    QCOMPARE(box.size(), QSize(370, 374));
    QVERIFY(box.isModal());
    QTabWidget* pages = box.Pages();
    QCOMPARE(pages->count(), 4);
    const char* captions[] = {"About me...", "System", "Credits", "What's New"};
    for (int i = 0; i < 4; ++i) QCOMPARE(pages->tabText(i), QString(captions[i]));
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(box.findChild<QLabel*>("version")->text(), QString("Version: 0.5.6 beta"));
    QCOMPARE(box.findChild<QLabel*>("productName")->text(), QString("OVIK Tarvalo"));
  }

  void okAndEnterAndEscapeClose() {
    {
      // Each way of closing gets a box of its own, so a result left by one cannot satisfy the
      // check of the next.
      TAboutBox box(nullptr, shell_, systemInfo_);
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      QTest::mouseClick(box.findChild<QPushButton*>("okButton"), Qt::LeftButton);
      QCOMPARE(box.result(), int(QDialog::Accepted));
      QVERIFY(!box.isVisible());
    }
    {
      TAboutBox box(nullptr, shell_, systemInfo_);
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      // The key goes to the dialog itself, not to the button, so this covers the dialog's own
      // handling of Return.
      QTest::keyClick(&box, Qt::Key_Return);
      QCOMPARE(box.result(), int(QDialog::Accepted));
    }
    {
      TAboutBox box(nullptr, shell_, systemInfo_);
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      box.Pages()->setCurrentIndex(3);
      QTest::keyClick(&box, Qt::Key_Escape);
      // A QDialog's result is Rejected before it has ever closed, so the result alone proves
      // nothing here; the visibility check shows that Escape worked.
      QVERIFY(!box.isVisible());
      QCOMPARE(box.result(), int(QDialog::Rejected));
    }
  }

  void tabReachesTheLinksAndOk() {
    TAboutBox box(nullptr, shell_, systemInfo_);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QWidget* ok = box.findChild<QPushButton*>("okButton");
    QCOMPARE(QApplication::focusWidget(), ok);
    QSet<QWidget*> reached;
    // Eight presses are enough to go round the focus chain. The OK button has the focus at the
    // start, so finding it in the set means that Tab came back to it. The set ignores the order of
    // the stops.
    for (int i = 0; i < 8; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached.insert(QApplication::focusWidget());
    }
    QVERIFY(reached.contains(box.Pages()->tabBar()));
    QVERIFY(reached.contains(box.findChild<QLabel*>("aboutLink0")));
    QVERIFY(reached.contains(ok));
  }

  void picturesAlternateOnTheTimerAndTheFirstPageRestartsIt() {
    TAboutBox box(nullptr, shell_, systemInfo_);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* first = box.findChild<QWidget*>("picture0");
    auto* second = box.findChild<QWidget*>("picture1");
    QVERIFY(!first->isVisible());
    QVERIFY(second->isVisible());
    QCOMPARE(box.PictureTimer().interval(), 2500);
    QVERIFY(box.PictureTimer().isActive());

    // Cuts the wait from 2500 ms to 5 ms; the interval of a running timer can be changed in place.
    box.PictureTimer().setInterval(5);
    QTRY_VERIFY(first->isVisible());
    // No events run between this check and the one before, so the 5 ms timer cannot swap the
    // pictures in between.
    QVERIFY(!second->isVisible());
    QTRY_VERIFY(second->isVisible());

    // Stopped by hand, so that an active timer below can only come from the return to the first
    // page. The detour over page 1 is needed because setting the current index again signals no
    // change.
    box.PictureTimer().stop();
    box.Pages()->setCurrentIndex(1);
    box.Pages()->setCurrentIndex(0);
    QVERIFY(box.PictureTimer().isActive());
    QVERIFY(second->isVisible());
  }

  void creditsScrollAndShowTheirExtrasWhenRunThrough() {
    TAboutBox box(nullptr, shell_, systemInfo_);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* extras = box.findChild<QWidget*>("creditsExtras");
    QVERIFY(!box.CreditsTimer().isActive());
    box.Pages()->setCurrentIndex(2);
    QVERIFY(box.CreditsTimer().isActive());
    QVERIFY(!extras->isVisible());
    // Kept to compare with the position after the page has been left and entered again.
    int startTop = box.State().Credits().ContentTop();
    QVERIFY(startTop > 0);

    // A zero interval fires whenever the event loop is idle, so the credits run through well
    // within the ten seconds allowed.
    box.CreditsTimer().setInterval(0);
    QTRY_VERIFY_WITH_TIMEOUT(extras->isVisible(), 10000);
    QVERIFY(box.State().Credits().RunThrough());
    QVERIFY(!box.CreditsTimer().isActive());
    QVERIFY(box.findChild<QLabel*>("creditsLink0")->isVisible());

    box.Pages()->setCurrentIndex(3);
    box.Pages()->setCurrentIndex(2);
    QVERIFY(!extras->isVisible());
    // Timers fire only from the event loop, which has not run since the page change, so the text
    // is still exactly at its start.
    QCOMPARE(box.State().Credits().ContentTop(), startTop);
  }

  void linkLabelsOpenThroughTheShell() {
    TAboutBox box(nullptr, shell_, systemInfo_);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    ClickLink(box.findChild<QLabel*>("aboutLink0"));
    ClickLink(box.findChild<QLabel*>("aboutLink1"));
    QCOMPARE(shell_.OpenedLinks().size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(shell_.OpenedLinks()[0]), QString("www.example.org/tarvalo"));
    QCOMPARE(QString::fromStdString(shell_.OpenedLinks()[1]),
             QString("mailto:tarvalo@example.org?subject=TKB"));
  }

  void aShellThatFailsShowsTheConnectError() {
    shell_.SetCanOpen(false);
    TAboutBox box(nullptr, shell_, systemInfo_);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    MessageSeen seen;
    // Armed before the click, because the click does not return until the message box has closed;
    // `seen` is filled by then.
    CloseNextMessageBox(seen);
    ClickLink(box.findChild<QLabel*>("aboutLink0"));
    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, QString("Error"));
    QCOMPARE(seen.text, QString("Impossible to Connect..."));
    QVERIFY(box.isVisible());
  }

  void systemPageShowsTheValues() {
    TAboutBox box(nullptr, shell_, systemInfo_);
    // The comparison is exact, so the two trailing spaces count.
    QCOMPARE(box.findChild<QLabel*>("systemHeading")->text(), QString("System Data  "));
    // The row's index is the number in the object names, so the order here must match the page.
    // Memory is shown in KB with grouped digits: 8,589,934,592 bytes / 1024 = 8,388,608 KB.
    struct Line {
      const char* label;
      const char* value;
    } lines[] = {{"Platform:", "Linux"},
                 {"Major version:", "6"},
                 {"Minor version:", "1"},
                 {"Physical Memory Available :", "8,388,608 KB"},
                 {"System Resources in use:", "42 %"},
                 {"Processor Architecture:", "ARM 64-bit"},
                 {"Processor Type:", "ARM 64-bit"},
                 {"Number of processors:", "4"}};
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(box.findChild<QLabel*>(QString("systemLabel%1").arg(i))->text(),
               QString(lines[i].label));
      QCOMPARE(box.findChild<QLabel*>(QString("systemValue%1").arg(i))->text(),
               QString(lines[i].value));
    }
  }

  void theRunningSystemFillsEveryValue() {
    // Without the third argument the box reads the running system, so the checks keep to what
    // holds on any Linux machine.
    TAboutBox box(nullptr, shell_);
    QVERIFY(box.findChild<QLabel*>("systemValue0")->text().startsWith("Linux"));
    QVERIFY(box.findChild<QLabel*>("systemValue7")->text().toInt() >= 1);
    QVERIFY(box.findChild<QLabel*>("systemValue3")->text().endsWith(" KB"));
  }

  void theAboutCommandShowsANewModalBoxEachTime() {
    // The first box is left on another page; the second starts on the first page again.
    QList<int> pagesAtStart;
    for (int run = 0; run < 2; ++run) {
      // Queued first, since ShowAboutBox does not return until the box closes; the lambda runs in
      // the box's own event loop.
      QTimer::singleShot(0, [&pagesAtStart] {
        auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        pagesAtStart << box->Pages()->currentIndex();
        // Leaves the box on its last page. A box kept between the runs would give {0, 3} below
        // instead of {0, 0}.
        box->Pages()->setCurrentIndex(3);
        QTest::keyClick(box, Qt::Key_Escape);
      });
      tarvalo::gui::ShowAboutBox(nullptr, shell_);
    }
    QCOMPARE(pagesAtStart, (QList<int>{0, 0}));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void releaseNotesAreReadOnlyRichText() {
    TAboutBox box(nullptr, shell_, systemInfo_);
    auto* notes = box.findChild<QTextBrowser*>("releaseNotes");
    QVERIFY(notes->isReadOnly());
    QVERIFY(notes->toPlainText().contains("0.5.6 beta"));
    // Markup taken as plain text would come back escaped, as &lt;li, so a real tag shows that the
    // notes were parsed as a list.
    QVERIFY(notes->document()->toHtml().contains("<li"));
  }
};

// Makes the QApplication that the widgets need and runs the test slots in the order they are
// declared.
QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
