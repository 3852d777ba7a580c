// Small helpers the export writers share: writing a whole file, the file names of topic pages
// and pictures.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/richtext/rich_text_document.h"

namespace tarvalo {

// Writes `bytes` to `path`, replacing it. Raises EExportError naming the file on failure.
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// "topic-26.html", "topic-26.md".
std::string TopicPageName(int id, std::string_view extension);

// "images/topic-26-tutorial-1.png" for the first picture of topic 26's tutorial; "png" or
// "jpg" by the picture's kind.
std::string PictureFileName(int id, std::string_view field, int index,
                            const platform::richtext::Picture& picture);

// Whether the picture can be written as a file a browser shows (PNG or JPEG).
bool IsWebPicture(const platform::richtext::Picture& picture);

}  // namespace tarvalo
