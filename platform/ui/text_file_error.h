// The error of loading or saving a view's text through a file.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class ETextFileError : public std::runtime_error {
 public:
  explicit ETextFileError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace platform
