// Key building, field encodings, comparison, filling and stepping of keys.
#include "engine/index/index_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/base/engine_session.h"
#include "engine/data/data_file_format.h"
#include "engine/index/locale_key_collation.h"
#include "tests/engine/index/index_test_table.h"

namespace tarntest {
namespace {

using Bytes = std::vector<uint8_t>;

// The key length comes from the table, and the room for a record ID suffix is asked for only when
// the slot is not 0 and the index is not unique. Slot 0 stands for the primary index, so unique =
// 0 has no effect on the length there. A null collation gives keys without a locale.
tarn::TKeyLayout Layout(const TTestTable& table, std::vector<uint16_t> fields, int slot,
                        uint8_t unique = 1, uint8_t descending = 0,
                        const tarn::TKeyCollation* collation = nullptr) {
  uint16_t length = table.KeyLengthOf(fields, slot != 0 && unique == 0);
  return tarn::TKeyLayout(TTestTable::Definition("I", fields, length, unique, descending), slot,
                          table, collation);
}

// The buffer starts as 0xEE, so a byte inside the key length that BuildKey fails to write shows up
// as a mismatch instead of passing as zero padding. The result is then cut to the layout's length,
// which lets tests compare whole keys with ==.
Bytes KeyOf(const tarn::TKeyLayout& layout, const TTestTable& table, const Bytes& record) {
  Bytes key(tarn::kKeyBufferSize, 0xEE);
  layout.BuildKey(record.data(), table.TableRecordSize(), key.data());
  key.resize(static_cast<size_t>(layout.Length()));
  return key;
}

// One row is one field type with one value. Set writes into field 1, the only field of the table,
// and is a plain function pointer, so the lambdas in the rows cannot capture anything.
struct TEncodingCase {
  const char* Name;
  uint8_t Type;
  uint8_t Size;
  void (*Set)(const TTestTable&, Bytes&);
  Bytes Expected;  // presence byte and value bytes
};

// Values are stored big-endian and adjusted so that a byte comparison orders them. Signed integers
// get their sign bit flipped: -1 is FF FF FF FF and becomes 7F FF FF FF, below 0 as 80 00 00 00. A
// positive double gets its sign bit set (1.5: 3F F8 to BF F8), a negative one has every bit
// inverted (-2.5: C0 04 00... to 3F FB FF...), and -0.0 shares the key of 0.0. A blank integer
// encodes as zero, but its presence byte 0 sorts it before every present value.
const TEncodingCase kEncodings[] = {
    {"IntegerMinusOne",
     tarn::kTypeInteger,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetInt(r, 1, -1); },
     {1, 0x7F, 0xFF, 0xFF, 0xFF}},
    {"IntegerZero",
     tarn::kTypeInteger,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetInt(r, 1, 0); },
     {1, 0x80, 0, 0, 0}},
    {"IntegerOne",
     tarn::kTypeInteger,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetInt(r, 1, 1); },
     {1, 0x80, 0, 0, 1}},
    {"IntegerBlank", tarn::kTypeInteger, 0, [](const TTestTable&, Bytes&) {}, {0, 0x80, 0, 0, 0}},
    {"IntegerMinimum",
     tarn::kTypeInteger,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetInt(r, 1, INT32_MIN); },
     {1, 0, 0, 0, 0}},
    {"SmallintMinusTwo",
     tarn::kTypeSmallint,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetSmallint(r, 1, -2); },
     {1, 0x7F, 0xFE}},
    {"WordBigEndian",
     tarn::kTypeWord,
     0,
     [](const TTestTable& t, Bytes& r) {
       // The record holds the word 0x1234 low byte first; the key swaps the bytes and, as the type
       // is unsigned, flips no sign bit.
       t.SetBytes(r, 1, {0x34, 0x12});
     },
     {1, 0x12, 0x34}},
    {"BooleanTrue",
     tarn::kTypeBoolean,
     0,
     [](const TTestTable& t, Bytes& r) {
       // A boolean takes two bytes in the record, low byte first, so true becomes 00 01 in the
       // key.
       t.SetBytes(r, 1, {1, 0});
     },
     {1, 0, 1}},
    {"DateSignFlipped",
     tarn::kTypeDate,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetInt(r, 1, 693594); },
     {1, 0x80, 0x0A, 0x95, 0x5A}},
    {"TimeSignFlipped",
     tarn::kTypeTime,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetInt(r, 1, 256); },
     {1, 0x80, 0, 1, 0}},
    {"BcdSignFlipped",
     tarn::kTypeBCD,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetInt64(r, 1, -52); },
     {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xCC}},
    {"FloatOneAndAHalf",
     tarn::kTypeFloat,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetDouble(r, 1, 1.5); },
     {1, 0xBF, 0xF8, 0, 0, 0, 0, 0, 0}},
    {"FloatMinusTwoAndAHalf",
     tarn::kTypeFloat,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetDouble(r, 1, -2.5); },
     {1, 0x3F, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"FloatZero",
     tarn::kTypeFloat,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetDouble(r, 1, 0.0); },
     {1, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    {"FloatMinusZero",
     tarn::kTypeFloat,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetDouble(r, 1, -0.0); },
     {1, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    {"DateTimeAsFloat",
     tarn::kTypeDateTime,
     0,
     [](const TTestTable& t, Bytes& r) { t.SetDouble(r, 1, 2.0); },
     {1, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
    {"BytesAsStored",
     tarn::kTypeBytes,
     3,
     [](const TTestTable& t, Bytes& r) {
       // The zero in the middle is part of the value: it must not end the copy as a terminator
       // would.
       t.SetBytes(r, 1, {9, 0, 7});
     },
     {1, 9, 0, 7}},
    // A bytes field of size 0 (the definitions allow it) is its presence byte alone.
    {"BlankBytesOfSizeZero", tarn::kTypeBytes, 0, [](const TTestTable&, Bytes&) {}, {0}},
    {"StringPaddedWithZeros",
     tarn::kTypeString,
     4,
     [](const TTestTable& t, Bytes& r) { t.SetString(r, 1, "ab"); },
     {1, 'a', 'b', 0, 0, 0}},
};

class KeyEncodingTest : public ::testing::TestWithParam<TEncodingCase> {};

// Slot 0 adds no record ID suffix, so the key is exactly the presence byte and the value bytes in
// Expected. Rows whose Set does nothing rely on NewRecord leaving the field blank.
TEST_P(KeyEncodingTest, FieldEncodesAsInTheKeyFormat) {
  const TEncodingCase& c = GetParam();
  TTestTable table;
  table.AddField(c.Type, c.Size);
  Bytes record = table.NewRecord(1);
  c.Set(table, record);
  EXPECT_EQ(KeyOf(Layout(table, {1}, 0), table, record), c.Expected);
}

// The row's Name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Types, KeyEncodingTest, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(KeyTest, EncodedValuesSortAsTheirValues) {
  TTestTable table;
  table.AddField(tarn::kTypeFloat);
  tarn::TKeyLayout layout = Layout(table, {1}, 0);
  // The list must stay strictly ascending, because each key is compared with the one before it.
  // Adding -0.0 beside 0.0 would fail, as both have the same key.
  const double values[] = {-INFINITY, -1e300, -2.5, -1e-300, 0.0, 1e-300, 1.5, 1e300, INFINITY};
  Bytes previous;
  for (double v : values) {
    Bytes record = table.NewRecord(1);
    table.SetDouble(record, 1, v);
    Bytes key = KeyOf(layout, table, record);
    if (!previous.empty()) {
      EXPECT_LT(layout.Compare(previous.data(), key.data()), 0) << v;
    }
    previous = key;
  }
}

TEST(KeyTest, NonUniqueSecondaryKeysEndInTheRecordID) {
  TTestTable table;
  table.AddField(tarn::kTypeInteger);
  tarn::TKeyLayout layout = Layout(table, {1}, 1, 0);
  // Presence byte 1, integer 4 and record ID 4 make 9.
  ASSERT_EQ(layout.Length(), 9);
  Bytes a = table.NewRecord(7), b = table.NewRecord(300);
  table.SetInt(a, 1, 5);
  table.SetInt(b, 1, 5);
  Bytes ka = KeyOf(layout, table, a), kb = KeyOf(layout, table, b);
  // The suffix is the ID with its sign bit flipped, without a presence byte of its own. It orders
  // records of equal value: 7 comes before 300.
  EXPECT_EQ(Bytes(ka.begin() + 5, ka.end()), (Bytes{0x80, 0, 0, 7}));
  EXPECT_TRUE(std::equal(ka.begin(), ka.begin() + 5, kb.begin()));
  EXPECT_LT(layout.Compare(ka.data(), kb.data()), 0);
  tarn::TKeyLayout descending = Layout(table, {1}, 1, 0, 1);
  // The same key bytes are used again; a descending index reverses the result of the comparison.
  EXPECT_GT(descending.Compare(ka.data(), kb.data()), 0);
  // The primary index never has the suffix.
  EXPECT_EQ(Layout(table, {1}, 0, 0).Length(), 5);
}

TEST(KeyTest, AutoIncrementFieldIsTheRecordIDAndAlwaysPresent) {
  TTestTable table;
  table.AddField(tarn::kTypeInteger, 0, tarn::kSubAutoInc);
  // The field is not set in the record, yet the key has presence byte 1 and the value 3, the ID
  // given to NewRecord.
  EXPECT_EQ(KeyOf(Layout(table, {1}, 0), table, table.NewRecord(3)), (Bytes{1, 0x80, 0, 0, 3}));
}

TEST(KeyTest, CaseInsensitiveKeysWithoutLocaleUpperCaseAsciiLetters) {
  TTestTable table;
  table.AddField(tarn::kTypeString, 5);
  // Length 7 is the presence byte, 5 characters and a terminator; a unique index has no record ID
  // suffix.
  tarn::TIndexDescriptor d = TTestTable::Definition("I", {1}, 7, 1);
  d.CaseInsensitive = 1;
  tarn::TKeyLayout layout(d, 1, table, nullptr);
  Bytes a = table.NewRecord(1), b = table.NewRecord(2);
  table.SetString(a, 1, "abc\xE9");
  table.SetString(b, 1, "Abc\xE9");
  // 0xE9 lies outside ASCII and stays as it is; only a to z are changed.
  EXPECT_EQ(KeyOf(layout, table, a), (Bytes{1, 'A', 'B', 'C', 0xE9, 0, 0}));
  EXPECT_EQ(KeyOf(layout, table, a), KeyOf(layout, table, b));
}

TEST(KeyTest, PerFieldDescendingInvertsThatFieldWithoutLocale) {
  TTestTable table;
  table.AddField(tarn::kTypeString, 2);
  table.AddField(tarn::kTypeSmallint);
  tarn::TIndexDescriptor d = TTestTable::Definition("I", {1, 2}, 7, 1);
  d.FieldDescending[1] = 1;
  tarn::TKeyLayout layout(d, 1, table, nullptr);
  Bytes record = table.NewRecord(1);
  table.SetString(record, 1, "a");
  table.SetSmallint(record, 2, 1);
  // The string takes 4 bytes (presence, 2 characters, terminator) and the smallint 3. Inversion
  // covers the presence byte too: 01 80 01 becomes FE 7F FE.
  EXPECT_EQ(KeyOf(layout, table, record), (Bytes{1, 'a', 0, 0, 0xFE, 0x7F, 0xFE}));
  // Clearing the flags first leaves just the string descending in the second layout.
  d.FieldDescending = {};
  d.FieldDescending[0] = 1;
  tarn::TKeyLayout firstDescending(d, 1, table, nullptr);
  // A string keeps its last byte, the terminator of the longest value.
  EXPECT_EQ(KeyOf(firstDescending, table, record), (Bytes{0xFE, 0x9E, 0xFF, 0, 1, 0x80, 1}));
}

TEST(KeyTest, ShortLengthComparesOnlyThePrefix) {
  TTestTable table;
  table.AddField(tarn::kTypeInteger);
  table.AddField(tarn::kTypeInteger);
  tarn::TKeyLayout layout = Layout(table, {1, 2}, 0);
  Bytes a = table.NewRecord(1), b = table.NewRecord(2);
  table.SetInt(a, 1, 4);
  table.SetInt(b, 1, 4);
  table.SetInt(a, 2, 1);
  table.SetInt(b, 2, 2);
  Bytes ka = KeyOf(layout, table, a), kb = KeyOf(layout, table, b);
  // Five bytes cover the first integer with its presence byte, equal in both keys. The difference,
  // 1 against 2, lies in the last five, and the last argument reverses the result.
  EXPECT_EQ(layout.Compare(ka.data(), kb.data(), 5, false), 0);
  EXPECT_EQ(layout.Compare(ka.data(), kb.data(), 10, false), -1);
  EXPECT_EQ(layout.Compare(ka.data(), kb.data(), 10, true), 1);
}

TEST(KeyTest, DeletedKeyIsStatusThenRecordID) {
  TTestTable table;
  Bytes key(5);
  // The first byte is the record status, not a presence byte, so live records (0) sort before
  // deleted ones (1), each group by ID.
  tarn::BuildDeletedKey(table.NewRecord(7, 0).data(), key.data());
  EXPECT_EQ(key, (Bytes{0, 0x80, 0, 0, 7}));
  tarn::BuildDeletedKey(table.NewRecord(7, 1).data(), key.data());
  EXPECT_EQ(key, (Bytes{1, 0x80, 0, 0, 7}));
}

TEST(KeyTest, IncrementAndDecrementCarryAndSaturate) {
  struct TStep {
    Bytes Before;
    bool Increment;
    Bytes After;
  };
  // The key counts as one big-endian number. A carry or borrow runs towards the first byte, but
  // all FF and all 00 stay put: wrapping round would move a range bound to the opposite end of the
  // index.
  const TStep steps[] = {
      {{0x00, 0xFF, 0xFF}, true, {0x01, 0x00, 0x00}},
      {{0xFF, 0xFF}, true, {0xFF, 0xFF}},
      {{0x01, 0x00}, false, {0x00, 0xFF}},
      {{0x00, 0x00}, false, {0x00, 0x00}},
      {{0x12, 0x34}, true, {0x12, 0x35}},
  };
  for (const TStep& s : steps) {
    Bytes key = s.Before;
    if (s.Increment) {
      tarn::IncrementKey(key.data(), static_cast<int>(key.size()));
    } else {
      tarn::DecrementKey(key.data(), static_cast<int>(key.size()));
    }
    EXPECT_EQ(key, s.After);
  }
}

TEST(KeyTest, FillWithoutLocaleUsesZeroAndFF) {
  TTestTable table;
  table.AddField(tarn::kTypeString, 3);
  table.AddField(tarn::kTypeInteger);
  tarn::TKeyLayout layout = Layout(table, {1, 2}, 0);
  ASSERT_EQ(layout.Length(), 10);
  Bytes key(10, 0x55);
  // The number is the count of leading bytes to keep; the rest of the key is filled.
  layout.FillKeyLow(key.data(), 3);
  EXPECT_EQ(key, (Bytes{0x55, 0x55, 0x55, 0, 0, 0, 0, 0, 0, 0}));
  // Bytes 3 and 4 are still zero from the low fill, which shows that the high fill starts at 5.
  layout.FillKeyHigh(key.data(), 5);
  EXPECT_EQ(key, (Bytes{0x55, 0x55, 0x55, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// German (LCID 1031): strings compare by collation, keys are upper-cased by the locale, and
// fills use the first and last characters of the collation table.
class LocaleKeyTest : public ::testing::Test {
 protected:
  // The table and the collation must be given the same locale, as the layout takes both.
  void SetUp() override {
    table.AddField(tarn::kTypeString, 8);
    table.AddField(tarn::kTypeInteger);
    table.SetLocale(1031, 0);
    collation = std::make_unique<tarn::TLocaleKeyCollation>(1031, 0);
  }
  Bytes Key(const tarn::TKeyLayout& layout, const std::string& text, int32_t n = 0) {
    Bytes record = table.NewRecord(1);
    table.SetString(record, 1, text);
    table.SetInt(record, 2, n);
    return KeyOf(layout, table, record);
  }
  // Declared first, so the engine scope is set up before the table and the collation and is
  // destroyed after them.
  tarn::TEngineScope engine;
  TTestTable table;
  std::unique_ptr<tarn::TLocaleKeyCollation> collation;
};

TEST_F(LocaleKeyTest, StringsCompareByCollationNotByBytes) {
  tarn::TKeyLayout layout = Layout(table, {1, 2}, 0, 1, 0, collation.get());
  // As bytes "a" (0x61) sorts after "B" (0x42) and "\xE4" (a umlaut) after "b".
  EXPECT_LT(layout.Compare(Key(layout, "a").data(), Key(layout, "B").data()), 0);
  EXPECT_LT(layout.Compare(Key(layout, "\xE4").data(), Key(layout, "b").data()), 0);
  // Equal strings leave the decision to the integer field: 9 is below 10.
  EXPECT_LT(layout.Compare(Key(layout, "ab", 9).data(), Key(layout, "ab", 10).data()), 0);
  tarn::TKeyLayout descending = Layout(table, {1, 2}, 0, 1, 1, collation.get());
  EXPECT_GT(descending.Compare(Key(descending, "a").data(), Key(descending, "B").data()), 0);
}

TEST_F(LocaleKeyTest, CaseInsensitiveKeysUseTheLocaleUpperCase) {
  tarn::TIndexDescriptor d = TTestTable::Definition("I", {1}, 10, 1);
  d.CaseInsensitive = 1;
  tarn::TKeyLayout layout(d, 1, table, collation.get());
  // 0xE4 and 0xC4 are the small and capital a umlaut. Upper-casing ASCII alone would leave the two
  // keys different.
  EXPECT_EQ(Key(layout, "\xE4x"), Key(layout, "\xC4X"));
}

TEST_F(LocaleKeyTest, PerFieldDescendingReversesTheComparisonInsteadOfBytes) {
  tarn::TIndexDescriptor d = TTestTable::Definition("I", {1, 2}, 15, 1);
  d.FieldDescending[0] = 1;
  tarn::TKeyLayout layout(d, 1, table, collation.get());
  Bytes a = Key(layout, "a");
  // Without a locale this byte would be inverted to 0x9E. Here the character stays readable for
  // the collation, and Compare reverses the field's result, so "a" comes after "b".
  EXPECT_EQ(a[1], 'a');
  EXPECT_GT(layout.Compare(a.data(), Key(layout, "b").data()), 0);
}

TEST_F(LocaleKeyTest, FillUsesTheCollationTableForStrings) {
  tarn::TKeyLayout layout = Layout(table, {1, 2}, 0, 1, 0, collation.get());
  Bytes key(15, 0x55);
  layout.FillKeyHigh(key.data(), 1);
  const uint8_t* order = table.CollationTable();
  // Bytes 1 to 9 belong to the string field (8 characters and a terminator) and take the last
  // character of the collation order; the integer field from byte 10 takes plain 0xFF.
  for (int i = 1; i < 10; ++i) EXPECT_EQ(key[i], order[255]) << i;
  for (int i = 10; i < 15; ++i) EXPECT_EQ(key[i], 0xFF) << i;
  layout.FillKeyLow(key.data(), 0);
  // A fill from 0 also covers the string's presence byte, which gets the collation's first
  // character like the rest of that field.
  EXPECT_EQ(key[0], order[0]);
  EXPECT_EQ(key[10], 0x00);
}

}  // namespace
}  // namespace tarntest
