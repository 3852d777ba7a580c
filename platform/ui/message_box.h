// MessageBox: a modal message with a caption, an icon and a set of buttons; returns the
// button the user pressed.
#pragma once

#include <string>

namespace platform {

enum class MessageButton : unsigned {
  Ok = 1,
  Cancel = 2,
  Yes = 4,
  No = 8,
  Abort = 16,
  Retry = 32,
  Ignore = 64
};
using MessageButtons = unsigned;  // MessageButton bits

constexpr MessageButtons operator|(MessageButton a, MessageButton b) {
  return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr bool HasButton(MessageButtons buttons, MessageButton button) {
  return (buttons & static_cast<unsigned>(button)) != 0;
}

enum class MessageIcon { None, Information, Warning, Error, Confirmation };

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // REQUIRES: buttons names at least one button (else std::invalid_argument).
  virtual MessageButton Show(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon) = 0;
};

}  // namespace platform
