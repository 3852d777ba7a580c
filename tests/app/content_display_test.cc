// Showing a Content value in the tutorial view, with the sizes in the status bar; the page
// icons of the Example and Notes pages.
#include "app/content_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/content_archive.h"
#include "content/content_packer.h"
#include "platform/ui/headless_clipboard.h"
#include "platform/ui/headless_rich_text_view.h"
#include "platform/ui/headless_shell.h"
#include "platform/ui/headless_status_bar.h"

namespace tarvalo {
namespace {

// The text ends in a closing brace, and the size test below relies on this when it inserts padding
// before the last character.
std::string Rtf(const std::string& text) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 " + text +
         "\\par}";
}

std::string Archive(const std::string& text) {
  std::vector<uint8_t> packed =
      PackContent({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, TDosDateTime{});
  return std::string(packed.begin(), packed.end());
}

// The view's text without the end of its last paragraph.
std::string Shown(const platform::RichTextView& view) {
  std::string text = view.Text();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class ContentDisplayTest : public ::testing::Test {
 protected:
  // The panels must exist before DisplayContent writes to them by index.
  void SetUp() override { statusBar_.SetPanels(MainStatusPanels()); }

  // An empty optional stands for a null field. The view only borrows its bytes; a temporary such
  // as Rtf("before") lives until the call has returned.
  void Display(std::optional<std::string_view> content) {
    DisplayContent(content, view_, statusBar_);
  }

  // view_ is constructed from the clipboard and the shell, so both must be declared before it.
  platform::HeadlessClipboard clipboard_;
  platform::HeadlessShell shell_;
  platform::HeadlessRichTextView view_{clipboard_, shell_};
  platform::HeadlessStatusBar statusBar_;
};

TEST_F(ContentDisplayTest, StatusBarHasNinePanels) {
  // An assertion that stops the test, since the lines below index the panels.
  ASSERT_EQ(statusBar_.PanelCount(), 9u);
  EXPECT_EQ(statusBar_.Panels()[spGauge].kind, platform::PanelKind::Gauge);
  EXPECT_EQ(statusBar_.Panels()[spGauge].width, 200);
  EXPECT_EQ(statusBar_.Panels()[spSize].width, 100);
  EXPECT_EQ(statusBar_.Panels()[spCapsLock].format, " CAPS ");
  EXPECT_EQ(statusBar_.Panels()[spDate].format, "mm/dd/yy");
}

TEST_F(ContentDisplayTest, NullContentEmptiesTheViewAndBlanksThePanels) {
  // Something is shown first, so that the empty view and the blank panels come from the null
  // content and not from the initial state.
  Display(Rtf("before"));
  Display(std::nullopt);
  EXPECT_EQ(Shown(view_), "");
  // Blank panels hold a fixed run of spaces, 14 and 12, and not an empty text.
  EXPECT_EQ(statusBar_.PanelText(spSize), std::string(14, ' '));
  EXPECT_EQ(statusBar_.PanelText(spPacking), std::string(12, ' '));
}

TEST_F(ContentDisplayTest, RawRtfIsShownWithItsSize) {
  std::string rtf = Rtf("Raw tutorial");
  // Pads the document to 900 bytes with line feeds before the closing brace. RTF readers skip
  // them, so the shown text stays the same while the size panel counts them.
  rtf.insert(rtf.size() - 1, std::string(900 - rtf.size(), '\n'));
  ASSERT_EQ(rtf.size(), 900u);
  Display(rtf);
  EXPECT_EQ(Shown(view_), "Raw tutorial");
  EXPECT_EQ(statusBar_.PanelText(spSize), " Size: 900");
  EXPECT_EQ(statusBar_.PanelText(spPacking), " UnZipped: ");
}

// Content that is neither an archive nor RTF goes into the view as it is, and its 10 characters
// are its size.
TEST_F(ContentDisplayTest, PlainRawTextIsShownAsText) {
  Display(std::string_view("just words"));
  EXPECT_EQ(Shown(view_), "just words");
  EXPECT_EQ(statusBar_.PanelText(spSize), " Size: 10");
}

TEST_F(ContentDisplayTest, ArchiveIsUnpackedWithBothSizes) {
  std::string text = Rtf("Packed tutorial " + std::string(4000, 'x'));
  std::string archive = Archive(text);
  Display(archive);
  EXPECT_EQ(Shown(view_), "Packed tutorial " + std::string(4000, 'x'));
  // The size panel gives the unpacked length, the packing panel the length of the stored archive.
  EXPECT_EQ(statusBar_.PanelText(spSize), " Size: " + std::to_string(text.size()));
  EXPECT_EQ(statusBar_.PanelText(spPacking), " Zipped: " + std::to_string(archive.size()));
  // A gauge at 0 would also be found if it had never moved; the history shows that unpacking
  // reported progress before the gauge went back.
  ASSERT_FALSE(statusBar_.GaugeHistory().empty());
  EXPECT_EQ(statusBar_.Gauge(), 0);
}

TEST_F(ContentDisplayTest, DamagedArchiveChangesNothing) {
  Display(Rtf("previous"));
  std::string archive = Archive(Rtf("next"));
  // Without its last 10 bytes the archive cannot be unpacked. The error must come before the view
  // or a panel is touched, so the text and the " UnZipped: " of the earlier raw RTF remain.
  archive.resize(archive.size() - 10);
  EXPECT_THROW(Display(archive), EContentError);
  EXPECT_EQ(Shown(view_), "previous");
  EXPECT_EQ(statusBar_.PanelText(spPacking), " UnZipped: ");
}

// The limits themselves still count as empty: 124 bytes for an example and 112 for notes. One byte
// more changes the icon.
TEST(PageIconTest, ContentIconsStartAboveTheLimits) {
  EXPECT_EQ(ExamplePageIcon(0), kEmptyPageIcon);
  EXPECT_EQ(ExamplePageIcon(124), kEmptyPageIcon);
  EXPECT_EQ(ExamplePageIcon(125), kPageWithContentIcon);
  EXPECT_EQ(NotesPageIcon(112), kEmptyPageIcon);
  EXPECT_EQ(NotesPageIcon(113), kPageWithContentIcon);
}

}  // namespace
}  // namespace tarvalo
