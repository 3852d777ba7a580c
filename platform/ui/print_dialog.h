// PrintDialog: the print dialog; confirming it chooses the printer and the copies.
#pragma once

namespace platform {

class PrintDialog {
 public:
  virtual ~PrintDialog() = default;
  // False when the user cancels.
  virtual bool Execute() = 0;
};

}  // namespace platform
