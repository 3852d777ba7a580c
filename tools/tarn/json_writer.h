// A small JSON writer for the tools: objects, arrays, keys and scalars written into one string,
// with the commas placed by the writer. Strings are UTF-8; table texts come in as single-byte
// text and are turned into UTF-8 by the caller (see TableTextToUtf8).
//
// Invariants: open_ holds one entry per object or array begun and not ended, telling whether
// it already has a member; afterKey_ is set exactly between Key() and the value that follows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarntool {

class TJsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);

  void String(std::string_view utf8);
  void Number(int64_t value);
  void Number(uint64_t value);
  void Number(int value) { Number(static_cast<int64_t>(value)); }
  void Number(unsigned value) { Number(static_cast<uint64_t>(value)); }
  // Shortest text that reads back as the same double; NaN and the infinities, which JSON
  // cannot write as numbers, become the strings "NaN", "Infinity" and "-Infinity".
  void Number(double value);
  void Bool(bool value);
  void Null();

  const std::string& Text() const { return text_; }
  void Clear();

 private:
  void BeforeValue();

  std::string text_;
  std::vector<bool> open_;
  bool afterKey_ = false;
};

// `text` escaped and quoted for JSON.
std::string JsonQuote(std::string_view utf8);
// The shortest round-trip decimal form of a finite double.
std::string ShortestDouble(double value);
// Each byte as the code point of the same number (Latin-1), in UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);
// Lower-case hexadecimal digits of the bytes.
std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace tarntool
