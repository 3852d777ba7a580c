// The main window over the sample knowledge base and small tables: start-up, the tree, the
// tutorial's topic links, Prior and Next, the keyboard, and a missing or damaged topic table.
#include <QApplication>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <fstream>
#include <set>

#include "app/headless_main_window.h"
#include "app/topic_link.h"
#include "gui/icons.h"
#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;

// Each slot works on a WindowFixture of its own: the slot first puts tables into the fixture's
// directory if it needs them, then Start() makes the window that reads them. Afterwards the slot
// acts on the real widgets and checks the tree's model, the status panels and the message boxes
// that ModalDriver caught.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every slot. The window is not made yet, so that a slot can still
  // choose the files it starts on.
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() {
    // The window goes first, so that a dialog opened while it closes counts too. The driver is one
    // object for the whole run, and a handler left in its queue would answer a dialog of the next
    // test.
    fixture_.reset();
    QVERIFY(ModalDriver::Instance().AllAnswered());
  }

  void startsOnTheSampleWithTheTreeInOrderAndTheFirstTopicShown() {
    if (!HaveSample()) QSKIP("no sample knowledge base");
    fixture_->CopySample();
    gui::TMainWindow& w = fixture_->Start();
    // An empty list means that start-up raised no message box; the call also empties the driver's
    // record.
    QCOMPARE(ModalDriver::Instance().TakeMessages(), QStringList());
    QCOMPARE(w.windowTitle(), QString("OVIK Tarvalo"));
    QCOMPARE(ModelCount(*w.TopicTree().model()), 43);
    // The same tree as the logic builds without windows.
    tarntest::TempDir other;
    // The logic without windows gets copies in a second directory, because the open window is
    // still using the first.
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      std::filesystem::copy_file(fixture_->DataDir() + "Teknar-E" + extension,
                                 other.path() + "/Teknar-E" + extension);
    }
    {
      THeadlessMainWindow headless(other.path() + "/tarvalo", other.File("config"));
      headless.Start();
      QCOMPARE(ModelShape(w.TopicTree()), tarvalo::testing::Shape(headless.topicTree.Nodes()));
    }
    // The topic's ID is kept in the item under UserRole + 1. Reading it from the model keeps the
    // test free of the sample's own numbers.
    const int first = w.TopicTree().model()->index(0, 0).data(Qt::UserRole + 1).toInt();
    QCOMPARE(w.TopicTree().Selected(), std::optional<int>(first));
    QCOMPARE(CurrentTopic(w), first);
    QVERIFY(!Shown(w.TutorView()).empty());
    QVERIFY(w.Status().PanelText(2).starts_with(" Size: "));
    QVERIFY(w.Status().PanelText(3).starts_with(" Zipped: "));
    QCOMPARE(w.RightPages().tabText(0), QString("Tutor"));
    QVERIFY(!w.RightPages().isTabVisible(3));
    QCOMPARE(w.Status().PanelText(7).size(), std::size_t(8));  // mm/dd/yy
  }

  void aClickOnANodeShowsItsTutorialAndSizes() {
    if (!HaveSample()) QSKIP("no sample knowledge base");
    fixture_->CopySample();
    gui::TMainWindow& w = fixture_->Start();
    // Kept before the click, to show afterwards that the tutorial really changed.
    const std::string firstText = Shown(w.TutorView());
    const int second = w.TopicTree().model()->index(1, 0).data(Qt::UserRole + 1).toInt();
    ClickNode(w.TopicTree(), second);
    QCOMPARE(CurrentTopic(w), second);
    QCOMPARE(w.TopicTree().Selected(), std::optional<int>(second));
    QVERIFY(Shown(w.TutorView()) != firstText);
    QVERIFY(w.Status().PanelText(2).starts_with(" Size: "));
    // The selected node shows picture 0; the others their Status; the Tutor page picture 24.
    auto iconOf = [&](int key) {
      // QIcon has no comparison of its own. Copies of one icon share a cache key, so the checks
      // below hold only while ImageListIcon gives out copies of the same icon for a number.
      return w.TopicTree().IndexOf(key).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    QCOMPARE(iconOf(second), gui::ImageListIcon(0).cacheKey());
    const int first = w.TopicTree().model()->index(0, 0).data(Qt::UserRole + 1).toInt();
    QVERIFY(iconOf(first) != gui::ImageListIcon(0).cacheKey());
    QCOMPARE(w.RightPages().tabIcon(0).cacheKey(), gui::ImageListIcon(24).cacheKey());
    QCOMPARE(ModalDriver::Instance().TakeMessages(), QStringList());
  }

  void aTopicLinkIsFollowedAndPriorAndNextGoBackAndForth() {
    if (!HaveSample()) QSKIP("no sample knowledge base");
    fixture_->CopySample();
    gui::TMainWindow& w = fixture_->Start();
    const int start = CurrentTopic(w);
    // The first click in the tree starts the record of the topics visited.
    ClickNode(w.TopicTree(), w.TopicTree().model()->index(1, 0).data(Qt::UserRole + 1).toInt());
    // Back to the first topic, whose tutorial has the link wanted below; the record now ends with
    // this topic.
    ClickNode(w.TopicTree(), start);
    std::string link;
    // The last topic link of the tutorial wins; other links are passed over.
    for (const std::string& candidate : w.TutorView().Links()) {
      if (IsTopicLink(candidate)) link = candidate;
    }
    QVERIFY2(!link.empty(), "the first topic's tutorial links to another topic");
    const int target = TopicLinkTarget(link);
    QTextEdit* tutor = w.TutorView().Widget();
    QTextCursor at(tutor->document());
    // Finds the link by its text and goes two characters in, so that the click falls inside the
    // link and not on its edge. The tutorial must therefore show the link's text literally.
    at.setPosition(tutor->toPlainText().indexOf(QString::fromStdString(link)) + 2);
    const QPoint point = tutor->cursorRect(at).center();
    // cursorRect() answers in the viewport's coordinates, so the click goes to the viewport and
    // not to the QTextEdit around it.
    QTest::mouseClick(tutor->viewport(), Qt::LeftButton, {}, point);
    QCOMPARE(CurrentTopic(w), target);
    QCOMPARE(w.TopicTree().Selected(), std::optional<int>(target));
    // The topic just reached is the newest in the record: there is a way back but none forward.
    QVERIFY(w.Actions().prior->Enabled());
    QVERIFY(!w.Actions().next->Enabled());

    // Alt+Left goes back along the record without cutting it, which is why Next is enabled
    // afterwards.
    QTest::keyClick(&w, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(CurrentTopic(w), start);
    QVERIFY(w.Actions().next->Enabled());
    ClickToolButton(w.MainToolBar(), w.Actions().next->qaction());
    QCOMPARE(CurrentTopic(w), target);
    QVERIFY(!w.Actions().next->Enabled());
    QCOMPARE(ModalDriver::Instance().TakeMessages(), QStringList());
  }

  void aMissingOrDamagedTopicTableLeavesTheWindowEmpty() {
    struct Case {
      const char* name;
      std::string bytes;  // empty: no file
      // How many message boxes the start must raise: a missing table is passed over silently, a
      // damaged one is reported once.
      int messages;
    };
    for (const Case& c : {Case{"missing", "", 0}, Case{"damaged", std::string(700, 'x'), 1}}) {
      // Each case needs an empty directory, and init() made only one. The new fixture is built
      // before the old one, with its window, is destroyed.
      fixture_ = std::make_unique<WindowFixture>();
      // The stream is a temporary, so the file is written and closed before Start() reads it.
      if (!c.bytes.empty()) std::ofstream(fixture_->Path("Teknar-E.DAT")) << c.bytes;
      gui::TMainWindow& w = fixture_->Start();
      const QStringList messages = ModalDriver::Instance().TakeMessages();
      QVERIFY2(messages.size() == c.messages, c.name);
      if (c.messages > 0) QVERIFY2(messages[0].contains("Tarn Engine Error #"), qPrintable(messages[0]));
      QCOMPARE(w.TopicTree().model()->rowCount(), 0);
      QCOMPARE(Shown(w.TutorView()), std::string());
      // With no topic the size panel holds 14 spaces instead of a text starting with " Size: ".
      QCOMPARE(w.Status().PanelText(2), std::string(14, ' '));
      QVERIFY(w.isVisible());
    }
  }

  void everyCommandIsInAMenuWithAMnemonic() {
    gui::TMainWindow& w = fixture_->Start();
    // Only the direct items of each top menu are gathered, so a command moved into a submenu would
    // not be found here.
    std::set<QAction*> inMenus;
    QStringList titles;
    for (QAction* top : w.menuBar()->actions()) {
      titles << top->text();
      QVERIFY2(top->text().contains('&'), qPrintable(top->text()));
      for (QAction* item : top->menu()->actions()) inMenus.insert(item);
    }
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&Go", "&View", "&Other", "&Help"}));
    gui::TMainWindow::Commands& c = w.Actions();
    // The list is kept by hand: a new command is checked only once it is added here.
    for (gui::QtAction* command :
         {c.fileNew.get(), c.fileOpen.get(), c.fileSave.get(), c.fileSaveAs.get(), c.filePrint.get(),
          c.filePrintSetup.get(), c.fileExit.get(), c.import.get(), c.prior.get(), c.next.get(),
          c.setBookmark.get(), c.goBookmark.get(), c.deleteBookmark.get(), c.newFont.get(),
          c.cancelFont.get(), c.expandAll.get(), c.collapseAll.get(), c.cut.get(), c.copy.get(),
          c.paste.get(), c.bold.get(), c.italic.get(), c.underline.get(), c.help.get(),
          c.helpIndex.get(), c.about.get()}) {
      QVERIFY2(inMenus.contains(command->qaction()), qPrintable(command->qaction()->text()));
    }
    QCOMPARE(c.fileOpen->qaction()->shortcut(), QKeySequence("Ctrl+O"));
    QCOMPARE(c.bold->qaction()->shortcut(), QKeySequence("Ctrl+B"));
    QCOMPARE(c.about->Caption(), std::string("&About..."));
    // Alt and the mnemonic open a menu.
    QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
    QWidget* popup = QApplication::activePopupWidget();
    QVERIFY(popup != nullptr);
    // The cast gives both sides the same type, as QCOMPARE wants.
    QCOMPARE(popup, static_cast<QWidget*>(w.menuBar()->actions().front()->menu()));
    // Closes the menu again, since an open popup would take the input meant for the window.
    QTest::keyClick(popup, Qt::Key_Escape);
    // The New and Print buttons are hidden; their menu items work.
    QVERIFY(!w.MainToolBar().widgetForAction(c.newButton->qaction())->isVisible());
    QVERIFY(!w.MainToolBar().widgetForAction(c.printButton->qaction())->isVisible());
    QVERIFY(c.fileNew->Enabled());
    QCOMPARE(c.fileOpen->qaction()->toolTip(), QString("Open"));
    QCOMPARE(c.fileOpen->qaction()->statusTip(), QString("Open a file"));
  }

  void tabMovesBetweenTreePagesAndGrid() {
    gui::TMainWindow& w = fixture_->Start();
    // Presses Tab eight times from the given widget and records who has the focus after each
    // press. The key goes to the widget that has the focus at that moment, as it would for a user.
    auto chainFrom = [&](QWidget* start) {
      start->setFocus();
      std::vector<QWidget*> chain;
      for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        chain.push_back(QApplication::focusWidget());
      }
      return chain;
    };
    auto contains = [](const std::vector<QWidget*>& chain, QWidget* widget) {
      return std::find(chain.begin(), chain.end(), widget) != chain.end();
    };
    std::vector<QWidget*> chain = chainFrom(&w.TopicTree());
    QVERIFY(contains(chain, w.TutorView().Widget()));
    // The start is not recorded, so finding the tree here shows that the focus came round to it
    // again.
    QVERIFY(contains(chain, &w.TopicTree()));
    // Page 1 of the left side holds the bookmark grid, so the second round starts from the
    // tutorial.
    w.LeftPages().setCurrentIndex(1);
    chain = chainFrom(w.TutorView().Widget());
    QVERIFY(contains(chain, &w.BookmarkGrid()));
    QVERIFY(contains(chain, w.TutorView().Widget()));
    // The keyboard changes the page: the tab bar takes the arrow keys.
    w.LeftPages().tabBar()->setFocus();
    // From page 1, Left must lead to page 0.
    QTest::keyClick(w.LeftPages().tabBar(), Qt::Key_Left);
    QCOMPARE(w.LeftPages().currentIndex(), 0);
  }

  void theWindowOpensMaximisedFirstAndAsLeftAfterwards() {
    gui::TMainWindow& first = fixture_->Start();
    // A new fixture has no saved settings yet, hence the maximised window.
    QVERIFY(first.isMaximized());
    first.showNormal();
    first.resize(700, 500);
    first.Splitter().setSizes({250, 450});
    // The splitter may adjust the sizes asked for, so the ones it really took are compared. They
    // are copied because the next Start() destroys the first window, and its reference must not be
    // used after that.
    const QList<int> sizes = first.Splitter().sizes();
    gui::TMainWindow& second = fixture_->Start();
    QVERIFY(!second.isMaximized());
    QCOMPARE(second.size(), QSize(700, 500));
    QCOMPARE(second.Splitter().sizes(), sizes);
  }

 private:
  // Replaced by init() for every slot, and once more for each case of the missing or damaged
  // table.
  std::unique_ptr<WindowFixture> fixture_;
};

// The Q_OBJECT class stands in this .cc file, so the moc output has to be included after it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
