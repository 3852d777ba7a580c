// FontDialog: the font dialog. It starts with the font given and returns the chosen one.
#pragma once

#include <optional>

#include "platform/ui/ui_types.h"

namespace platform {

struct FontDialogOptions {
  int minSize = 0;  // 0 and 0: no size limits
  int maxSize = 0;
  bool operator==(const FontDialogOptions&) const = default;
};

class FontDialog {
 public:
  virtual ~FontDialog() = default;
  // None when the user cancels.
  virtual std::optional<TextFont> Execute(const TextFont& initial,
                                          const FontDialogOptions& options) = 0;
};

}  // namespace platform
