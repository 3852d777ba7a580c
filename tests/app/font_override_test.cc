// The font override in the settings store.
#include "app/font_override.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

class FontOverrideTest : public ::testing::Test {
 protected:
  // store_ is constructed from the path of dir_, so dir_ must be declared first.
  tarntest::TempDir dir_;
  platform::SettingsStore store_{dir_.path()};
};

TEST_F(FontOverrideTest, FirstLoadCreatesTheKeyAndKeepsNoOverride) {
  TFontOverride font;
  LoadFontOverride(store_, font);
  EXPECT_EQ(font, TFontOverride{});
  EXPECT_FALSE(font.InForce());
  EXPECT_TRUE(store_.KeyExists(kFontSettingsKey));
  // An empty current key shows that loading closed the key it had opened.
  EXPECT_EQ(store_.CurrentKey(), "");
}

TEST_F(FontOverrideTest, SavedValuesLoadBack) {
  SaveFontOverride(store_, {"Arial", 12});
  TFontOverride font;
  LoadFontOverride(store_, font);
  EXPECT_EQ(font, (TFontOverride{"Arial", 12}));
  // The key is opened without being created, so this succeeds only if saving made it.
  ASSERT_TRUE(store_.OpenKey(kFontSettingsKey, false));
  EXPECT_EQ(store_.ReadInteger("Size"), 12);
  EXPECT_EQ(store_.ReadString("Name"), "Arial");
  store_.CloseKey();
}

// Both values are written even when there is no override; leaving them out would let an earlier
// override survive in the store.
TEST_F(FontOverrideTest, NoOverrideIsWrittenAsZeroAndEmpty) {
  SaveFontOverride(store_, {});
  ASSERT_TRUE(store_.OpenKey(kFontSettingsKey, false));
  EXPECT_EQ(store_.ReadInteger("Size"), 0);
  EXPECT_EQ(store_.ReadString("Name"), "");
  store_.CloseKey();
}

// With Size absent, the size keeps its default of 0. The name alone puts the override in force,
// and the change leaves the size empty so that the text keeps its own.
TEST_F(FontOverrideTest, MissingValueLeavesThatPart) {
  store_.OpenKey(kFontSettingsKey, true);
  store_.WriteString("Name", "Courier New");
  store_.CloseKey();
  TFontOverride font;
  LoadFontOverride(store_, font);
  EXPECT_EQ(font, (TFontOverride{"Courier New", 0}));
  EXPECT_TRUE(font.InForce());
  EXPECT_EQ(font.Change().name, "Courier New");
  EXPECT_FALSE(font.Change().size.has_value());
}

// The stored Name is valid, yet the font stays at its default: an error in one value leaves the
// whole override as it was. The key is closed on this path too.
TEST_F(FontOverrideTest, SizeOfTheWrongTypeIsAnInvalidDataTypeError) {
  store_.OpenKey(kFontSettingsKey, true);
  store_.WriteString("Size", "12");
  store_.WriteString("Name", "Arial");
  store_.CloseKey();
  TFontOverride font;
  try {
    LoadFontOverride(store_, font);
    FAIL() << "no error";
  } catch (const platform::ESettingsError& error) {
    EXPECT_STREQ(error.what(), "Invalid data type for 'Size'");
  }
  EXPECT_EQ(font, TFontOverride{});
  EXPECT_EQ(store_.CurrentKey(), "");
}

TEST(FontOverrideChangeTest, ChangesOnlyTheSetParts) {
  EXPECT_FALSE(TFontOverride{}.Change().name.has_value());
  // Neither an empty name nor a negative size counts as an override.
  EXPECT_FALSE((TFontOverride{"", -2}).InForce());
  platform::FontChange change = TFontOverride{"Arial", 12}.Change();
  EXPECT_EQ(change.name, "Arial");
  EXPECT_EQ(change.size, 12);
  EXPECT_FALSE(change.style.has_value());
}

}  // namespace
}  // namespace tarvalo
