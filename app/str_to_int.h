// The runtime's reading of a decimal integer, shared by the topic links and the formatting
// bar's size box.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvalo {

// The runtime's conversion error ("'x' is not a valid integer value").
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// A decimal integer with an optional sign and no blanks, as the runtime's StrToInt reads it;
// else EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

}  // namespace tarvalo
