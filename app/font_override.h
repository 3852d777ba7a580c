// The display-font override: one font name and size in which the tutorial, example and notes
// texts are shown instead of the fonts stored in them, kept per user in the settings store
// under kFontSettingsKey.
#pragma once

#include <string>

#include "platform/ui/settings_store.h"
#include "platform/ui/ui_types.h"

namespace tarvalo {

inline constexpr const char* kFontSettingsKey = "Software\\OVIK Tarvalo\\Fonts";
inline constexpr const char* kFontSizeValue = "Size";
inline constexpr const char* kFontNameValue = "Name";

struct TFontOverride {
  std::string name;  // empty: keep the stored font names
  int size = 0;      // 0 (or less): keep the stored sizes

  bool InForce() const { return !name.empty() || size > 0; }
  // The parts of a font the override changes.
  platform::FontChange Change() const;
  bool operator==(const TFontOverride&) const = default;
};

// Opens (creating if needed) the key; reads "Size" and then "Name" into the override when
// they exist, leaving a missing part as it was. A value of the other type raises the store's
// invalid-data-type error, after the parts read before it.
void LoadFontOverride(platform::SettingsStore& store, TFontOverride& font);
// Writes both values, always.
void SaveFontOverride(platform::SettingsStore& store, const TFontOverride& font);

}  // namespace tarvalo
