/*
 * Reads and writes the display-font override and turns it into a font change. Load and save each
 * hold a TOpenKey for their whole body, so the key is open before the first access and closed on
 * every way out.
 */
#include "app/font_override.h"

namespace tarvalo {
namespace {

// Closes the store's key at the end of a read or write, also when it fails.
class TOpenKey {
 public:
  explicit TOpenKey(platform::SettingsStore& store) : store_(store) {
    store_.OpenKey(kFontSettingsKey, true);
  }
  ~TOpenKey() { store_.CloseKey(); }
  TOpenKey(const TOpenKey&) = delete;
  TOpenKey& operator=(const TOpenKey&) = delete;

 private:
  platform::SettingsStore& store_;
};

}  // namespace

// A part left unset in the result is not changed: name "Arial" with size 0 changes the name only.
platform::FontChange TFontOverride::Change() const {
  platform::FontChange change;
  if (!name.empty()) change.name = name;
  if (size > 0) change.size = size;
  return change;
}

void LoadFontOverride(platform::SettingsStore& store, TFontOverride& font) {
  TOpenKey key(store);
  if (store.ValueExists(kFontSizeValue)) font.size = store.ReadInteger(kFontSizeValue);
  if (store.ValueExists(kFontNameValue)) font.name = store.ReadString(kFontNameValue);
}

void SaveFontOverride(platform::SettingsStore& store, const TFontOverride& font) {
  TOpenKey key(store);
  store.WriteInteger(kFontSizeValue, font.size);
  store.WriteString(kFontNameValue, font.name);
}

}  // namespace tarvalo
