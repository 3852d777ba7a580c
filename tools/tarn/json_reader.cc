/*
 * Parses JSON text into a tree of values, reads that tree through typed accessors and writes it
 * back out. ParseJson runs a one-pass recursive parser whose only moving state is a byte offset,
 * and the first error throws EJsonParseError with the offset where it lies. A number keeps its
 * text, its nearest double and, where it fits, its exact int64, so a caller can choose without
 * losing digits. Accessors throw EJsonError when the value is of another kind. Utf8ToLatin1 stands
 * apart as a strict converter for text.
 */
#include "tools/tarn/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <set>
#include <system_error>

#include "tools/tarn/json_writer.h"

namespace tarntool {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// int64 has 19 decimal digits; an integer of more is outside its range.
constexpr size_t kInt64Digits = 19;
// Exponents are clamped here: any exponent beyond already puts the value far outside int64 and
// double, and the clamp leaves room to add digit counts without overflow.
constexpr int64_t kExponentClamp = std::numeric_limits<int64_t>::max() / 4;

const char* KindName(TJsonKind kind) {
  switch (kind) {
    case TJsonKind::kNull: return "null";
    case TJsonKind::kBool: return "a boolean";
    case TJsonKind::kNumber: return "a number";
    case TJsonKind::kString: return "a string";
    case TJsonKind::kArray: return "an array";
    case TJsonKind::kObject: return "an object";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn when a new kind lacks a case.
  return "an unknown value";
}

bool InRange(unsigned byte, unsigned low, unsigned high) { return byte >= low && byte <= high; }

// Length of the well-formed UTF-8 sequence that starts at text[at], or 0 when there is none
// (the table of RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  // 0x100 stands for "past the end" and lies in no range.
  auto byte = [&](size_t i) -> unsigned {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0x100;
  };
  const unsigned lead = byte(0);
  // The past-the-end value 0x100 is not below 0x80, so an offset at the end falls through to the
  // return of 0.
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    // Only the second byte needs narrower limits. After E0 a byte below A0 would be an overlong
    // form, and after ED one above 9F would be a surrogate; after F0 a byte below 90 is overlong,
    // and after F4 one above 8F passes U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (!InRange(byte(1), low, high)) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!InRange(byte(i), 0x80, 0xBF)) return 0;
  }
  return length;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which ParseUnicodeEscape ensures. For
// example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHighSurrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool IsLowSurrogate(uint32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

// The pieces of a number's text that the grammar has already checked.
struct TNumberPieces {
  bool negative = false;
  std::string_view integer;
  std::string_view fraction;
  bool exponentNegative = false;
  std::string_view exponent;
};

// The exact value of a number as significant digits (no leading or trailing zeros; empty for
// zero) times ten to `exponent`.
struct TDecimal {
  std::string digits;
  int64_t exponent = 0;
};

int64_t ClampedExponent(const TNumberPieces& pieces) {
  int64_t value = 0;
  for (char c : pieces.exponent) {
    // The division test comes before the multiplication, so the product cannot overflow. Once the
    // clamp is reached, further digits leave it there.
    value = value > kExponentClamp / 10 ? kExponentClamp : std::min(value * 10 + (c - '0'), kExponentClamp);
  }
  return pieces.exponentNegative ? -value : value;
}

// Joins integer and fraction digits and lets the exponent make up for the lost point. "120.50"
// becomes "12050" with exponent -2; dropping one trailing zero raises the exponent, leaving "1205"
// with -1.
TDecimal ExactDecimal(const TNumberPieces& pieces) {
  TDecimal decimal;
  decimal.digits.reserve(pieces.integer.size() + pieces.fraction.size());
  decimal.digits.append(pieces.integer).append(pieces.fraction);
  decimal.exponent = ClampedExponent(pieces) - static_cast<int64_t>(pieces.fraction.size());
  const size_t first = decimal.digits.find_first_not_of('0');
  // Zero is returned with exponent 0 whatever was written, so "0.00" and "0e-5" both count as
  // integers later.
  if (first == std::string::npos) return {};
  const size_t last = decimal.digits.find_last_not_of('0');
  decimal.exponent += static_cast<int64_t>(decimal.digits.size() - 1 - last);
  // Leading zeros go without touching the exponent, since they add nothing to the value: "0.05"
  // becomes "5" with exponent -2.
  decimal.digits = decimal.digits.substr(first, last + 1 - first);
  return decimal;
}

// The int64 of an integral decimal, or nullopt when it lies outside the range.
std::optional<int64_t> ExactInt64(const TDecimal& decimal, bool negative) {
  if (decimal.digits.empty()) return 0;
  // Requires an exponent of 0 or more, or the cast would wrap. The check also bounds the zeros
  // appended below: 1e30 has 1 + 30 = 31 digits and is turned away before any string is built.
  if (decimal.digits.size() + static_cast<uint64_t>(decimal.exponent) > kInt64Digits) return std::nullopt;
  // The sign is part of the converted text because the lowest int64 has no positive counterpart.
  // Nineteen-digit values beyond the range get this far, and from_chars reports them.
  std::string text = negative ? "-" : "";
  text += decimal.digits;
  text.append(static_cast<size_t>(decimal.exponent), '0');
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

EJsonParseError::EJsonParseError(const std::string& what, size_t offset)
    : EJsonError(what + " at byte offset " + std::to_string(offset)), offset_(offset) {}

// Recursive descent over the text; `at_` is the offset of the next byte to read, and every
// container passes its depth down so that nesting stays within kMaxJsonDepth.
class TJsonParser {
 public:
  explicit TJsonParser(std::string_view text) : text_(text) {}

  TJsonValue ParseDocument() {
    // The offset starts after the mark instead of the text being cut, so reported offsets still
    // count its three bytes.
    if (text_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
    // The document starts at depth 0, and its outermost array or object is depth 1. Scalars add no
    // depth.
    TJsonValue value = ParseValue(0);
    SkipWhitespace();
    if (!AtEnd()) Fail("expected the end of the text after the value, found " + DescribeNext());
    return value;
  }

 private:
  using TStorage = TJsonValue::TStorage;

  // The first byte after the whitespace decides the form. Whitespace after the value is left for
  // the caller to skip.
  TJsonValue ParseValue(int depth) {
    SkipWhitespace();
    if (AtEnd()) Fail("expected a value, found the end of the text");
    switch (text_[at_]) {
      case '[': return ParseArray(depth + 1);
      case '{': return ParseObject(depth + 1);
      case '"': return TJsonValue(TStorage(ParseString()));
      case 't': return ParseLiteral("true", TStorage(true));
      case 'f': return ParseLiteral("false", TStorage(false));
      case 'n': return ParseLiteral("null", TStorage());
      default:
        if (text_[at_] == '-' || IsDigit(text_[at_])) return ParseNumber();
        Fail("expected a value, found " + DescribeNext());
    }
  }

  void CheckDepth(int depth) const {
    // Bounds the recursion and with it the stack that a deeply nested text can use. A depth equal
    // to the limit is still accepted.
    if (depth > kMaxJsonDepth) {
      Fail("more than " + std::to_string(kMaxJsonDepth) + " nested arrays and objects");
    }
  }

  TJsonValue ParseArray(int depth) {
    CheckDepth(depth);
    ++at_;
    std::vector<TJsonValue> items;
    SkipWhitespace();
    // The empty array is settled before the loop, so a ']' after a comma reaches ParseValue and
    // fails: "[]" is accepted and "[1,]" is not.
    if (Consume(']')) return TJsonValue(TStorage(std::move(items)));
    while (true) {
      items.push_back(ParseValue(depth));
      SkipWhitespace();
      if (Consume(']')) return TJsonValue(TStorage(std::move(items)));
      if (!Consume(',')) Fail("expected ',' or ']' in an array, found " + DescribeNext());
    }
  }

  TJsonValue ParseObject(int depth) {
    CheckDepth(depth);
    ++at_;
    std::vector<TJsonMember> members;
    // Serves only to find duplicates; the members themselves stay in the order of the text.
    std::set<std::string, std::less<>> names;
    SkipWhitespace();
    if (Consume('}')) return TJsonValue(TStorage(std::move(members)));
    while (true) {
      SkipWhitespace();
      if (AtEnd() || text_[at_] != '"') Fail("expected a member name in quotes, found " + DescribeNext());
      // Kept because ParseString moves `at_` past the name, while a duplicate should be reported
      // where it begins.
      const size_t nameAt = at_;
      std::string name = ParseString();
      if (!names.insert(name).second) Fail("duplicate member name " + JsonQuote(name), nameAt);
      SkipWhitespace();
      if (!Consume(':')) Fail("expected ':' after a member name, found " + DescribeNext());
      // The name can be moved from because the set holds its own copy.
      members.push_back({std::move(name), ParseValue(depth)});
      SkipWhitespace();
      if (Consume('}')) return TJsonValue(TStorage(std::move(members)));
      if (!Consume(',')) Fail("expected ',' or '}' in an object, found " + DescribeNext());
    }
  }

  TJsonValue ParseLiteral(std::string_view word, TStorage storage) {
    // Only the length of the word is compared. In "truex" the literal is accepted, and the caller
    // then fails on the 'x'.
    if (text_.substr(at_, word.size()) != word) Fail("expected a value, found " + DescribeNext());
    at_ += word.size();
    return TJsonValue(std::move(storage));
  }

  TJsonValue ParseNumber() {
    const size_t start = at_;
    TNumberPieces pieces;
    pieces.negative = Consume('-');
    pieces.integer = ExpectDigits("expected a digit");
    // Refuses "012" but lets "0" and "0.5" through. The offset points at the digit after the zero,
    // one further on when there is a minus sign.
    if (pieces.integer.size() > 1 && pieces.integer[0] == '0') {
      Fail("a number may not start with 0 followed by digits", start + (pieces.negative ? 2 : 1));
    }
    if (Consume('.')) pieces.fraction = ExpectDigits("expected a digit after the decimal point");
    if (Consume('e') || Consume('E')) {
      // A minus is looked for only when there was no plus, so "1e+-5" fails for want of a digit.
      if (!Consume('+')) pieces.exponentNegative = Consume('-');
      pieces.exponent = ExpectDigits("expected a digit in the exponent");
    }
    TJsonValue::TNumber number;
    number.text = std::string(text_.substr(start, at_ - start));
    const TDecimal decimal = ExactDecimal(pieces);
    number.value = NearestDouble(number.text, decimal, pieces.negative, start);
    // Decided by value and not by spelling: "1.50e1" reduces to "15" with exponent 0 and is an
    // integer. When one lies outside int64, `integral` stays true and `integer` stays empty, which
    // AsInt64 uses to word its error.
    number.integral = decimal.exponent >= 0;
    if (number.integral) number.integer = ExactInt64(decimal, pieces.negative);
    return TJsonValue(TStorage(std::move(number)));
  }

  // from_chars reports both overflow and underflow as out of range; the decimal tells which.
  double NearestDouble(const std::string& text, const TDecimal& decimal, bool negative, size_t start) const {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      // Gives the power of ten just above the value. For 1e400 it is 1 + 400 = 401, an overflow
      // that fails; for 1e-400 it is -399, an underflow that becomes zero with its sign kept.
      const int64_t magnitude = static_cast<int64_t>(decimal.digits.size()) + decimal.exponent;
      if (magnitude > 0) Fail("number " + text + " is too large for a double", start);
      return negative ? -0.0 : 0.0;
    }
    return value;
  }

  // Returns a view into the source text, not a copy, so the pieces are good only while that text
  // exists.
  std::string_view ExpectDigits(const char* what) {
    const size_t start = at_;
    while (!AtEnd() && IsDigit(text_[at_])) ++at_;
    if (at_ == start) Fail(std::string(what) + ", found " + DescribeNext());
    return text_.substr(start, at_ - start);
  }

  // REQUIRES: text_[at_] is the opening quote.
  std::string ParseString() {
    // From here `at_` moves past the closing quote, and the result holds the decoded bytes without
    // the quotes.
    ++at_;
    std::string out;
    while (true) {
      if (AtEnd()) Fail("the text ends inside a string");
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') {
        ++at_;
        return out;
      }
      if (byte == '\\') {
        ParseEscape(out);
      } else if (byte < 0x20) {
        Fail("control character " + DescribeNext() + " in a string must be escaped");
      } else {
        // A whole sequence is checked before any of it is copied. Escapes also yield whole code
        // points, so a parsed string is well-formed UTF-8.
        const size_t length = Utf8SequenceLength(text_, at_);
        if (length == 0) Fail("malformed UTF-8 in a string");
        out.append(text_.substr(at_, length));
        at_ += length;
      }
    }
  }

  // REQUIRES: text_[at_] is the backslash.
  void ParseEscape(std::string& out) {
    // Remembers where the backslash stands, so that errors found further on can point to the start
    // of the escape.
    const size_t escapeAt = at_++;
    if (AtEnd()) Fail("the text ends inside a string");
    const char letter = text_[at_++];
    switch (letter) {
      case '"': case '\\': case '/': out += letter; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': AppendUtf8(out, ParseUnicodeEscape(escapeAt)); return;
      default: Fail("invalid escape in a string", escapeAt);
    }
  }

  // A \u escape, or two for a surrogate pair, as one code point. REQUIRES: at_ follows "\u".
  uint32_t ParseUnicodeEscape(size_t escapeAt) {
    const uint32_t code = ParseHex4();
    if (IsLowSurrogate(code)) Fail("low surrogate escape without a high surrogate before it", escapeAt);
    if (!IsHighSurrogate(code)) return code;
    constexpr const char* kUnpaired = "high surrogate escape without a low surrogate after it";
    if (text_.substr(at_, 2) != "\\u") Fail(kUnpaired, escapeAt);
    at_ += 2;
    const uint32_t low = ParseHex4();
    if (!IsLowSurrogate(low)) Fail(kUnpaired, escapeAt);
    // Each half carries ten bits. D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }

  uint32_t ParseHex4() {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      // The end of the text and a character that is no hex digit both give -1. `at_` stays on the
      // offending place, so the message describes it.
      const int digit = AtEnd() ? -1 : HexDigitValue(text_[at_]);
      if (digit < 0) Fail("expected four hexadecimal digits after \\u, found " + DescribeNext());
      code = code * 16 + static_cast<uint32_t>(digit);
      ++at_;
    }
    return code;
  }

  void SkipWhitespace() {
    while (!AtEnd() && std::string_view(" \t\n\r").find(text_[at_]) != std::string_view::npos) ++at_;
  }

  bool AtEnd() const { return at_ >= text_.size(); }

  // Skips no whitespace of its own. That is why "- 1" is refused: the digit has to follow the sign
  // directly.
  bool Consume(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::string DescribeNext() const {
    if (AtEnd()) return "the end of the text";
    const auto byte = static_cast<unsigned char>(text_[at_]);
    // Visible ASCII is quoted as it is; a space, control characters and bytes from 0x7F up are
    // shown in hex so that messages stay readable.
    if (byte > 0x20 && byte < 0x7F) return std::string("'") + text_[at_] + "'";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", byte);
    return text;
  }

  [[noreturn]] void Fail(const std::string& what) const { Fail(what, at_); }
  [[noreturn]] void Fail(const std::string& what, size_t offset) const {
    throw EJsonParseError(what, offset);
  }

  std::string_view text_;
  size_t at_ = 0;
};

TJsonValue::TJsonValue(TStorage storage) : storage_(std::move(storage)) {}

template <typename T>
const T& TJsonValue::Get(std::string_view expected) const {
  // get_if turns a wrong kind into an EJsonError that names both kinds, where std::get would throw
  // bad_variant_access. The reference points into this value and lasts no longer than it does.
  if (const T* value = std::get_if<T>(&storage_)) return *value;
  throw EJsonError("expected " + std::string(expected) + ", found " + KindName(Kind()));
}

// Does not throw for other kinds, so it can be asked of any value before AsInt64.
bool TJsonValue::IsInt64() const {
  const TNumber* number = std::get_if<TNumber>(&storage_);
  return number != nullptr && number->integer.has_value();
}

bool TJsonValue::AsBool() const { return Get<bool>("a boolean"); }

int64_t TJsonValue::AsInt64() const {
  const TNumber& number = Get<TNumber>("an integer");
  if (number.integer) return *number.integer;
  // Tells two failures apart: 1e30 is an integer out of range, while 1.5 is no integer at all.
  if (number.integral) {
    throw EJsonError("integer " + number.text + " is outside the range of a 64-bit integer");
  }
  throw EJsonError("expected an integer, found " + number.text);
}

// Integers above 2^53 may come back rounded, 9007199254740993 as 9007199254740992; AsInt64 gives
// them exactly.
double TJsonValue::AsDouble() const { return Get<TNumber>("a number").value; }

const std::string& TJsonValue::NumberText() const { return Get<TNumber>("a number").text; }

const std::string& TJsonValue::AsString() const { return Get<std::string>("a string"); }

const std::vector<TJsonValue>& TJsonValue::Items() const { return Get<std::vector<TJsonValue>>("an array"); }

const std::vector<TJsonMember>& TJsonValue::Members() const {
  return Get<std::vector<TJsonMember>>("an object");
}

const TJsonValue* TJsonValue::Find(std::string_view name) const {
  // A linear search in the order of the text. A missing name gives nullptr, but a value that is no
  // object throws in Members.
  for (const TJsonMember& member : Members()) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

const TJsonValue& TJsonValue::At(std::string_view name) const {
  const TJsonValue* value = Find(name);
  if (value == nullptr) throw EJsonError("missing member " + JsonQuote(name));
  return *value;
}

TJsonValue ParseJson(std::string_view text) { return TJsonParser(text).ParseDocument(); }

void WriteJson(const TJsonValue& value, TJsonWriter& writer) {
  switch (value.Kind()) {
    case TJsonKind::kNull: writer.Null(); return;
    case TJsonKind::kBool: writer.Bool(value.AsBool()); return;
    case TJsonKind::kNumber:
      // Integers are written from their int64 so that no digits are lost to a double. One beyond
      // that range, such as 1e30, is written from its double.
      if (value.IsInt64()) {
        writer.Number(value.AsInt64());
      } else {
        writer.Number(value.AsDouble());
      }
      return;
    case TJsonKind::kString: writer.String(value.AsString()); return;
    case TJsonKind::kArray:
      writer.BeginArray();
      for (const TJsonValue& item : value.Items()) WriteJson(item, writer);
      writer.EndArray();
      return;
    case TJsonKind::kObject:
      writer.BeginObject();
      for (const TJsonMember& member : value.Members()) {
        writer.Key(member.name);
        WriteJson(member.value, writer);
      }
      writer.EndObject();
      return;
  }
}

// Code points up to 255 are exactly the bytes below 0x80 and the pairs C2 or C3 with a
// continuation byte; every other byte from 0x80 starts a larger code point or is malformed.
std::optional<std::string> Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size(); ++at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    // The second test catches a lead byte that ends the text, before the next byte is read.
    if ((lead != 0xC2 && lead != 0xC3) || at + 1 == utf8.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(utf8[at + 1]);
    if (!InRange(next, 0x80, 0xBF)) return std::nullopt;
    // The low two bits of the lead become the top two of the result: C3 A9 gives (3 << 6) | 0x29 =
    // 0xE9.
    out += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
    // Steps over the continuation byte, in addition to the loop's own increment.
    ++at;
  }
  return out;
}

}  // namespace tarntool
