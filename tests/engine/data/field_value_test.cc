// The value rules of every record writer and the typed view of field values.
#include "engine/data/field_value.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"

namespace {

using namespace tarn;

class FieldValueTest : public testing::Test {
 protected:
  // Fields get numbers 1 to 7 in the order they are added, and the tests name them by these
  // numbers through F. DeriveLayout has to run after the last add, because it lays out the whole
  // list and its result gives the record buffer its length. The buffer starts as zeros, so a test
  // that wants to see bytes being cleared must first write something else there.
  FieldValueTest() {
    auto add = [this](const char* name, uint8_t type, uint8_t subType = 0, uint8_t size = 0) {
      TFieldDescriptor f;
      f.FieldName = name;
      f.FieldType = type;
      f.FieldSubType = subType;
      f.FieldSize = size;
      f.FieldNumber = static_cast<uint16_t>(fields_.size() + 1);
      fields_.push_back(f);
    };
    add("ID", kTypeInteger, kSubAutoInc);
    add("Name", kTypeString, 0, 6);
    add("Flag", kTypeBoolean);
    add("Memo", kTypeBlob, kSubMemo);
    add("Small", kTypeSmallint);
    add("Word", kTypeWord);
    add("Raw", kTypeBytes, 0, 3);
    record_.assign(DeriveLayout(fields_), 0);
  }

  const TFieldDescriptor& F(int n) const { return fields_[static_cast<size_t>(n - 1)]; }

  TEngineScope engine_;
  std::vector<TFieldDescriptor> fields_;
  std::vector<uint8_t> record_;
};

TEST_F(FieldValueTest, StringsLoseTrailingBlanksAndEmptyIsBlank) {
  // Name holds 6 characters, so "abcdefgh" is cut to "abcdef". Only trailing blanks are dropped: "
  // ab" keeps its leading ones, while six blanks leave nothing and count as blank.
  const struct {
    const char* text;
    bool blank;
    const char* stored;
  } cases[] = {{"abc   ", false, "abc"}, {"      ", true, ""}, {"", true, ""},
               {"abcdefgh", false, "abcdef"}, {"  ab", false, "  ab"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Eight bytes let "abcdefgh" fill the buffer without a terminator, so the setter has to stop
    // at the field's size.
    std::vector<uint8_t> value(8, 0);
    std::memcpy(value.data(), c.text, std::strlen(c.text));
    SetFieldValue(F(2), record_, value.data());
    TRawFieldValue raw = GetFieldValue(F(2), record_);
    EXPECT_EQ(raw.Blank, c.blank);
    // The comparison reads up to the first zero byte, so Bytes must end in a terminator even when
    // all six characters are used.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.Bytes.data())), c.stored);
    EXPECT_EQ(record_[F(2).FieldOffset], c.blank ? 0 : 1);
  }
}

TEST_F(FieldValueTest, BlankFieldsHaveZeroValueBytes) {
  // Without a non-zero value here, the zero bytes checked below would prove nothing, since the
  // record starts zeroed.
  WriteFieldValue(F(5), record_, int64_t{-2});
  SetFieldValue(F(5), record_, nullptr);
  EXPECT_EQ(record_[F(5).FieldOffset], 0);
  EXPECT_EQ(GetI16(record_.data() + F(5).FieldOffset + 1), 0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(ReadFieldValue(F(5), record_)));
}

TEST_F(FieldValueTest, BooleansAreStoredAsZeroOrOne) {
  // Both bytes are non-zero, so the pair is neither 0 nor 1 as a 16-bit number and a plain copy
  // would fail the check.
  uint8_t value[2] = {7, 1};
  SetFieldValue(F(3), record_, value);
  EXPECT_EQ(GetU16(record_.data() + F(3).FieldOffset + 1), 1);
  EXPECT_EQ(std::get<bool>(ReadFieldValue(F(3), record_)), true);
}

TEST_F(FieldValueTest, BlobHasValueExactlyWithReference) {
  uint8_t reference[4];
  PutU32(reference, 0);
  SetFieldValue(F(4), record_, reference);
  EXPECT_TRUE(GetFieldValue(F(4), record_).Blank);
  // 513 is 2 x 256 + 1, so its two low bytes differ and a shortened or swapped copy would give
  // another number.
  PutU32(reference, 513);
  SetFieldValue(F(4), record_, reference);
  EXPECT_FALSE(GetFieldValue(F(4), record_).Blank);
  EXPECT_EQ(std::get<TBlobFieldReference>(ReadFieldValue(F(4), record_)).Reference, 513u);
}

TEST_F(FieldValueTest, AutoIncIsTheRecordIDAndNeverBlank) {
  PutI32(record_.data() + kRecordIDOffset, 42);
  TRawFieldValue raw = GetFieldValue(F(1), record_);
  EXPECT_FALSE(raw.Blank);
  EXPECT_EQ(GetI32(raw.Bytes.data()), 42);
  // A null value leaves the RecordID in the record header alone, where other fields would turn
  // blank. The typed write below does replace it.
  SetFieldValue(F(1), record_, nullptr);
  EXPECT_EQ(std::get<int64_t>(ReadFieldValue(F(1), record_)), 42);
  WriteFieldValue(F(1), record_, int64_t{43});
  EXPECT_EQ(GetI32(record_.data() + kRecordIDOffset), 43);
}

TEST_F(FieldValueTest, TypedWritesCheckTypeAndRange) {
  const struct {
    int field;
    TFieldValue value;
  } rejected[] = {{5, int64_t{40000}}, {6, int64_t{-1}}, {6, int64_t{65536}},
                  {2, int64_t{1}},     {5, 1.5},          {3, std::string("x")}};
  for (const auto& c : rejected) {
    try {
      WriteFieldValue(F(c.field), record_, c.value);
      ADD_FAILURE() << "field " << c.field << " accepted an unsuitable value";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.Code(), errInvalidField);
    }
  }
  WriteFieldValue(F(6), record_, int64_t{65535});
  EXPECT_EQ(std::get<int64_t>(ReadFieldValue(F(6), record_)), 65535);
  WriteFieldValue(F(7), record_, TBytesValue{{1, 2}});
  EXPECT_EQ(std::get<TBytesValue>(ReadFieldValue(F(7), record_)).Bytes, (std::vector<uint8_t>{1, 2, 0}));
  // No bytes at all (a load line's "") give a field of zero bytes.
  WriteFieldValue(F(7), record_, TBytesValue{});
  EXPECT_EQ(std::get<TBytesValue>(ReadFieldValue(F(7), record_)).Bytes, (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(FieldValueTest, FieldsOutsideTheRecordAreRefused) {
  // The buffer ends exactly where Flag begins, so even the field's leading status byte is outside.
  // Writing null must be refused as well, since it would touch that byte.
  std::vector<uint8_t> shortRecord(F(3).FieldOffset, 0);
  EXPECT_THROW(GetFieldValue(F(3), shortRecord), ETarnEngineError);
  EXPECT_THROW(SetFieldValue(F(3), shortRecord, nullptr), ETarnEngineError);
}

}  // namespace
