// Shell: the desktop's open of a link text (a web address, a mail address, a file).
#pragma once

#include <string>

namespace platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // False when no program could be started for the link.
  virtual bool OpenLink(const std::string& link) = 0;
};

}  // namespace platform
