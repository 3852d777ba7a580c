/*
 * Checks the value codec against literal numbers: decimals packed into one integer, calendar dates
 * counted as days, clock times counted in milliseconds, and date-times that combine the last two.
 * Tables of cases are encoded, compared with the expected number and decoded again, so both
 * directions must agree on one format. Input that does not fit gives an empty optional. The tests
 * share no state and can run in any order.
 */
#include "engine/base/value_codec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace codec = tarn::codec;

namespace {

// The last digit of stored is the number of decimals, the digits before it are the scaled value,
// and the sign covers the whole. So 12.5 with 2 decimals is 1250 * 10 + 2 = 12502, and -0.05 is
// -(5 * 10 + 2) = -52.
struct BCDCase {
  double value;
  int decimals;
  int64_t stored;
  const char* text;
};

// The double nearest 1.005 lies just below it; rounding to four places first gives 1.0050, which
// then rounds up to 1.01.
TEST(ValueCodecBCD, EncodesAndDecodesTableOfCases) {
  const BCDCase cases[] = {
      {12.5, 2, 12502, "12.50"},
      {-0.05, 2, -52, "-0.05"},
      {0, 2, 2, "0.00"},
      {1234.567, 2, 1234572, "1234.57"},
      {-1234.565, 2, -1234572, "-1234.57"},  // half away from zero, also when negative
      {1.005, 2, 1012, "1.01"},              // rounded as a currency amount first
      {7, 0, 70, "7"},
      {0.4, 0, 0, "0"},
      {0.5, 0, 10, "1"},
      {-0.00004, 4, 4, "0.0000"},  // rounds to zero: stored without a sign
      {1.23456789, 6, 12346006, "1.234600"},  // kept to four places, written with six
      {3.14159, 9, 31416000009, "3.141600000"},
  };
  for (const BCDCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " d=" << c.decimals);
    auto stored = codec::EncodeBCDFromDouble(c.value, c.decimals);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, c.stored);
    EXPECT_EQ(codec::BCDToText(*stored), c.text);
    EXPECT_EQ(codec::SplitBCD(*stored).Decimals, c.decimals);
  }
}

// The first argument counts ten-thousandths: 125000 is 12.5, and 10050 is 1.005, which rounds to
// 1.01 and is stored as 1012.
TEST(ValueCodecBCD, CurrencyAmountsAreExact) {
  EXPECT_EQ(codec::EncodeBCDFromCurrency(125000, 2), 12502);
  EXPECT_EQ(codec::EncodeBCDFromCurrency(-500, 2), -52);
  EXPECT_EQ(codec::EncodeBCDFromCurrency(12345678, 4), 123456784);
  EXPECT_EQ(codec::EncodeBCDFromCurrency(10050, 2), 1012);
}

// One digit holds the decimals, so 10 and -1 are refused. INT64_MAX with nine decimals would have
// to grow by 100000 and then by the decimals digit, which 64 bits cannot hold.
TEST(ValueCodecBCD, RejectsWhatDoesNotFit) {
  EXPECT_FALSE(codec::EncodeBCDFromCurrency(1, 10).has_value());
  EXPECT_FALSE(codec::EncodeBCDFromCurrency(1, -1).has_value());
  EXPECT_FALSE(codec::EncodeBCDFromDouble(1e300, 2).has_value());
  EXPECT_FALSE(codec::EncodeBCDFromDouble(std::nan(""), 2).has_value());
  EXPECT_FALSE(codec::EncodeBCDFromCurrency(INT64_MAX, 9).has_value());
}

TEST(ValueCodecBCD, TextWithOtherDecimalsPadsOrRounds) {
  EXPECT_EQ(codec::BCDToText(12502, 4), "12.5000");
  EXPECT_EQ(codec::BCDToText(12552, 1), "12.6");
  EXPECT_EQ(codec::BCDToText(-12552, 0), "-13");
  EXPECT_EQ(codec::BCDToText(70, 2), "7.00");
  EXPECT_DOUBLE_EQ(codec::BCDToDouble(-52), -0.05);
  EXPECT_DOUBLE_EQ(codec::BCDToDouble(1234572), 1234.57);
}

struct DayCase {
  int year, month, day;
  int32_t number;
};

// 1 March 1900 is 59 days after 1 January, but 1 March 2000 is 60 days after, because only the
// second year has a 29 February.
TEST(ValueCodecDays, KnownDayNumbers) {
  const DayCase cases[] = {
      {1, 1, 1, 1},          {1899, 12, 30, 693594}, {1900, 1, 1, 693596},
      {2000, 1, 1, 730120},  {2000, 2, 29, 730179},  {2000, 3, 1, 730180},
      {1900, 3, 1, 693655},  {9999, 12, 31, 3652059}, {1, 12, 31, 365},
  };
  for (const DayCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(codec::DayNumberOf(c.year, c.month, c.day), c.number);
    auto back = codec::CalendarDayOf(c.number);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Year, c.year);
    EXPECT_EQ(back->Month, c.month);
    EXPECT_EQ(back->Day, c.day);
  }
}

TEST(ValueCodecDays, LeapYearsAndInvalidDates) {
  EXPECT_TRUE(codec::IsLeapYear(2000));
  EXPECT_TRUE(codec::IsLeapYear(2024));
  EXPECT_FALSE(codec::IsLeapYear(1900));
  EXPECT_FALSE(codec::IsLeapYear(2023));
  EXPECT_FALSE(codec::DayNumberOf(1900, 2, 29).has_value());
  EXPECT_FALSE(codec::DayNumberOf(2023, 2, 29).has_value());
  EXPECT_FALSE(codec::DayNumberOf(2023, 13, 1).has_value());
  EXPECT_FALSE(codec::DayNumberOf(0, 1, 1).has_value());
  EXPECT_FALSE(codec::DayNumberOf(10000, 1, 1).has_value());
  EXPECT_FALSE(codec::CalendarDayOf(0).has_value());
  EXPECT_FALSE(codec::CalendarDayOf(-5).has_value());
  EXPECT_FALSE(codec::CalendarDayOf(3652060).has_value());
}

// A step of seven days still lands in each month at least four times, at shifting days of the
// month.
TEST(ValueCodecDays, EveryDayRoundTrips) {
  for (int32_t n = 1; n <= codec::kLastDay; n += 7) {
    auto date = codec::CalendarDayOf(n);
    ASSERT_TRUE(date.has_value()) << n;
    ASSERT_EQ(codec::DayNumberOf(date->Year, date->Month, date->Day), n);
  }
}

TEST(ValueCodecTimes, TimesAndDateTimes) {
  EXPECT_EQ(codec::TimeMsOf(12, 0, 0, 0), 43200000);
  EXPECT_EQ(codec::TimeMsOf(23, 59, 59, 999), codec::kMsPerDay - 1);
  EXPECT_FALSE(codec::TimeMsOf(24, 0, 0, 0).has_value());
  EXPECT_FALSE(codec::ClockTimeOf(codec::kMsPerDay).has_value());
  EXPECT_FALSE(codec::ClockTimeOf(-1).has_value());
  auto clock = codec::ClockTimeOf(45296789);
  ASSERT_TRUE(clock.has_value());
  EXPECT_EQ(clock->Hour, 12);
  EXPECT_EQ(clock->Minute, 34);
  EXPECT_EQ(clock->Second, 56);
  EXPECT_EQ(clock->Millisecond, 789);

  // A date-time is day * 86400000 + ms in a double. These values stay far below 2^53, so exact
  // comparison is sound.
  EXPECT_EQ(codec::DateTimeOf(730120, 0), 730120.0 * 86400000);
  auto split = codec::SplitDateTime(codec::DateTimeOf(730120, 45296789));
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->DayNumber, 730120);
  EXPECT_EQ(split->Ms, 45296789);
  EXPECT_FALSE(codec::SplitDateTime(-1).has_value());
  EXPECT_FALSE(codec::SplitDateTime(INFINITY).has_value());
}

TEST(ValueCodecTimes, PlatformDateTimeDoubles) {
  struct Case {
    double delphi;
    int32_t day;
    int32_t ms;
  };
  // Day 0.0 is 30 December 1899, number 693594. For -1.25 the whole part gives the day before, and
  // .25 still means 06:00 on that day, not six hours earlier.
  const Case cases[] = {
      {0.0, 693594, 0},
      {0.5, 693594, 43200000},
      {36526.25, 730120, 21600000},  // 1 January 2000 06:00
      {-1.25, 693593, 21600000},     // 29 December 1899 06:00: the fraction counts forward
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delphi);
    double engine = codec::EngineDateTimeFromDelphi(c.delphi);
    EXPECT_EQ(engine, codec::DateTimeOf(c.day, c.ms));
    EXPECT_DOUBLE_EQ(codec::DelphiFromEngineDateTime(engine), c.delphi);
  }
}

}  // namespace
