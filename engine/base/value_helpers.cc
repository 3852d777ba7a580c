/*
 * Converts stored field values from one type to another in place, builds stored values from text,
 * checks such text beforehand, and offers byte comparison, pattern matching and trimming.
 * ConvertFieldValue sets the old bytes aside in a TConversion, and Convert picks a From function
 * by the old type, which writes the new value back through that object. A refused pair of types
 * returns false and an impossible value raises EConvertError; ConvertFieldValue turns both into a
 * failure value and false. FieldValueFromText instead lets the error reach its caller, while
 * ValidateValueText answers through the Try forms.
 */
#include "engine/base/value_helpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/text_conversions.h"
#include "engine/base/value_codec.h"

namespace tarn {

namespace {

// Field type codes of the data file's descriptors.
constexpr uint8_t kString = 1;
constexpr uint8_t kDate = 2;
constexpr uint8_t kBoolean = 4;
constexpr uint8_t kSmallint = 5;
constexpr uint8_t kInteger = 6;
constexpr uint8_t kFloat = 7;
constexpr uint8_t kBCD = 8;
constexpr uint8_t kBytes = 9;
constexpr uint8_t kTime = 10;
constexpr uint8_t kDateTime = 11;
constexpr uint8_t kWord = 12;
constexpr uint8_t kInteger13 = 13;
constexpr uint8_t kVarBytes = 15;

// Midnight of the platform's day zero, the date given to a time that has none of its own.
constexpr double kZeroDateTime = static_cast<double>(codec::kDelphiEpochDay) * codec::kMsPerDay;

// Being [[noreturn]], it lets callers read the optional or the amount right after the check.
[[noreturn]] void NoFit() { throw platform::EConvertError("Invalid BCD value"); }

// Changes ASCII letters only, so the result does not depend on the C locale and other bytes stay
// as they are.
std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// REQUIRES: word is in capitals, since only text is raised. Nothing is trimmed, so " DATE" is not
// DATE.
bool IsWord(std::string_view text, std::string_view word) { return AsciiUpper(text) == word; }

int64_t EncodeBCD(int64_t amount, uint8_t decimals) {
  std::optional<int64_t> stored = codec::EncodeBCDFromCurrency(amount, decimals);
  if (!stored) NoFit();
  return *stored;
}

int64_t EncodeBCDFromFloat(double value, uint8_t decimals) {
  std::optional<int64_t> stored = codec::EncodeBCDFromDouble(value, decimals);
  if (!stored) NoFit();
  return *stored;
}

uint64_t PowerOf10(int n) {
  uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The amount in units of 1/10000; digits beyond the fourth decimal round half away from zero.
int64_t DecodeBCDAmount(int64_t stored) {
  codec::TBCDParts bcd = codec::SplitBCD(stored);
  unsigned __int128 units;
  // Up to four decimals the digits scale up exactly: 12502 gives 1250 x 100 = 125000. The product
  // can pass 64 bits, hence the wide type and the check below.
  if (bcd.Decimals <= codec::kBCDKeptDecimals) {
    units = static_cast<unsigned __int128>(bcd.Digits) *
            PowerOf10(codec::kBCDKeptDecimals - bcd.Decimals);
  } else {
    uint64_t divisor = PowerOf10(bcd.Decimals - codec::kBCDKeptDecimals);
    // 1234506 holds 0.123450: (123450 + 50) / 100 = 1235, which is 0.1235.
    units = (bcd.Digits + divisor / 2) / divisor;
  }
  if (units > static_cast<unsigned __int128>(INT64_MAX)) NoFit();
  auto amount = static_cast<int64_t>(units);
  return bcd.Negative ? -amount : amount;
}

// Drops the fraction toward zero, without rounding: -12502 (-12.5) gives -12.
int64_t TruncateBCD(int64_t stored) {
  codec::TBCDParts bcd = codec::SplitBCD(stored);
  auto whole = static_cast<int64_t>(bcd.Digits / PowerOf10(bcd.Decimals));
  return bcd.Negative ? -whole : whole;
}

int64_t TruncateFloat(double value) {
  double whole = std::trunc(value);
  // Both bounds are 2^63, which a double holds exactly; the upper one is excluded because
  // INT64_MAX is one less. Casting a value outside them, or NaN, would be undefined.
  if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) {
    throw platform::EConvertError("Floating point value out of range");
  }
  return static_cast<int64_t>(whole);
}

// The old value of a conversion and where the new one goes.
//
// Invariants: old_ is the buffer as it came in; buffer_ starts zeroed, so every value written
// leaves the bytes behind it zero; sizes never exceed kFieldValueBufferSize.
class TConversion {
 public:
  // REQUIRES: buffer has kFieldValueBufferSize bytes to read and write, whatever the two sizes
  // say, because the whole of it is copied and cleared.
  TConversion(uint8_t oldSize, uint8_t* buffer, uint8_t newDecimals, uint8_t newSize)
      : oldSize_(std::min<size_t>(oldSize, kFieldValueBufferSize)),
        newSize_(std::min<size_t>(newSize, kFieldValueBufferSize)),
        newDecimals_(newDecimals),
        buffer_(buffer) {
    // The copy must come before the clearing: source and target share this buffer.
    std::memcpy(old_.data(), buffer, kFieldValueBufferSize);
    std::memset(buffer_, 0, kFieldValueBufferSize);
  }

  const uint8_t* Old() const { return old_.data(); }
  // The text ends at the first zero byte, or at the old size when there is none. The view points
  // into old_, so it lives no longer than this object.
  std::string_view OldText() const {
    auto text = reinterpret_cast<const char*>(old_.data());
    return std::string_view(text, strnlen(text, oldSize_));
  }

  // Copies the smaller of the two sizes: a longer value is cut, a shorter one is followed by
  // zeros.
  void Raw() { std::memcpy(buffer_, old_.data(), std::min(oldSize_, newSize_)); }
  // Cut so that the zero byte that ends every stored string still fits.
  void Text(std::string_view text) {
    // A size of 5 leaves room for 4 characters; a size of 0 writes nothing instead of wrapping
    // around.
    size_t room = newSize_ == 0 ? 0 : newSize_ - 1;
    std::memcpy(buffer_, text.data(), std::min(text.size(), room));
  }
  // Keeps the low 16 bits, so 70000 is stored as 4464 and -1 in a word as 65535.
  void Int16(int64_t v) { PutU16(buffer_, static_cast<uint16_t>(v)); }
  void Int32(int64_t v) { PutU32(buffer_, static_cast<uint32_t>(v)); }
  void Float(double v) { PutF64(buffer_, v); }
  void BCD(int64_t amount) { PutI64(buffer_, EncodeBCD(amount, newDecimals_)); }
  void BCDFromFloat(double v) { PutI64(buffer_, EncodeBCDFromFloat(v, newDecimals_)); }
  // Integers kept to the width of the target type.
  bool Integer(uint8_t newType, int64_t v) {
    switch (newType) {
      case kSmallint:
      case kWord:
        Int16(v);
        return true;
      case kInteger:
        Int32(v);
        return true;
      default:
        return false;
    }
  }

  // Zero bytes serve for the other types, but day 0 lies outside the calendar, so dates and
  // date-times get 30 December 1899 instead.
  void FailureValue(uint8_t newType) {
    std::memset(buffer_, 0, kFieldValueBufferSize);
    if (newType == kDate) PutI32(buffer_, codec::kDelphiEpochDay);
    if (newType == kDateTime) PutF64(buffer_, kZeroDateTime);
  }

 private:
  std::array<uint8_t, kFieldValueBufferSize> old_{};
  size_t oldSize_;
  size_t newSize_;
  uint8_t newDecimals_;
  uint8_t* buffer_;
};

bool IsInteger(uint8_t type) { return type == kSmallint || type == kInteger || type == kWord; }

// Each text is parsed before anything is written, so a parse error leaves the buffer still zeroed.
bool FromString(TConversion& c, uint8_t newType) {
  std::string_view text = c.OldText();
  switch (newType) {
    case kDate: c.Int32(StrToDate(text)); return true;
    case kTime: c.Int32(StrToTime(text)); return true;
    case kDateTime: c.Float(StrToDateTime(text)); return true;
    case kBoolean: c.Int16(TextToBoolean(text) ? 1 : 0); return true;
    case kFloat: c.Float(StrToFloat(text)); return true;
    case kBCD: c.BCD(StrToCurr(text)); return true;
    // The type is tested first: for an unsupported target the text is never parsed and the answer
    // is false.
    default: return IsInteger(newType) && c.Integer(newType, StrToInt(text));
  }
}

bool FromDate(TConversion& c, uint8_t newType) {
  int32_t day = GetI32(c.Old());
  switch (newType) {
    case kString: c.Text(DateToStr(day)); return true;
    case kDateTime: c.Float(static_cast<double>(day) * codec::kMsPerDay); return true;
    default: return false;
  }
}

bool FromTime(TConversion& c, uint8_t newType) {
  int32_t ms = GetI32(c.Old());
  switch (newType) {
    case kString: c.Text(TimeToStr(ms)); return true;
    // The time lands on the platform's day zero, so 06:00 becomes kZeroDateTime + 21600000.
    case kDateTime: c.Float(kZeroDateTime + ms); return true;
    default: return false;
  }
}

bool FromDateTime(TConversion& c, uint8_t newType) {
  double ms = GetF64(c.Old());
  if (newType == kString) {
    c.Text(DateTimeToStr(ms));
    return true;
  }
  if (newType != kDate && newType != kTime) return false;
  std::optional<codec::TDayAndTime> split = codec::SplitDateTime(ms);
  // SplitDateTime accepts day 0, which is no valid date, so it is refused here, for a time target
  // as well.
  if (!split || split->DayNumber < 1) {
    throw platform::EConvertError("Invalid argument to date encode");
  }
  c.Int32(newType == kDate ? split->DayNumber : split->Ms);
  return true;
}

bool FromBoolean(TConversion& c, uint8_t newType) {
  bool value = GetU16(c.Old()) != 0;
  switch (newType) {
    case kString: c.Text(BooleanToText(value)); return true;
    // True is one whole unit, 10000 in currency terms; with two decimals it is stored as 1002.
    case kBCD: c.BCD(value ? codec::kCurrencyUnits : 0); return true;
    default: return IsInteger(newType) && c.Integer(newType, value ? 1 : 0);
  }
}

// Small integers, integers and words: `value` already read with the source's width.
bool FromInteger(TConversion& c, uint8_t oldType, int64_t value, uint8_t newType) {
  switch (newType) {
    case kString: c.Text(IntToStr(value)); return true;
    case kBoolean:
      // Only the 16-bit types convert to boolean; a 32-bit integer is refused.
      if (oldType == kInteger) return false;
      c.Int16(value != 0 ? 1 : 0);
      return true;
    case kFloat: c.Float(static_cast<double>(value)); return true;
    // Sources have at most 32 bits, so the product fits easily. The encoding can still fail:
    // 2147483647 with nine decimals exceeds 64 bits and raises.
    case kBCD: c.BCD(value * codec::kCurrencyUnits); return true;
    default: return IsInteger(newType) && c.Integer(newType, value);
  }
}

bool FromFloat(TConversion& c, uint8_t newType) {
  double value = GetF64(c.Old());
  switch (newType) {
    case kString: c.Text(FloatToStr(value)); return true;
    case kBCD: c.BCDFromFloat(value); return true;
    // The fraction is cut toward zero first, then the whole number is kept to the target's width:
    // -2.9 gives -2.
    default: return IsInteger(newType) && c.Integer(newType, TruncateFloat(value));
  }
}

bool FromBCD(TConversion& c, uint8_t newType) {
  int64_t stored = GetI64(c.Old());
  switch (newType) {
    // Text goes through a currency amount and so shows at most four decimals, while the float
    // below uses all the stored ones.
    case kString: c.Text(CurrToStr(DecodeBCDAmount(stored))); return true;
    case kFloat: c.Float(codec::BCDToDouble(stored)); return true;
    default: return IsInteger(newType) && c.Integer(newType, TruncateBCD(stored));
  }
}

// The order of the tests matters: equal types and a bytes target are settled before the source
// type is looked at. Source types without a case below are copied as raw bytes to whatever target
// is asked.
bool Convert(TConversion& c, uint8_t oldType, uint8_t newType) {
  if (oldType == newType) {
    // Strings are written again as text, so that a shorter target still ends in a zero byte; a raw
    // copy could fill it completely.
    if (oldType == kString) c.Text(c.OldText());
    else c.Raw();
    return true;
  }
  if (newType == kBytes) {
    c.Raw();
    return true;
  }
  switch (oldType) {
    case kString: return FromString(c, newType);
    case kDate: return FromDate(c, newType);
    case kTime: return FromTime(c, newType);
    case kDateTime: return FromDateTime(c, newType);
    case kBoolean: return FromBoolean(c, newType);
    case kSmallint: return FromInteger(c, oldType, GetI16(c.Old()), newType);
    case kInteger: return FromInteger(c, oldType, GetI32(c.Old()), newType);
    case kWord: return FromInteger(c, oldType, GetU16(c.Old()), newType);
    case kFloat: return FromFloat(c, newType);
    case kBCD: return FromBCD(c, newType);
    default:
      c.Raw();
      return true;
  }
}

// Parsed as 64 bits and then compared, so 70000 is refused for a small integer rather than cut to
// fit.
bool IntegerTextIn(std::string_view text, int64_t low, int64_t high) {
  std::optional<int64_t> value = TryStrToInt64(text);
  return value && *value >= low && *value <= high;
}

void PutText(std::string_view text, uint8_t physicalSize, uint8_t* value, bool terminated) {
  // With a physical size of 10, a terminated text keeps 9 characters and plain bytes keep 10. The
  // rest is zeroed, so the value is filled to its full size.
  size_t room = terminated && physicalSize > 0 ? physicalSize - 1u : physicalSize;
  size_t n = std::min(text.size(), room);
  std::memcpy(value, text.data(), n);
  std::memset(value + n, 0, physicalSize - n);
}

double DateTimeFromText(std::string_view text) {
  // Keywords are tried before parsing. DATE means midnight today, and TIME puts the current time
  // on the platform's day zero, as FromTime does.
  if (IsWord(text, "NOW")) {
    return static_cast<double>(CurrentDay()) * codec::kMsPerDay + CurrentTimeOfDay();
  }
  if (IsWord(text, "DATE")) return static_cast<double>(CurrentDay()) * codec::kMsPerDay;
  if (IsWord(text, "TIME")) return kZeroDateTime + CurrentTimeOfDay();
  return StrToDateTime(text);
}

}  // namespace

// Bytes compare as unsigned, so 0x80 sorts after 0x7F. The result is -1, 0 or 1; descending swaps
// the sign, and equal or empty ranges give 0.
int CompareBytes(const void* a, const void* b, size_t length, bool descending) {
  auto x = static_cast<const uint8_t*>(a);
  auto y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < length; ++i) {
    if (x[i] != y[i]) {
      int result = x[i] > y[i] ? 1 : -1;
      return descending ? -result : result;
    }
  }
  return 0;
}

// The rules read recursively (a "%" matches when the rest of the pattern matches here, or the
// same pattern matches one character further); solved from the back of the text, one row of
// pattern positions per text position, so that patterns with many "%" take polynomial time.
bool LikeMatch(std::string_view text, std::string_view pattern) {
  if (pattern == "%") return true;
  const size_t t = text.size(), p = pattern.size();
  // next[j]: text from i + 1 matches pattern from j; current[j]: text from i does.
  std::vector<uint8_t> next(p + 1, 0), current(p + 1, 0);
  // Starts at i == t, the empty rest of the text, whose row needs nothing from next; each later
  // row builds on the one before it.
  for (size_t i = t + 1; i-- > 0;) {
    // Runs from the back because a "%" reads current[j + 1], which must already be filled for this
    // row.
    for (size_t j = p + 1; j-- > 0;) {
      bool result;
      // For "ab" and "a%" this makes position 1 true in every row; at i = 0 the "a" matches and
      // next[1] is set, so the text matches.
      if (j + 1 == p && pattern[j] == '%') result = true;
      else if (i == t) result = j == p;
      else if (j == p) result = false;
      else if (pattern[j] == '%') result = current[j + 1] || next[j];
      else result = (pattern[j] == '_' || pattern[j] == text[i]) && next[j + 1];
      current[j] = result;
    }
    std::swap(next, current);
  }
  // The last swap moved the row for i = 0 into next, so its first entry stands for the whole text
  // and pattern.
  return next[0] != 0;
}

std::string TrimLeftChar(std::string_view text, char c) {
  // Nothing is found both for an empty text and for one made up of c alone; either gives an empty
  // string.
  size_t start = text.find_first_not_of(c);
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string TrimRightChar(std::string_view text, char c) {
  size_t end = text.find_last_not_of(c);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string TrimChar(std::string_view text, char c) {
  return TrimRightChar(TrimLeftChar(text, c), c);
}

bool TextToBoolean(std::string_view text) {
  if (IsWord(text, "TRUE")) return true;
  if (IsWord(text, "FALSE")) return false;
  throw platform::EConvertError("'" + std::string(text) + "' is not a valid boolean value");
}

std::string BooleanToText(bool value) { return value ? "True" : "False"; }

// Tells whether a text suits a field type without raising. Integers are held to their type's range
// here, which FieldValueFromText does not check when it narrows to 16 bits.
bool ValidateValueText(std::string_view text, uint8_t fieldType) {
  // An empty text passes for every type, before any parsing.
  if (text.empty()) return true;
  switch (fieldType) {
    case kDate: return IsWord(text, "DATE") || TryStrToDate(text).has_value();
    case kBoolean: return IsWord(text, "TRUE") || IsWord(text, "FALSE");
    case kSmallint: return IntegerTextIn(text, INT16_MIN, INT16_MAX);
    case kInteger: return IntegerTextIn(text, INT32_MIN, INT32_MAX);
    case kFloat: return TryStrToFloat(text).has_value();
    case kBCD: return TryStrToCurr(text).has_value();
    case kTime: return IsWord(text, "TIME") || TryStrToTime(text).has_value();
    case kDateTime:
      return IsWord(text, "NOW") || IsWord(text, "DATE") || IsWord(text, "TIME") ||
             TryStrToDateTime(text).has_value();
    case kWord: return IntegerTextIn(text, 0, UINT16_MAX);
    // Strings, bytes and the remaining types accept any text; its length is not checked.
    default: return true;
  }
}

bool ConvertFieldValue(uint8_t oldType, uint8_t oldSize, uint8_t* buffer, uint8_t newDecimals,
                       uint8_t newSize, uint8_t newType) {
  TConversion conversion(oldSize, buffer, newDecimals, newSize);
  bool converted = false;
  // Only conversion errors are turned into a false result; any other exception passes through to
  // the caller.
  try {
    converted = Convert(conversion, oldType, newType);
  } catch (const platform::EConvertError&) {
    converted = false;
  }
  if (!converted) conversion.FailureValue(newType);
  return converted;
}

// REQUIRES: value has room for the type's own width, since physicalSize limits only strings and
// bytes. A text that does not parse raises EConvertError.
bool FieldValueFromText(std::string_view text, uint8_t fieldType, uint8_t decimals,
                        uint8_t physicalSize, uint8_t* value) {
  switch (fieldType) {
    case kString: PutText(text, physicalSize, value, true); return true;
    case kBytes:
    case kVarBytes: PutText(text, physicalSize, value, false); return true;
    case kBoolean: PutU16(value, TextToBoolean(text) ? 1 : 0); return true;
    case kSmallint:
    case kWord: PutU16(value, static_cast<uint16_t>(StrToInt(text))); return true;
    case kInteger:
    case kInteger13: PutI32(value, StrToInt(text)); return true;
    case kFloat: PutF64(value, StrToFloat(text)); return true;
    // The decimals become the last digit of the stored integer: "12.5" with a point as separator
    // and two decimals gives 12502.
    case kBCD: PutI64(value, EncodeBCD(StrToCurr(text), decimals)); return true;
    case kDate:
      PutI32(value, IsWord(text, "DATE") ? CurrentDay() : StrToDate(text));
      return true;
    case kTime:
      PutI32(value, IsWord(text, "TIME") ? CurrentTimeOfDay() : StrToTime(text));
      return true;
    case kDateTime: PutF64(value, DateTimeFromText(text)); return true;
    // An unknown type leaves value untouched.
    default: return false;
  }
}

}  // namespace tarn
