// The texts of a topic as the topic table keeps them: an RTF file as it is, a plain-text file
// turned into simple RTF, the form the rich-text views load.
#pragma once

#include <filesystem>
#include <string>

#include "platform/richtext/rich_text_document.h"

namespace tarvalo {

struct TTopicText {
  std::filesystem::path File;
  std::string Rtf;
  platform::richtext::RichTextDocument Document;  // what the view shows of Rtf
};

// The one font of a plain text turned into RTF, in the look of the RTF texts beside it.
struct TTextStyle {
  platform::richtext::Font Font;
  int SizeHalfPoints = 0;
};
inline const TTextStyle kProseStyle{{"Arial", platform::richtext::FontFamily::Swiss, 0, 0}, 20};
inline const TTextStyle kCodeStyle{{"Courier New", platform::richtext::FontFamily::Modern, 0, 0}, 18};

// The bytes of `file`; EKnowledgeSourceError naming it when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

// `file` ending in ".rtf" is taken as it is; any other is read as windows-1252 plain text and
// written in `plainStyle`.
TTopicText ReadTopicText(const std::filesystem::path& file, const TTextStyle& plainStyle);

}  // namespace tarvalo
