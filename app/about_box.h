// The about box's logic: the product's texts, the system values shown on the "System" page,
// the link labels and what opening one does, and the page rules (the two alternating
// pictures of the first page and the scrolling credit list).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/shell.h"
#include "platform/ui/system_info.h"

namespace tarvalo {

inline constexpr const char* kProductName = "OVIK Tarvalo";
// The program's version, as its version information states it.
inline constexpr const char* kFileVersion = "0.5.6 beta";
inline constexpr const char* kReleaseDate = "2000-05-07";
inline constexpr const char* kLegalNotice = "Copyright \u00a9 2000 OVIK. All rights reserved.";

inline constexpr const char* kAboutCaption = "About";
inline constexpr int kAboutWidth = 370;
inline constexpr int kAboutHeight = 374;
// Each tick swaps which of the two pictures of the first page is visible.
inline constexpr int kAboutPictureInterval = 2500;  // milliseconds

enum TAboutPage : int { apAboutMe = 0, apSystem = 1, apCredits = 2, apWhatsNew = 3 };
inline constexpr const char* kAboutPageCaptions[] = {"About me...", "System", "Credits",
                                                     "What's New"};

inline constexpr const char* kSystemHeading = "System Data  ";
// What a value label reads before the system values are filled in.
inline constexpr const char* kUnsetSystemValue = "0";

inline constexpr const char* kConnectErrorCaption = "Error";
inline constexpr const char* kConnectErrorText = "Impossible to Connect...";

// "Version: " followed by the file version.
std::string VersionCaption();

// ---- System values ----

struct TSystemValueLine {
  std::string label;
  std::string value;
  bool operator==(const TSystemValueLine&) const = default;
};

// The "System" page's lines, labels in the page's order. On Linux the platform is the kernel's
// name ("Linux"), the versions are the leading numbers of its release, the memory is the total
// physical memory, the resources in use are the share of memory in use, the architecture is
// the machine's processor family and the processor type its model name.
std::vector<TSystemValueLine> SystemValueLines(const platform::SystemValues& values,
                                               char thousandsSeparator = ',');
// n with a separator between groups of three digits ("16,314,460").
std::string WithThousandsSeparators(std::uint64_t n, char separator);
// A readable name of the processor family that uname reports ("x86_64" gives "x86-64").
std::string ArchitectureName(std::string_view machine);

// ---- Link labels ----

enum class TAboutLinkKind { Web, Mail };

struct TAboutLink {
  std::string caption;  // a web address or a mail address
  TAboutLinkKind kind = TAboutLinkKind::Web;
};

// The links of the first page, and those shown under the credits once they have run through.
const std::vector<TAboutLink>& AboutPageLinks();
const std::vector<TAboutLink>& CreditsPageLinks();
// Every new message started from the mail label carries this subject.
inline constexpr const char* kMailSubject = "TKB";

// What the shell is asked to open: a web label its caption, the mail label a new message.
std::string LinkTarget(const TAboutLink& link);
// Asks the shell to open the link; false when no program could be started for it (the about
// box then says kConnectErrorText under kConnectErrorCaption).
bool OpenAboutLink(platform::Shell& shell, const TAboutLink& link);

// ---- Credits and release notes ----

const std::vector<std::string>& CreditLines();

struct TReleaseNote {
  std::string version;
  std::string date;
  std::vector<std::string> changes;
};
// Newest first.
const std::vector<TReleaseNote>& ReleaseNotes();

// ---- Page rules ----

// The credit list scrolls upwards through a box of viewHeight pixels: it starts just below
// the box and moves one pixel a step until it has run through, that is until its last line
// is at the box's bottom (or, for a list shorter than the box, its first line is at the top).
//
// Invariants: 0 <= offset_ <= EndOffset(); RunThrough() exactly when offset_ == EndOffset().
class TCreditsScroll {
 public:
  TCreditsScroll(int viewHeight, int contentHeight);
  void Restart() { offset_ = 0; }
  // One step up; nothing once the list has run through.
  void Step();
  bool RunThrough() const { return offset_ == EndOffset(); }
  // Where the list's first line stands, from the box's top.
  int ContentTop() const { return viewHeight_ - offset_; }
  void Resize(int viewHeight, int contentHeight);

 private:
  int EndOffset() const;

  int viewHeight_;
  int contentHeight_;
  int offset_ = 0;
};

// Which of the two alternating pictures of the first page is visible, and whether the
// pictures and links under the credits are shown.
//
// Invariants: visiblePicture_ is 0 or 1; creditsExtrasShown_ only after the credit list of
// the last visit of the Credits page has run through.
class TAboutBoxState {
 public:
  // A new about box shows the second picture and starts the picture timer.
  TAboutBoxState(int creditsViewHeight, int creditsContentHeight);

  int VisiblePicture() const { return visiblePicture_; }
  void PictureTimerTick() { visiblePicture_ = 1 - visiblePicture_; }

  // Returns true when the picture timer must start again (the first page was chosen).
  bool PageChanged(TAboutPage page);

  TCreditsScroll& Credits() { return credits_; }
  const TCreditsScroll& Credits() const { return credits_; }
  // One step of the credit list; the extras show once it has run through.
  void CreditsTick();
  bool CreditsExtrasShown() const { return creditsExtrasShown_; }
  // True while the credit list still has to move.
  bool CreditsScrolling() const { return onCredits_ && !credits_.RunThrough(); }

 private:
  int visiblePicture_ = 1;
  bool onCredits_ = false;
  bool creditsExtrasShown_ = false;
  TCreditsScroll credits_;
};

}  // namespace tarvalo
