/*
 * Tests the helpers that compare, match, trim, validate and convert field values held in raw
 * buffers. Small builders lay out typed values in zero-filled buffers, and the conversion table
 * then compares complete buffers, so the byte layout is tested along with the value. Reading dates
 * and numbers from text depends on the installed formats, which are shared state: tests that need
 * them use a fixture that installs the defaults before and after, and a scope object swaps in
 * other formats for one block.
 */
#include "engine/base/value_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/locale_formats.h"
#include "engine/base/text_conversions.h"

namespace tarn {
namespace {

enum : uint8_t {
  kString = 1, kDate = 2, kBlob = 3, kBoolean = 4, kSmallint = 5, kInteger = 6, kFloat = 7,
  kBCD = 8, kBytes = 9, kTime = 10, kDateTime = 11, kWord = 12, kVarBytes = 15,
};

using TValue = std::array<uint8_t, kFieldValueBufferSize>;

// The zero fill supplies the terminator and clears the tail. The text must be shorter than the
// buffer, as the copy does not check.
TValue Str(const std::string& text) {
  TValue v{};
  std::memcpy(v.data(), text.data(), text.size());
  return v;
}
TValue U16(uint16_t x) { TValue v{}; PutU16(v.data(), x); return v; }
TValue I16(int16_t x) { TValue v{}; PutI16(v.data(), x); return v; }
TValue I32(int32_t x) { TValue v{}; PutI32(v.data(), x); return v; }
TValue I64(int64_t x) { TValue v{}; PutI64(v.data(), x); return v; }
TValue F64(double x) { TValue v{}; PutF64(v.data(), x); return v; }
TValue Bytes(std::initializer_list<uint8_t> bytes) {
  TValue v{};
  std::copy(bytes.begin(), bytes.end(), v.begin());
  return v;
}

// Dereferences the optional unchecked, so callers must pass a real calendar date.
int32_t Day(int year, int month, int day) { return *codec::DayNumberOf(year, month, day); }
// The cast comes first because the product does not fit 32 bits: one day is already 86400000 ms.
double Stamp(int32_t day, int32_t ms) { return static_cast<double>(day) * codec::kMsPerDay + ms; }
// What a failed conversion to a date leaves in the buffer; a failed one to a date-time leaves
// kZeroStamp. The other failing cases in the table leave all zeros.
const TValue kZeroDate = I32(codec::kDelphiEpochDay);
const TValue kZeroStamp = F64(Stamp(codec::kDelphiEpochDay, 0));

// Formats outlive a single test, so they are reset on both sides: a test may install others and
// return early on a failed assertion. The engine scope is a member, so it exists before SetUp and
// until after TearDown.
class ValueHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallFormats(TEngineFormats()); }
  void TearDown() override { InstallFormats(TEngineFormats()); }
  TEngineScope engine_;
};

// Results are exactly -1, 0 or 1, and descending flips the sign. Bytes compare unsigned, so 0x80
// sorts after 0x7f, and nothing past length counts: "abc" and "abd" are equal over 2 bytes.
TEST(CompareBytesTest, FirstDifferenceDecidesUnsigned) {
  struct Case {
    std::string a, b;
    size_t length;
    bool descending;
    int expected;
  };
  const std::vector<Case> cases = {
      {"abc", "abd", 3, false, -1}, {"abd", "abc", 3, false, 1},  {"abc", "abd", 3, true, 1},
      {"abc", "abd", 2, false, 0},  {"\x80", "\x7f", 1, false, 1}, {"x", "y", 0, false, 0},
      {"same", "same", 4, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareBytes(c.a.data(), c.b.data(), c.length, c.descending), c.expected)
        << c.a << " " << c.b << " " << c.length;
  }
}

// Matching is case-sensitive and must cover the whole text. A single percent sign may match
// nothing, but a doubled one needs at least one character: "a%%" rejects "a" and accepts "ab".
TEST(LikeMatchTest, PercentUnderscoreAndLiterals) {
  struct Case {
    std::string text, pattern;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Delta", "D%a", true},  {"Delta", "d%", false},  {"Delta", "D_lta", true},
      {"", "%", true},         {"", "%%", false},       {"abc", "%%", true},
      {"a", "a%", true},       {"a", "a%%", false},     {"ab", "a%%", true},
      {"", "", true},          {"a", "", false},        {"", "_", false},
      {"Delta", "%l%", true},  {"Delta", "%x%", false}, {"Delta", "Delt", false},
      {"Delta", "Delta_", false}, {"a%b", "a%b", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LikeMatch(c.text, c.pattern), c.expected) << c.text << " LIKE " << c.pattern;
  }
}

// The text has no b, so the first pattern must fail. A matcher that retried every way of placing
// 60 wildcards over 255 equal characters would not finish in practical time.
TEST(LikeMatchTest, ManyPercentSignsFinish) {
  std::string text(255, 'a');
  std::string pattern;
  for (int i = 0; i < 60; ++i) pattern += "%a";
  EXPECT_FALSE(LikeMatch(text, pattern + "b"));
  EXPECT_TRUE(LikeMatch(text, pattern));
}

TEST(TrimTest, LeadingAndTrailingRuns) {
  EXPECT_EQ(TrimRightChar(std::string(32, ' '), ' '), "");
  EXPECT_EQ(TrimChar("  a b  ", ' '), "a b");
  EXPECT_EQ(TrimLeftChar("xxaxx", 'x'), "axx");
  EXPECT_EQ(TrimRightChar("xxaxx", 'x'), "xxa");
  EXPECT_EQ(TrimChar("", 'x'), "");
  EXPECT_EQ(TrimChar("abc", 'x'), "abc");
}

TEST(BooleanTextTest, TrueFalseInAnyCaseOnly) {
  EXPECT_TRUE(TextToBoolean("true"));
  EXPECT_TRUE(TextToBoolean("TRUE"));
  EXPECT_FALSE(TextToBoolean("False"));
  EXPECT_EQ(BooleanToText(true), "True");
  EXPECT_EQ(BooleanToText(false), "False");
  try {
    TextToBoolean("yes");
    // Reached only if no exception came.
    FAIL();
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'yes' is not a valid boolean value");
  }
}

// Keywords work in any case but depend on the type: "now" suits a date-time, not a date. Integer
// texts are range-checked here, so 32768 is no smallint, whereas ConvertFieldValue keeps the low
// 16 bits of such a text. Empty text passes for a Boolean although "yes" does not.
TEST_F(ValueHelpersTest, ValidityOfDefaultAndLimitTexts) {
  struct Case {
    std::string text;
    uint8_t type;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"", kBoolean, true},        {"NOW", kDate, false},      {"now", kDateTime, true},
      {"date", kDate, true},       {"1/2/2000", kDate, true},  {"2/30/2000", kDate, false},
      {"TIME", kTime, true},       {"1:00 PM", kTime, true},   {"1:00 XM", kTime, false},
      {"date", kDateTime, true},   {"Time", kDateTime, true},  {"12:00", kDateTime, true},
      {"1/2/2000 1:00 PM", kDateTime, true}, {"soon", kDateTime, false},
      {"True", kBoolean, true},    {"yes", kBoolean, false},   {"32767", kSmallint, true},
      {"32768", kSmallint, false}, {"-32768", kSmallint, true}, {"2147483647", kInteger, true},
      {"2147483648", kInteger, false}, {"65535", kWord, true}, {"-1", kWord, false},
      {"1.5", kFloat, true},       {"1,5", kFloat, false},     {"12.3456", kBCD, true},
      {"x", kBCD, false},          {"anything", kString, true}, {"anything", kBytes, true},
      {"anything", kBlob, true},
  };
  for (const Case& c : cases) {
    // The cast makes the type print as a number; a uint8_t would stream as a character.
    EXPECT_EQ(ValidateValueText(c.text, c.type), c.expected)
        << "'" << c.text << "' type " << int(c.type);
  }
}

// The new field is given as decimals, size, type, in the parameter order of ConvertFieldValue.
// Here converted is the expected return value and expected the whole buffer afterwards, also when
// the conversion is refused.
struct ConversionCase {
  const char* name;
  uint8_t oldType, oldSize;
  TValue old;
  uint8_t newDecimals, newSize, newType;
  bool converted;
  TValue expected;
};

TEST_F(ValueHelpersTest, ConversionMatrix) {
  const int32_t jan2 = Day(2000, 1, 2);
  const std::vector<ConversionCase> cases = {
      // Same type.
      {"string cut", kString, 11, Str("abcdefghij"), 0, 5, kString, true, Str("abcd")},
      {"bytes raw", kBytes, 3, Bytes({1, 2, 3}), 0, 2, kBytes, true, Bytes({1, 2})},
      {"bcd keeps decimals", kBCD, 8, I64(12502), 4, 8, kBCD, true, I64(12502)},
      // From string.
      {"string date", kString, 20, Str("1/2/2000"), 0, 4, kDate, true, I32(jan2)},
      {"string bad date", kString, 20, Str("2/30/2000"), 0, 4, kDate, false, kZeroDate},
      {"string time", kString, 20, Str("1:00 PM"), 0, 4, kTime, true, I32(46800000)},
      {"string datetime", kString, 20, Str("1/2/2000 1:00 PM"), 0, 8, kDateTime, true,
       F64(Stamp(jan2, 46800000))},
      {"string bad datetime", kString, 20, Str("x"), 0, 8, kDateTime, false, kZeroStamp},
      {"string boolean", kString, 20, Str("true"), 0, 2, kBoolean, true, U16(1)},
      {"string bad boolean", kString, 20, Str("yes"), 0, 2, kBoolean, false, U16(0)},
      {"string smallint width", kString, 20, Str("70000"), 0, 2, kSmallint, true, U16(4464)},
      {"string integer", kString, 20, Str("-12"), 0, 4, kInteger, true, I32(-12)},
      {"string word", kString, 20, Str("65535"), 0, 2, kWord, true, U16(65535)},
      {"string float", kString, 20, Str("1.5"), 0, 8, kFloat, true, F64(1.5)},
      {"string bcd", kString, 20, Str("1234.567"), 2, 8, kBCD, true, I64(1234572)},
      {"string bytes raw", kString, 4, Str("abcdef"), 0, 9, kBytes, true, Str("abcd")},
      {"string to blob", kString, 20, Str("abc"), 0, 4, kBlob, false, TValue{}},
      {"string bad integer", kString, 20, Str("12a"), 0, 4, kInteger, false, TValue{}},
      // From date, time, date and time.
      {"date string", kDate, 4, I32(jan2), 0, 20, kString, true, Str("1/2/2000")},
      {"date datetime", kDate, 4, I32(jan2), 0, 8, kDateTime, true, F64(Stamp(jan2, 0))},
      {"date integer", kDate, 4, I32(jan2), 0, 4, kInteger, false, TValue{}},
      {"time string", kTime, 4, I32(46800000), 0, 20, kString, true, Str("1:00:00 PM")},
      {"time datetime", kTime, 4, I32(43200000), 0, 8, kDateTime, true,
       F64(Stamp(codec::kDelphiEpochDay, 43200000))},
      {"time date", kTime, 4, I32(1), 0, 4, kDate, false, kZeroDate},
      {"datetime string", kDateTime, 8, F64(Stamp(jan2, 46800000)), 0, 30, kString, true,
       Str("1/2/2000 1:00:00 PM")},
      {"datetime date", kDateTime, 8, F64(Stamp(jan2, 46800000)), 0, 4, kDate, true, I32(jan2)},
      {"datetime time", kDateTime, 8, F64(Stamp(codec::kDelphiEpochDay, 43200000)), 0, 4, kTime, true,
       I32(43200000)},
      {"datetime out of calendar", kDateTime, 8, F64(-1e30), 0, 4, kDate, false, kZeroDate},
      {"datetime float", kDateTime, 8, F64(1), 0, 8, kFloat, false, TValue{}},
      // From Boolean.
      {"boolean string", kBoolean, 2, U16(1), 0, 10, kString, true, Str("True")},
      {"boolean normalised", kBoolean, 2, U16(7), 0, 4, kInteger, true, I32(1)},
      {"boolean smallint", kBoolean, 2, U16(0), 0, 2, kSmallint, true, U16(0)},
      {"boolean bcd", kBoolean, 2, U16(1), 2, 8, kBCD, true, I64(1002)},
      {"boolean float", kBoolean, 2, U16(1), 0, 8, kFloat, false, TValue{}},
      // From small integer, integer, word.
      {"smallint string", kSmallint, 2, I16(-5), 0, 10, kString, true, Str("-5")},
      {"smallint boolean", kSmallint, 2, I16(-5), 0, 2, kBoolean, true, U16(1)},
      {"smallint integer", kSmallint, 2, I16(-5), 0, 4, kInteger, true, I32(-5)},
      {"smallint word", kSmallint, 2, I16(-1), 0, 2, kWord, true, U16(65535)},
      {"smallint float", kSmallint, 2, I16(-5), 0, 8, kFloat, true, F64(-5)},
      {"smallint bcd", kSmallint, 2, I16(-5), 1, 8, kBCD, true, I64(-501)},
      {"smallint date", kSmallint, 2, I16(1), 0, 4, kDate, false, kZeroDate},
      {"integer smallint", kInteger, 4, I32(70000), 0, 2, kSmallint, true, U16(4464)},
      {"integer float", kInteger, 4, I32(-70000), 0, 8, kFloat, true, F64(-70000)},
      {"integer bcd", kInteger, 4, I32(12), 0, 8, kBCD, true, I64(120)},
      {"integer boolean", kInteger, 4, I32(1), 0, 2, kBoolean, false, TValue{}},
      {"word smallint", kWord, 2, U16(65535), 0, 2, kSmallint, true, U16(65535)},
      {"word integer", kWord, 2, U16(65535), 0, 4, kInteger, true, I32(65535)},
      {"word boolean", kWord, 2, U16(0), 0, 2, kBoolean, true, U16(0)},
      {"word string", kWord, 2, U16(65535), 0, 10, kString, true, Str("65535")},
      // From float.
      {"float string", kFloat, 8, F64(1.5), 0, 10, kString, true, Str("1.5")},
      {"float truncated", kFloat, 8, F64(-2.7), 0, 4, kInteger, true, I32(-2)},
      {"float word width", kFloat, 8, F64(65537.9), 0, 2, kWord, true, U16(1)},
      {"float out of range", kFloat, 8, F64(1e300), 0, 4, kInteger, false, TValue{}},
      {"float bcd", kFloat, 8, F64(1234.567), 2, 8, kBCD, true, I64(1234572)},
      {"float bcd negative", kFloat, 8, F64(-0.05), 2, 8, kBCD, true, I64(-52)},
      {"float bcd too large", kFloat, 8, F64(1e17), 9, 8, kBCD, false, TValue{}},
      {"float boolean", kFloat, 8, F64(1), 0, 2, kBoolean, false, TValue{}},
      // From BCD.
      {"bcd string", kBCD, 8, I64(1234572), 0, 20, kString, true, Str("1234.57")},
      {"bcd float", kBCD, 8, I64(12502), 0, 8, kFloat, true, F64(12.5)},
      {"bcd integer", kBCD, 8, I64(12502), 0, 4, kInteger, true, I32(12)},
      {"bcd small negative", kBCD, 8, I64(-52), 0, 2, kSmallint, true, U16(0)},
      {"bcd date", kBCD, 8, I64(12502), 0, 4, kDate, false, kZeroDate},
      // To bytes and from other types: raw copies.
      {"integer bytes", kInteger, 4, I32(0x04030201), 0, 2, kBytes, true, Bytes({1, 2})},
      {"bytes string", kBytes, 3, Bytes({'a', 'b', 'c'}), 0, 10, kString, true, Str("abc")},
      {"blob integer", kBlob, 4, Bytes({9, 8, 7, 6}), 0, 4, kInteger, true,
       Bytes({9, 8, 7, 6})},
      {"varbytes word", kVarBytes, 5, Bytes({1, 2, 3, 4, 5}), 0, 2, kWord, true, Bytes({1, 2})},
  };
  for (const ConversionCase& c : cases) {
    // The conversion works in place, so each case starts from its own copy.
    TValue buffer = c.old;
    bool converted = ConvertFieldValue(c.oldType, c.oldSize, buffer.data(), c.newDecimals,
                                       c.newSize, c.newType);
    EXPECT_EQ(converted, c.converted) << c.name;
    // Comparing the full buffer also catches leftovers: after an 8-byte date-time shrinks to a
    // 4-byte date, the upper four bytes must be zero.
    EXPECT_EQ(buffer, c.expected) << c.name;
  }
}

// A table without a locale reads its texts by the default formats, whatever the process's
// format settings are at the time.
TEST_F(ValueHelpersTest, DefaultTextsReadByTheTablesFormats) {
  // These formats use a decimal comma, so "1.5" below can be read only because the scope replaces
  // them.
  InstallFormats(GetTableFormats(1031, 0));
  std::array<uint8_t, 8> value{};
  {
    TFormatScope tableFormats(GetTableFormats(0, 0));
    ASSERT_TRUE(FieldValueFromText("1/2/2000", kDate, 0, 4, value.data()));
    EXPECT_EQ(GetI32(value.data()), Day(2000, 1, 2));
    ASSERT_TRUE(FieldValueFromText("1.5", kFloat, 0, 8, value.data()));
    EXPECT_EQ(GetF64(value.data()), 1.5);
  }
  // The scope has ended, and its destructor must have put the comma formats back.
  EXPECT_EQ(CurrentFormats().DecimalSeparator, ',');
  {
    TFormatScope tableFormats(GetTableFormats(0, 0));
    // The process formats would accept a comma; the scope's formats must win and refuse it.
    EXPECT_THROW(FieldValueFromText("1,5", kFloat, 0, 8, value.data()), platform::EConvertError);
  }
  EXPECT_EQ(CurrentFormats(), GetTableFormats(1031, 0));
}

TEST_F(ValueHelpersTest, DefaultTextsByType) {
  std::array<uint8_t, 16> value{};
  // Size 4 leaves room for three characters and the terminator. The expected string needs its
  // explicit length, or it would end at the zero byte.
  ASSERT_TRUE(FieldValueFromText("abcdef", kString, 0, 4, value.data()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value.data()), 4), std::string("abc\0", 4));
  ASSERT_TRUE(FieldValueFromText("TRUE", kBoolean, 0, 2, value.data()));
  EXPECT_EQ(GetU16(value.data()), 1);
  ASSERT_TRUE(FieldValueFromText("-3", kSmallint, 0, 2, value.data()));
  EXPECT_EQ(GetI16(value.data()), -3);
  ASSERT_TRUE(FieldValueFromText("12.5", kBCD, 2, 8, value.data()));
  EXPECT_EQ(GetI64(value.data()), 12502);
  ASSERT_TRUE(FieldValueFromText("1:00 PM", kTime, 0, 4, value.data()));
  EXPECT_EQ(GetI32(value.data()), 46800000);

  int32_t today = CurrentDay();
  ASSERT_TRUE(FieldValueFromText("date", kDate, 0, 4, value.data()));
  EXPECT_EQ(GetI32(value.data()), today);
  ASSERT_TRUE(FieldValueFromText("DATE", kDateTime, 0, 8, value.data()));
  EXPECT_EQ(GetF64(value.data()), Stamp(today, 0));
  ASSERT_TRUE(FieldValueFromText("Time", kDateTime, 0, 8, value.data()));
  // Dividing by the length of a day and rounding down leaves the day number. A bare time has no
  // date of its own and gets the epoch day, while "now" carries today's.
  EXPECT_EQ(std::floor(GetF64(value.data()) / codec::kMsPerDay), codec::kDelphiEpochDay);
  ASSERT_TRUE(FieldValueFromText("now", kDateTime, 0, 8, value.data()));
  EXPECT_EQ(std::floor(GetF64(value.data()) / codec::kMsPerDay), today);
  ASSERT_TRUE(FieldValueFromText("TIME", kTime, 0, 4, value.data()));
  EXPECT_LT(GetI32(value.data()), codec::kMsPerDay);

  // There are two ways to fail: a blob has no default text and returns false, while text that the
  // type cannot read throws. ValidateValueText reports the latter as false instead.
  EXPECT_FALSE(FieldValueFromText("x", kBlob, 0, 4, value.data()));
  EXPECT_THROW(FieldValueFromText("abc", kInteger, 0, 4, value.data()), platform::EConvertError);
  EXPECT_THROW(FieldValueFromText("NOW", kDate, 0, 4, value.data()), platform::EConvertError);
}

TEST_F(ValueHelpersTest, FormatScopeRestoresWhenAConversionThrows) {
  TEngineFormats german = GetTableFormats(1031, 0);
  std::array<uint8_t, 8> value{};
  try {
    // With a decimal comma "1.5" is unreadable, so the call throws. Unwinding destroys the scope
    // before the handler runs, and that alone must bring back the formats installed by SetUp.
    TFormatScope tableFormats(german);
    FieldValueFromText("1.5", kFloat, 0, 8, value.data());
    FAIL();
  } catch (const platform::EConvertError&) {
  }
  EXPECT_EQ(CurrentFormats(), TEngineFormats());
}

}  // namespace
}  // namespace tarn
