// Tables the window cannot simply open or change: an enciphered topic table opened through
// the password dialog, and a topic whose record a second program holds while the user types
// a note into it.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "engine/base/engine_session.h"
#include "engine/dataset/tarn_session.h"
#include "gui/password_dialog.h"
#include "tests/gui/gui_test_support.h"

using namespace tarvalo;
using namespace tarvalo::guitest;
using tarvalo::testing::ReadTopic;
using tarvalo::testing::Topic;
using tarvalo::testing::TTopicData;

namespace {

constexpr const char* kPassword = "Tarn4ever";

// The session is entered before its passwords are looked at, and `enter` is a named local so that
// it lasts until the answer has been worked out.
bool SessionKnows(const std::string& password) {
  tarn::TTarnSession::TEnter enter(tarn::DefaultSession());
  return tarn::DefaultSession().FileSession()->HasPassword(password);
}

// The next password dialog: the user types the text and presses the button.
void TypePassword(const QString& text, bool pressOk, bool* editWasEmpty = nullptr) {
  // The handler runs later, when a dialog comes up, so `text` and `pressOk` are captured by value.
  // Only the pointer `editWasEmpty` is copied: the bool behind it must outlive the dialog. Calls
  // made one after another answer successive dialogs in that order.
  ModalDriver::Instance().Expect([=](QWidget* modal) {
    auto* dialog = qobject_cast<gui::TQtPasswordDialog*>(modal);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QString("Enter password"));
    QCOMPARE(dialog->Edit()->echoMode(), QLineEdit::Password);
    // Read before any key is sent, otherwise it would report the text typed here.
    if (editWasEmpty != nullptr) *editWasEmpty = dialog->Edit()->text().isEmpty();
    // In a fresh showing OK is off until there is text in the edit. This is checked for a second
    // dialog too, so nothing may carry over from the first.
    QVERIFY(!dialog->OkButton()->isEnabled());
    QTest::keyClicks(dialog->Edit(), text);
    QVERIFY(dialog->OkButton()->isEnabled());
    QTest::mouseClick(pressOk ? dialog->OkButton() : dialog->CancelButton(), Qt::LeftButton);
  });
}

}  // namespace

// The tests share the default session, so passwords and the prompt set there outlast a single
// window. The setup and cleanup slots keep one test's passwords from opening the next test's
// table.
class SharingTest : public QObject {
  Q_OBJECT

 private slots:
  // The session gets the address of a member of this object, so `cleanupTestCase` takes it back
  // before the object ends.
  void initTestCase() { tarn::SetPasswordDialog(&prompt_); }
  void cleanupTestCase() { tarn::SetPasswordDialog(nullptr); }
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  // The window goes first, while the session still has its passwords. They are then removed so
  // that the next enciphered table asks again, and last comes the check that no expected dialog
  // failed to appear.
  void cleanup() {
    fixture_.reset();
    tarn::DefaultSession().RemoveAllPasswords();
    QVERIFY(ModalDriver::Instance().AllAnswered());
  }

  void anEncipheredTableAsksUntilThePasswordIsRight() {
    WriteEnciphered();
    // Starts false, so the test also fails if the second dialog never came up to set it.
    bool emptyAgain = false;
    TypePassword("wrong", true);
    TypePassword(kPassword, true, &emptyAgain);
    gui::TMainWindow& w = fixture_->Start();
    QVERIFY2(emptyAgain, "the dialog keeps no password from one showing to the next");
    QCOMPARE(ModalDriver::Instance().TakeMessages(), QStringList());
    QCOMPARE(ModelShape(w.TopicTree()), std::string("1"));
    QCOMPARE(Shown(w.TutorView()), std::string("secret tutorial"));
  }

  void cancellingThePasswordDialogLeavesTheTableClosed() {
    WriteEnciphered();
    TypePassword("wrong", true);
    // Text is typed before Cancel as well, which shows that a filled edit with OK enabled is still
    // discarded.
    TypePassword("still wrong", false);
    gui::TMainWindow& w = fixture_->Start();
    const QStringList messages = ModalDriver::Instance().TakeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains("10498"), qPrintable(messages[0]));
    // The window itself opens, but with an empty tree, since the table behind it stayed closed.
    QCOMPARE(w.TopicTree().model()->rowCount(), 0);
  }

  void thePasswordDialogsButtonsFollowTheEdit() {
    gui::TQtPasswordDialog dialog(tarn::DefaultSession());
    dialog.show();
    QVERIFY(!dialog.AddButton()->isEnabled());
    QVERIFY(dialog.RemoveAllButton()->isEnabled());
    QTest::keyClicks(dialog.Edit(), "one");
    QVERIFY(dialog.AddButton()->isEnabled() && dialog.RemoveButton()->isEnabled());
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    // Adding empties the edit, and the empty edit in turn switches Add off again.
    QVERIFY(dialog.Edit()->text().isEmpty());
    QVERIFY(!dialog.AddButton()->isEnabled());
    // A password was added in this showing: OK stays enabled, and adds nothing more.
    QVERIFY(dialog.OkButton()->isEnabled());
    QVERIFY(SessionKnows("one"));
    // Remove works on the name in the edit, which Add has just cleared, so the password must be
    // typed once more.
    QTest::keyClicks(dialog.Edit(), "one");
    QTest::mouseClick(dialog.RemoveButton(), Qt::LeftButton);
    QVERIFY(!SessionKnows("one"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  void aNoteTypedWhileAnotherProgramHoldsTheRecordIsNotLost() {
    TTopicData first = Topic(1, 0, 1);
    first.notes = tarvalo::testing::Rtf("notes");
    tarvalo::testing::WriteTopics(fixture_->DataDir(), {first, Topic(2, 0, 2)});
    gui::TMainWindow& w = fixture_->Start();
    ClickNode(w.TopicTree(), 1);
    w.RightPages().setCurrentIndex(2);
    QTextEdit* notes = w.NotesEditor().Widget();
    notes->setFocus();
    // With the cursor at the end, the two keys land after "notes" and the stored text can be
    // searched for "notes!?".
    notes->moveCursor(QTextCursor::End);
    {
      // The block bounds the life of the other program: leaving it ends the child and its lock,
      // before the "?" is typed below.
      tarntest::ChildProcess other(
          tarntest::BuildProgram("tests/engine/dataset/dataset_record_lock_helper"),
          {fixture_->Path("Teknar-E.DAT")});
      other.WriteLine("lock 1");
      std::string answer;
      // Waits for the answer, so the record is surely locked before the first key. Without it the
      // key could win the race and be stored without an error.
      QVERIFY(other.ReadLine(answer));
      QCOMPARE(answer, std::string("ok"));
      // This key needs the locked record. It must give one engine error, leave the table in browse
      // state and leave the stored note as it was, while the editor keeps the "!".
      QTest::keyClicks(notes, "!");
      const QStringList messages = ModalDriver::Instance().TakeMessages();
      QCOMPARE(messages.size(), 1);
      QVERIFY2(messages[0].contains("Tarn Engine Error #"), qPrintable(messages[0]));
      QCOMPARE(w.Form().TopicTable().State(), platform::dsBrowse);
      QCOMPARE(ReadTopic(fixture_->DataDir(), 1)->notes, first.notes);
    }
    // The other program let go: the next key stores the whole note, the first key with it.
    QTest::keyClicks(notes, "?");
    // Going to another topic makes the window store the note, so the file can be read afterwards.
    ClickNode(w.TopicTree(), 2);
    QCOMPARE(ModalDriver::Instance().TakeMessages(), QStringList());
    const std::string stored = ReadTopic(fixture_->DataDir(), 1)->notes.value_or("");
    QVERIFY2(stored.find("notes!?") != std::string::npos, stored.c_str());
  }

 private:
  // The password is in the session only while the topic is appended to the enciphered table. It is
  // removed again at the end, or the window would open the table without asking and the expected
  // dialogs would never come.
  void WriteEnciphered() {
    tarvalo::testing::CreateEncipheredTopicTable(fixture_->DataDir() + "Teknar-E.DAT", kPassword);
    tarn::DefaultSession().AddPassword(kPassword);
    TTopicData topic = Topic(1, 0, 1);
    topic.content = tarvalo::testing::Rtf("secret tutorial");
    tarvalo::testing::AppendTopics(fixture_->DataDir(), "Teknar-E.DAT", {topic});
    tarn::DefaultSession().RemoveAllPasswords();
  }

  gui::TQtPasswordPrompt prompt_;
  std::unique_ptr<WindowFixture> fixture_;
};

QTEST_MAIN(SharingTest)
#include "sharing_test.moc"
