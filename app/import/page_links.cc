/*
 * Turns addresses written on an imported page into topic links, kept web addresses or paths below
 * the root. ResolvePageLink settles the scheme first, hands relative addresses to LocalAddress and
 * looks the resulting path up in the plan. PictureFile goes through LocalAddress too, so links and
 * pictures obey the same bounds. LocalAddress works on the path's text alone, so a path it returns
 * need not exist.
 */
#include "app/import/page_links.h"

#include <cctype>

#include "app/topic_link.h"

namespace tarvalo {

namespace fs = std::filesystem;

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The scheme of an absolute address ("http" of "http://..."), lower case; empty for a
// relative one.
std::string SchemeOf(std::string_view address) {
  size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(address[i]);
    // A slash, "?" or "#" before the colon means there is no scheme: "img/a:b.png" is relative,
    // while "a:b.png" has the scheme "a".
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.') || (i == 0 && !std::isalpha(c))) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path part of a relative address, its escapes decoded; a decoded NUL ends nothing and is
// refused (no file name holds one).
std::optional<std::string> PathPart(std::string_view address) {
  // Cut before decoding, so that an escaped "%23" stays in the file name as "#".
  address = address.substr(0, address.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < address.size(); ++i) {
    // A "%" without two hex digits after it is kept: "50%" stays, "a%20b" becomes "a b".
    if (address[i] == '%' && i + 2 < address.size() && HexValue(address[i + 1]) >= 0 &&
        HexValue(address[i + 2]) >= 0) {
      char c = static_cast<char>(HexValue(address[i + 1]) * 16 + HexValue(address[i + 2]));
      if (c == '\0') return std::nullopt;
      path += c;
      i += 2;
    } else {
      path += address[i];
    }
  }
  return path;
}

}  // namespace

std::optional<fs::path> LocalAddress(const fs::path& root, const fs::path& page, std::string_view address) {
  address = Trimmed(address);
  if (!SchemeOf(address).empty()) return std::nullopt;
  std::optional<std::string> path = PathPart(address);
  // An address such as "#top" has no path left and names nothing, not even its own page.
  if (!path || path->empty()) return std::nullopt;
  fs::path target = path->front() == '/' ? root / path->substr(1) : page.parent_path() / *path;
  target = target.lexically_normal();
  // Drops a trailing slash, so that "sub/" and "sub" give the same path.
  if (!target.has_filename()) target = target.parent_path();
  fs::path inside = target.lexically_relative(root);
  // Judged after decoding and normalising, so "%2e%2e/x" counts as "../x"; the root itself gives
  // "." and passes.
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  return target;
}

std::string TopicLinkTo(int32_t id) { return std::string(kTopicLinkPrefix) + "/" + std::to_string(id); }

std::optional<std::string> ResolvePageLink(const TImportPlan& plan, const fs::path& page, std::string_view href) {
  href = Trimmed(href);
  std::string scheme = SchemeOf(href);
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return std::string(href);
  if (!scheme.empty()) return std::nullopt;
  std::optional<fs::path> target = LocalAddress(plan.Root, page, href);
  if (!target) return std::nullopt;
  int32_t id = plan.TopicOf(*target);
  if (id == 0) return std::nullopt;
  return TopicLinkTo(id);
}

std::optional<fs::path> PictureFile(const TImportPlan& plan, const fs::path& page, std::string_view src) {
  return LocalAddress(plan.Root, page, src);
}

}  // namespace tarvalo
