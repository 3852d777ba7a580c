// The database exception of the dataset framework; engine errors derive from it so that
// callers of the dataset layer catch one type for every data failure.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace platform
