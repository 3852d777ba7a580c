// Pictures of search in the main window over the sample knowledge base, saved under the
// build tree (gui-screenshots/) to be looked at: the tree narrowed by the title filter, the
// search panel with its results and an opened topic's hits marked, and the find bar over a
// page. The program runs once more with QT_SCALE_FACTOR=2.
// Xapian's header before Qt's.
#include "app/search_updater.h"

#include <QTest>

#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;

class SearchScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void searchInTheMainWindow() {
    if (!HaveSample()) QSKIP("no sample knowledge base");
    WindowFixture fixture;
    fixture.CopySample();
    gui::TMainWindow& w = fixture.Start();
    w.showNormal();
    w.resize(1180, 760);
    QVERIFY(QTest::qWaitFor(
        [&w] { return w.SearchUpdater() != nullptr && !w.SearchUpdater()->Busy(); }, 20000));

    QTest::keyClicks(&w.TitleFilter(), "sort");
    QTest::qWait(30);
    SaveScreenshot(w, "search_title_filter");
    QTest::keyClick(&w.TitleFilter(), Qt::Key_Escape);

    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(&w.Search().Query(), "sorted data");
    QTest::keyClick(&w.Search().Query(), Qt::Key_Return);
    QVERIFY(!w.Search().Found().empty());
    QTest::qWait(30);
    SaveScreenshot(w, "search_panel");
    w.Search().hide();

    w.TutorView().Widget()->setFocus();
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(&w.PageFind().Box(), "sort");
    QTest::keyClick(&w, Qt::Key_F3);
    QTest::qWait(30);
    SaveScreenshot(w, "search_find_in_page");
  }
};

QTEST_MAIN(SearchScreenshotTest)
#include "search_screenshot_test.moc"
