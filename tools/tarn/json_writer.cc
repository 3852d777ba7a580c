/*
 * Builds JSON text by appending to one string, with free functions that quote strings and format
 * doubles and bytes. Values, keys and begin calls first pass through BeforeValue, which places the
 * comma from the state in open_ and afterKey_. The writer relies on its caller for the order: each
 * begin is paired with its end, and each key is followed by one value.
 */
#include "tools/tarn/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tarntool {

void TJsonWriter::BeforeValue() {
  // Key has already placed the comma before its member, so the value after it takes none: in
  // {"a":1,"b":2} the comma comes from Key("b").
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!open_.empty()) {
    if (open_.back()) text_ += ',';
    open_.back() = true;
  }
}

void TJsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  open_.push_back(false);
}

void TJsonWriter::EndObject() {
  text_ += '}';
  open_.pop_back();
}

void TJsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  open_.push_back(false);
}

void TJsonWriter::EndArray() {
  text_ += ']';
  open_.pop_back();
}

void TJsonWriter::Key(std::string_view name) {
  BeforeValue();
  text_ += JsonQuote(name);
  text_ += ':';
  afterKey_ = true;
}

void TJsonWriter::String(std::string_view utf8) {
  BeforeValue();
  text_ += JsonQuote(utf8);
}

void TJsonWriter::Number(int64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
}

void TJsonWriter::Number(uint64_t value) {
  BeforeValue();
  text_ += std::to_string(value);
}

void TJsonWriter::Number(double value) {
  // These return before BeforeValue because String calls it; a second call would add a stray
  // comma.
  if (std::isnan(value)) return String("NaN");
  if (std::isinf(value)) return String(value > 0 ? "Infinity" : "-Infinity");
  BeforeValue();
  text_ += ShortestDouble(value);
}

void TJsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
}

void TJsonWriter::Null() {
  BeforeValue();
  text_ += "null";
}

void TJsonWriter::Clear() {
  text_.clear();
  open_.clear();
  afterKey_ = false;
}

std::string JsonQuote(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (char c : utf8) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters; as unsigned they are copied unchanged.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string ShortestDouble(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      out += c;
    } else {
      // Two bytes cover 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

}  // namespace tarntool
