/*
 * Turns a topic's stored Content value into what the tutorial view and the status bar show.
 * DisplayContent hands the bytes to UnpackContent, whose progress drives the gauge, and then fills
 * the view and two panels according to the kind of result. The two icon functions choose a page
 * image from a text's byte length alone.
 */
#include "app/content_display.h"

#include <cstdint>
#include <span>
#include <string>

#include "content/content_archive.h"

namespace tarvalo {

// The order matters: TStatusPanel values index this list, so the third entry is spSize and the
// fourth spPacking.
std::vector<platform::StatusPanel> MainStatusPanels() {
  using platform::PanelAlignment;
  using platform::PanelKind;
  return {
      {PanelKind::Text, 200, PanelAlignment::Left, ""},
      {PanelKind::Gauge, 200, PanelAlignment::Centre, ""},
      {PanelKind::Text, 100, PanelAlignment::Left, ""},
      {PanelKind::Text, 100, PanelAlignment::Left, ""},
      {PanelKind::CapsLock, 40, PanelAlignment::Left, " CAPS "},
      {PanelKind::NumLock, 34, PanelAlignment::Left, " NUM "},
      {PanelKind::ScrollLock, 53, PanelAlignment::Left, " SCROLL "},
      {PanelKind::Date, 50, PanelAlignment::Left, "mm/dd/yy"},
      {PanelKind::Time, 50, PanelAlignment::Left, ""},
  };
}

// The limit itself still counts as empty: 124 bytes give kEmptyPageIcon, 125 give
// kPageWithContentIcon.
int ExamplePageIcon(std::size_t exampleBytes) {
  return exampleBytes > kExampleEmptyLimit ? kPageWithContentIcon : kEmptyPageIcon;
}

int NotesPageIcon(std::size_t notesBytes) {
  return notesBytes > kNotesEmptyLimit ? kPageWithContentIcon : kEmptyPageIcon;
}

void DisplayContent(std::optional<std::string_view> content, platform::RichTextView& view,
                    platform::StatusBar& statusBar) {
  std::optional<std::span<const uint8_t>> field;
  // The span only views the caller's bytes. Null content leaves field unset, which stays distinct
  // from a value of zero length.
  if (content) field.emplace(reinterpret_cast<const uint8_t*>(content->data()), content->size());
  TUnpackResult result =
      UnpackContent(field, [&statusBar](int percent) { statusBar.SetGauge(percent); });
  auto textOf = [](const std::vector<uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  switch (result.kind) {
    case TUnpackKind::Empty:
      view.Clear();
      statusBar.SetPanelText(spSize, std::string(14, ' '));
      statusBar.SetPanelText(spPacking, std::string(12, ' '));
      break;
    case TUnpackKind::Raw:
      view.Clear();
      view.LoadFromBytes(textOf(result.text));
      statusBar.SetPanelText(spSize, " Size: " + std::to_string(result.text.size()));
      statusBar.SetPanelText(spPacking, " UnZipped: ");
      break;
    case TUnpackKind::Archive:
      view.Clear();
      view.LoadFromBytes(textOf(result.text));
      statusBar.SetPanelText(spSize, " Size: " + std::to_string(result.text.size()));
      // With archiveSize 900 and 5000 bytes of text the panels read " Size: 5000" and " Zipped:
      // 900".
      statusBar.SetPanelText(spPacking, " Zipped: " + std::to_string(result.archiveSize));
      break;
    case TUnpackKind::Nothing:
      break;
  }
}

}  // namespace tarvalo
