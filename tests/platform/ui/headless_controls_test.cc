// The smaller headless controls where they hold logic: pages, status bar, actions, and the
// parsers of the system information.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/headless_action.h"
#include "platform/ui/headless_page_control.h"
#include "platform/ui/headless_status_bar.h"
#include "platform/ui/linux_system_info.h"

namespace platform {
namespace {

// Checks the logic of small user interface parts that work without a screen, and the functions
// that parse the texts Linux gives about itself. Each control is driven through its public calls,
// and its state, recorded history or callback count is compared afterwards. The parsers get fixed
// sample texts, while a last test reads the machine it runs on.
TEST(HeadlessPageControl, HidingTheActivePageActivatesTheNextVisibleOne) {
  HeadlessPageControl pages;
  int changes = 0;
  pages.OnChange = [&] { ++changes; };
  for (const char* caption : {"Tutor", "Example", "Notes", "List"}) pages.AddPage(caption, 24);
  EXPECT_EQ(pages.ActivePage(), 0u);
  pages.SetPageVisible(3, false);
  EXPECT_THROW(pages.SetActivePage(3), std::invalid_argument);

  pages.SetActivePage(2);
  // Page 3 is already hidden, so the search after page 2 finds nothing and falls back to page 1.
  pages.SetPageVisible(2, false);  // no visible page after it: the one before
  EXPECT_EQ(pages.ActivePage(), 1u);
  pages.SetPageVisible(1, false);
  pages.SetPageVisible(0, false);
  EXPECT_EQ(pages.ActivePage(), std::nullopt);
  // With no page active, showing one makes it active at once.
  pages.SetPageVisible(2, true);
  EXPECT_EQ(pages.ActivePage(), 2u);
  // The six are: page 0 on adding, 2 by SetActivePage, 1, 0 and none by hiding, and 2 by showing.
  // Hiding the inactive page 3 and the refused SetActivePage(3) do not count.
  EXPECT_EQ(changes, 6);  // the first page added became active too

  pages.SetPageImage(1, 26);
  EXPECT_EQ(pages.PageImage(1), 26);
  EXPECT_EQ(pages.PageCaption(3), "List");
  EXPECT_THROW(pages.PageImage(4), std::out_of_range);
}

TEST(HeadlessStatusBar, TextPanelsGaugeAndLockIndicators) {
  HeadlessStatusBar bar;
  bar.SetPanels({{PanelKind::Text, 200, PanelAlignment::Left, ""},
                 {PanelKind::Gauge, 200, PanelAlignment::Centre, ""},
                 {PanelKind::Text, 100, PanelAlignment::Left, ""},
                 {PanelKind::CapsLock, 40, PanelAlignment::Centre, " CAPS "}});
  bar.SetPanelText(2, " Size: 900");
  EXPECT_EQ(bar.PanelText(2), " Size: 900");
  // Panel 1 exists but is a gauge, which takes no text; index 9 does not exist. The two cases
  // throw different exceptions.
  EXPECT_THROW(bar.SetPanelText(1, "x"), std::invalid_argument);
  EXPECT_THROW(bar.SetPanelText(9, "x"), std::out_of_range);

  for (int percent : {50, 130, -5, 0}) bar.SetGauge(percent);
  // Values are limited to 0..100, so 130 is kept as 100 and -5 as 0. The repeated 0 is recorded
  // again.
  EXPECT_THAT(bar.GaugeHistory(), ::testing::ElementsAre(50, 100, 0, 0));

  // A lock indicator shows its caption only while its key is on.
  EXPECT_EQ(bar.PanelText(3), "");
  bar.SetKeyState(PanelKind::CapsLock, true);
  EXPECT_EQ(bar.PanelText(3), " CAPS ");

  HeadlessStatusBar noGauge;
  noGauge.SetPanels({{}});
  EXPECT_THROW(noGauge.SetGauge(1), std::invalid_argument);
}

TEST(HeadlessAction, RunsOnlyWhileEnabledAndVisible) {
  HeadlessAction next("Next");
  int runs = 0;
  next.OnExecute = [&] { ++runs; };
  EXPECT_TRUE(next.Execute());
  next.SetEnabled(false);
  EXPECT_FALSE(next.Execute());
  // Enabled again first, so that the next refusal comes from visibility alone.
  next.SetEnabled(true);
  next.SetVisible(false);
  EXPECT_FALSE(next.Execute());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(next.ExecuteCount(), 1);
}

TEST(ActionHint, SplitsAtTheFirstBar) {
  EXPECT_EQ(ShortHint("Open|Open a file"), "Open");
  EXPECT_EQ(LongHint("Open|Open a file"), "Open a file");
  EXPECT_EQ(ShortHint("Print the Tree"), "Print the Tree");
  EXPECT_EQ(LongHint("Print the Tree"), "Print the Tree");
  EXPECT_EQ(LongHint("a|b|c"), "b|c");
}

TEST(LinuxSystemInfo, ParsesTheSystemsTexts) {
  int major = -1;
  int minor = -1;
  ParseRelease("6.1.0-18-amd64", major, minor);
  EXPECT_EQ(major, 6);
  EXPECT_EQ(minor, 1);
  ParseRelease("weird", major, minor);
  // A text without numbers must overwrite the 6 and 1 left by the call before.
  EXPECT_EQ(major, 0);
  EXPECT_EQ(minor, 0);

  EXPECT_EQ(ProcessorNameFromCpuInfo("processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                     "model name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"),
            "Intel(R) Xeon(R) CPU @ 2.20GHz");
  EXPECT_EQ(ProcessorNameFromCpuInfo("processor : 0\n"), "");

  EXPECT_EQ(
      MemoryLoadFromMemInfo("MemTotal:       1000 kB\nMemFree: 10 kB\nMemAvailable:    250 kB\n"),
      75);
  EXPECT_EQ(MemoryLoadFromMemInfo("MemTotal: 1000 kB\n"), -1);
  // The key has to match up to the colon, so MemTotalX does not pass for MemTotal.
  EXPECT_EQ(MemoryLoadFromMemInfo("MemTotalX: 1 kB\nMemAvailable: 1 kB\n"), -1);
}

TEST(LinuxSystemInfo, ReadsTheRunningSystem) {
  SystemValues values = LinuxSystemInfo().Read();
  EXPECT_EQ(values.osName, "Linux");
  // Values differ between machines, so only bounds are checked; a version above 0 shows that the
  // release text was parsed.
  EXPECT_GT(values.majorVersion, 0);
  EXPECT_GT(values.totalMemoryBytes, 0u);
  EXPECT_GE(values.processorCount, 1);
  EXPECT_FALSE(values.architecture.empty());
}

}  // namespace
}  // namespace platform
