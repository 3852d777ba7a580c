// The JSON reader of `tarn` against the corner cases of RFC 8259 and the output of its writer.
#include "tools/tarn/json_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "tools/tarn/json_writer.h"

namespace {

using tarntool::EJsonError;
using tarntool::EJsonParseError;
using tarntool::ParseJson;
using tarntool::TJsonKind;
using tarntool::TJsonValue;
using tarntool::TJsonWriter;

// The value as the writer writes it: compact, so that two spellings of one value compare equal.
std::string Compact(const TJsonValue& value) {
  TJsonWriter writer;
  tarntool::WriteJson(value, writer);
  return writer.Text();
}

// Nested(2, "[", "", "]") gives "[[]]". Brackets in `inner` add to the depth, which the limit
// tests below have to count.
std::string Nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Each text must parse and come back from Compact in the spelling given beside it. A parse error
// is caught for each case, so one failure does not hide the results of the cases after it.
TEST(JsonReaderTest, ValidDocuments) {
  // UTF-8 of two, three and four bytes up to U+10FFFF.
  const std::string everyLength = "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"";
  // The innermost [] is a level too, so one object fewer than the limit makes exactly
  // kMaxJsonDepth levels.
  const std::string deepObject = Nested(tarntool::kMaxJsonDepth - 1, "{\"a\":", "[]", "}");
  const struct {
    std::string text;
    std::string compact;
  } cases[] = {
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {" \t\r\n[ 1 , 2 ]\n ", "[1,2]"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[[],{}]", "[[],{}]"},
      {R"({"b":1,"a":[true,null]})", R"({"b":1,"a":[true,null]})"},
      {R"("")", R"("")"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\u0008\u000c\n\r\t")"},
      {R"("\u0041\u00e9\u00E9")", "\"A\xC3\xA9\xC3\xA9\""},
      {R"("\u20ac")", "\"\xE2\x82\xAC\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\u0000")", R"("\u0000")"},
      {everyLength, everyLength},
      {"\"\x7F\"", R"("\u007f")"},
      // Member names compare after their escapes are decoded, so these two are different.
      {R"({"a":1,"\u0062":2})", R"({"a":1,"b":2})"},
      {"\xEF\xBB\xBF{}", "{}"},
      {"-0", "0"},
      {"1.0", "1"},
      {"1E2", "100"},
      {"1e+2", "100"},
      {"0.5", "0.5"},
      {"-1.25e-3", "-0.00125"},
      {"1e-400", "0"},
      {Nested(tarntool::kMaxJsonDepth, "[", "", "]"), Nested(tarntool::kMaxJsonDepth, "[", "", "]")},
      {deepObject, deepObject},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(Compact(ParseJson(c.text)), c.compact) << c.text;
    } catch (const EJsonError& error) {
      ADD_FAILURE() << c.text << ": " << error.what();
    }
  }
}

// Every text must fail with EJsonParseError at an exact zero-based byte offset. The message is
// matched as a part of what(), which must also name the same offset.
TEST(JsonReaderTest, InvalidDocuments) {
  const std::string tooDeep = Nested(tarntool::kMaxJsonDepth + 1, "[", "", "]");
  // kMaxJsonDepth objects and the inner array are one level too many. Each opening {"a": takes
  // five bytes, so the refused bracket stands at kMaxJsonDepth * 5, which is 1280 for the 256
  // levels named in the message.
  const std::string tooDeepObject = Nested(tarntool::kMaxJsonDepth, "{\"a\":", "[]", "}");
  // The expected offset is that of the first bracket past the limit, so the reader has to stop
  // there however many more follow.
  const std::string farTooDeep = Nested(100000, "[", "", "]");
  // Offsets follow the kind of error. An unexpected byte is reported where it stands, a number too
  // large at its first character, a bad escape or surrogate at its backslash, a wrong hex digit at
  // the digit, and a duplicate name at the opening quote of the second one: 7 in {"a":1,"a":2}.
  // Among the UTF-8 cases, C0 AF and E0 80 AF are overlong, ED A0 80 is the surrogate U+D800, and
  // F4 90 80 80 is U+110000, one past the last code point. Texts holding a zero byte pass their
  // length, since a plain literal would end there.
  const struct {
    std::string text;
    size_t offset;
    std::string message;
  } cases[] = {
      {"", 0, "expected a value, found the end of the text"},
      {"   ", 3, "expected a value"},
      {"[1,]", 3, "expected a value, found ']'"},
      {R"({"a":1,})", 7, "expected a member name in quotes, found '}'"},
      {"[1 2]", 3, "expected ',' or ']'"},
      {R"({"a" 1})", 5, "expected ':'"},
      {R"({"a":1 "b":2})", 7, "expected ',' or '}'"},
      {"{a:1}", 1, "expected a member name in quotes, found 'a'"},
      {"[1", 2, "expected ',' or ']' in an array, found the end of the text"},
      {"1 2", 2, "expected the end of the text after the value"},
      {"[]]", 2, "expected the end of the text"},
      {R"({"a":1,"a":2})", 7, "duplicate member name \"a\""},
      {R"({"a":1,"\u0061":2})", 7, "duplicate member name \"a\""},
      {"01", 1, "may not start with 0"},
      {"-01", 2, "may not start with 0"},
      {"00", 1, "may not start with 0"},
      {"-", 1, "expected a digit, found the end of the text"},
      {"-a", 1, "expected a digit, found 'a'"},
      {"+1", 0, "expected a value, found '+'"},
      {".5", 0, "expected a value, found '.'"},
      {"1.", 2, "expected a digit after the decimal point"},
      {"1.e5", 2, "expected a digit after the decimal point"},
      {"1e", 2, "expected a digit in the exponent"},
      {"1e+", 3, "expected a digit in the exponent"},
      {"0x10", 1, "expected the end of the text"},
      {"1e400", 0, "too large for a double"},
      {"-1.7976931348623159e308", 0, "too large for a double"},
      {"[203e468775774746877577568775775]", 1, "too large for a double"},
      {"NaN", 0, "expected a value, found 'N'"},
      {"Infinity", 0, "expected a value"},
      {"tru", 0, "expected a value, found 't'"},
      {"True", 0, "expected a value, found 'T'"},
      {"nulll", 4, "expected the end of the text"},
      {"\"abc", 4, "the text ends inside a string"},
      {"\"abc\\", 5, "the text ends inside a string"},
      {"\"a\nb\"", 2, "control character byte 0x0A in a string must be escaped"},
      {std::string("\"a\0b\"", 5), 2, "control character byte 0x00"},
      {"\"\x1F\"", 1, "control character byte 0x1F"},
      {"\"\t\"", 1, "control character byte 0x09"},
      {R"("\x41")", 1, "invalid escape"},
      {R"("\U0041")", 1, "invalid escape"},
      {R"("\u00g1")", 5, "expected four hexadecimal digits after \\u, found 'g'"},
      {R"("\u00)", 5, "expected four hexadecimal digits"},
      {R"("\ud83d")", 1, "high surrogate escape without a low surrogate after it"},
      {R"("\ud83dx")", 1, "high surrogate escape without a low surrogate"},
      {R"("\ud83d\u0041")", 1, "high surrogate escape without a low surrogate"},
      {R"("\ud83d\ud83d")", 1, "high surrogate escape without a low surrogate"},
      {R"("\ude00")", 1, "low surrogate escape without a high surrogate before it"},
      {R"("x\ude00\ud83d")", 2, "low surrogate"},
      {"\"\xC3\"", 1, "malformed UTF-8"},
      {"\"\xC3", 1, "malformed UTF-8"},
      {"\"\xC0\xAF\"", 1, "malformed UTF-8"},
      {"\"\xE0\x80\xAF\"", 1, "malformed UTF-8"},
      {"\"\xED\xA0\x80\"", 1, "malformed UTF-8"},
      {"\"\xF4\x90\x80\x80\"", 1, "malformed UTF-8"},
      {"\"\xF5\x80\x80\x80\"", 1, "malformed UTF-8"},
      {"\"\x80\"", 1, "malformed UTF-8"},
      {"\"\xFF\"", 1, "malformed UTF-8"},
      {"\xC3\xA9", 0, "expected a value, found byte 0xC3"},
      {"\f1", 0, "found byte 0x0C"},
      {"\xC2\xA0" "1", 0, "found byte 0xC2"},
      {" \xEF\xBB\xBF{}", 1, "found byte 0xEF"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", 3, "found byte 0xEF"},
      {"\xEF\xBB", 0, "found byte 0xEF"},
      {std::string("[1]\0", 4), 3, "expected the end of the text after the value, found byte 0x00"},
      {tooDeep, static_cast<size_t>(tarntool::kMaxJsonDepth), "more than 256 nested arrays and objects"},
      {tooDeepObject, static_cast<size_t>(tarntool::kMaxJsonDepth) * 5, "more than 256 nested"},
      {farTooDeep, static_cast<size_t>(tarntool::kMaxJsonDepth), "more than 256 nested"},
  };
  for (const auto& c : cases) {
    try {
      ParseJson(c.text);
      // Reached only if the parse succeeded. An exception of another type is not caught here and
      // fails the whole test.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EJsonParseError& error) {
      EXPECT_EQ(error.Offset(), c.offset) << c.text << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.text << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find("at byte offset " + std::to_string(c.offset)), std::string::npos)
          << error.what();
    }
  }
}

// Whether a number is an integer depends on its exact decimal value, not on its spelling or its
// double. 1200e-2 is the integer 12, and 92233720368547758.07e2 is the largest int64.
// 1.00000000000000000001 rounds to the double 1.0 yet is no integer. 9007199254740993 is 2^53 + 1:
// AsInt64 keeps it, while AsDouble gives the neighbour ending in 992. A zero stays the integer 0
// whatever its exponent, but a tiny nonzero number whose double is 0.0 does not count as one.
TEST(JsonReaderTest, Numbers) {
  const struct {
    std::string text;
    std::optional<int64_t> integer;
    double value;
  } cases[] = {
      {"0", 0, 0.0},
      {"7", 7, 7.0},
      {"-12", -12, -12.0},
      {"1.0", 1, 1.0},
      {"1.500e1", 15, 15.0},
      {"1200e-2", 12, 12.0},
      {"0.0e5", 0, 0.0},
      {"0e99999999999999999999999", 0, 0.0},
      {"1e0000000000000000000000002", 100, 100.0},
      {"1.5", std::nullopt, 1.5},
      {"123e-2", std::nullopt, 1.23},
      {"1.00000000000000000001", std::nullopt, 1.0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), 9223372036854775807.0},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), -9223372036854775808.0},
      {"92233720368547758.07e2", std::numeric_limits<int64_t>::max(), 9223372036854775807.0},
      {"9007199254740993", 9007199254740993, 9007199254740992.0},
      {"1e18", 1000000000000000000, 1e18},
      {"4.9e-324", std::nullopt, std::numeric_limits<double>::denorm_min()},
      {"2.2250738585072014e-308", std::nullopt, std::numeric_limits<double>::min()},
      {"1.7976931348623157e308", std::nullopt, std::numeric_limits<double>::max()},
      {"1e-99999999999999999999", std::nullopt, 0.0},
  };
  for (const auto& c : cases) {
    const TJsonValue value = ParseJson(c.text);
    // The source spelling is kept with the value, so callers can still get at digits that neither
    // an int64 nor a double holds.
    EXPECT_EQ(value.NumberText(), c.text);
    EXPECT_EQ(value.IsInt64(), c.integer.has_value()) << c.text;
    if (c.integer) {
      EXPECT_EQ(value.AsInt64(), *c.integer) << c.text;
    }
    // Bits are compared because == takes 0.0 and -0.0 as equal.
    EXPECT_EQ(std::bit_cast<uint64_t>(value.AsDouble()), std::bit_cast<uint64_t>(c.value)) << c.text;
  }
  // The sign of a zero is kept in the double.
  for (const char* text : {"-0", "-0.0", "-1e-400"}) {
    // -1e-400 underflows, and the zero left over must still be negative.
    EXPECT_TRUE(std::signbit(ParseJson(text).AsDouble())) << text;
  }
}

// Accessors do not convert between kinds: the string "1" is neither an integer nor a number.
// AsInt64 tells two failures apart, 1.5 being no integer at all and 1e19 an integer out of range,
// and quotes the number as it was spelled. Messages are compared whole here, so a change of
// wording in the reader has to be made in this table too.
TEST(JsonReaderTest, AccessorErrorsNameWhatWasExpected) {
  const struct {
    const char* text;
    std::function<void(const TJsonValue&)> access;
    const char* message;
  } cases[] = {
      {"1", [](const TJsonValue& v) { v.AsString(); }, "expected a string, found a number"},
      {"\"1\"", [](const TJsonValue& v) { v.AsInt64(); }, "expected an integer, found a string"},
      {"\"1\"", [](const TJsonValue& v) { v.AsDouble(); }, "expected a number, found a string"},
      {"\"NaN\"", [](const TJsonValue& v) { v.AsDouble(); }, "expected a number, found a string"},
      {"null", [](const TJsonValue& v) { v.AsBool(); }, "expected a boolean, found null"},
      {"true", [](const TJsonValue& v) { v.NumberText(); }, "expected a number, found a boolean"},
      {"{}", [](const TJsonValue& v) { v.Items(); }, "expected an array, found an object"},
      {"[]", [](const TJsonValue& v) { v.Members(); }, "expected an object, found an array"},
      {"[]", [](const TJsonValue& v) { v.Find("a"); }, "expected an object, found an array"},
      {R"({"a":1})", [](const TJsonValue& v) { v.At("b"); }, "missing member \"b\""},
      {"1.5", [](const TJsonValue& v) { v.AsInt64(); }, "expected an integer, found 1.5"},
      {"9223372036854775808", [](const TJsonValue& v) { v.AsInt64(); },
       "integer 9223372036854775808 is outside the range of a 64-bit integer"},
      {"-9223372036854775809", [](const TJsonValue& v) { v.AsInt64(); },
       "integer -9223372036854775809 is outside the range of a 64-bit integer"},
      {"1e19", [](const TJsonValue& v) { v.AsInt64(); }, "integer 1e19 is outside the range of a 64-bit integer"},
  };
  for (const auto& c : cases) {
    // Parsed outside the try, so the handlers below see only what the accessor throws.
    const TJsonValue value = ParseJson(c.text);
    try {
      c.access(value);
      ADD_FAILURE() << "no error for " << c.text << " (" << c.message << ")";
    } catch (const EJsonParseError& error) {
      ADD_FAILURE() << c.text << ": a parse error from an accessor: " << error.what();
    } catch (const EJsonError& error) {
      EXPECT_EQ(std::string(error.what()), c.message) << c.text;
    }
  }
}

TEST(JsonReaderTest, ObjectsKeepDocumentOrderAndFindByName) {
  const TJsonValue value = ParseJson(R"({"z":1,"a":"x","m\u00e9":null,"":[2]})");
  ASSERT_EQ(value.Kind(), TJsonKind::kObject);
  const auto& members = value.Members();
  // ASSERT ends the test here, as the indexing below would run past the end of a shorter list.
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].name, "z");
  EXPECT_EQ(members[1].name, "a");
  EXPECT_EQ(members[2].name, "m\xC3\xA9");
  EXPECT_EQ(members[3].name, "");
  EXPECT_EQ(value.At("a").AsString(), "x");
  EXPECT_TRUE(value.At("m\xC3\xA9").IsNull());
  // The empty string is an ordinary member name.
  EXPECT_EQ(value.At("").Items().at(0).AsInt64(), 2);
  // Names match whole and by exact case. Find answers nullptr for a missing name, where At throws.
  EXPECT_EQ(value.Find("A"), nullptr);
  EXPECT_EQ(value.Find("m"), nullptr);
  // Find points at the member inside the object itself, not at a copy, so the addresses must
  // agree.
  EXPECT_EQ(value.Find("z"), &members[0].value);
}

// Latin-1 holds U+0000 to U+00FF, so each character becomes one byte: C3 A9 gives (3 << 6) | 0x29
// = 0xE9. A character above that range or malformed UTF-8 gives nullopt for the whole text, with
// no partial result. C1 A9 would decode to 0x69, a plain "i", but is refused because two bytes are
// one more than that character needs.
TEST(JsonReaderTest, Utf8ToLatin1) {
  const struct {
    std::string utf8;
    std::optional<std::string> latin1;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xC2\x80", "\x80"},
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xC3\xBF", "\xFF"},
      {"\xC4\x80", std::nullopt},           // U+0100
      {"a\xE2\x82\xAC", std::nullopt},      // the euro sign
      {"\xF0\x9F\x98\x80", std::nullopt},   // beyond the BMP
      {"\xC3", std::nullopt},               // cut short
      {"\xC3" "A", std::nullopt},           // no continuation byte
      {"\xC1\xA9", std::nullopt},           // overlong
      {"\xA9", std::nullopt},               // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(tarntool::Utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
}

// Table texts go out as Latin-1 code points in UTF-8 and must come back byte for byte.
TEST(JsonReaderTest, WriterLatin1TextsReadBack) {
  std::string everyByte;
  // The counter is an int because an 8-bit one would wrap before reaching 256.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  TJsonWriter writer;
  writer.BeginObject();
  // The literal is split because "e" is a hex digit and would be read as part of the \xDF escape.
  writer.Key(tarntool::Latin1ToUtf8("Stra\xDF" "e"));
  writer.String(tarntool::Latin1ToUtf8(everyByte));
  writer.EndObject();
  const TJsonValue value = ParseJson(writer.Text());
  ASSERT_EQ(value.Members().size(), 1u);
  EXPECT_EQ(tarntool::Utf8ToLatin1(value.Members()[0].name), "Stra\xDF" "e");
  // Bytes from 0x80 up travel as two UTF-8 bytes each and must shrink back to one, the zero byte
  // included.
  EXPECT_EQ(tarntool::Utf8ToLatin1(value.Members()[0].value.AsString()), everyByte);
}

TEST(JsonReaderTest, WriterNumbersReadBackExactly) {
  // Fixed values come first: both zeros, fractions without an exact binary form, large powers of
  // ten, the ends of the double range and the next double after 1.
  std::vector<double> doubles = {0.0,
                                 -0.0,
                                 0.1,
                                 1.0 / 3,
                                 -2.5,
                                 1e15,
                                 1e16,
                                 1e21,
                                 1e22,
                                 123456789012345680000.0,
                                 9007199254740993.0,
                                 std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max(),
                                 std::nextafter(1.0, 2.0)};
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 random(20261222);
  while (doubles.size() < 2000) {
    // Random bit patterns spread over all exponents, where random values from a range would
    // cluster near its top. Patterns for infinity and NaN are dropped, since the writer turns
    // those into strings.
    const double d = std::bit_cast<double>(random());
    if (std::isfinite(d)) doubles.push_back(d);
  }
  for (double d : doubles) {
    TJsonWriter writer;
    writer.Number(d);
    const TJsonValue value = ParseJson(writer.Text());
    // Equal bits mean that the writer printed enough digits to single out this double, and that it
    // kept the sign of -0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(value.AsDouble()), std::bit_cast<uint64_t>(d)) << writer.Text();
    EXPECT_EQ(value.NumberText(), writer.Text());
  }
  // Passing through a double would spoil the largest int64, which rounds up to 2^63. The ends of
  // the range show that neither the writer nor the reader does that.
  for (int64_t i : {std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{0}, int64_t{1} << 53,
                    std::numeric_limits<int64_t>::max()}) {
    TJsonWriter writer;
    writer.Number(i);
    EXPECT_EQ(ParseJson(writer.Text()).AsInt64(), i) << writer.Text();
  }
  // Above int64 the writer's unsigned numbers keep their digits in the text.
  TJsonWriter writer;
  // 2^64 - 1 does not fit an int64, so IsInt64 must be false rather than yield a wrapped -1.
  writer.Number(std::numeric_limits<uint64_t>::max());
  const TJsonValue big = ParseJson(writer.Text());
  EXPECT_FALSE(big.IsInt64());
  EXPECT_EQ(big.NumberText(), "18446744073709551615");
}

// The writer turns non-finite doubles into strings, and strings they stay: the caller decides.
TEST(JsonReaderTest, WriterNonFiniteDoublesStayStrings) {
  // JSON has no literals for these three values, and AsDouble refuses a string even when it spells
  // "NaN". A caller that wants the number back must therefore check for these exact texts.
  TJsonWriter writer;
  writer.BeginArray();
  writer.Number(std::numeric_limits<double>::quiet_NaN());
  writer.Number(std::numeric_limits<double>::infinity());
  writer.Number(-std::numeric_limits<double>::infinity());
  writer.EndArray();
  const TJsonValue value = ParseJson(writer.Text());
  ASSERT_EQ(value.Items().size(), 3u);
  EXPECT_EQ(value.Items()[0].AsString(), "NaN");
  EXPECT_EQ(value.Items()[1].AsString(), "Infinity");
  EXPECT_EQ(value.Items()[2].AsString(), "-Infinity");
}

// Every byte the writer escapes or passes through, in keys and values, reads back as written.
TEST(JsonReaderTest, WriterStringsReadBack) {
  // The loop covers the control characters, the quote, the backslash and 0x7F; the bytes added
  // after it are characters of two, three and four bytes.
  std::string text;
  for (int b = 0; b < 0x80; ++b) text += static_cast<char>(b);
  text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  TJsonWriter writer;
  writer.BeginObject();
  writer.Key(text);
  writer.BeginArray();
  writer.String(text);
  writer.Bool(false);
  writer.Null();
  writer.EndArray();
  writer.EndObject();
  const TJsonValue value = ParseJson(writer.Text());
  // The lookup works only if the key came back whole, beginning with its zero byte.
  const TJsonValue& items = value.At(text);
  EXPECT_EQ(items.Items().at(0).AsString(), text);
  EXPECT_FALSE(items.Items().at(1).AsBool());
  EXPECT_TRUE(items.Items().at(2).IsNull());
  // Writing the parsed value again must give the same text, so no detail of the document is lost
  // between reader and writer.
  EXPECT_EQ(Compact(value), writer.Text());
}

}  // namespace
