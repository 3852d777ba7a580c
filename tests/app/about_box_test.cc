// The about box's system values, links and page rules.
#include "app/about_box.h"

#include <gtest/gtest.h>

#include "platform/ui/headless_shell.h"

namespace tarvalo {
namespace {

platform::SystemValues SampleValues() {
  platform::SystemValues values;
  values.osName = "Linux";
  values.osRelease = "6.1.0-18-amd64";
  values.majorVersion = 6;
  values.minorVersion = 1;
  values.totalMemoryBytes = 16706007040ULL;  // 16,314,460 KB
  values.memoryLoadPercent = 37;
  values.architecture = "x86_64";
  values.processorName = "AMD EPYC 7B13";
  values.processorCount = 15;
  return values;
}

TEST(SystemValueLinesTest, LabelsInPageOrderWithLinuxValues) {
  std::vector<TSystemValueLine> expected{
      {"Platform:", "Linux"},
      {"Major version:", "6"},
      {"Minor version:", "1"},
      {"Physical Memory Available :", "16,314,460 KB"},
      {"System Resources in use:", "37 %"},
      {"Processor Architecture:", "x86-64"},
      {"Processor Type:", "AMD EPYC 7B13"},
      {"Number of processors:", "15"},
  };
  EXPECT_EQ(SystemValueLines(SampleValues()), expected);
}

TEST(SystemValueLinesTest, MissingValuesStillReadSensibly) {
  platform::SystemValues values = SampleValues();
  values.processorName.clear();
  values.osName.clear();
  values.osRelease.clear();
  values.totalMemoryBytes = 1023;  // less than one KB
  std::vector<TSystemValueLine> lines = SystemValueLines(values, '.');
  EXPECT_EQ(lines[0].value, "Unknown");
  EXPECT_EQ(lines[3].value, "0 KB");
  EXPECT_EQ(lines[6].value, "x86-64") << "the processor type falls back to the family";
}

TEST(SystemValueLinesTest, ThousandsSeparators) {
  struct Case {
    std::uint64_t n;
    char separator;
    const char* text;
  } cases[] = {{0, ',', "0"},
               {999, ',', "999"},
               {1000, ',', "1,000"},
               {123456, '.', "123.456"},
               {1234567, ',', "1,234,567"},
               {18446744073709551615ULL, ' ', "18 446 744 073 709 551 615"}};
  for (const Case& c : cases) {
    EXPECT_EQ(WithThousandsSeparators(c.n, c.separator), c.text) << c.n;
  }
}

TEST(SystemValueLinesTest, ArchitectureNames) {
  struct Case {
    const char* machine;
    const char* name;
  } cases[] = {{"x86_64", "x86-64"},
               {"i686", "Intel x86"},
               {"i386", "Intel x86"},
               {"aarch64", "ARM 64-bit"},
               {"armv7l", "ARM"},
               {"mips64", "MIPS"},
               {"alpha", "Alpha"},
               {"ppc64le", "Power PC"},
               {"riscv64", "RISC-V"},
               {"", "Unknown"},
               {"loongarch64", "loongarch64"}};
  for (const Case& c : cases) EXPECT_EQ(ArchitectureName(c.machine), c.name) << c.machine;
}

TEST(AboutLinkTest, WebLabelOpensItsCaptionAndMailLabelStartsAMessage) {
  platform::HeadlessShell shell;
  EXPECT_TRUE(OpenAboutLink(shell, {"www.example.org", TAboutLinkKind::Web}));
  EXPECT_TRUE(OpenAboutLink(shell, {"someone@example.org", TAboutLinkKind::Mail}));
  std::vector<std::string> expected{"www.example.org", "mailto:someone@example.org?subject=TKB"};
  EXPECT_EQ(shell.OpenedLinks(), expected);
  EXPECT_EQ(std::string(kMailSubject).size(), 3u);
}

TEST(AboutLinkTest, AShellThatCannotStartAProgramIsReported) {
  platform::HeadlessShell shell;
  shell.SetCanOpen(false);
  EXPECT_FALSE(OpenAboutLink(shell, AboutPageLinks().front()));
  EXPECT_EQ(shell.OpenedLinks().size(), 1u);
}

TEST(CreditsScrollTest, RunsThroughUntilTheLastLineReachesTheBottom) {
  struct Case {
    int view;
    int content;
    int steps;  // steps until the list has run through
    int finalTop;
  } cases[] = {{100, 300, 300, -200}, {100, 40, 100, 0}, {100, 100, 100, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    TCreditsScroll scroll(c.view, c.content);
    EXPECT_EQ(scroll.ContentTop(), c.view) << "the list starts below the box";
    int steps = 0;
    while (!scroll.RunThrough() && steps < 10000) {
      scroll.Step();
      ++steps;
    }
    EXPECT_EQ(steps, c.steps) << c.view << "/" << c.content;
    EXPECT_EQ(scroll.ContentTop(), c.finalTop);
    scroll.Step();
    EXPECT_EQ(scroll.ContentTop(), c.finalTop) << "a list that has run through stays";
  }
}

TEST(CreditsScrollTest, ShrinkingKeepsTheOffsetInRange) {
  TCreditsScroll scroll(100, 300);
  for (int i = 0; i < 250; ++i) scroll.Step();
  scroll.Resize(100, 120);
  EXPECT_TRUE(scroll.RunThrough());
  EXPECT_EQ(scroll.ContentTop(), -20);
}

TEST(AboutBoxStateTest, PicturesAlternateFromTheSecond) {
  TAboutBoxState state(10, 20);
  EXPECT_EQ(state.VisiblePicture(), 1);
  state.PictureTimerTick();
  EXPECT_EQ(state.VisiblePicture(), 0);
  state.PictureTimerTick();
  EXPECT_EQ(state.VisiblePicture(), 1);
  state.PictureTimerTick();
  EXPECT_FALSE(state.PageChanged(apSystem));
  EXPECT_EQ(state.VisiblePicture(), 0) << "other pages leave the pictures alone";
  EXPECT_TRUE(state.PageChanged(apAboutMe)) << "the first page restarts the timer";
  EXPECT_EQ(state.VisiblePicture(), 1);
}

TEST(AboutBoxStateTest, CreditsShowTheirExtrasOnlyAfterRunningThroughEachVisit) {
  TAboutBoxState state(10, 20);
  state.CreditsTick();
  EXPECT_EQ(state.Credits().ContentTop(), 10) << "the list moves only on its page";
  EXPECT_FALSE(state.CreditsScrolling());
  state.PageChanged(apCredits);
  EXPECT_TRUE(state.CreditsScrolling());
  for (int i = 0; i < 19; ++i) state.CreditsTick();
  EXPECT_FALSE(state.CreditsExtrasShown());
  state.CreditsTick();
  EXPECT_TRUE(state.CreditsExtrasShown());
  EXPECT_FALSE(state.CreditsScrolling());

  state.PageChanged(apWhatsNew);
  state.PageChanged(apCredits);
  EXPECT_FALSE(state.CreditsExtrasShown()) << "coming back starts the list again";
  EXPECT_EQ(state.Credits().ContentTop(), 10);
  EXPECT_TRUE(state.CreditsScrolling());
}

}  // namespace
}  // namespace tarvalo
