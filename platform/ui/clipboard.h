// Clipboard: the system clipboard as the editors use it: rich text with its plain text.
#pragma once

#include <string>

namespace platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // rtf may be empty: the clipboard then holds plain text only.
  virtual void SetContent(const std::string& plainText, const std::string& rtf) = 0;
  virtual std::string PlainText() const = 0;
  virtual std::string Rtf() const = 0;
};

}  // namespace platform
