#include "app/shell_link.h"

#include <cctype>

namespace tarvalo {

std::string LinkWithScheme(std::string_view link) {
  // A scheme is letters, digits, "+" or "-" after a first letter, ended by ":" (a dot
  // before the colon makes it a host with a port).
  const std::size_t colon = link.find(':');
  bool hasScheme = colon != std::string_view::npos && colon > 0 &&
                   std::isalpha(static_cast<unsigned char>(link[0]));
  for (std::size_t i = 0; hasScheme && i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(link[i]);
    hasScheme = std::isalnum(c) || c == '+' || c == '-';
  }
  if (hasScheme) return std::string(link);
  return "http://" + std::string(link);
}

}  // namespace tarvalo
