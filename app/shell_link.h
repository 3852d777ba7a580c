// The address the shell opens for a link text: the rich edit control marks "www.example.org"
// as a link, and the desktop opens it as a web page.
#pragma once

#include <string>
#include <string_view>

namespace tarvalo {

// The link with "http://" put before it when it names no scheme ("www.example.org" ->
// "http://www.example.org"); links with a scheme ("https://", "mailto:", "file:", ...) as
// they are.
std::string LinkWithScheme(std::string_view link);

}  // namespace tarvalo
