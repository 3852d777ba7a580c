// ColorDialog: the colour dialog. It starts with the colour given and returns the chosen one.
#pragma once

#include <optional>

#include "platform/ui/ui_types.h"

namespace platform {

class ColorDialog {
 public:
  virtual ~ColorDialog() = default;
  // None when the user cancels.
  virtual std::optional<Color> Execute(Color initial) = 0;
};

}  // namespace platform
