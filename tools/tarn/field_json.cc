#include "tools/tarn/field_json.h"

#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/base/language_driver.h"
#include "engine/base/value_codec.h"

namespace tarntool {

namespace {

namespace codec = tarn::codec;

// Being noreturn, it lets the helpers below end in a refusal without a dummy return value.
[[noreturn]] void Refuse(const tarn::TFieldDescriptor& field, const std::string& why) {
  throw EJsonError("field " + field.FieldName + ": " + why);
}

std::string TableBytes(const tarn::TDataFile& file, const tarn::TFieldDescriptor& field,
                       const std::string& utf8) {
  // With language ID 0 the text is stored as Latin-1, one byte per character. Otherwise the
  // language and sort IDs choose the code page, and the text goes through UTF-16 because Encode
  // takes its input in that form.
  if (file.TableLanguageID() == 0) {
    std::optional<std::string> latin1 = Utf8ToLatin1(utf8);
    if (!latin1) Refuse(field, "the text has characters beyond Latin-1");
    return *latin1;
  }
  tarn::TCodePage codePage(
      tarn::AnsiCodePageOf(tarn::MakeLocaleID(file.TableLanguageID(), file.TableSortID())));
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  std::string bytes;
  if (!codePage.Encode(std::u16string_view(text.getBuffer(), static_cast<size_t>(text.length())), bytes))
    Refuse(field, "the text has characters outside the table's code page");
  return bytes;
}

// Both limits are inclusive. The test is on the value and not on its spelling, so 1.0 and 1e2 pass
// as 1 and 100 while 1.5 is refused.
int64_t IntegerIn(const tarn::TFieldDescriptor& field, const TJsonValue& value, int64_t low, int64_t high) {
  if (!value.IsInt64()) Refuse(field, "an integer is expected");
  int64_t n = value.AsInt64();
  if (n < low || n > high) Refuse(field, "the integer " + std::to_string(n) + " is out of range");
  return n;
}

double FloatOf(const tarn::TFieldDescriptor& field, const TJsonValue& value) {
  if (value.Kind() == TJsonKind::kNumber) return value.AsDouble();
  if (value.Kind() == TJsonKind::kString) {
    const std::string& text = value.AsString();
    // JSON numbers cannot express these three values, so they come as strings, matched exactly and
    // with regard to case.
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  Refuse(field, "a number is expected");
}

// A decimal text as an amount scaled by 10,000 (the currency form), exactly.
std::optional<int64_t> ScaledAmount(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // "12." passes with an empty fraction, ".5" and a lone "-" are refused for want of a whole part,
  // and a fifth decimal is refused rather than rounded.
  if (whole.empty() || fraction.size() > 4) return std::nullopt;
  // The digits are checked by hand because from_chars would take a second minus sign, as in "--5".
  for (char c : whole) if (c < '0' || c > '9') return std::nullopt;
  for (char c : fraction) if (c < '0' || c > '9') return std::nullopt;
  int64_t units = 0;
  auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), units);
  if (error != std::errc() || end != whole.data() + whole.size()) return std::nullopt;
  if (units > std::numeric_limits<int64_t>::max() / 10000) return std::nullopt;
  int64_t scaled = units * 10000;
  // Each decimal is weighted by its place, so missing ones count as zero: "12.34" gives 120000 + 3
  // * 1000 + 4 * 100 = 123400.
  int64_t place = 1000;
  for (char c : fraction) {
    scaled += (c - '0') * place;
    place /= 10;
  }
  // The sign is applied last because a whole part of 0 cannot carry it: "-0.5" gives -5000.
  return negative ? -scaled : scaled;
}

// A string reaches the encoder as an exact scaled integer, while a JSON number goes through a
// double and so carries its rounding. Either encoder can return nothing, which is refused as not
// fitting the field.
int64_t BCDOf(const tarn::TFieldDescriptor& field, const TJsonValue& value) {
  std::optional<int64_t> stored;
  if (value.Kind() == TJsonKind::kString) {
    std::optional<int64_t> amount = ScaledAmount(value.AsString());
    if (!amount) Refuse(field, "a decimal number with at most four decimals is expected");
    stored = codec::EncodeBCDFromCurrency(*amount, field.FieldDecimals);
  } else if (value.Kind() == TJsonKind::kNumber) {
    stored = codec::EncodeBCDFromDouble(value.AsDouble(), field.FieldDecimals);
  } else {
    Refuse(field, "a decimal number is expected");
  }
  if (!stored) Refuse(field, "the number does not fit the field");
  return *stored;
}

// Reads "YYYY-MM-DD" at the start of `text`.
std::optional<int32_t> DayOf(std::string_view text) {
  int year = 0, month = 0, day = 0;
  char tail = 0;
  std::string copy(text);
  // The text is copied because sscanf needs a terminated string. A count of exactly three means
  // that nothing was left over for `tail`.
  if (copy.size() != 10 || std::sscanf(copy.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3)
    return std::nullopt;
  return codec::DayNumberOf(year, month, day);
}

// Reads "HH:MM", "HH:MM:SS" or "HH:MM:SS.mmm".
std::optional<int32_t> TimeOf(std::string_view text) {
  int hour = 0, minute = 0, second = 0, ms = 0;
  std::string copy(text);
  char tail = 0;
  int got = 0;
  // The length picks the form, so "9:30" with its four characters is refused. Parts that the form
  // leaves out stay 0.
  if (copy.size() == 5) {
    got = std::sscanf(copy.c_str(), "%2d:%2d%c", &hour, &minute, &tail);
    if (got != 2) return std::nullopt;
  } else if (copy.size() == 8) {
    got = std::sscanf(copy.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &tail);
    if (got != 3) return std::nullopt;
  } else if (copy.size() == 12) {
    got = std::sscanf(copy.c_str(), "%2d:%2d:%2d.%3d%c", &hour, &minute, &second, &ms, &tail);
    if (got != 4) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return codec::TimeMsOf(hour, minute, second, ms);
}

tarn::TFieldValue DateValue(const tarn::TFieldDescriptor& field, const TJsonValue& value) {
  if (value.Kind() == TJsonKind::kString) {
    if (auto day = DayOf(value.AsString())) return tarn::TDateValue{*day};
  }
  Refuse(field, "a date \"YYYY-MM-DD\" is expected");
}

tarn::TFieldValue TimeValue(const tarn::TFieldDescriptor& field, const TJsonValue& value) {
  if (value.Kind() == TJsonKind::kString) {
    if (auto ms = TimeOf(value.AsString())) return tarn::TTimeValue{*ms};
  }
  Refuse(field, "a time \"HH:MM:SS.mmm\" is expected");
}

tarn::TFieldValue DateTimeValue(const tarn::TFieldDescriptor& field, const TJsonValue& value) {
  if (value.Kind() == TJsonKind::kString) {
    const std::string& text = value.AsString();
    size_t t = text.find('T');
    std::optional<int32_t> day = DayOf(std::string_view(text).substr(0, t));
    std::optional<int32_t> ms = t == std::string::npos ? std::optional<int32_t>(0) : TimeOf(std::string_view(text).substr(t + 1));
    if (day && ms) return tarn::TDateTimeValue{codec::DateTimeOf(*day, *ms)};
  }
  Refuse(field, "a date and time \"YYYY-MM-DDTHH:MM:SS.mmm\" is expected");
}

// A string field stores at most FieldSize characters, without trailing blanks, up to the
// first zero byte: a text that would lose anything else is refused, unless `truncate` allows
// cutting it to the field's size.
std::string StringValue(const tarn::TFieldDescriptor& field, std::string bytes, bool truncate) {
  if (bytes.find('\0') != std::string::npos) Refuse(field, "the text holds a NUL character, which a string cannot store");
  size_t length = bytes.find_last_not_of(' ') + 1;  // npos + 1 == 0 for blanks alone
  if (length > field.FieldSize && !truncate) {
    Refuse(field, "the text has " + std::to_string(length) + " characters, more than the field's " +
                      std::to_string(field.FieldSize));
  }
  return bytes;
}

tarn::TFieldValue BytesValue(const tarn::TFieldDescriptor& field, const TJsonValue& value) {
  if (value.Kind() != TJsonKind::kString) Refuse(field, "hexadecimal bytes are expected");
  const std::string& hex = value.AsString();
  // Two digits make a byte, so a FieldSize of 4 admits up to 8 digits; fewer are accepted. The
  // size is checked before decoding, so an overlong text is not converted first.
  if (hex.size() % 2 != 0 || hex.size() / 2 > field.FieldSize) Refuse(field, "too many or odd hexadecimal digits");
  std::optional<std::vector<uint8_t>> bytes = BytesFromHex(hex);
  if (!bytes) Refuse(field, "hexadecimal bytes are expected");
  return tarn::TBytesValue{std::move(*bytes)};
}

}  // namespace

tarn::TFieldValue FieldValueFromJson(const tarn::TDataFile& file, const tarn::TFieldDescriptor& field,
                                     const TJsonValue& value, bool truncate) {
  if (value.IsNull()) return std::monostate{};
  switch (field.FieldType) {
    case tarn::kTypeString:
      if (value.Kind() != TJsonKind::kString) Refuse(field, "a string is expected");
      return StringValue(field, TableBytes(file, field, value.AsString()), truncate);
    case tarn::kTypeBoolean:
      if (value.Kind() != TJsonKind::kBool) Refuse(field, "true or false is expected");
      return value.AsBool();
    case tarn::kTypeSmallint:
      return IntegerIn(field, value, INT16_MIN, INT16_MAX);
    case tarn::kTypeWord:
      return IntegerIn(field, value, 0, UINT16_MAX);
    case tarn::kTypeInteger:
    case tarn::kTypeInteger13:
      return IntegerIn(field, value, INT32_MIN, INT32_MAX);
    case tarn::kTypeFloat:
      return FloatOf(field, value);
    case tarn::kTypeBCD:
      return tarn::TBCDValue{BCDOf(field, value)};
    case tarn::kTypeDate:
      return DateValue(field, value);
    case tarn::kTypeTime:
      return TimeValue(field, value);
    case tarn::kTypeDateTime:
      return DateTimeValue(field, value);
    case tarn::kTypeBytes:
    case tarn::kTypeVarBytes:
      return BytesValue(field, value);
    default:
      Refuse(field, "values of this type cannot be given here");
  }
}

// Empty input gives an empty vector, not nullopt. The digit helper returns -1 for a character that
// is no hex digit, and "1F" becomes 1 * 16 + 15 = 31.
std::optional<std::vector<uint8_t>> BytesFromHex(std::string_view hex) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace tarntool
