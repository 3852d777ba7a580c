/*
 * Checks how locale format records are built from a language ID, installed for the whole process
 * and put back. GetTableFormats produces a record, InstallFormats makes it current, and
 * CurrentFormats and SaveFormats read it back; TFormatScope does the same for one block. Since the
 * current record is shared state, the fixture resets it around each test. The last test adds a
 * second thread to show that installing takes the locale lock.
 */
#include "engine/base/locale_formats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"

namespace tarn {
namespace {

// The engine scope is a member, so it is opened before SetUp and closed after TearDown; both
// installs run while it exists.
class LocaleFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallFormats(TEngineFormats()); }
  void TearDown() override { InstallFormats(TEngineFormats()); }
  TEngineScope engine_;
};

TEST_F(LocaleFormatsTest, NoLocaleGivesTheFixedDefaults) {
  TEngineFormats formats = GetTableFormats(0, 0);
  EXPECT_EQ(formats, TEngineFormats());
  EXPECT_EQ(formats.CurrencyString, "$");
  EXPECT_EQ(formats.DecimalSeparator, '.');
  EXPECT_EQ(formats.ThousandSeparator, ',');
  EXPECT_EQ(formats.DateSeparator, '/');
  EXPECT_EQ(formats.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(formats.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(formats.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(formats.LongTimeFormat, "h:mm:ss AMPM");
  // Name arrays count from zero: month 11 is December and day 0 is Sunday.
  EXPECT_EQ(formats.ShortMonthNames[11], "Dec");
  EXPECT_EQ(formats.LongDayNames[0], "Sunday");
  // A locale the machine does not know has nothing to offer either.
  EXPECT_EQ(GetTableFormats(0x1234, 0), TEngineFormats());
}

// Texts are in each locale's code page: "\x80" is the euro sign and "M\xE4rz" is "März" in
// 1252; "\xEC\xE0\xF0\xF2" is "март" in 1251, where 0xA0 is the no-break space.
TEST_F(LocaleFormatsTest, FormatsOfThreeLocales) {
  struct Case {
    uint16_t languageID;
    char decimal, thousand, dateSeparator, timeSeparator;
    std::string shortDate, longDate, shortTime, longTime, currency;
    uint8_t currencyFormat, negCurrFormat, currencyDecimals;
    std::string march, sunday;
  };
  const std::vector<Case> cases = {
      {1033, '.', ',', '/', ':', "M/d/yyyy", "dddd, MMMM d, yyyy", "h:mm AMPM",
       "h:mm:ss AMPM", "$", 0, 1, 2, "March", "Sunday"},
      {1031, ',', '.', '.', ':', "dd.MM.yyyy", "dddd, d. MMMM yyyy", "hh:mm", "hh:mm:ss",
       "\x80", 3, 8, 2, "M\xE4rz", "Sonntag"},
      {1049, ',', '\xA0', '.', ':', "dd.MM.yyyy", "dddd, d MMMM yyyy '\xE3'.", "hh:mm",
       "hh:mm:ss", "RUB", 3, 8, 2, "\xEC\xE0\xF0\xF2",
       "\xE2\xEE\xF1\xEA\xF0\xE5\xF1\xE5\xED\xFC\xE5"},
  };
  for (const Case& c : cases) {
    TEngineFormats f = GetTableFormats(c.languageID, 0);
    SCOPED_TRACE(c.languageID);
    EXPECT_EQ(f.DecimalSeparator, c.decimal);
    EXPECT_EQ(f.ThousandSeparator, c.thousand);
    EXPECT_EQ(f.DateSeparator, c.dateSeparator);
    EXPECT_EQ(f.TimeSeparator, c.timeSeparator);
    EXPECT_EQ(f.ShortDateFormat, c.shortDate);
    EXPECT_EQ(f.LongDateFormat, c.longDate);
    EXPECT_EQ(f.ShortTimeFormat, c.shortTime);
    EXPECT_EQ(f.LongTimeFormat, c.longTime);
    EXPECT_EQ(f.CurrencyString, c.currency);
    EXPECT_EQ(f.CurrencyFormat, c.currencyFormat);
    EXPECT_EQ(f.NegCurrFormat, c.negCurrFormat);
    EXPECT_EQ(f.CurrencyDecimals, c.currencyDecimals);
    EXPECT_EQ(f.LongMonthNames[2], c.march);
    EXPECT_EQ(f.LongDayNames[0], c.sunday);
    // A language driver made from the same ID must carry an equal record, so the two ways of
    // reaching the formats cannot drift apart.
    EXPECT_EQ(TLanguageDriver(c.languageID, 0).Formats(), f);
  }
}

TEST_F(LocaleFormatsTest, JapaneseCurrencyHasNoDecimalsAndHoursNoLeadingZero) {
  TEngineFormats japanese = GetTableFormats(1041, 0);
  EXPECT_EQ(japanese.CurrencyDecimals, 0);
  EXPECT_EQ(japanese.ShortDateFormat, "yyyy/MM/dd");
  EXPECT_EQ(japanese.ShortTimeFormat, "h:mm");
}

TEST_F(LocaleFormatsTest, SaveAndInstallCopyTheProcessSettings) {
  TEngineFormats german = GetTableFormats(1031, 0);
  InstallFormats(german);
  EXPECT_EQ(SaveFormats(), german);
  EXPECT_EQ(CurrentFormats().DecimalSeparator, ',');
  TEngineFormats saved = SaveFormats();
  saved.DecimalSeparator = '#';
  EXPECT_EQ(CurrentFormats().DecimalSeparator, ',');  // a saved record is a copy
}

TEST_F(LocaleFormatsTest, FormatScopeRestoresAlsoWhenAnExceptionPasses) {
  TEngineFormats russian = GetTableFormats(1049, 0);
  {
    TFormatScope scope(russian);
    EXPECT_EQ(CurrentFormats(), russian);
  }
  EXPECT_EQ(CurrentFormats(), TEngineFormats());
  // Unwinding destroys the scope before EXPECT_THROW catches the exception, so the defaults are
  // already back at the check that follows.
  EXPECT_THROW(
      {
        TFormatScope scope(russian);
        throw std::runtime_error("conversion failed");
      },
      std::runtime_error);
  EXPECT_EQ(CurrentFormats(), TEngineFormats());
}

// Installs wait for the locale lock, so a reader that holds it sees one whole record.
TEST_F(LocaleFormatsTest, InstallWaitsForTheLocaleLock) {
  TEngineFormats german = GetTableFormats(1031, 0);
  std::atomic<bool> installed{false};
  std::unique_lock<std::recursive_mutex> held(LocaleLock());
  // The install has to come from another thread: the lock is recursive, so this thread would pass
  // straight through its own hold.
  std::thread installer([&] {
    InstallFormats(german);
    installed = true;
  });
  // Offers the installer a turn. The flag stays false whether that thread is already waiting or
  // has not started yet.
  std::this_thread::yield();
  EXPECT_FALSE(installed.load());
  EXPECT_EQ(CurrentFormats(), TEngineFormats());
  // Unlock before joining; the installer cannot finish while the lock is held, so the other order
  // would hang.
  held.unlock();
  installer.join();
  EXPECT_TRUE(installed.load());
  EXPECT_EQ(SaveFormats(), german);
}

}  // namespace
}  // namespace tarn
