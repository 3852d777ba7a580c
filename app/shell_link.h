// The address the shell opens for a link text: the rich edit control marks "www.example.org"
// as a link, the about box's labels show bare web addresses, and the desktop opens them as
// web pages.
#pragma once

#include <string>
#include <string_view>

namespace tarvalo {

// The link with "http://" put before it when it names no scheme ("www.example.org" ->
// "http://www.example.org", "localhost:8080" -> "http://localhost:8080"); links with a
// scheme (a name followed by "://", or "mailto:", "news:", "tel:", "file:") as they are. An
// empty link stays empty.
std::string LinkWithScheme(std::string_view link);

}  // namespace tarvalo
