// Search in the window, driven through the real widgets: the title filter above the tree,
// the search panel (Ctrl+Shift+F) opening a topic with its hits marked, find in page
// (Ctrl+F, F3, Shift+F3, match case), a note typed and stored found at once, and another
// program's change (`tarn` as a second process) found when the window opens the table.
// Xapian's header before Qt's.
#include "app/search_query.h"
#include "app/search_updater.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTextCursor>

#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;
using tarvalo::testing::Archive;
using tarvalo::testing::Rtf;
using tarvalo::testing::Topic;
using tarvalo::testing::TTopicData;

namespace {

// 1 Algorithms (2 Sorting (3 Quick sort, 4 Merge sort), 6 Hashing), 5 Strings.
std::vector<TTopicData> Topics() {
  auto topic = [](int id, int parent, int sequence, const char* title) {
    TTopicData data = Topic(id, parent, sequence);
    data.topic = title;
    return data;
  };
  std::vector<TTopicData> topics{topic(1, 0, 1, "Algorithms"),     topic(2, 1, 1, "Sorting"),
                                 topic(3, 2, 1, "Quick sort"),     topic(4, 2, 2, "Merge sort"),
                                 topic(5, 0, 2, "Strings"),        topic(6, 1, 2, "Hashing")};
  topics[0].content = Rtf("Algorithms are recipes, step by step.");
  topics[1].content = Rtf("Sorting puts items in order. A sorted list is searched fast.");
  topics[2].content = Archive(Rtf("Quick sort partitions the items around a pivot."));
  topics[3].content = Rtf("Merge sort splits and merges.");
  topics[3].example = Rtf("merge(left, right) joins two sorted halves");
  topics[4].notes = Rtf("Strings hold text.");
  topics[5].content = Rtf("A hash table maps keys to buckets.");
  return topics;
}

// The marked places of a page, as their texts.
QStringList Marked(QTextEdit& editor) {
  QStringList texts;
  for (const QTextEdit::ExtraSelection& mark : editor.extraSelections()) {
    texts << mark.cursor.selectedText();
  }
  return texts;
}

QString Selected(QTextEdit& editor) { return editor.textCursor().selectedText(); }

}  // namespace

class SearchTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    fixture_ = std::make_unique<WindowFixture>();
    tarvalo::testing::WriteTopics(fixture_->DataDir(), Topics());
  }
  void cleanup() { fixture_.reset(); }

  void typingInTheTitleFilterNarrowsTheTree() {
    gui::TMainWindow& w = fixture_->Start();
    QVERIFY(IndexBuilt(w));
    ClickNode(w.TopicTree(), 3);
    const std::string whole = ModelShape(w.TopicTree());
    QCOMPARE(whole, std::string("1(2(3 4) 6) 5"));
    QTest::keyClicks(&w.TitleFilter(), "SORT");
    QCOMPARE(ModelShape(w.TopicTree()), std::string("1(2(3 4))"));
    QTest::keyClicks(&w.TitleFilter(), " qu");
    QCOMPARE(ModelShape(w.TopicTree()), std::string("1(2(3))"));
    QCOMPARE(w.TopicTree().Selected(), std::optional<int>(3));
    QVERIFY(w.TopicTree().isExpanded(w.TopicTree().IndexOf(2)));
    // A topic chosen in the narrowed tree is shown as any other.
    w.TitleFilter().setText("hash");
    QCOMPARE(ModelShape(w.TopicTree()), std::string("1(6)"));
    ClickNode(w.TopicTree(), 6);
    QCOMPARE(CurrentTopic(w), 6);
    QVERIFY(Shown(w.TutorView()).find("buckets") != std::string::npos);
    // Esc gives the whole tree back with the current topic still selected.
    QTest::keyClick(&w.TitleFilter(), Qt::Key_Escape);
    QVERIFY(w.TitleFilter().text().isEmpty());
    QCOMPARE(ModelShape(w.TopicTree()), whole);
    QCOMPARE(w.TopicTree().Selected(), std::optional<int>(6));
    QCOMPARE(CurrentTopic(w), 6);
  }

  void theSearchPanelsEnterOpensTheTopicWithItsHitsMarked() {
    gui::TMainWindow& w = fixture_->Start();
    QVERIFY(IndexBuilt(w));
    ClickNode(w.TopicTree(), 5);
    w.TitleFilter().setText("strings");  // hides the topic to be opened
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    gui::SearchPanel& panel = w.Search();
    QVERIFY(panel.isVisible());
    QCOMPARE(QApplication::focusWidget(), &panel.Query());
    QTest::keyClicks(&panel.Query(), "pivot items");
    QTest::keyClick(&panel.Query(), Qt::Key_Return);
    QCOMPARE(panel.Found().size(), std::size_t(1));
    QCOMPARE(CurrentTopic(w), 3);
    QCOMPARE(w.TopicTree().Selected(), std::optional<int>(3));
    QVERIFY(w.TitleFilter().text().isEmpty());
    QCOMPARE(w.RightPages().currentIndex(), int(tarvalo::rpTutor));
    QCOMPARE(Marked(*w.TutorView().Widget()), (QStringList{"items", "pivot"}));

    // A hit in an example opens the Example page; Enter in the list opens the chosen row.
    panel.Query().clear();
    QTest::keyClicks(&panel.Query(), "joins OR pivot");
    panel.Search();
    QCOMPARE(panel.Found().size(), std::size_t(2));
    const int example = panel.Found()[0].id == 4 ? 0 : 1;
    QCOMPARE(panel.Found()[static_cast<std::size_t>(example)].field, TTopicField::Example);
    panel.Results().setFocus();
    panel.Results().setCurrentRow(example);
    QTest::keyClick(&panel.Results(), Qt::Key_Return);
    QCOMPARE(CurrentTopic(w), 4);
    QCOMPARE(w.RightPages().currentIndex(), int(tarvalo::rpExample));
    QCOMPARE(Marked(*w.ExampleEditor().Widget()), QStringList{"joins"});
    // The marks go with the topic.
    ClickNode(w.TopicTree(), 1);
    QVERIFY(Marked(*w.ExampleEditor().Widget()).isEmpty());
  }

  void theSearchPanelSearchesTheSelectedBranch() {
    gui::TMainWindow& w = fixture_->Start();
    QVERIFY(IndexBuilt(w));
    gui::SearchPanel& panel = w.Search();
    w.SearchActions().searchTopics->trigger();
    QTest::keyClicks(&panel.Query(), "sort*");
    // Typing searches after a short pause.
    QTRY_COMPARE(panel.Found().size(), std::size_t(3));
    panel.Search();
    QCOMPARE(panel.Found().size(), std::size_t(3));
    ClickNode(w.TopicTree(), 4);
    panel.Scope().setCurrentIndex(1);
    QCOMPARE(panel.Found().size(), std::size_t(1));
    QCOMPARE(panel.Found()[0].id, 4);
    // A double click opens a result as Enter does.
    ClickNode(w.TopicTree(), 1);
    panel.Scope().setCurrentIndex(0);
    QListWidget& list = panel.Results();
    const QRect row = list.visualItemRect(list.item(0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(CurrentTopic(w), panel.Found()[0].id);
    // A query of broken syntax is read as well as it can be, never shown as an error.
    panel.Scope().setCurrentIndex(0);
    panel.Query().setText("title:( AND \"pivot");
    panel.Search();
    QVERIFY(ModalDriver::Instance().TakeMessages().isEmpty());
  }

  void findInPageGoesRoundThePageWithF3() {
    gui::TMainWindow& w = fixture_->Start();
    QVERIFY(IndexBuilt(w));
    ClickNode(w.TopicTree(), 2);  // "Sorting puts items in order. A sorted list is searched fast."
    w.TutorView().Widget()->setFocus();
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    gui::FindBar& find = w.PageFind();
    QVERIFY(find.isVisible());
    QTest::keyClicks(&find.Box(), "SORT");
    QCOMPARE(Marked(*w.TutorView().Widget()), (QStringList{"Sort", "sort"}));
    QCOMPARE(Selected(*w.TutorView().Widget()), QString("Sort"));
    QCOMPARE(find.Count().text(), QString("1 of 2"));
    QTest::keyClick(&w, Qt::Key_F3);
    QCOMPARE(Selected(*w.TutorView().Widget()), QString("sort"));
    QCOMPARE(w.TutorView().Widget()->textCursor().selectionStart(), 31);
    QTest::keyClick(&w, Qt::Key_F3);  // round the end
    QCOMPARE(w.TutorView().Widget()->textCursor().selectionStart(), 0);
    QTest::keyClick(&w, Qt::Key_F3, Qt::ShiftModifier);  // round the start
    QCOMPARE(w.TutorView().Widget()->textCursor().selectionStart(), 31);
    find.MatchCase().setChecked(true);
    QVERIFY(Marked(*w.TutorView().Widget()).isEmpty());
    QCOMPARE(find.Count().text(), QString("No matches"));
    find.Box().setText("sort");
    QCOMPARE(Marked(*w.TutorView().Widget()), QStringList{"sort"});
    // Another page: the same text found there.
    find.MatchCase().setChecked(false);
    ClickNode(w.TopicTree(), 4);
    w.RightPages().setCurrentIndex(tarvalo::rpExample);
    QTest::keyClick(&w, Qt::Key_F3);
    QCOMPARE(Selected(*w.ExampleEditor().Widget()), QString("sort"));
    QCOMPARE(Marked(*w.ExampleEditor().Widget()), QStringList{"sort"});
    QVERIFY(Marked(*w.TutorView().Widget()).isEmpty());
    QTest::keyClick(&find.Box(), Qt::Key_Escape);
    QVERIFY(!find.isVisible());
    QVERIFY(Marked(*w.ExampleEditor().Widget()).isEmpty());
  }

  void aNoteTypedAndStoredIsFoundAtOnce() {
    gui::TMainWindow& w = fixture_->Start();
    QVERIFY(IndexBuilt(w));
    ClickNode(w.TopicTree(), 5);
    w.RightPages().setCurrentIndex(tarvalo::rpNotes);
    w.NotesEditor().Widget()->setFocus();
    w.NotesEditor().Widget()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.NotesEditor().Widget(), " Zebras too.");
    w.SearchActions().searchTopics->trigger();
    QTest::keyClicks(&w.Search().Query(), "zebra");
    w.Search().Search();
    QVERIFY(w.Search().Found().empty());  // typed, not yet stored
    ClickNode(w.TopicTree(), 1);          // moving on stores the notes
    QTRY_COMPARE(w.Search().Found().size(), std::size_t(1));
    QCOMPARE(w.Search().Found()[0].id, 5);
    QCOMPARE(w.Search().Found()[0].field, TTopicField::Notes);
  }

  void anotherProgramsChangeIsFoundWhenTheWindowOpensTheTableAgain() {
    QVERIFY(IndexBuilt(fixture_->Start()));
    fixture_->Stop();
    const tarntest::RunResult run = tarntest::RunProgram(
        tarntest::BuildProgram("tools/tarn"),
        {"update", fixture_->Path("Teknar-E.DAT"), "--key", "[6]", "--set",
         R"({"Notes": "open addressing"})"});
    QVERIFY2(run.exitCode == 0, run.err.c_str());
    gui::TMainWindow& w = fixture_->Start();
    w.SearchActions().searchTopics->trigger();
    QTest::keyClicks(&w.Search().Query(), "addressing");
    w.Search().Search();
    // The index catches up beside the window and the panel shows the topic then.
    QTRY_COMPARE_WITH_TIMEOUT(w.Search().Found().size(), std::size_t(1), 10000);
    QCOMPARE(w.Search().Found()[0].id, 6);
  }

 private:
  // Waits for the window's index to be built.
  static bool IndexBuilt(gui::TMainWindow& w) {
    return QTest::qWaitFor([&w] { return w.SearchUpdater() != nullptr && !w.SearchUpdater()->Busy(); },
                           10000);
  }

  std::unique_ptr<WindowFixture> fixture_;
};

QTEST_MAIN(SearchTest)
#include "search_test.moc"
