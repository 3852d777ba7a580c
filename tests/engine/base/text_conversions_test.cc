/*
 * Checks conversions between text and dates, times, date-times, floats, currency and integers. The
 * parsers and writers take their separators, patterns and names from the formats installed for the
 * process, so a test picks a locale by installing its record, and the fixture puts the defaults
 * back. Dates are day numbers, times are milliseconds of the day, and a date-time joins both in
 * one double. The Try functions return nothing for a bad text where their plain counterparts throw
 * EConvertError.
 */
#include "engine/base/text_conversions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/base/locale_formats.h"

namespace tarn {
namespace {

// The result is dereferenced unchecked, so pass real calendar dates.
int32_t Day(int year, int month, int day) { return *codec::DayNumberOf(year, month, day); }
int32_t Ms(int hour, int minute, int second, int ms = 0) {
  return ((hour * 60 + minute) * 60 + second) * 1000 + ms;
}
// Widened to double before multiplying: 730121 days in milliseconds is about 6.3e13, far beyond 32
// bits.
double Stamp(int32_t day, int32_t ms) { return static_cast<double>(day) * codec::kMsPerDay + ms; }

// Every test starts from the default formats and leaves them behind.
class TextConversionsTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallFormats(TEngineFormats()); }
  void TearDown() override { InstallFormats(TEngineFormats()); }
  void UseLocale(uint16_t languageID) { InstallFormats(GetTableFormats(languageID, 0)); }
};

TEST(DayNumbersTest, DayOfWeekCountsFromSunday) {
  // 2 January 2000 is day 730121, a multiple of 7, hence 0; day 1 gives 1.
  EXPECT_EQ(DayOfWeek(Day(2000, 1, 2)), 0);  // a Sunday
  EXPECT_EQ(DayOfWeek(Day(1, 1, 1)), 1);     // a Monday
  EXPECT_EQ(DayOfWeek(Day(9999, 12, 31)), 5);
}

struct TextCase {
  std::string text;
  std::optional<double> value;  // nothing: the text is refused
};

// Runs a parser over a table of texts: the value it gives, or its refusal.
template <typename Parse>
void ExpectCases(const std::vector<TextCase>& cases, Parse parse) {
  for (const TextCase& c : cases) {
    auto value = parse(c.text);
    // Stops the table at the first such mismatch, so c.value below holds a value whenever the
    // parser gave one.
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
    if (value) {
      EXPECT_EQ(static_cast<double>(*value), *c.value) << c.text;
    }
  }
}

TEST_F(TextConversionsTest, DefaultFormatsReadDatesMonthFirst) {
  // Two-digit years split at 50: 49 is 2049, 50 is 1950. The separator must be the installed one,
  // the year cannot be left out, and the long form is read too, with names in either case or
  // shortened.
  const std::vector<TextCase> cases = {
      {"1/2/2000", Day(2000, 1, 2)},   {"01/02/2000", Day(2000, 1, 2)},
      {" 12/31/1999 ", Day(1999, 12, 31)}, {"2/29/2000", Day(2000, 2, 29)},
      {"1/2/49", Day(2049, 1, 2)},     {"1/2/50", Day(1950, 1, 2)},
      {"2/30/2000", std::nullopt},     {"13/1/2000", std::nullopt},
      {"1/2", std::nullopt},           {"1.2.2000", std::nullopt},
      {"1/2/2000x", std::nullopt},     {"", std::nullopt},
      {"Sunday, January 02, 2000", Day(2000, 1, 2)},
      {"sunday, jan 2, 2000", Day(2000, 1, 2)},
  };
  ExpectCases(cases, [](const std::string& t) { return TryStrToDate(t); });
  EXPECT_THROW(StrToDate("1/2"), platform::EConvertError);
}

TEST_F(TextConversionsTest, DefaultFormatsReadTwelveAndTwentyFourHourTimes) {
  // 12 AM is 0 and 12 PM is noon. A bare hour needs an AM or PM mark, which may also stand in
  // front; with a mark, 13 is out of range.
  const std::vector<TextCase> cases = {
      {"12:00 PM", Ms(12, 0, 0)},     {"12:00 AM", 0},
      {"1:02:03 pm", Ms(13, 2, 3)},   {"23:59:59", Ms(23, 59, 59)},
      {"10:30:15.5", Ms(10, 30, 15, 500)}, {"3 PM", Ms(15, 0, 0)},
      {"AM 9:15", Ms(9, 15, 0)},      {"13:00 PM", std::nullopt},
      {"24:00", std::nullopt},        {"10:60", std::nullopt},
      {"3", std::nullopt},            {"10:30 XM", std::nullopt},
  };
  ExpectCases(cases, [](const std::string& t) { return TryStrToTime(t); });
}

TEST_F(TextConversionsTest, DateAndTimeTextsMayCarryEitherPartAlone) {
  // A time alone falls on kDelphiEpochDay and a date alone on midnight. One bad part refuses the
  // whole text.
  const std::vector<TextCase> cases = {
      {"1/2/2000 1:00 PM", Stamp(Day(2000, 1, 2), Ms(13, 0, 0))},
      {"1/2/2000", Stamp(Day(2000, 1, 2), 0)},
      {"12:00 PM", Stamp(codec::kDelphiEpochDay, Ms(12, 0, 0))},
      {"1/2/2000 25:00", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  ExpectCases(cases, [](const std::string& t) { return TryStrToDateTime(t); });
}

TEST_F(TextConversionsTest, NumbersReadWithTheInstalledDecimalSeparator) {
  const std::vector<TextCase> floats = {
      {"1.5", 1.5},   {" -2.25e3 ", -2250.0}, {".5", 0.5},  {"+7", 7.0},
      {"1,5", std::nullopt}, {"1e400", std::nullopt}, {"", std::nullopt},
      {"1.2.3", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt},
  };
  ExpectCases(floats, [](const std::string& t) { return TryStrToFloat(t); });
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt(" -7"), -7);
  EXPECT_EQ(StrToInt("$FF"), 255);
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  EXPECT_THROW(StrToInt("2147483648"), platform::EConvertError);
  EXPECT_THROW(StrToInt("12a"), platform::EConvertError);
  EXPECT_THROW(StrToInt("--1"), platform::EConvertError);
  // Currency is a whole number of ten-thousandths, so 1234.567 is 12345670. 0.00005 is half a unit
  // and rounds away from zero, to 1 or -1.
  EXPECT_EQ(StrToCurr("1234.567"), 12345670);
  EXPECT_EQ(StrToCurr("0.00005"), 1);
  EXPECT_EQ(StrToCurr("-0.00005"), -1);
  EXPECT_THROW(StrToCurr("1e20"), platform::EConvertError);
  try {
    StrToFloat("abc");
    FAIL();
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}

TEST_F(TextConversionsTest, ValuesWriteInTheShortestForm) {
  // Fifteen significant digits are kept, so 0.1 + 0.2 comes out as 0.3. The exponent form starts
  // at 1e15, while 999999999999999 still fits in fifteen digits. On the small side 0.00001 stays
  // plain and 1.5e-7 does not.
  const std::vector<std::pair<double, std::string>> floats = {
      {1.5, "1.5"},         {0, "0"},         {-2.5, "-2.5"},     {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},   {0.1 + 0.2, "0.3"}, {0.00001, "0.00001"}, {100, "100"},
      {123456789012345678.0, "1.23456789012346E17"}, {1e15, "1E15"}, {999999999999999.0, "999999999999999"},
  };
  for (const auto& [value, text] : floats) EXPECT_EQ(FloatToStr(value), text) << text;
  EXPECT_EQ(CurrToStr(12345670), "1234.567");
  EXPECT_EQ(CurrToStr(-5), "-0.0005");
  EXPECT_EQ(CurrToStr(10000), "1");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(DateToStr(Day(2000, 1, 2)), "1/2/2000");
  EXPECT_EQ(TimeToStr(Ms(13, 2, 3)), "1:02:03 PM");
  EXPECT_EQ(TimeToStr(0), "12:00:00 AM");
  EXPECT_EQ(DateTimeToStr(Stamp(Day(2000, 1, 2), 0)), "1/2/2000");
  EXPECT_EQ(DateTimeToStr(Stamp(Day(2000, 1, 2), Ms(13, 0, 0))), "1/2/2000 1:00:00 PM");
  // Day numbers start at 1, and the last millisecond of a day is kMsPerDay - 1.
  EXPECT_THROW(DateToStr(0), platform::EConvertError);
  EXPECT_THROW(TimeToStr(codec::kMsPerDay), platform::EConvertError);
}

TEST_F(TextConversionsTest, FormatPatterns) {
  const int32_t day = Day(2000, 1, 2);
  const int32_t ms = Ms(13, 5, 9, 7);
  // mm is the month in a date but the minutes after h. An AM/PM mark switches the hours to twelve,
  // so 13 is written as 1. Quoted text is copied as it is; t gives the short time, ddddd the short
  // date, and c the short date with the long time.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dddd, MMMM dd, yyyy", "Sunday, January 02, 2000"},
      {"ddd d mmm yy", "Sun 2 Jan 00"},
      {"yyyy/mm/dd hh:nn:ss.zzz", "2000/01/02 13:05:09.007"},
      {"h:mm am/pm", "1:05 pm"},
      {"h:mm A/P", "1:05 P"},
      {"hh:mm AMPM", "01:05 PM"},
      {"'at' t", "at 1:05 PM"},
      {"c", "1/2/2000 1:05:09 PM"},
      {"ddddd", "1/2/2000"},
  };
  for (const auto& [pattern, text] : cases) {
    EXPECT_EQ(FormatDateTime(pattern, day, ms), text) << pattern;
  }
}

// Round trips through each locale's own formats: what a locale writes, it reads.
TEST_F(TextConversionsTest, EachLocaleReadsWhatItWrites) {
  TEngineScope engine;
  for (uint16_t languageID : {0, 1033, 1031, 1049}) {
    UseLocale(languageID);
    // Day 1 lies in year 1, which must come back as such and not be taken for a two-digit year.
    for (int32_t day = 1; day <= codec::kLastDay; day += 9973) {
      ASSERT_EQ(StrToDate(DateToStr(day)), day) << languageID << " " << DateToStr(day);
    }
    // The step is a whole number of seconds, as the long time formats write no milliseconds.
    for (int32_t ms = 0; ms < codec::kMsPerDay; ms += 4999000) {
      ASSERT_EQ(StrToTime(TimeToStr(ms)), ms) << languageID << " " << TimeToStr(ms);
    }
    for (double value : {1.5, -1234.25, 1e-7, 6.02e23}) {
      ASSERT_EQ(StrToFloat(FloatToStr(value)), value) << languageID;
    }
    EXPECT_EQ(StrToCurr(CurrToStr(-98765432)), -98765432) << languageID;
  }
}

TEST_F(TextConversionsTest, GermanAndRussianFormats) {
  TEngineScope engine;
  UseLocale(1031);
  // Day first here: the defaults would put the month first.
  EXPECT_EQ(StrToDate("2.1.2000"), Day(2000, 1, 2));
  EXPECT_EQ(DateToStr(Day(2000, 1, 2)), "02.01.2000");
  EXPECT_EQ(TimeToStr(Ms(13, 2, 3)), "13:02:03");
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
  EXPECT_FALSE(TryStrToFloat("1.5"));
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  EXPECT_EQ(FormatDateTime("d. MMMM yyyy", Day(2000, 3, 1), 0), "1. M\xE4rz 2000");
  // Long dates are read with the locale's own names, also in lower case and with code page bytes.
  EXPECT_EQ(StrToDate("mittwoch, 1. m\xE4rz 2000"), Day(2000, 3, 1));

  UseLocale(1049);
  EXPECT_EQ(StrToDate("02.01.2000"), Day(2000, 1, 2));
  // "январь" in windows-1251.
  EXPECT_EQ(FormatDateTime("MMMM yyyy", Day(2000, 1, 2), 0), "\xFF\xED\xE2\xE0\xF0\xFC 2000");
  EXPECT_EQ(StrToFloat("-1234,5"), -1234.5);
}

// The same texts give the same values whatever the process's C locale and time zone.
TEST_F(TextConversionsTest, ProcessLocaleAndTimeZoneChangeNothing) {
  auto convertAll = [] {
    std::vector<std::string> results;
    results.push_back(std::to_string(StrToDate("1/2/2000")));
    results.push_back(std::to_string(StrToTime("1:02:03 PM")));
    results.push_back(FloatToStr(StrToDateTime("1/2/2000 1:00 PM")));
    results.push_back(FloatToStr(StrToFloat("1.5")));
    results.push_back(CurrToStr(StrToCurr("1234.5678")));
    results.push_back(DateTimeToStr(Stamp(Day(2000, 1, 2), Ms(13, 0, 0))));
    return results;
  };
  const std::vector<std::string> before = convertAll();

  // Both old settings are copied into strings, since a later setlocale or setenv may overwrite the
  // storage behind the returned pointers.
  std::string savedLocale = std::setlocale(LC_ALL, nullptr);
  const char* savedZone = std::getenv("TZ");
  std::string zone = savedZone ? savedZone : "";
  const char* chosen = nullptr;
  // The first locale the machine has is used; three of the four write a decimal comma. If none is
  // found, the zone alone changes.
  for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, candidate)) {
      chosen = candidate;
      break;
    }
  }
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  const std::vector<std::string> after = convertAll();

  // Put back for the tests that follow; TZ is removed if it was not set before.
  std::setlocale(LC_ALL, savedLocale.c_str());
  if (savedZone) setenv("TZ", zone.c_str(), 1);
  else unsetenv("TZ");
  tzset();

  EXPECT_EQ(before, after) << "process locale " << (chosen ? chosen : "unchanged");
  // Fixed values are checked as well, since two equal runs could both be wrong.
  EXPECT_EQ(before[0], "730121");
  EXPECT_EQ(before[3], "1.5");
}

}  // namespace
}  // namespace tarn
