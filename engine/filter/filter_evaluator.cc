// The evaluation of a decoded filter tree over one record image. Values are the field's bytes
// as stored (zeros when blank), a constant's bytes, or a 16-bit truth value (-1 true, 0 false).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "engine/base/byte_order.h"
#include "engine/base/language_driver.h"
#include "engine/base/value_codec.h"
#include "engine/data/field_value.h"
#include "engine/filter/filter.h"
#include "engine/filter/filter_data_format.h"

namespace tarn {
namespace {

// Bytes behind Size are zero, so a typed read never looks past the value.
struct TValue {
  bool Null = false;
  uint8_t Type = 0;
  size_t Size = 0;
  std::array<uint8_t, kMaxFilterValueSize + 1> Bytes{};
};

// The result is never null, so a blank test on a condition gives false.
TValue Truth(bool value) {
  TValue result;
  result.Type = kTypeBoolean;
  result.Size = 2;
  PutI16(result.Bytes.data(), value ? -1 : 0);
  return result;
}

// Looks at the bytes, not at Type or Null. A blank field holds zeros and so reads as false, while
// the 1 of a stored constant and the -1 of Truth both read as true.
bool IsTrue(const TValue& value) {
  if (value.Size >= 2) return GetU16(value.Bytes.data()) != 0;
  return value.Size == 1 && value.Bytes[0] != 0;
}

enum class TGroup : uint8_t { String, Date, Time, DateTime, Boolean, Numeric, Other };

TGroup GroupOf(uint8_t type) {
  switch (type) {
    case kTypeString: return TGroup::String;
    case kTypeDate: return TGroup::Date;
    case kTypeTime: return TGroup::Time;
    case kTypeDateTime: return TGroup::DateTime;
    case kTypeBoolean: return TGroup::Boolean;
    case kTypeSmallint:
    case kTypeInteger:
    case kTypeFloat:
    case kTypeBCD:
    case kTypeWord:
    case kTypeInteger13: return TGroup::Numeric;
    default: return TGroup::Other;
  }
}

// Stops at the first zero byte, or takes all Size bytes if there is none. The view points into
// value.Bytes, so it must not outlive the value.
std::string_view TextOf(const TValue& value) {
  std::string_view bytes(reinterpret_cast<const char*>(value.Bytes.data()), value.Size);
  return bytes.substr(0, bytes.find('\0'));
}

template <class T>
std::optional<int> Order(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  if (a == b) return 0;
  return std::nullopt;  // NaN: unordered
}

// A number as the comparison sees it: BCD values in units of 1/10000.
struct TNumber {
  bool Real = false;
  // Set for BCD values, whose Integer counts units of 1/10000. Scale does not update it, so after
  // scaling it still tells how the value was read.
  bool Scaled = false;
  // Wider than 64 bits so that multiplying a stored integer or BCD digits up to the common scale
  // does not overflow.
  __int128 Integer = 0;
  double Float = 0;
};

__int128 BCDUnits(int64_t stored) {
  codec::TBCDParts parts = codec::SplitBCD(stored);
  __int128 digits = parts.Digits;
  // At most one of the two loops runs. Digits 12345 with 2 decimals (123.45) grow to 1234500;
  // digits 1234567 with 6 decimals (1.234567) shrink to 12345, the extra decimals being cut off,
  // not rounded.
  for (int d = parts.Decimals; d < codec::kBCDKeptDecimals; ++d) digits *= 10;
  for (int d = codec::kBCDKeptDecimals; d < parts.Decimals; ++d) digits /= 10;
  return parts.Negative ? -digits : digits;
}

TNumber NumberOf(const TValue& value) {
  TNumber number;
  const uint8_t* p = value.Bytes.data();
  switch (value.Type) {
    case kTypeSmallint: number.Integer = GetI16(p); break;
    case kTypeWord: number.Integer = GetU16(p); break;
    case kTypeInteger:
    case kTypeInteger13: number.Integer = GetI32(p); break;
    case kTypeFloat:
      number.Real = true;
      number.Float = GetF64(p);
      break;
    // Only BCD gets here, because CompareTyped passes on nothing outside the Numeric group; a new
    // numeric type in GroupOf needs its own case.
    default:
      number.Scaled = true;
      number.Integer = BCDUnits(GetI64(p));
  }
  return number;
}

void Scale(TNumber& number) {
  if (number.Real) {
    number.Float *= static_cast<double>(codec::kCurrencyUnits);
  } else {
    number.Integer *= codec::kCurrencyUnits;
  }
}

std::optional<int> CompareNumbers(const TValue& a, const TValue& b) {
  TNumber x = NumberOf(a);
  TNumber y = NumberOf(b);
  // Scaling is needed only when exactly one side is BCD: BCD 1.50 is 15000, so an integer 2
  // becomes 20000 and the BCD value orders first.
  if (x.Scaled != y.Scaled) Scale(x.Scaled ? y : x);
  // One real operand makes the comparison a floating-point one, where integers beyond 2^53 may
  // lose their last digits; otherwise it is exact.
  if (x.Real || y.Real) {
    double fx = x.Real ? x.Float : static_cast<double>(x.Integer);
    double fy = y.Real ? y.Float : static_cast<double>(y.Integer);
    return Order(fx, fy);
  }
  return Order(x.Integer, y.Integer);
}

// A double, so that multiplying a 32-bit day number by it cannot overflow. Day 2 becomes
// 172800000, the scale on which a DateTime is stored.
constexpr double kMsPerDayReal = codec::kMsPerDay;

// The type table of the comparisons; nothing for a pair it does not list.
std::optional<int> CompareTyped(const TValue& a, const TValue& b, const TLanguageDriver& driver,
                                bool caseInsensitive, size_t partial) {
  TGroup x = GroupOf(a.Type);
  TGroup y = GroupOf(b.Type);
  if (x == TGroup::String && y == TGroup::String) {
    return driver.Compare(TextOf(a), TextOf(b), caseInsensitive, partial);
  }
  if (x == TGroup::Numeric && y == TGroup::Numeric) return CompareNumbers(a, b);
  if (x == TGroup::Date && y == TGroup::Date) {
    return Order(GetI32(a.Bytes.data()), GetI32(b.Bytes.data()));
  }
  if (x == TGroup::Time && y == TGroup::Time) {
    return Order(GetI32(a.Bytes.data()), GetI32(b.Bytes.data()));
  }
  if (x == TGroup::DateTime && y == TGroup::DateTime) {
    return Order(GetF64(a.Bytes.data()), GetF64(b.Bytes.data()));
  }
  if (x == TGroup::Date && y == TGroup::DateTime) {
    return Order(GetI32(a.Bytes.data()) * kMsPerDayReal, GetF64(b.Bytes.data()));
  }
  if (x == TGroup::DateTime && y == TGroup::Date) {
    return Order(GetF64(a.Bytes.data()), GetI32(b.Bytes.data()) * kMsPerDayReal);
  }
  // Mixed pairs such as Time with DateTime or String with Numeric end here, and Compare then
  // yields false for them.
  return std::nullopt;
}

bool Satisfies(int32_t op, int order) {
  switch (op) {
    case kOpEqual: return order == 0;
    case kOpNotEqual: return order != 0;
    case kOpGreater: return order > 0;
    case kOpLess: return order < 0;
    case kOpGreaterOrEqual: return order >= 0;
    default: return order <= 0;  // kOpLessOrEqual
  }
}

bool Compare(int32_t op, const TValue& a, const TValue& b, const TLanguageDriver& driver,
             bool caseInsensitive, size_t partial) {
  // Equality knows blanks: two blanks are equal, a blank never equals a value. Ordering looks
  // at the bytes alone, where a blank reads as zero or the empty string.
  if ((op == kOpEqual || op == kOpNotEqual) && (a.Null || b.Null)) {
    // With one null the left side is false, so equal gives false and not equal gives true; with
    // two nulls the results are reversed.
    return (a.Null && b.Null) == (op == kOpEqual);
  }
  // Compared as truth values, since a stored true may be 1 and a computed one -1. Booleans have no
  // order, so the four ordering operators give false.
  if (GroupOf(a.Type) == TGroup::Boolean && GroupOf(b.Type) == TGroup::Boolean) {
    if (op == kOpEqual) return IsTrue(a) == IsTrue(b);
    if (op == kOpNotEqual) return IsTrue(a) != IsTrue(b);
    return false;
  }
  std::optional<int> order = CompareTyped(a, b, driver, caseInsensitive, partial);
  // Without an order, from an unlisted pair or a NaN, every operator fails, not equal included.
  return order && Satisfies(op, *order);
}

// Walks the tree recursively. Fields and constants yield their bytes, all other nodes a value from
// Truth. It keeps only a view of the record and a reference to the driver, so both must outlive
// it.
class TEvaluator {
 public:
  TEvaluator(std::span<const uint8_t> record, const TLanguageDriver& driver)
      : record_(record), driver_(driver) {}

  TValue Evaluate(const TFilterNode& node) const {
    switch (node.NodeClass) {
      case kNodeField: return FieldValue(node);
      case kNodeConstant: return ConstantValue(node);
      case kNodeUnary: return Unary(node);
      case kNodeStringCompare: {
        TValue left = Evaluate(*node.Left);
        TValue right = Evaluate(*node.Right);
        bool strings = GroupOf(left.Type) == TGroup::String && GroupOf(right.Type) == TGroup::String;
        bool nulls = left.Null || right.Null;
        // Operands that are not both strings give false unless one is null; for the equality
        // operators, Compare settles nulls before it looks at types.
        return Truth((strings || nulls) && Compare(node.Operator, left, right, driver_,
                                                   node.CaseInsensitive, node.PartialLength));
      }
      default: return Binary(node);
    }
  }

 private:
  TValue FieldValue(const TFilterNode& node) const {
    TRawFieldValue raw = GetFieldValue(node.Field, record_);
    TValue value;
    value.Null = raw.Blank;
    value.Type = node.Field.FieldType;
    // Longer field values are clipped, so only their first 255 bytes take part in a comparison.
    value.Size = std::min(raw.Bytes.size(), kMaxFilterValueSize);
    std::copy_n(raw.Bytes.begin(), value.Size, value.Bytes.begin());
    return value;
  }

  static TValue ConstantValue(const TFilterNode& node) {
    TValue value;
    value.Null = node.Null;
    value.Type = node.Type;
    value.Size = node.Value.size();
    // Not clipped, unlike FieldValue: the node's value must already fit into Bytes.
    std::copy(node.Value.begin(), node.Value.end(), value.Bytes.begin());
    return value;
  }

  TValue Unary(const TFilterNode& node) const {
    TValue operand = Evaluate(*node.Left);
    if (node.Operator == kOpIsBlank) return Truth(operand.Null);
    if (node.Operator == kOpIsNotBlank) return Truth(!operand.Null);
    // A blank operand reads as false, so its negation is true; blanks do not spread through
    // conditions as an unknown state.
    return Truth(!IsTrue(operand));
  }

  // The right operand first: a false right side of an and, a true one of an or, decides.
  TValue Binary(const TFilterNode& node) const {
    if (node.Operator == kOpAnd || node.Operator == kOpOr) {
      bool right = IsTrue(Evaluate(*node.Right));
      if (node.Operator == kOpAnd && !right) return Truth(false);
      if (node.Operator == kOpOr && right) return Truth(true);
      // The right side is now true for an and, false for an or, so the left side alone gives the
      // result.
      return Truth(IsTrue(Evaluate(*node.Left)));
    }
    TValue left = Evaluate(*node.Left);
    TValue right = Evaluate(*node.Right);
    // Plain binary nodes compare strings in full and with case-insensitivity off; other string
    // matching needs a string comparison node.
    return Truth(Compare(node.Operator, left, right, driver_, false, 0));
  }

  std::span<const uint8_t> record_;
  const TLanguageDriver& driver_;
};

}  // namespace

// The root may be any node, even a bare field, whose bytes are then read as a truth value. Child
// pointers are followed without a test, so the tree must be complete.
bool EvaluateFilterNode(const TFilterNode& node, std::span<const uint8_t> record,
                        const TLanguageDriver& driver) {
  return IsTrue(TEvaluator(record, driver).Evaluate(node));
}

}  // namespace tarn
