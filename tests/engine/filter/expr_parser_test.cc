// Filter texts and locate requests into filter data: tokens, the grammar, constant conversion
// per field type, the exact bytes of the filter data, and every parser error.
#include "engine/filter/expr_parser.h"

#include <gtest/gtest.h>

#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/base/text_conversions.h"
#include "engine/filter/filter_messages.h"
#include "platform/db/database_error.h"
#include "tests/engine/filter/filter_test_support.h"

namespace {

using namespace tarn;
using filtertest::Disassemble;

// Turns filter texts into readable filter data or into an error message. engine_ is declared
// before source_, so the engine is up before the field source is built and is closed after it is
// gone.
class ParserTest : public testing::Test {
 protected:
  // Returns the disassembled bytes: a field appears as name#number, a typed constant as T, the
  // type code, and its bytes in storage order. Qty > 5 gives T6:05000000, the 32-bit 5 with its
  // low byte first. An exception passes through and fails the calling test.
  std::string Parse(const std::string& text, uint8_t options = 0) {
    TExprParser parser(source_, options, text);
    return Disassemble(parser.FilterData());
  }

  // The message of the database error that parsing raises, or "no error".
  std::string ParseError(const std::string& text, uint8_t options = 0) {
    // Constructing the parser must be enough to raise, since FilterData is not called here.
    // Exceptions not derived from EDatabaseError leave the helper and fail the test.
    try {
      TExprParser parser(source_, options, text);
    } catch (const platform::EDatabaseError& e) {
      return e.what();
    }
    return "no error";
  }

  TEngineScope engine_;
  TDescriptorFieldSource source_{filtertest::FixtureFields()};
};

struct TokenCase {
  std::string text;
  // Operators and parentheses are listed with an empty text, which the test compares as well, so
  // text left over from an earlier token would show up.
  std::vector<std::pair<TTokenKind, std::string>> tokens;  // up to End, not included
};

TEST(ScannerTest, ReadTokenCutsTheTextIntoTokens) {
  using K = TTokenKind;
  // A sign belongs to a number wherever it follows, so 5-3 is one literal and no subtraction.
  // Brackets turn a reserved word such as AND into a name. The text with an embedded zero needs
  // its explicit length 3, because a plain literal would already stop at the zero; the scanner
  // ends there and b yields no token.
  const std::vector<TokenCase> cases = {
      {" \t\r\n abc_1 ", {{K::Symbol, "abc_1"}}},
      {"_x9 Y", {{K::Symbol, "_x9"}, {K::Symbol, "Y"}}},
      {"[Order No]", {{K::Name, "Order No"}}},
      {"[AND]", {{K::Name, "AND"}}},
      {"'O''Brien'", {{K::Literal, "O'Brien"}}},
      {"''", {{K::Literal, ""}}},
      {"-1.5e+3x", {{K::Literal, "-1.5e+3"}, {K::Symbol, "x"}}},
      {"5-3", {{K::Literal, "5-3"}}},
      {"-", {{K::Literal, "-"}}},
      {"()", {{K::LeftParen, ""}, {K::RightParen, ""}}},
      {"= <> >= <= > <", {{K::Equal, ""}, {K::NotEqual, ""}, {K::GreaterOrEqual, ""},
                          {K::LessOrEqual, ""}, {K::Greater, ""}, {K::Less, ""}}},
      {"a<b", {{K::Symbol, "a"}, {K::Less, ""}, {K::Symbol, "b"}}},
      {"\x81z", {{K::Symbol, "\x81z"}}},
      // Words run over ASCII letters, digits and "_" only: a character from 129 up starts one.
      {"Caf\xE9", {{K::Symbol, "Caf"}, {K::Symbol, "\xE9"}}},
      {std::string("a\0b", 3), {{K::Symbol, "a"}}},
  };
  for (const TokenCase& c : cases) {
    TExprScanner scanner(c.text, nullptr);
    for (const auto& [kind, text] : c.tokens) {
      scanner.ReadToken();
      EXPECT_EQ(scanner.Kind(), kind) << c.text;
      EXPECT_EQ(scanner.TokenText(), text) << c.text;
    }
    // One more read after the listed tokens must give End, otherwise a case with surplus tokens
    // would pass unnoticed.
    scanner.ReadToken();
    EXPECT_EQ(scanner.Kind(), K::End) << c.text;
  }
}

TEST(ScannerTest, QuotedStringKeepsAtMost256Characters) {
  // Of the 300 characters the last 44 are dropped but still consumed up to the closing quote. If
  // scanning resumed after character 256, the next token would be a run of x instead of y.
  TExprScanner scanner("'" + std::string(300, 'x') + "' y", nullptr);
  scanner.ReadToken();
  EXPECT_EQ(scanner.TokenText(), std::string(256, 'x'));
  scanner.ReadToken();
  EXPECT_EQ(scanner.TokenText(), "y");
}

TEST(ScannerTest, JapaneseWordsTakeTrailBytesAndKana) {
  TCodePage shiftJis(932);
  // 0x82 0x60 is a two-byte character whose trail byte is no word character by itself;
  // 0xB1 is a single-byte kana.
  TExprScanner scanner("a\x82\x60\xB1 = 1", &shiftJis);
  scanner.ReadToken();
  EXPECT_EQ(scanner.Kind(), TTokenKind::Symbol);
  EXPECT_EQ(scanner.TokenText(), "a\x82\x60\xB1");
  // Without a code page 0x82 is no lead byte, so the word ends after the letter a.
  TExprScanner single("a\x82\x60", nullptr);
  single.ReadToken();
  EXPECT_EQ(single.TokenText(), "a");
}

struct ParseCase {
  std::string text;
  uint8_t options;
  std::string data;
};

// With the constant on the left, the operands change places and the operator is mirrored: 5 >= Qty
// becomes Qty <= 5. NOT binds tighter than AND, and AND tighter than OR; equal connectives group
// from the left, which the nesting of the expected parentheses shows.
TEST_F(ParserTest, FilterTextsBecomeTheirFilterData) {
  const uint8_t ci = kFilterCaseInsensitive;
  // A trailing star with = or <> makes a partial compare: 'Sm*' loses its star and p=2 counts the
  // characters left to compare. This option, an ordering operator or a star standing alone keeps
  // the star as an ordinary character.
  const uint8_t noPartial = kFilterNoPartialCompare;
  // Constants take the type of the field they are compared with, so Name = 5 stores the string
  // '5'. Price 12.5 is stored as 1250 * 10 + 2 = 12502, hex 30D6, hence D630 in front. The date
  // 1/1/2000 is day 730120, hex 0B2408, and 1:30 PM is 48600000 milliseconds.
  const std::vector<ParseCase> cases = {
      {"Qty > 5", 0, "(Qty#2 > T6:05000000)"},
      {"5 < Qty", 0, "(Qty#2 > T6:05000000)"},
      {"5 >= Qty", 0, "(Qty#2 <= T6:05000000)"},
      {"5 = qty", 0, "(Qty#2 = T6:05000000)"},
      {"[Qty] <> -7", 0, "(Qty#2 <> T6:F9FFFFFF)"},
      {"Qty >= Small", 0, "(Qty#2 >= Small#6)"},
      {"Name = 'O''Brien'", 0, "(Name#1 = 'O'Brien')"},
      {"Name = 'Sm*'", 0, "STR(= ci=0 p=2 Name#1 'Sm')"},
      {"Name <> 'Sm*'", 0, "STR(<> ci=0 p=2 Name#1 'Sm')"},
      {"Name = 'Sm*'", noPartial, "(Name#1 = 'Sm*')"},
      {"Name = '*'", 0, "(Name#1 = '*')"},
      {"Name > 'Sm*'", 0, "(Name#1 > 'Sm*')"},
      {"Name = 'paris'", ci, "STR(= ci=1 p=0 Name#1 'paris')"},
      {"Name = 'pa*'", ci, "STR(= ci=1 p=2 Name#1 'pa')"},
      {"Name >= 'paris'", ci, "(Name#1 >= 'paris')"},
      {"Name = ''", 0, "(Name#1 = NULL'')"},
      {"Name = 5", 0, "(Name#1 = '5')"},
      {"Code = 'longer than the field'", 0, "(Code#14 = 'longer than the field')"},
      {"Qty = NULL", 0, "ISBLANK(Qty#2)"},
      {"null <> Qty", 0, "NOTBLANK(Qty#2)"},
      {"Notes = NULL", 0, "ISBLANK(Notes#12)"},
      {"Active", 0, "(Active#4 = T4:0100)"},
      {"Active = True", 0, "(Active#4 = T4:0100)"},
      {"Active = FALSE", 0, "(Active#4 = T4:0000)"},
      {"Active = 'true'", 0, "(Active#4 = T4:0100)"},
      {"Qty = True", 0, "(Qty#2 = T6:01000000)"},
      {"NOT Qty = 1 AND Price > 2", 0,
       "(NOT((Qty#2 = T6:01000000)) AND (Price#3 > T8:D207000000000000))"},
      {"NOT (Active OR Qty = 1)", 0, "NOT(((Active#4 = T4:0100) OR (Qty#2 = T6:01000000)))"},
      {"Qty = 1 OR Qty = 2 AND Small = 3", 0,
       "((Qty#2 = T6:01000000) OR ((Qty#2 = T6:02000000) AND (Small#6 = T5:0300)))"},
      {"Qty=1 or Qty=2 OR Qty=3", 0,
       "(((Qty#2 = T6:01000000) OR (Qty#2 = T6:02000000)) OR (Qty#2 = T6:03000000))"},
      {"Small = -32768", 0, "(Small#6 = T5:0080)"},
      {"W = 65535", 0, "(W#7 = T12:FFFF)"},
      {"F = 1.5", 0, "(F#8 = T7:000000000000F83F)"},
      {"Cur = '1.25'", 0, "(Cur#11 = T7:000000000000F43F)"},
      {"Price = 12.5", 0, "(Price#3 = T8:D630000000000000)"},
      {"Born = '1/1/2000'", 0, "(Born#5 = T2:08240B00)"},
      {"T = '1:30:00 PM'", 0, "(T#9 = T10:C093E502)"},
      {"Stamp >= '1/1/2000'", 0, "(Stamp#10 >= T11:00007011C1AFCC42)"},
      {"ID = 3", 0, "(ID#13 = T6:03000000)"},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(Parse(c.text, c.options), c.data) << c.text;
  }
}

TEST_F(ParserTest, FilterDataBytesAreExact) {
  TExprParser parser(source_, 0, "Qty > 5");
  // Node offsets count from the node area at byte 10, so operands 12 and 24 lie at bytes 22 and
  // 34. The nodes take 12 + 12 + 14 = 38 bytes, which puts the literals at 48; their 8 bytes bring
  // the total to 56. The constant's value is at literal offset 4, behind the name and its closing
  // zero.
  const std::vector<uint8_t> expected = {
      0, 0, 56, 0, 0xFF, 0xFF, 10, 0, 48, 0,               // header
      2, 0, 0, 0, 5, 0, 0, 0, 12, 0, 24, 0,                // binary >, nodes 12 and 24
      4, 0, 0, 0, 13, 0, 0, 0, 2, 0, 0, 0,                 // field 2, name at literal 0
      5, 0, 0, 0, 14, 0, 0, 0, 6, 0, 4, 0, 4, 0,           // integer constant at literal 4
      'Q', 't', 'y', 0, 5, 0, 0, 0};  // literals
  EXPECT_EQ(parser.FilterData(), expected);
  EXPECT_EQ(parser.DataSize(), expected.size());
}

struct ErrorCase {
  std::string text;
  std::string message;
};

TEST_F(ParserTest, BadTextsRaiseTheirMessages) {
  // Messages are compared in full, so these cases also fix which check speaks first when a text
  // breaks several rules. The range cases sit one step beyond the limits: -32768 is accepted for
  // Small, while -32769 is refused.
  const std::vector<ErrorCase> cases = {
      {"Name = 'abc", "Unterminated string constant"},
      {"[Name = 1", "Unterminated field name"},
      {"Qty # 1", "Invalid filter expression character: '#'"},
      {"Qty = 1 ! 2", "Invalid filter expression character: '!'"},
      {"(Qty = 1", "')' expected but nothing found"},
      {"(Qty = 1 Small", "')' expected but 'Small' found"},
      {"Qty =", "Expression expected but nothing found"},
      {"", "Expression expected but nothing found"},
      {"Qty = )", "Expression expected but ')' found"},
      {"Qty = <= 1", "Expression expected but '<=' found"},
      {"Qty = 1 = 2", "Filter expression incorrectly terminated"},
      {"Qty = 1 Small", "Filter expression incorrectly terminated"},
      {"NOT NOT Active", "Filter expression incorrectly terminated"},
      {"Nope = 1", "Field 'Nope' cannot be used in a filter expression"},
      {"[AND] = 1", "Field 'AND' cannot be used in a filter expression"},
      {"Notes = 'x'", "Field 'Notes' cannot be used in a filter expression"},
      {"'a' = 'b'", "Field 'a' cannot be used in a filter expression"},
      {"Qty", "Field 'Qty' is not of type Boolean"},
      {"Active AND Name", "Field 'Name' is not of type Boolean"},
      {"Qty > NULL", "NULL only allowed with '=' and '<>'"},
      {"NULL <= Qty", "NULL only allowed with '=' and '<>'"},
      {"Small = 32768", "Constant out of range"},
      {"Small = -32769", "Constant out of range"},
      {"W = -1", "Constant out of range"},
      {"W = 65536", "Constant out of range"},
      {"5", "Incorrectly formed filter expression"},
      {"True AND Active", "Incorrectly formed filter expression"},
      {"Qty = (Small = 1)", "Incorrectly formed filter expression"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(ParseError(c.text), c.message) << c.text;
  }
}

TEST_F(ParserTest, ConstantsThatAreNoValueRaiseTheConversionError) {
  // 99999999999 does not fit 32 bits and fails as a conversion, unlike 32768 for Small, which
  // converts and is then refused as out of range.
  for (const char* text : {"Qty = 'abc'", "Qty = 1.5", "Born = 'yesterday'", "F = '1,2,3'",
                           "Active = 'perhaps'", "Qty = 99999999999"}) {
    EXPECT_THROW(TExprParser(source_, 0, text), platform::EConvertError) << text;
  }
}

// Balanced so that the depth stays small while the data grows.
std::string WideOr(int leaves) {
  // Each leaf carries 250 characters of literal, so the size grows quickly with few nodes. The
  // count must be at least 1, as 0 would halve to 0 and the recursion would not end.
  if (leaves == 1) return "Name = '" + std::string(250, 'n') + "'";
  // Subtracting the half gives the odd leaf to the right side, so the total stays exact: 75 splits
  // into 37 and 38.
  return "(" + WideOr(leaves / 2) + ") OR (" + WideOr(leaves - leaves / 2) + ")";
}

TEST_F(ParserTest, DepthAndSizeAreBounded) {
  auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '(') + "Active" +
           std::string(static_cast<size_t>(depth), ')');
  };
  // Parentheses leave no node behind, so a hundred of them yield the same data as the bare field.
  EXPECT_EQ(Parse(nested(100)), "(Active#4 = T4:0100)");
  // Extreme nesting has to end in an ordinary error before the recursion exhausts the stack.
  EXPECT_EQ(ParseError(nested(100000)), "Incorrectly formed filter expression");
  std::string chain = "Active";
  // Each further AND takes the whole expression so far as its left operand, so a flat text still
  // gives a tree 60 levels deep.
  for (int i = 0; i < 60; ++i) chain += " AND Active";
  EXPECT_EQ(Parse(chain).substr(0, 5), "(((((");
  for (int i = 0; i < 100000; ++i) chain += " AND Active";
  EXPECT_EQ(ParseError(chain), "Incorrectly formed filter expression");
  std::string nots;
  // The parenthesis is needed after each NOT because the grammar refuses NOT directly followed by
  // NOT.
  for (int i = 0; i < 100000; ++i) nots += "NOT (";
  EXPECT_EQ(ParseError(nots + "Active" + std::string(100000, ')')),
            "Incorrectly formed filter expression");
  EXPECT_EQ(Parse(WideOr(150)).substr(0, 2), "((");
  // 300 leaves hold 75000 characters, more than the 16-bit size word of the data can count; the
  // 150 above hold 37500. Both trees are at most nine OR levels deep, so size and not depth is
  // what fails.
  EXPECT_EQ(ParseError(WideOr(300)), "Incorrectly formed filter expression");
}

struct LocateCase {
  // Fields and values belong together by position.
  std::vector<std::string> fields;
  std::vector<TExprValue> values;
  bool caseInsensitive;
  bool partial;
  std::string data;
};

// A partial request applies to a string in the last field: Name is compared whole in front of Qty
// but partially behind it. A star in a value is plain text here, and an empty value becomes a
// blank test.
TEST_F(ParserTest, LocateRequestsBecomeEqualities) {
  // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. A date-time loses its time
  // of day: 36526.75 becomes the day of 36526. A Boolean true is stored as -1 in a number, unlike
  // the word True in a filter text, which gives 1.
  const std::vector<LocateCase> cases = {
      {{"ID"}, {int64_t{7}}, false, true, "(ID#13 = T6:07000000)"},
      {{"Name", "Qty"}, {std::string("Sm"), int64_t{5}}, false, true,
       "((Name#1 = 'Sm') AND (Qty#2 = T6:05000000))"},
      {{"Qty", "Name"}, {int64_t{5}, std::string("Sm")}, false, true,
       "((Qty#2 = T6:05000000) AND STR(= ci=0 p=2 Name#1 'Sm'))"},
      {{"name"}, {std::string("sm")}, true, false, "STR(= ci=1 p=0 Name#1 'sm')"},
      {{"Name"}, {std::string("Sm*")}, false, false, "(Name#1 = 'Sm*')"},
      {{"Name"}, {TExprValue{}}, false, false, "ISBLANK(Name#1)"},
      {{"Name"}, {int64_t{42}}, false, true, "(Name#1 = '42')"},
      {{"Born"}, {TExprDateTime{36526.75}}, false, false, "(Born#5 = T2:08240B00)"},
      {{"Active"}, {true}, false, false, "(Active#4 = T4:0100)"},
      {{"Qty"}, {2.5}, false, false, "(Qty#2 = T6:02000000)"},
      {{"Qty"}, {3.5}, false, false, "(Qty#2 = T6:04000000)"},
      {{"Small"}, {true}, false, false, "(Small#6 = T5:FFFF)"},
      {{"Price"}, {int64_t{12}}, false, false, "(Price#3 = T8:E22E000000000000)"},
  };
  for (const LocateCase& c : cases) {
    EXPECT_EQ(Disassemble(BuildLocateFilter(source_, c.fields, c.values, c.caseInsensitive,
                                            c.partial)),
              c.data)
        << c.fields[0];
  }
  // The unsigned word has no room for -1. EXPECT_THROW would not check the message, hence the try
  // block, whose ADD_FAILURE is reached when nothing is raised.
  try {
    BuildLocateFilter(source_, {"W"}, {true}, false, false);
    ADD_FAILURE() << "a word cannot hold the platform's true";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Constant out of range");
  }
  EXPECT_THROW(BuildLocateFilter(source_, {"Born"}, {true}, false, false), platform::EConvertError);
}

TEST_F(ParserTest, ConstantsConvertUnderTheSourcesFormats) {
  // German formats: "." separates dates, "," decimals.
  TDescriptorFieldSource german(filtertest::FixtureFields(), 0x0407, 0);
  // The expected bytes equal those of the default formats: the locale affects how a constant is
  // read, not how it is stored.
  EXPECT_EQ(Disassemble(TExprParser(german, 0, "Born = '01.01.2000'").FilterData()),
            "(Born#5 = T2:08240B00)");
  EXPECT_EQ(Disassemble(TExprParser(german, 0, "F = '1,5'").FilterData()),
            "(F#8 = T7:000000000000F83F)");
  EXPECT_THROW(TExprParser(german, 0, "F = '1.5.0'"), platform::EConvertError);
}

}  // namespace
