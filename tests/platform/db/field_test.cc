/*
 * Checks how typed fields take in, convert, limit and give back values, and how field and index
 * definitions are checked and searched. The field tests run on an in-memory dataset that is
 * already in the insert state, so each can assign at once; values go in through one kind of access
 * and are often read back through another, or as raw native data. Refusals are checked by their
 * exact message, so changing the wording of an error breaks these tests. The last two tests need
 * no dataset and work on the definition lists alone.
 */
#include "platform/db/field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory_dataset.h"
#include "platform/db/database_error.h"
#include "platform/db/typed_fields.h"

namespace platform {
namespace {

using testing::TMemoryDataSet;

// A dataset with one field of every kind, open and in the insert state.
class FieldTest : public ::testing::Test {
 protected:
  // The order of the definitions gives the field numbers, counted from 1, so moving an entry
  // changes what the tests find: "I" is third and has number 3.
  FieldTest()
      : table({{"S", ftString, 5},
               {"SI", ftSmallint},
               {"I", ftInteger},
               {"W", ftWord},
               {"A", ftAutoInc},
               {"B", ftBoolean},
               {"F", ftFloat},
               {"C", ftCurrency},
               {"N", ftBCD, 2},
               {"D", ftDate},
               {"T", ftTime},
               {"DT", ftDateTime},
               {"BY", ftBytes, 4},
               {"VB", ftVarBytes, 4}}) {
    table.Open();
    // Puts the dataset into a new record, because the tests assign to fields straight away. In
    // that record a field is null until it is set.
    table.Append();
  }

  TField& F(const char* name) { return table.FieldByName(name); }

  // Runs set and expects an EDatabaseError with exactly message.
  template <class Set>
  void ExpectError(Set set, const std::string& message) {
    // Three outcomes are told apart: no error is reported as a failure, an EDatabaseError has its
    // text compared, and any other exception passes through and fails the test in the framework.
    try {
      set();
      ADD_FAILURE() << "no error, expected: " << message;
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(error.what(), message);
    }
  }

  TMemoryDataSet table;
};

TEST_F(FieldTest, DefaultFieldsFollowTheDefinitions) {
  struct Case {
    const char* name;
    TFieldType type;
    // The size as defined, against the bytes a value takes up in `dataSize`. They differ by kind:
    // a string of 5 takes 6 bytes, 4 variable bytes take 6, 4 fixed bytes take 4, and numbers have
    // size 0.
    int size;
    int dataSize;
  };
  const Case cases[] = {{"S", ftString, 5, 6},   {"SI", ftSmallint, 0, 2}, {"W", ftWord, 0, 2},
                        {"A", ftAutoInc, 0, 4},  {"B", ftBoolean, 0, 2},   {"C", ftCurrency, 0, 8},
                        {"N", ftBCD, 2, 8},      {"D", ftDate, 0, 8},      {"BY", ftBytes, 4, 4},
                        {"VB", ftVarBytes, 4, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(F(c.name).DataType(), c.type) << c.name;
    EXPECT_EQ(F(c.name).Size(), c.size) << c.name;
    EXPECT_EQ(F(c.name).DataSize(), c.dataSize) << c.name;
  }
  EXPECT_EQ(F("I").FieldNo(), 3);
  EXPECT_EQ(table.FieldCount(), 14);
}

TEST_F(FieldTest, IntegerKindsRefuseValuesOutsideTheirRange) {
  ExpectError([&] { F("W").SetAsInteger(65536); },
              "65536 is not a valid value for field 'W'. The allowed range is 0 to 65535");
  ExpectError([&] { F("W").SetAsInteger(-1); },
              "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535");
  ExpectError([&] { F("SI").SetAsInteger(32768); },
              "32768 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
  // The range holds whichever way the value comes in, here as text and further down as a float.
  ExpectError([&] { F("SI").SetAsString("-32769"); },
              "-32769 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
  // 3e9 does not fit a 32-bit integer, so the range has to be checked before the number is
  // narrowed.
  ExpectError([&] { F("I").SetAsFloat(3e9); },
              "3000000000 is not a valid value for field 'I'. The allowed range is -2147483648 "
              "to 2147483647");
  EXPECT_TRUE(F("W").IsNull()) << "a refused value leaves the field as it was";

  // The ends of the range themselves are allowed.
  F("W").SetAsInteger(65535);
  F("SI").SetAsInteger(-32768);
  EXPECT_EQ(F("W").AsInteger(), 65535);
  EXPECT_EQ(F("SI").AsString(), "-32768");

  // The limits belong to the integer field class, while `F` returns the base class. The cast is
  // right because "I" is defined as ftInteger.
  auto& limited = static_cast<TIntegerField&>(F("I"));
  limited.SetMinValue(1);
  limited.SetMaxValue(10);
  ExpectError([&] { limited.SetAsInteger(11); },
              "11 is not a valid value for field 'I'. The allowed range is 1 to 10");
  // A float that rounds outside the limits is named as it was given.
  ExpectError([&] { limited.SetAsFloat(10.75); },
              "10.75 is not a valid value for field 'I'. The allowed range is 1 to 10");
  ExpectError(
      [&] { F("SI").SetAsFloat(-32768.75); },
      "-32768.75 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
}

TEST_F(FieldTest, StringFieldCutsLongTextsAndConvertsNumbers) {
  // Eight letters go into a field of five: the text is cut without an error.
  F("S").SetAsString("abcdefgh");
  EXPECT_EQ(F("S").AsString(), "abcde");
  F("S").SetAsString(" 42 ");
  EXPECT_EQ(F("S").AsInteger(), 42);
  F("S").SetAsString("abc");
  // The string field accepted "abc"; it is the reading as a number that fails. Blanks around a
  // number, as in " 42 ", do no harm.
  ExpectError([&] { F("S").AsInteger(); }, "'abc' is not a valid integer value");
  ExpectError([&] { F("S").AsFloat(); }, "'abc' is not a valid floating point value");
  F("S").SetAsInteger(-7);
  EXPECT_EQ(F("S").AsString(), "-7");
  F("S").SetAsString("yes");
  EXPECT_TRUE(F("S").AsBoolean());
}

TEST_F(FieldTest, TextsOfEveryKindReadBackAsWritten) {
  struct Case {
    const char* field;
    std::string written;
    std::string read;
  };
  // Some texts come back in a standard form: "1e3" as "1000", "t" as "True". The two 06:00 entries
  // lie on day zero and the day before it, where the day number turns negative but the time must
  // still read forwards. The byte text is built with its length, since a plain literal would end
  // at the zero byte.
  const Case cases[] = {
      {"I", "-123", "-123"},
      {"F", "2.5", "2.5"},
      {"F", "1e3", "1000"},
      {"C", "12.3456", "12.3456"},
      {"N", "1234.56", "1234.56"},
      {"N", "-0.05", "-0.05"},
      {"B", "t", "True"},
      {"B", "FALSE", "False"},
      {"D", "2000-01-01", "2000-01-01"},
      {"T", "13:45:30", "13:45:30"},
      {"DT", "1899-12-30 06:00:00", "1899-12-30 06:00:00"},
      {"DT", "1899-12-29 06:00:00", "1899-12-29 06:00:00"},
      {"DT", "2024-02-29", "2024-02-29"},
      {"BY", std::string("ab\0d", 4), std::string("ab\0d", 4)},
      {"VB", "xyz", "xyz"},
  };
  for (const Case& c : cases) {
    F(c.field).SetAsString(c.written);
    EXPECT_EQ(F(c.field).AsString(), c.read) << c.field << " " << c.written;
  }
  // Empty text clears a number field to null; it is neither zero nor an error.
  F("I").SetAsString("");
  EXPECT_TRUE(F("I").IsNull());
}

TEST_F(FieldTest, InvalidTextsAreRefusedWithTheirMessages) {
  ExpectError([&] { F("I").SetAsString("12x"); }, "'12x' is not a valid integer value");
  ExpectError([&] { F("F").SetAsString("x"); }, "'x' is not a valid floating point value");
  ExpectError([&] { F("B").SetAsString("maybe"); },
              "'maybe' is not a valid boolean value for field 'B'");
  // 2023 is not a leap year, so the day is refused although the text has the right form. The same
  // day in 2024 is accepted in the test above.
  ExpectError([&] { F("D").SetAsString("2023-02-29"); },
              "'2023-02-29' is not a valid date and time");
  ExpectError([&] { F("I").AsBoolean(); }, "Cannot access field 'I' as type Boolean");
  ExpectError([&] { F("B").SetAsDateTime(1); }, "Cannot access field 'B' as type DateTime");
}

TEST_F(FieldTest, DatesAndTimesAreStoredInTheirNativeForm) {
  F("D").SetAsString("2000-01-01");
  std::int32_t day = 0;
  ASSERT_TRUE(F("D").GetData(&day, true));
  // The native day count is 693594 higher than the day number used by AsDateTime: 1 January 2000
  // is 36526 there, and 36526 + 693594 = 730120.
  EXPECT_EQ(day, 730120);

  F("DT").SetAsString("2000-01-01");
  double msecs = 0;
  ASSERT_TRUE(F("DT").GetData(&msecs, true));
  // A date with time is held as milliseconds on the same day count, in a double: 730120 days of
  // 86400000 each.
  EXPECT_EQ(msecs, 730120.0 * 86400000);

  F("T").SetAsDateTime(0.75);
  std::int32_t time = 0;
  ASSERT_TRUE(F("T").GetData(&time, true));
  // 0.75 of a day is 18 hours, held as 64800000 milliseconds since midnight.
  EXPECT_EQ(time, 18 * 3600 * 1000);

  const std::int32_t nativeDay = 693594;  // 30 December 1899
  // The other direction: a raw native day is written and read back as day number 0.
  F("D").SetData(&nativeDay, true);
  EXPECT_EQ(F("D").AsDateTime(), 0.0);
}

TEST_F(FieldTest, NumbersConvertBetweenKinds) {
  F("F").SetAsFloat(2.5);
  EXPECT_EQ(F("F").AsInteger(), 2);  // halves round to even
  F("F").SetAsFloat(3.5);
  EXPECT_EQ(F("F").AsInteger(), 4);
  // Currency is held in ten-thousandths, so 3.5 gives 35000 and, further down, 70000 gives 7.0.
  EXPECT_EQ(F("F").AsCurrency().scaled, 35000);
  F("N").SetAsFloat(1234.567);
  // The third decimal is kept although the field was defined with 2: 1234.567 times 10000 is
  // 12345670.
  EXPECT_EQ(F("N").AsCurrency().scaled, 12345670);
  EXPECT_EQ(F("N").AsVariant(), Variant(Currency{12345670}));
  // Assigning a float to an integer field rounds like reading one as an integer does: 2.5 becomes
  // 2.
  F("I").SetAsFloat(2.5);
  EXPECT_EQ(F("I").AsInteger(), 2);
  F("I").SetAsCurrency(Currency{70000});
  EXPECT_EQ(F("I").AsFloat(), 7.0);
}

TEST_F(FieldTest, VariantsCopyValuesAndNullClears) {
  F("I").SetAsVariant(Variant("15"));
  EXPECT_EQ(F("I").AsVariant(), Variant(15));
  F("S").SetAsVariant(Variant(15));
  EXPECT_EQ(F("S").AsVariant(), Variant("15"));
  F("B").SetAsVariant(Variant(true));
  EXPECT_EQ(F("B").AsVariant(), Variant(true));
  F("D").SetAsVariant(Variant::FromDateTime(36526));
  EXPECT_EQ(F("D").AsVariant(), Variant::FromDateTime(36526));
  F("VB").SetAsVariant(Variant(std::string("\x01\x00", 2)));
  EXPECT_EQ(F("VB").AsVariant(), Variant(std::string("\x01\x00", 2)));
  // The field holds 15 from the first step, so this shows that a null variant really clears it.
  F("I").SetAsVariant(Variant());
  EXPECT_TRUE(F("I").IsNull());
  EXPECT_TRUE(F("I").AsVariant().IsNull());
  EXPECT_THROW(F("W").SetAsVariant(Variant("x")), EDatabaseError);
}

TEST_F(FieldTest, OnValidateSeesTheNewValueAndMayRefuseIt) {
  std::vector<std::string> seen;
  // Inside the handler the field already reads as the new value, before it is accepted. Throwing
  // from here refuses it, and the field goes back to what it held.
  F("S").OnValidate = [&](TField& field) {
    seen.push_back(field.AsString());
    if (field.AsString() == "bad") throw EDatabaseError("refused");
  };
  F("S").SetAsString("good");
  EXPECT_THROW(F("S").SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(F("S").AsString(), "good");
  // "bad" is in the list too: the handler was asked about it, although the field never kept it.
  EXPECT_EQ(seen, (std::vector<std::string>{"good", "bad"}));
}

TEST_F(FieldTest, FieldsOfAnOpenDataSetCannotBeRearranged) {
  ExpectError([&] { F("S").SetSize(9); }, "Cannot perform this operation on an open dataset");
  ExpectError([&] { F("S").SetFieldName("X"); },
              "Cannot perform this operation on an open dataset");
}

TEST(FieldDefsTest, DefinitionsRefuseBadNamesAndSizes) {
  TFieldDefs defs;
  defs.Add("ID", ftAutoInc);
  EXPECT_EQ(defs.Add("Topic", ftString, 100).FieldNo, 2);
  // Turns an error into its text so that it can be compared. A definition that is wrongly accepted
  // gives "no error", which matches none of the expected messages.
  const auto message = [&](auto add) {
    try {
      add();
    } catch (const EDatabaseError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  // Names are compared without regard to case, so "topic" clashes with "Topic"; the message
  // repeats the name as it was offered.
  EXPECT_EQ(message([&] { defs.Add("topic", ftString, 5); }), "Duplicate field name 'topic'");
  EXPECT_EQ(message([&] { defs.Add("", ftInteger); }), "Field name missing");
  // An integer takes no size of its own, while bytes cannot do without one, so 4 is wrong for the
  // first and 0 for the second.
  EXPECT_EQ(message([&] { defs.Add("X", ftInteger, 4); }), "Invalid field size");
  EXPECT_EQ(message([&] { defs.Add("X", ftBytes, 0); }), "Invalid field size");
  EXPECT_EQ(message([&] { defs.Find("Note"); }), "Field 'Note' not found");
  // Positions count from 0 and field numbers from 1: "Topic" has index 1 and FieldNo 2.
  EXPECT_EQ(defs.IndexOf("TOPIC"), 1);
}

TEST(IndexDefsTest, IndexForFieldsPrefersAnExactMatchThenAPrefix) {
  TIndexDefs defs;
  defs.Add("", "ID", ixPrimary | ixUnique);
  defs.Add("ParentTopic", "Parent;Sequence;ID", ixCaseInsensitive);
  defs.Add("ParentSeq", "parent;sequence", 0);
  defs.Add("Down", "Topic", ixDescending);
  // "ParentTopic" was added earlier and also begins with these two fields, but the exact match
  // wins. The spelling "parent;sequence" does not matter.
  EXPECT_EQ(defs.FindIndexForFields("Parent;Sequence").Name, "ParentSeq");
  // No index is on Parent alone. Two begin with it, and the one added first is taken.
  EXPECT_EQ(defs.FindIndexForFields("Parent").Name, "ParentTopic");
  EXPECT_EQ(defs.GetIndexForFields("Parent", true)->Name, "ParentTopic");
  // The only index on Topic is descending, and such an index is passed over.
  EXPECT_EQ(defs.GetIndexForFields("Topic", false), nullptr);
  // Sequence is the second field of two indexes but the first of none, so it is no prefix.
  EXPECT_EQ(defs.GetIndexForFields("Sequence", false), nullptr);
  EXPECT_THROW(defs.Add("parenttopic", "ID", 0), EDatabaseError);
  try {
    // Where GetIndexForFields returns null, this call throws instead. The line after it is reached
    // only if no error came.
    defs.FindIndexForFields("Topic");
    ADD_FAILURE();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "No index for fields 'Topic'");
  }
}

}  // namespace
}  // namespace platform
