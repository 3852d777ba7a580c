// HeadlessShell: records the links it is asked to open; whether opening succeeds is set by
// the caller (it succeeds unless told otherwise).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/shell.h"

namespace platform {

class HeadlessShell : public Shell {
 public:
  bool OpenLink(const std::string& link) override {
    openedLinks_.push_back(link);
    return canOpen_;
  }
  void SetCanOpen(bool canOpen) { canOpen_ = canOpen; }
  const std::vector<std::string>& OpenedLinks() const { return openedLinks_; }

 private:
  bool canOpen_ = true;
  std::vector<std::string> openedLinks_;
};

}  // namespace platform
