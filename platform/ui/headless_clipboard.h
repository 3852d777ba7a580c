// HeadlessClipboard: a clipboard of the process alone.
#pragma once

#include <string>

#include "platform/ui/clipboard.h"

namespace platform {

class HeadlessClipboard : public Clipboard {
 public:
  // Both parts are replaced together, so an empty rtf clears the rich text of an earlier copy
  // instead of leaving it beside the new plain text.
  void SetContent(const std::string& plainText, const std::string& rtf) override {
    plainText_ = plainText;
    rtf_ = rtf;
  }
  std::string PlainText() const override { return plainText_; }
  std::string Rtf() const override { return rtf_; }

 private:
  std::string plainText_;
  std::string rtf_;
};

}  // namespace platform
