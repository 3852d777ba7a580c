// Showing a topic's texts: the tutorial from its Content value in the tutorial view, with the
// sizes in the status bar, and the page icons that tell whether the Example and Notes texts
// are empty.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/rich_text_view.h"
#include "platform/ui/status_bar.h"

namespace tarvalo {

// The panels of the main window's status bar, left to right.
enum TStatusPanel : std::size_t {
  spEmpty = 0,
  spGauge = 1,  // unpacking progress in percent
  spSize = 2,
  spPacking = 3,
  spCapsLock = 4,
  spNumLock = 5,
  spScrollLock = 6,
  spDate = 7,
  spTime = 8,
};
std::vector<platform::StatusPanel> MainStatusPanels();

// Images of the main window's image list that the logic picks.
inline constexpr int kSelectedTopicIcon = 0;
inline constexpr int kPageWithContentIcon = 24;
inline constexpr int kEmptyPageIcon = 26;

// A page shows its content icon when its text is longer than these many bytes (an empty
// rich-text document is about that long).
inline constexpr std::size_t kExampleEmptyLimit = 124;
inline constexpr std::size_t kNotesEmptyLimit = 112;
int ExamplePageIcon(std::size_t exampleBytes);
int NotesPageIcon(std::size_t notesBytes);

// Unpacks the Content value (nullopt for a null field) and shows it in the view, with the
// size and packing texts in the status bar; the gauge follows the unpacking. An archive that
// yields nothing leaves the view and the panels as they were. EContentError passes on, with
// the view and the panels unchanged.
void DisplayContent(std::optional<std::string_view> content, platform::RichTextView& view,
                    platform::StatusBar& statusBar);

}  // namespace tarvalo
