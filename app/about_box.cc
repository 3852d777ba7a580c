/*
 * Turns raw system values into labelled text, hands out fixed lists of links, credits and release
 * notes, and moves a credit list through its box pixel by pixel. The lists are function-local
 * statics returned by reference, so callers share one copy built on first use. TAboutBoxState owns
 * a TCreditsScroll: PageChanged rewinds it when the Credits page is chosen, CreditsTick then
 * advances it, and the end of the run reveals the extras. Ticks count just while that page is
 * current, so PageChanged has to come first.
 */
#include "app/about_box.h"

#include <algorithm>

namespace tarvalo {
namespace {

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string VersionCaption() { return std::string("Version: ") + kFileVersion; }

// A separator goes before a digit when the count of digits from it to the end is a multiple of
// three. For 1234567 that holds at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567; the i > 0
// test keeps 123 from starting with a separator.
std::string WithThousandsSeparators(std::uint64_t n, char separator) {
  std::string digits = std::to_string(n);
  std::string result;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += separator;
    result += digits[i];
  }
  return result;
}

// The order of the tests matters: arm64 has to be matched before the arm prefix, which would take
// it too. Matching is case-sensitive, and a name that fits no test comes back unchanged.
std::string ArchitectureName(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x86-64";
  // Takes names such as i386 and i686. The size test runs first because substr(2) throws on a text
  // shorter than two characters.
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return "Intel x86";
  if (machine == "aarch64" || machine == "arm64") return "ARM 64-bit";
  if (StartsWith(machine, "arm")) return "ARM";
  if (StartsWith(machine, "mips")) return "MIPS";
  if (StartsWith(machine, "alpha")) return "Alpha";
  if (StartsWith(machine, "ppc") || StartsWith(machine, "powerpc")) return "Power PC";
  if (StartsWith(machine, "riscv")) return "RISC-V";
  if (StartsWith(machine, "s390")) return "IBM Z";
  if (machine.empty()) return "Unknown";
  return std::string(machine);
}

// An empty processorName falls back on the architecture's name, which is "Unknown" when that is
// empty as well. The memory is divided as an integer, dropping a part of a KB: 1048576 bytes read
// "1,024 KB".
std::vector<TSystemValueLine> SystemValueLines(const platform::SystemValues& values,
                                               char thousandsSeparator) {
  const std::string& platformName = values.osName;
  std::string architecture = ArchitectureName(values.architecture);
  return {
      {"Platform:", platformName.empty() ? "Unknown" : platformName},
      {"Major version:", std::to_string(values.majorVersion)},
      {"Minor version:", std::to_string(values.minorVersion)},
      {"Physical Memory Available :",
       WithThousandsSeparators(values.totalMemoryBytes / 1024, thousandsSeparator) + " KB"},
      {"System Resources in use:", std::to_string(values.memoryLoadPercent) + " %"},
      {"Processor Architecture:", architecture},
      {"Processor Type:", values.processorName.empty() ? architecture : values.processorName},
      {"Number of processors:", std::to_string(values.processorCount)},
  };
}

const std::vector<TAboutLink>& AboutPageLinks() {
  static const std::vector<TAboutLink> links{
      {"www.example.org/tarvalo", TAboutLinkKind::Web},
      {"tarvalo@example.org", TAboutLinkKind::Mail},
  };
  return links;
}

const std::vector<TAboutLink>& CreditsPageLinks() {
  static const std::vector<TAboutLink> links{
      {"www.qt.io", TAboutLinkKind::Web},
      {"www.zlib.net", TAboutLinkKind::Web},
  };
  return links;
}

std::string LinkTarget(const TAboutLink& link) {
  if (link.kind == TAboutLinkKind::Mail) {
    return "mailto:" + link.caption + "?subject=" + kMailSubject;
  }
  return link.caption;
}

bool OpenAboutLink(platform::Shell& shell, const TAboutLink& link) {
  return shell.OpenLink(LinkTarget(link));
}

const std::vector<std::string>& CreditLines() {
  static const std::vector<std::string> lines{
      "OVIK Tarvalo",
      "a knowledge base of programming topics",
      "",
      "Design and programming",
      "the OVIK team",
      "",
      "Storage engine",
      "Tarn ISAM tables",
      "",
      "Topics and tutorials",
      "the authors of the knowledge base",
      "",
      "Compression",
      "zlib by Jean-loup Gailly and Mark Adler",
      "",
      "Windows",
      "the Qt toolkit",
      "",
      "Testing",
      "everyone who sent a report",
      "",
      "Thank you for using Tarvalo!",
  };
  return lines;
}

const std::vector<TReleaseNote>& ReleaseNotes() {
  static const std::vector<TReleaseNote> notes{
      {"0.5.6 beta",
       "2000-05-07",
       {"Bookmarks: set, go to and delete bookmarks from the tool bar and the bookmark list.",
        "Import keeps the notes you have written in the current knowledge base.",
        "A display font of your own choice for the tutorials, examples and notes.",
        "The formatting bar loads, saves and prints notes as rich text."}},
      {"0.5.0 beta",
       "2000-03-12",
       {"Links between topics: a click on a topic's name in a tutorial opens that topic.",
        "Back and forward through the last 100 topics visited.",
        "Rulers above the text pages show and change the paragraph indents."}},
      {"0.4.0",
       "2000-01-20",
       {"First release: the topic tree, tutorials, examples and notes in one window."}},
  };
  return notes;
}

// Negative heights count as 0, so EndOffset() cannot fall below the starting offset_ of 0. With
// both heights 0 the list has run through before the first step.
TCreditsScroll::TCreditsScroll(int viewHeight, int contentHeight)
    : viewHeight_(std::max(0, viewHeight)), contentHeight_(std::max(0, contentHeight)) {}

// A box of 100 with a list of 300 ends at offset 300, where ContentTop() is -200 and the list's
// end meets the box's bottom. A list of 40 in the same box ends at 100, with its top at 0.
int TCreditsScroll::EndOffset() const { return std::max(viewHeight_, contentHeight_); }

void TCreditsScroll::Step() {
  if (offset_ < EndOffset()) ++offset_;
}

// Pulls offset_ back when the new end lies nearer: RunThrough() tests for equality, and Step()
// cannot lower an offset_ that is past the end. With a farther end offset_ stays, and the list can
// scroll on from there.
void TCreditsScroll::Resize(int viewHeight, int contentHeight) {
  viewHeight_ = std::max(0, viewHeight);
  contentHeight_ = std::max(0, contentHeight);
  offset_ = std::min(offset_, EndOffset());
}

TAboutBoxState::TAboutBoxState(int creditsViewHeight, int creditsContentHeight)
    : credits_(creditsViewHeight, creditsContentHeight) {}

// Choosing Credits clears the extras and rewinds the list together, so extras from an earlier run
// do not show over a list that is starting again. Leaving the page just stops the ticks from
// counting; the offset stays until the next visit.
bool TAboutBoxState::PageChanged(TAboutPage page) {
  onCredits_ = page == apCredits;
  if (page == apAboutMe) {
    visiblePicture_ = 1;
    return true;
  }
  if (page == apCredits) {
    creditsExtrasShown_ = false;
    credits_.Restart();
  }
  return false;
}

// The step comes before the test, so the tick that moves the last pixel also shows the extras.
void TAboutBoxState::CreditsTick() {
  if (!onCredits_) return;
  credits_.Step();
  if (credits_.RunThrough()) creditsExtrasShown_ = true;
}

}  // namespace tarvalo
