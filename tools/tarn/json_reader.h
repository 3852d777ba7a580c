// A small JSON reader (RFC 8259) for the commands of `tarn`: table schemas, record lines, key
// arrays and `--set` objects. ParseJson turns one text into a tree of TJsonValue; the accessors
// check the kind the caller expects and raise EJsonError naming what was expected, so a command
// can pass the message on to its user.
//
// Where RFC 8259 leaves a choice, the reader takes this one:
// - A UTF-8 byte order mark at the very start is skipped (Windows editors write one); anywhere
//   else it is an error.
// - A member name given twice in one object is an error: a schema or a record with two values
//   for one field is a mistake, and keeping either value would hide it.
// - More than kMaxJsonDepth nested arrays and objects are an error, so that hostile input
//   cannot exhaust the stack.
// - A number too large for a double is an error; one too small for a double reads as zero.
// - The text must be well-formed UTF-8 inside strings; an escaped lone surrogate is an error.
//
// Invariants of TJsonValue: strings and member names hold well-formed UTF-8; a number's double
// is finite and is the double nearest to its text; its integer is present exactly when the
// decimal value of the text is an integer within the int64 range ("1.0" and "1e2" are integers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarntool {

class TJsonWriter;

inline constexpr int kMaxJsonDepth = 256;

// A value that is not of the kind or range a caller asked for.
class EJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that is not one JSON value; Offset() is the byte offset in the text where it fails.
class EJsonParseError : public EJsonError {
 public:
  EJsonParseError(const std::string& what, size_t offset);
  size_t Offset() const { return offset_; }

 private:
  size_t offset_;
};

// The order is that of the alternatives in TJsonValue's storage.
enum class TJsonKind { kNull, kBool, kNumber, kString, kArray, kObject };

struct TJsonMember;

class TJsonValue {
 public:
  TJsonValue() = default;  // null

  TJsonKind Kind() const { return static_cast<TJsonKind>(storage_.index()); }
  bool IsNull() const { return Kind() == TJsonKind::kNull; }
  // A number whose value is an integer within the int64 range.
  bool IsInt64() const;

  bool AsBool() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  // The number as written in the text.
  const std::string& NumberText() const;
  // UTF-8; table texts go through Utf8ToLatin1.
  const std::string& AsString() const;
  const std::vector<TJsonValue>& Items() const;
  // In document order.
  const std::vector<TJsonMember>& Members() const;
  // The member of that name, or nullptr when the object has none.
  const TJsonValue* Find(std::string_view name) const;
  // The member of that name; raises EJsonError when the object has none.
  const TJsonValue& At(std::string_view name) const;

 private:
  friend class TJsonParser;

  struct TNumber {
    std::string text;
    double value = 0;
    std::optional<int64_t> integer;
    bool integral = false;  // the decimal value is an integer, perhaps outside int64
  };
  using TStorage = std::variant<std::monostate, bool, TNumber, std::string, std::vector<TJsonValue>,
                                std::vector<TJsonMember>>;

  // Out of line: TJsonMember is complete only after this class.
  explicit TJsonValue(TStorage storage);
  template <typename T>
  const T& Get(std::string_view expected) const;

  TStorage storage_;
};

struct TJsonMember {
  std::string name;
  TJsonValue value;
};

// The one value of `text`, with whitespace around it; raises EJsonParseError.
TJsonValue ParseJson(std::string_view text);

// Writes `value` with the writer. An integer within int64 is written as that integer and any
// other number as its double: the writer holds no other form, so digits beyond a double's
// precision are not kept.
void WriteJson(const TJsonValue& value, TJsonWriter& writer);

// Each code point as one byte of the same number (the inverse of Latin1ToUtf8); nullopt when the
// text holds a code point above 255 or is not well-formed UTF-8.
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

}  // namespace tarntool
