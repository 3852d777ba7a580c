// Pictures of the windows, saved under the build tree (gui-screenshots/) to be looked at:
// the main window over the sample knowledge base and the password dialog, at the pixel ratio
// the run gives (the test runs once more with QT_SCALE_FACTOR=2). Nothing is compared pixel
// by pixel; a picture must have the window's size and show more than a blank.
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QLineEdit>
#include <QTest>

#include "engine/dataset/tarn_session.h"
#include "gui/password_dialog.h"
#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;

namespace {

std::string ReadFixture(const std::string& name) {
  QFile file(QStringLiteral(RICHTEXT_FIXTURE_DIR "/") + QString::fromStdString(name));
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read fixture %s", name.c_str());
  return file.readAll().toStdString();
}

// Whether the document holds a table and a picture somewhere.
bool HoldsTableAndPicture(const QTextDocument& document) {
  bool table = false, picture = false;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextCursor cursor(block);
    if (cursor.currentTable() != nullptr) table = true;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().isImageFormat()) picture = true;
    }
  }
  return table && picture;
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
    SaveScreenshot(w, "main_window");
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
    SaveScreenshot(w, "main_window_bookmarks_example");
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
      SaveScreenshot(w, names[page]);
    }
  }

  // The text pages over a topic whose tutorial has a heading, a bullet list, a table, a
  // picture, links and code, with rich text in its example and notes too.
  void textPagesShowTablesPicturesAndLinks() {
    WindowFixture fixture;
    tarvalo::testing::TTopicData topic = tarvalo::testing::Topic(1, 0, 1);
    topic.topic = "Heap sort";
    topic.content = ReadFixture("handwritten_pictures_and_links.rtf");
    topic.example = ReadFixture("richedit_tutorial.rtf");
    topic.notes = ReadFixture("richedit_table.rtf");
    tarvalo::testing::WriteTopics(fixture.DataDir(), {topic, tarvalo::testing::Topic(2, 0, 2)});
    gui::TMainWindow& w = fixture.Start();
    w.showNormal();
    w.resize(1280, 800);
    ClickNode(w.TopicTree(), 1);
    QVERIFY(HoldsTableAndPicture(*w.TutorView().Widget()->document()));
    QVERIFY(!w.TutorView().Links().empty());
    const char* names[] = {"rich_tutor", "rich_example", "rich_notes"};
    for (int page : {rpTutor, rpExample, rpNotes}) {
      w.RightPages().setCurrentIndex(page);
      QTest::qWait(20);
      SaveScreenshot(w, names[page]);
    }
    QCOMPARE(ModalDriver::Instance().TakeMessages(), QStringList());
  }

  void passwordDialog() {
    gui::TQtPasswordDialog dialog(tarn::DefaultSession());
    dialog.show();
    QTest::qWait(20);
    QTest::keyClicks(dialog.Edit(), "secret");
    SaveScreenshot(dialog, "password_dialog");
    dialog.reject();
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
