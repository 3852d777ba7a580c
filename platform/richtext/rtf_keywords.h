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
  // destinations read
  FieldInstruction,
  Picture,
  ShapePicture,  // {\*\shppict ...}: holds the \pict that newer readers show
  ListText,      // \listtext and \pntext: the label of a list item
  // pictures
  PictureKindWord,  // character: the PictureKind
  PictureWidth,
  PictureHeight,
  PictureGoalWidth,
  PictureGoalHeight,
  PictureScaleX,
  PictureScaleY,
  BitmapBitsPerPixel,
  BitmapPlanes,
  BitmapWidthBytes,
  // tables
  InTable,
  RowDefaults,
  RowGap,
  RowLeft,
  CellEdge,
  Border,  // \clbrdr* and \trbrdr*: the cells are drawn with lines
  NestingLevel,
  NestedCell,
  NestedRow,
  NestedTableProperties,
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
  NumberingStyle,  // character: the ListNumbering
  NumberingStart,
  LevelStart,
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
  char32_t character = 0;  // for Keyword::Character, and the kind of the kind words
};

// Control words by name; words not in it are ignored.
const std::unordered_map<std::string_view, KeywordInfo>& Keywords();

}  // namespace platform::richtext
