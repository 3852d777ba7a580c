// The headless dialogs and message box: scripted answers, recorded requests, defaults.
#include "platform/ui/headless_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/headless_message_box.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

// Checks dialogs that take their results from a script instead of a user. A test pushes answers
// into a queue, each Execute or Show takes the next one, and the requests are kept so that the
// test can look at what was asked. When the queue is empty the dialogs report a cancel, while the
// message box picks a button by its own fallback rules. Answers that the given options or buttons
// do not allow raise an exception.
TEST(HeadlessFileDialog, AnswersInOrderThenCancelsAndRecordsEachRequest) {
  tarntest::TempDir dir;
  tarntest::WriteFileBytes(dir.File("Teknar-E.DAT"), {1});
  HeadlessFileDialog dialog;
  dialog.Answers().Push(dir.File("Teknar-E.DAT"));
  // An empty answer is a scripted cancel. It gives the same result as the empty queue met by the
  // third call, but takes up a place in the order.
  dialog.Answers().Push(std::nullopt);

  FileDialogOptions open;
  open.filter = "OVIK Tarvalo Files|*.dat|All Files (*.*)|*.*";
  open.defaultExtension = "*.dat";
  EXPECT_EQ(dialog.Execute(FileDialogKind::Open, open), dir.File("Teknar-E.DAT"));
  EXPECT_EQ(dialog.Execute(FileDialogKind::Open, open), std::nullopt);
  EXPECT_EQ(dialog.Execute(FileDialogKind::Save, open), std::nullopt);  // queue empty
  // Cancelled calls are recorded as well.
  ASSERT_EQ(dialog.Requests().size(), 3u);
  EXPECT_EQ(dialog.Requests()[0].options, open);
  EXPECT_EQ(dialog.Requests()[2].kind, FileDialogKind::Save);
}

struct ExtensionCase {
  const char* name;
  std::string typed;
  std::string defaultExtension;
  std::string result;
};

void PrintTo(const ExtensionCase& extensionCase, std::ostream* out) { *out << extensionCase.name; }

class FileDialogExtension : public ::testing::TestWithParam<ExtensionCase> {};

// The default extension may be given bare, with a dot or as a pattern, and the three forms give
// the same result. It is added only if the last part of the path has no dot: the one in
// /tmp/a.b/memo belongs to a directory and does not count. An empty default adds nothing, not even
// a dot.
TEST_P(FileDialogExtension, AddsTheDefaultExtensionToANameWithoutOne) {
  HeadlessFileDialog dialog;
  dialog.Answers().Push(GetParam().typed);
  FileDialogOptions options;
  options.defaultExtension = GetParam().defaultExtension;
  EXPECT_EQ(dialog.Execute(FileDialogKind::Save, options), GetParam().result);
}

const ExtensionCase kExtensionCases[] = {
    {"Bare", "/tmp/memo", "rtf", "/tmp/memo.rtf"},
    {"Pattern", "/tmp/topics", "*.dat", "/tmp/topics.dat"},
    {"Dotted", "/tmp/topics", ".dat", "/tmp/topics.dat"},
    {"HasOne", "/tmp/memo.txt", "rtf", "/tmp/memo.txt"},
    {"DotInDirectory", "/tmp/a.b/memo", "rtf", "/tmp/a.b/memo.rtf"},
    {"NoDefault", "/tmp/memo", "", "/tmp/memo"},
};

INSTANTIATE_TEST_SUITE_P(Extensions, FileDialogExtension, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessFileDialog, MustExistOptionsRefuseMissingFiles) {
  tarntest::TempDir dir;
  HeadlessFileDialog dialog;
  FileDialogOptions options;
  options.title = "Load rich-text memo";
  options.filter = "Rich-text files|*.rtf";
  options.defaultExtension = "rtf";
  options.fileMustExist = true;
  dialog.Answers().Push(dir.File("missing.rtf"));
  // The refused answer is still taken from the queue. If it stayed there, the next Execute would
  // get missing.rtf, whose directory exists, and would not throw.
  EXPECT_THROW(dialog.Execute(FileDialogKind::Open, options), std::invalid_argument);

  options.fileMustExist = false;
  // Asks only for the directory: new.rtf does not exist yet but is accepted below, as saving to a
  // new file needs.
  options.pathMustExist = true;
  dialog.Answers().Push(dir.File("no/such/dir/memo.rtf"));
  EXPECT_THROW(dialog.Execute(FileDialogKind::Save, options), std::invalid_argument);
  dialog.Answers().Push(dir.File("new.rtf"));
  EXPECT_EQ(dialog.Execute(FileDialogKind::Save, options), dir.File("new.rtf"));
}

TEST(HeadlessFontAndColorDialogs, StartWithTheGivenValueAndAnswerFromTheScript) {
  HeadlessFontDialog fonts;
  TextFont chosen{"Arial", 12, fsBold, kBlack};
  fonts.Answers().Push(chosen);
  TextFont start{"MS Sans Serif", 8, 0, kBlack};
  EXPECT_EQ(fonts.Execute(start, {}), chosen);
  // The starting value is not an answer; without a script the result is empty and not the font
  // passed in.
  EXPECT_EQ(fonts.Execute(chosen, {}), std::nullopt);
  ASSERT_EQ(fonts.Requests().size(), 2u);
  EXPECT_EQ(fonts.Requests()[0].initial, start);
  EXPECT_EQ(fonts.Requests()[1].initial, chosen);

  HeadlessColorDialog colors;
  colors.Answers().Push(Color{255, 0, 0});
  EXPECT_EQ(colors.Execute(kBlack), (Color{255, 0, 0}));
  EXPECT_EQ(colors.Execute(kBlack), std::nullopt);

  HeadlessPrintDialog print;
  print.Answers().Push(true);
  EXPECT_TRUE(print.Execute());
  // A print dialog has just yes or no to give, so an empty queue means false. Requests is a plain
  // count here.
  EXPECT_FALSE(print.Execute());
  EXPECT_EQ(print.Requests(), 2);
}

const std::string kClearNote = "This will clear your Note. \r\nAre you sure?";

TEST(HeadlessMessageBox, RecordsMessagesAndAnswersFromTheScriptThenTheDefault) {
  HeadlessMessageBox box;
  // The buttons offered are a set of flags, joined with |.
  MessageButtons yesCancel = MessageButton::Yes | MessageButton::Cancel;
  box.Answers().Push(MessageButton::Cancel);
  EXPECT_EQ(box.Show(kClearNote, "Confirm", yesCancel, MessageIcon::Warning),
            MessageButton::Cancel);
  // Without script or default: the first button offered.
  EXPECT_EQ(box.Show(kClearNote, "Confirm", yesCancel, MessageIcon::Warning), MessageButton::Yes);
  // Unlike a pushed answer, the default is not used up; it holds for later messages but ranks
  // below the script.
  box.SetDefaultAnswer(MessageButton::Cancel);
  EXPECT_EQ(box.Show(kClearNote, "Confirm", yesCancel, MessageIcon::Warning),
            MessageButton::Cancel);
  // A default that the message does not offer is not taken.
  EXPECT_EQ(box.Show("Impossible to Connect...", "Error",
                     static_cast<MessageButtons>(MessageButton::Ok), MessageIcon::Error),
            MessageButton::Ok);

  ASSERT_EQ(box.Messages().size(), 4u);
  // The text is recorded with its \r\n unchanged.
  EXPECT_EQ(box.Messages()[0].text, kClearNote);
  EXPECT_EQ(box.Messages()[0].icon, MessageIcon::Warning);
  EXPECT_EQ(box.Messages()[3].caption, "Error");
  EXPECT_EQ(box.Messages()[3].answer, MessageButton::Ok);
}

TEST(HeadlessMessageBox, RefusesAnswersItDoesNotOfferAndMessagesWithoutButtons) {
  HeadlessMessageBox box;
  box.Answers().Push(MessageButton::No);
  EXPECT_THROW(box.Show("Sure?", "", MessageButton::Yes | MessageButton::Cancel, MessageIcon::None),
               std::invalid_argument);
  // With an empty set there is no first button to fall back on, so the call throws.
  EXPECT_THROW(box.Show("Nothing to press", "", 0, MessageIcon::None), std::invalid_argument);
  // Refused messages leave no record, so Messages holds just those that got an answer.
  EXPECT_TRUE(box.Messages().empty());
}

}  // namespace
}  // namespace platform
