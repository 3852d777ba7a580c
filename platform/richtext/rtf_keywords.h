// The RTF control words the reader acts on, and what each one means to it.
#pragma once

#include <string_view>
#include <unordered_map>

namespace platform::richtext {

enum class Keyword {
  // document and tables
  Mac,
  Pc,
  Pca,
  AnsiCodePage,
  DefaultFont,
  FontTable,
  ColorTable,
  Font,
  FontCharset,
  FontCodePage,
  FontPitch,
  FontNil,
  FontRoman,
  FontSwiss,
  FontModern,
  FontScript,
  FontDecor,
  FontTech,
  FontBidi,
  Red,
  Green,
  Blue,
  ListTable,
  ListOverrideTable,
  List,
  ListLevel,
  LevelNumberFormat,
  ListId,
  ListOverride,
  // destinations skipped
  SkippedDestination,
  // character formatting
  Plain,
  Bold,
  Italic,
  Underline,
  UnderlineNone,
  Strike,
  FontSize,
  ColorForeground,
  ColorBackground,
  Super,
  Sub,
  NoSuperSub,  // \up and \dn (raised, lowered text) are read as \super and \sub
  // paragraph formatting
  Pard,
  AlignLeft,
  AlignCentre,
  AlignRight,
  AlignJustify,
  LeftIndent,
  RightIndent,
  FirstIndent,
  SpaceBefore,
  SpaceAfter,
  LineSpacing,
  LineMultiple,
  TabStop,
  ListStyle,
  ListLevelNumber,
  // old-style numbering
  Numbering,
  NumberingBullet,
  NumberingBody,
  NumberingLevel,
  NumberingContinue,
  // text
  Par,
  Line,
  Tab,
  Cell,
  Row,
  Unicode,
  UnicodeSkip,
  Binary,
  Character
};

struct KeywordInfo {
  Keyword keyword;
  char32_t character = 0;  // for Keyword::Character
};

// Control words by name; words not in it are ignored.
const std::unordered_map<std::string_view, KeywordInfo>& Keywords();

}  // namespace platform::richtext
