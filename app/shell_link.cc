#include "app/shell_link.h"

#include <algorithm>
#include <cctype>

namespace tarvalo {
namespace {

// Whether the link starts with a URL scheme: a name followed by "://", or one of the schemes
// written without slashes. "www.example.org" and "localhost:8080" have none.
bool HasScheme(std::string_view link) {
  const std::size_t colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(link[0]))) return false;
  for (char c : link.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  if (link.substr(colon + 1, 2) == "//") return true;
  std::string scheme(link.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "mailto" || scheme == "news" || scheme == "tel" || scheme == "file";
}

}  // namespace

std::string LinkWithScheme(std::string_view link) {
  if (link.empty() || HasScheme(link)) return std::string(link);
  return "http://" + std::string(link);
}

}  // namespace tarvalo
