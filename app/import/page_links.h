// What the links and pictures of an imported page name: a link to a page (or folder) of the
// same import becomes a topic link, a web or mail address stays as it is, anything else is
// dropped to its text; a picture is a file below the import's root folder. Relative
// addresses are relative to the page's folder; "%XX" escapes are decoded, "?query" and
// "#fragment" dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/import/import_plan.h"

namespace tarvalo {

// The normal absolute path the relative address `address` on `page` names, when it lies below
// `root` (a normal absolute path); nothing for an absolute address or one outside the root.
std::optional<std::filesystem::path> LocalAddress(const std::filesystem::path& root,
                                                  const std::filesystem::path& page, std::string_view address);

// "www.tarvalo/ID", the topic link the application follows.
std::string TopicLinkTo(int32_t id);

// What the hyperlink `href` on `page` stores: "www.tarvalo/ID", the web or mail address, or
// nothing.
std::optional<std::string> ResolvePageLink(const TImportPlan& plan, const std::filesystem::path& page,
                                           std::string_view href);

// The file the picture `src` on `page` names; nothing for a web address, a data address or
// a file outside the import's root folder.
std::optional<std::filesystem::path> PictureFile(const TImportPlan& plan, const std::filesystem::path& page,
                                                 std::string_view src);

}  // namespace tarvalo
