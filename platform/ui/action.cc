/*
 * Cuts a hint at its first bar; the returned views point into the caller's text, which must
 * outlive them.
 */
#include "platform/ui/action.h"

namespace platform {

std::string_view ShortHint(std::string_view hint) { return hint.substr(0, hint.find('|')); }

std::string_view LongHint(std::string_view hint) {
  std::size_t bar = hint.find('|');
  return bar == std::string_view::npos ? hint : hint.substr(bar + 1);
}

}  // namespace platform
