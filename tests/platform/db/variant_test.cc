/*
 * Checks how a Variant converts to text, integers, currency, floats, booleans and dates, which
 * conversions raise EVariantError, and when two variants count as equal. The last test turns
 * date-times into a day number plus milliseconds and back. The text and time stamp tests walk
 * tables and print the kind or value of a failing case, so a new case there needs only a new row.
 */
#include "platform/db/variant.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(VariantTest, EveryKindHasItsTextForm) {
  struct Case {
    Variant value;
    const char* text;
  };
  // Currency counts ten-thousandths, so -5 prints as -0.0005. INT64_MIN has no positive int64
  // counterpart, so formatting can't simply negate it. In a negative date-time the fraction still
  // counts forward from midnight: -1.25 is day -1 plus 06:00.
  const Case cases[] = {
      {Variant(), ""},
      {Variant(true), "True"},
      {Variant(-12), "-12"},
      {Variant(std::int64_t{9000000000}), "9000000000"},
      {Variant(0.1), "0.1"},
      {Variant(Currency{-5}), "-0.0005"},
      {Variant(Currency{INT64_MIN}), "-922337203685477.5808"},
      {Variant::FromDateTime(36526.5), "2000-01-01 12:00:00"},
      {Variant::FromDateTime(-1.25), "1899-12-29 06:00:00"},
      {Variant("text"), "text"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value.AsString(), c.text) << VarTypeName(c.value.VarType());
}

TEST(VariantTest, NumbersConvertAcrossKinds) {
  EXPECT_EQ(Variant("  42 ").AsInteger(), 42);
  // Halves don't round away from zero here, unlike in the currency cases below.
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);
  EXPECT_EQ(Variant(-2.5).AsInteger(), -2);
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant("12.34").AsCurrency(), Currency{123400});
  // This is -0.5 ten-thousandths, which rounds away from zero to -1.
  EXPECT_EQ(Variant("-0.00005").AsCurrency(), Currency{-1});
  EXPECT_EQ(Variant(1.00005).AsCurrency(), Currency{10001});
  EXPECT_EQ(Variant("1e3").AsCurrency(), Currency{10000000});
  EXPECT_EQ(Variant("-922337203685477.5808").AsCurrency(), Currency{INT64_MIN});
  EXPECT_EQ(Variant(".5").AsCurrency(), Currency{5000});
  EXPECT_EQ(Variant(Currency{15000}).AsFloat(), 1.5);
  EXPECT_TRUE(Variant("false").AsBoolean() == false);
  EXPECT_TRUE(Variant(3).AsBoolean());
  EXPECT_EQ(Variant("2000-01-01").AsDateTime(), 36526.0);
}

TEST(VariantTest, MeaninglessConversionsRaise) {
  EXPECT_THROW(Variant().AsInteger(), EVariantError);
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  // 2^40 doesn't fit in 32 bits and must raise, not lose its high bits.
  EXPECT_THROW(Variant(std::int64_t{1} << 40).AsInteger(), EVariantError);
  EXPECT_THROW(Variant("x").AsFloat(), EVariantError);
  EXPECT_THROW(Variant("maybe").AsBoolean(), EVariantError);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantError);
  EXPECT_THROW(Variant("2001-02-29").AsDateTime(), EVariantError);
  try {
    Variant("abc").AsInteger();
  } catch (const EVariantError& error) {
    EXPECT_STREQ(error.what(), "Could not convert variant of type (String) into type (Int64)");
  }
}

TEST(VariantTest, EqualityNeedsTheSameKind) {
  EXPECT_EQ(Variant(1), Variant(1));
  EXPECT_NE(Variant(1), Variant(1.0));
  EXPECT_NE(Variant(), Variant(""));
  EXPECT_EQ(Variant(), Variant());
}

TEST(TimeStampTest, DayNumbersCountFromTheFirstOfJanuaryOfTheYearOne) {
  struct Case {
    TDateTime value;
    std::int32_t date;
    std::int32_t time;
  };
  const Case cases[] = {
      {0.0, 693594, 0},           {36526.0, 730120, 0},  // 1 January 2000
      {-1.25, 693593, 21600000},                         // 29 December 1899, 06:00
      {-693593.0, 1, 0},                                 // 1 January of the year 1
      {0.99999999999, 693595, 0},                        // rounds to the next midnight
  };
  for (const Case& c : cases) {
    const TTimeStamp stamp = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(stamp.date, c.date) << c.value;
    EXPECT_EQ(stamp.time, c.time) << c.value;
    // The rounded case can't round-trip: its stamp is exactly midnight, which converts back to
    // 1.0.
    if (c.value != 0.99999999999) {
      EXPECT_EQ(TimeStampToDateTime(stamp), c.value);
    }
  }
}

}  // namespace
}  // namespace platform
