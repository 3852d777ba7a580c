#include "platform/richtext/rtf_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/richtext/code_page.h"

namespace platform::richtext {
namespace {

// Where the text of a group goes.
enum class Destination {
  Text,               // the document body (also field results)
  Skip,               // read for its structure only
  FontTable,
  ColorTable,
  ListTable,
  ListOverrideTable,
  ParagraphNumbering  // an old-style {\pn ...} group
};

// Character formatting as RTF states it: font numbers and colour-table positions of the file.
struct CharState {
  int fontNumber = -1;  // -1: the \deff font
  int sizeHalfPoints = kDefaultSizeHalfPoints;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int color = 0;
  int backColor = 0;
  VerticalPosition vertical = VerticalPosition::Normal;
};

// Everything a group restores when it closes.
struct GroupState {
  Destination destination = Destination::Text;
  CharState chars;
  ParagraphFormat paragraph;
  int listOverride = 0;  // \ls: 0 when the paragraph is in no list of the list table
  int listLevel = 0;     // \ilvl
  int unicodeSkip = 1;   // \uc
  ListKind numberingKind = ListKind::None;  // set inside a {\pn ...} group
};

enum class Keyword {
  // document and tables
  Rtf, Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont, FontTable, ColorTable, Font, FontCharset,
  FontCodePage, FontPitch, FontNil, FontRoman, FontSwiss, FontModern, FontScript, FontDecor,
  FontTech, FontBidi, Red, Green, Blue, ListTable, ListOverrideTable, List, ListLevel,
  LevelNumberFormat, ListId, ListOverride,
  // destinations skipped
  SkippedDestination,
  // character formatting
  Plain, Bold, Italic, Underline, UnderlineNone, Strike, FontSize, ColorForeground,
  ColorBackground, Super, Sub, NoSuperSub,
  // paragraph formatting
  Pard, AlignLeft, AlignCentre, AlignRight, AlignJustify, LeftIndent, RightIndent, FirstIndent,
  SpaceBefore, SpaceAfter, LineSpacing, LineMultiple, TabStop, ListStyle, ListLevelNumber,
  // old-style numbering
  Numbering, NumberingBullet, NumberingBody, NumberingLevel, NumberingContinue,
  // text
  Par, Line, Tab, Cell, Row, Unicode, UnicodeSkip, Binary, Character
};

struct KeywordInfo {
  Keyword keyword;
  char32_t character = 0;  // for Keyword::Character
};

const std::unordered_map<std::string_view, KeywordInfo>& Keywords() {
  static const std::unordered_map<std::string_view, KeywordInfo> keywords{
      {"rtf", {Keyword::Rtf}}, {"ansi", {Keyword::Ansi}}, {"mac", {Keyword::Mac}},
      {"pc", {Keyword::Pc}}, {"pca", {Keyword::Pca}}, {"ansicpg", {Keyword::AnsiCodePage}},
      {"deff", {Keyword::DefaultFont}}, {"fonttbl", {Keyword::FontTable}},
      {"colortbl", {Keyword::ColorTable}}, {"f", {Keyword::Font}},
      {"fcharset", {Keyword::FontCharset}}, {"cpg", {Keyword::FontCodePage}},
      {"fprq", {Keyword::FontPitch}}, {"fnil", {Keyword::FontNil}},
      {"froman", {Keyword::FontRoman}}, {"fswiss", {Keyword::FontSwiss}},
      {"fmodern", {Keyword::FontModern}}, {"fscript", {Keyword::FontScript}},
      {"fdecor", {Keyword::FontDecor}}, {"ftech", {Keyword::FontTech}},
      {"fbidi", {Keyword::FontBidi}}, {"red", {Keyword::Red}}, {"green", {Keyword::Green}},
      {"blue", {Keyword::Blue}}, {"listtable", {Keyword::ListTable}},
      {"listoverridetable", {Keyword::ListOverrideTable}}, {"list", {Keyword::List}},
      {"listlevel", {Keyword::ListLevel}}, {"levelnfc", {Keyword::LevelNumberFormat}},
      {"levelnfcn", {Keyword::LevelNumberFormat}}, {"listid", {Keyword::ListId}},
      {"listoverride", {Keyword::ListOverride}},
      {"stylesheet", {Keyword::SkippedDestination}}, {"info", {Keyword::SkippedDestination}},
      {"header", {Keyword::SkippedDestination}}, {"headerl", {Keyword::SkippedDestination}},
      {"headerr", {Keyword::SkippedDestination}}, {"headerf", {Keyword::SkippedDestination}},
      {"footer", {Keyword::SkippedDestination}}, {"footerl", {Keyword::SkippedDestination}},
      {"footerr", {Keyword::SkippedDestination}}, {"footerf", {Keyword::SkippedDestination}},
      {"fldinst", {Keyword::SkippedDestination}}, {"pict", {Keyword::SkippedDestination}},
      {"pntext", {Keyword::SkippedDestination}}, {"listtext", {Keyword::SkippedDestination}},
      {"pntxta", {Keyword::SkippedDestination}}, {"pntxtb", {Keyword::SkippedDestination}},
      {"footnote", {Keyword::SkippedDestination}}, {"annotation", {Keyword::SkippedDestination}},
      {"filetbl", {Keyword::SkippedDestination}}, {"revtbl", {Keyword::SkippedDestination}},
      {"rsidtbl", {Keyword::SkippedDestination}}, {"xe", {Keyword::SkippedDestination}},
      {"tc", {Keyword::SkippedDestination}}, {"objdata", {Keyword::SkippedDestination}},
      {"shpinst", {Keyword::SkippedDestination}}, {"shprslt", {Keyword::SkippedDestination}},
      {"nonshppict", {Keyword::SkippedDestination}}, {"pgdsctbl", {Keyword::SkippedDestination}},
      {"plain", {Keyword::Plain}}, {"b", {Keyword::Bold}}, {"i", {Keyword::Italic}},
      {"ul", {Keyword::Underline}}, {"uld", {Keyword::Underline}},
      {"uldb", {Keyword::Underline}}, {"ulw", {Keyword::Underline}},
      {"ulth", {Keyword::Underline}}, {"ulnone", {Keyword::UnderlineNone}},
      {"strike", {Keyword::Strike}}, {"striked", {Keyword::Strike}},
      {"fs", {Keyword::FontSize}}, {"cf", {Keyword::ColorForeground}},
      {"cb", {Keyword::ColorBackground}}, {"highlight", {Keyword::ColorBackground}},
      {"super", {Keyword::Super}}, {"sub", {Keyword::Sub}},
      {"nosupersub", {Keyword::NoSuperSub}}, {"pard", {Keyword::Pard}},
      {"ql", {Keyword::AlignLeft}}, {"qc", {Keyword::AlignCentre}},
      {"qr", {Keyword::AlignRight}}, {"qj", {Keyword::AlignJustify}},
      {"li", {Keyword::LeftIndent}}, {"ri", {Keyword::RightIndent}},
      {"fi", {Keyword::FirstIndent}}, {"sb", {Keyword::SpaceBefore}},
      {"sa", {Keyword::SpaceAfter}}, {"sl", {Keyword::LineSpacing}},
      {"slmult", {Keyword::LineMultiple}}, {"tx", {Keyword::TabStop}},
      {"ls", {Keyword::ListStyle}}, {"ilvl", {Keyword::ListLevelNumber}},
      {"pn", {Keyword::Numbering}}, {"pnlvlblt", {Keyword::NumberingBullet}},
      {"pnlvlbody", {Keyword::NumberingBody}}, {"pnlvl", {Keyword::NumberingLevel}},
      {"pnlvlcont", {Keyword::NumberingContinue}}, {"par", {Keyword::Par}},
      {"page", {Keyword::Par}}, {"sect", {Keyword::Par}}, {"line", {Keyword::Line}},
      {"tab", {Keyword::Tab}}, {"cell", {Keyword::Cell}}, {"row", {Keyword::Row}},
      {"u", {Keyword::Unicode}}, {"uc", {Keyword::UnicodeSkip}}, {"bin", {Keyword::Binary}},
      {"emdash", {Keyword::Character, 0x2014}}, {"endash", {Keyword::Character, 0x2013}},
      {"lquote", {Keyword::Character, 0x2018}}, {"rquote", {Keyword::Character, 0x2019}},
      {"ldblquote", {Keyword::Character, 0x201C}}, {"rdblquote", {Keyword::Character, 0x201D}},
      {"bullet", {Keyword::Character, 0x2022}}, {"emspace", {Keyword::Character, 0x2003}},
      {"enspace", {Keyword::Character, 0x2002}}, {"qmspace", {Keyword::Character, 0x2005}},
      {"zwj", {Keyword::Character, 0x200D}}, {"zwnj", {Keyword::Character, 0x200C}},
      {"zwbo", {Keyword::Character, 0x200B}}, {"ltrmark", {Keyword::Character, 0x200E}},
      {"rtlmark", {Keyword::Character, 0x200F}},
  };
  return keywords;
}

// RTF names control words of at most 32 letters; longer runs of letters are cut there.
constexpr std::size_t kMaxKeywordLength = 32;
// Parameters are clamped to this magnitude, so that arithmetic on them cannot overflow.
constexpr int64_t kMaxParameter = 1'000'000'000;
// The list-table level format of bullets.
constexpr int kLevelFormatBullet = 23;
constexpr int kLevelFormatNone = 255;
constexpr int kMaxHalfPoints = 3276;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A font of the file's font table while it is being read.
struct FontEntry {
  int number = -1;
  Font font;
  int codePage = 0;  // \cpg, 0 when absent
  std::string name;       // decoded so far
  std::string nameBytes;  // not yet decoded
  bool started = false;
};

// The place of a font of the file in the document and the code page of its text.
struct FontInfo {
  int index = 0;
  int codePage = kWindowsLatin1;
};

class RtfReader {
 public:
  explicit RtfReader(std::string_view input) : input_(input) { stack_.emplace_back(); }

  RichTextDocument Read() {
    while (pos_ < input_.size() && !finished_) Step();
    if (!finished_) FinishDocument();
    return std::move(document_);
  }

 private:
  GroupState& State() { return stack_.back(); }
  bool InText() { return overflowDepth_ == 0 && State().destination == Destination::Text; }

  void Step() {
    const char c = input_[pos_];
    if (c == '{') {
      ++pos_;
      OpenGroup();
    } else if (c == '}') {
      ++pos_;
      CloseGroup();
    } else if (c == '\\') {
      ++pos_;
      ReadControl();
    } else {
      ++pos_;
      if (c != '\r' && c != '\n') TextByte(static_cast<unsigned char>(c), false);
    }
  }

  void OpenGroup() {
    FlushBytes();
    unicodeSkipLeft_ = 0;
    starPending_ = false;
    if (overflowDepth_ > 0 || stack_.size() >= kMaxGroupDepth) {
      ++overflowDepth_;
      return;
    }
    GroupState copy = State();
    stack_.push_back(std::move(copy));
  }

  void CloseGroup() {
    FlushBytes();
    unicodeSkipLeft_ = 0;
    starPending_ = false;
    if (overflowDepth_ > 0) {
      --overflowDepth_;
      return;
    }
    if (stack_.size() == 1) {
      FinishDocument();
      return;
    }
    GroupState closed = std::move(stack_.back());
    stack_.pop_back();
    if (closed.destination == Destination::FontTable && font_.started) FinishFont();
    if (closed.destination == Destination::ParagraphNumbering) {
      State().paragraph.list = closed.numberingKind;
    }
  }

  void ReadControl() {
    if (pos_ >= input_.size()) return;
    const char c = input_[pos_];
    if (IsLetter(c)) {
      ReadControlWord();
    } else if (c == '\'') {
      ++pos_;
      ReadHexByte();
    } else {
      ++pos_;
      ControlSymbol(c);
    }
  }

  void ReadControlWord() {
    const std::size_t start = pos_;
    while (pos_ < input_.size() && IsLetter(input_[pos_])) ++pos_;
    const std::string_view name =
        input_.substr(start, std::min(pos_ - start, kMaxKeywordLength));
    bool negative = false;
    if (pos_ + 1 < input_.size() && input_[pos_] == '-' && IsDigit(input_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    bool hasParameter = false;
    int64_t value = 0;
    while (pos_ < input_.size() && IsDigit(input_[pos_])) {
      hasParameter = true;
      value = std::min(value * 10 + (input_[pos_] - '0'), kMaxParameter);
      ++pos_;
    }
    if (pos_ < input_.size() && input_[pos_] == ' ') ++pos_;
    const int parameter = static_cast<int>(negative ? -value : value);
    ControlWord(name, hasParameter, parameter);
  }

  void ReadHexByte() {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
      const int digit = pos_ < input_.size() ? HexValue(input_[pos_]) : -1;
      if (digit < 0) return;
      value = value * 16 + digit;
      ++pos_;
    }
    TextByte(static_cast<unsigned char>(value), true);
  }

  // A text byte, literal or escaped (\'hh, \\, \{, \}); only a literal ';' ends a table entry.
  void TextByte(unsigned char byte, bool escaped) {
    starPending_ = false;
    if (overflowDepth_ > 0) return;
    if (unicodeSkipLeft_ > 0) {
      --unicodeSkipLeft_;
      return;
    }
    switch (State().destination) {
      case Destination::Text:
        if (byte == '\t' && !escaped) {
          AppendText("\t");
        } else {
          pendingBytes_ += static_cast<char>(byte);
        }
        break;
      case Destination::FontTable:
        if (byte == ';' && !escaped) {
          if (font_.started) FinishFont();
        } else {
          font_.started = true;
          font_.nameBytes += static_cast<char>(byte);
        }
        break;
      case Destination::ColorTable:
        if (byte == ';' && !escaped) FinishColor();
        break;
      default:
        break;
    }
  }

  void ControlSymbol(char symbol) {
    switch (symbol) {
      case '\\':
      case '{':
      case '}':
        TextByte(static_cast<unsigned char>(symbol), true);
        return;
      case '*':
        starPending_ = true;
        return;
      case '\r':
      case '\n':
        ControlWord("par", false, 0);
        return;
      default:
        break;
    }
    FlushBytes();
    if (ConsumedBySkip()) return;
    if (symbol == '~') AppendCodePoint(0x00A0);
    if (symbol == '-') AppendCodePoint(0x00AD);
    if (symbol == '_') AppendCodePoint(0x2011);
  }

  // After \uN, the next characters of the group are the fallback of older readers.
  bool ConsumedBySkip() {
    if (unicodeSkipLeft_ == 0) return false;
    --unicodeSkipLeft_;
    return true;
  }

  void ControlWord(std::string_view name, bool hasParameter, int parameter) {
    FlushBytes();
    const bool starred = starPending_;
    starPending_ = false;
    const auto found = Keywords().find(name);
    if (found != Keywords().end() && found->second.keyword == Keyword::Binary) {
      SkipBinary(hasParameter ? parameter : 0);
      return;
    }
    if (overflowDepth_ > 0) return;
    if (found == Keywords().end()) {
      if (starred) State().destination = Destination::Skip;
      ConsumedBySkip();
      return;
    }
    if (starred && !IsStarredDestination(found->second.keyword)) {
      State().destination = Destination::Skip;
      return;
    }
    if (ConsumedBySkip()) return;
    Apply(found->second, hasParameter, parameter);
  }

  static bool IsStarredDestination(Keyword keyword) {
    return keyword == Keyword::Numbering || keyword == Keyword::ListTable ||
           keyword == Keyword::ListOverrideTable || keyword == Keyword::FontTable ||
           keyword == Keyword::ColorTable;
  }

  void SkipBinary(int length) {
    const std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 0;
    pos_ += std::min(count, input_.size() - pos_);
  }

  void Apply(const KeywordInfo& info, bool hasParameter, int parameter) {
    const int value = hasParameter ? parameter : 1;
    const bool on = !hasParameter || parameter != 0;
    GroupState& state = State();
    CharState& chars = state.chars;
    ParagraphFormat& paragraph = state.paragraph;
    switch (info.keyword) {
      case Keyword::Mac: documentCodePage_ = 10000; break;
      case Keyword::Pc: documentCodePage_ = 437; break;
      case Keyword::Pca: documentCodePage_ = 850; break;
      case Keyword::AnsiCodePage: if (hasParameter && parameter > 0) documentCodePage_ = parameter; break;
      case Keyword::DefaultFont: if (hasParameter) defaultFont_ = parameter; break;
      case Keyword::FontTable: state.destination = Destination::FontTable; break;
      case Keyword::ColorTable: state.destination = Destination::ColorTable; break;
      case Keyword::ListTable: state.destination = Destination::ListTable; break;
      case Keyword::ListOverrideTable: state.destination = Destination::ListOverrideTable; break;
      case Keyword::SkippedDestination: state.destination = Destination::Skip; break;
      case Keyword::Font: FontWord(value); break;
      case Keyword::FontCharset: if (InFontTable()) font_.font.charset = value; break;
      case Keyword::FontCodePage: if (InFontTable()) font_.codePage = value; break;
      case Keyword::FontPitch: if (InFontTable()) font_.font.pitch = value; break;
      case Keyword::FontNil: SetFamily(FontFamily::Nil); break;
      case Keyword::FontRoman: SetFamily(FontFamily::Roman); break;
      case Keyword::FontSwiss: SetFamily(FontFamily::Swiss); break;
      case Keyword::FontModern: SetFamily(FontFamily::Modern); break;
      case Keyword::FontScript: SetFamily(FontFamily::Script); break;
      case Keyword::FontDecor: SetFamily(FontFamily::Decor); break;
      case Keyword::FontTech: SetFamily(FontFamily::Tech); break;
      case Keyword::FontBidi: SetFamily(FontFamily::Bidi); break;
      case Keyword::Red: ColorComponent(color_.red, value); break;
      case Keyword::Green: ColorComponent(color_.green, value); break;
      case Keyword::Blue: ColorComponent(color_.blue, value); break;
      case Keyword::List: if (state.destination == Destination::ListTable) listLevels_.clear(); break;
      case Keyword::ListLevel: if (state.destination == Destination::ListTable) listLevels_.push_back(0); break;
      case Keyword::LevelNumberFormat:
        if (state.destination == Destination::ListTable && !listLevels_.empty()) listLevels_.back() = value;
        break;
      case Keyword::ListId: ListIdWord(value); break;
      case Keyword::ListOverride: overrideListId_ = 0; break;
      case Keyword::ListStyle: ListStyleWord(value); break;
      case Keyword::ListLevelNumber: state.listLevel = value; break;
      case Keyword::Plain: chars = CharState{}; break;
      case Keyword::Bold: chars.bold = on; break;
      case Keyword::Italic: chars.italic = on; break;
      case Keyword::Underline: chars.underline = on; break;
      case Keyword::UnderlineNone: chars.underline = false; break;
      case Keyword::Strike: chars.strikeOut = on; break;
      case Keyword::FontSize:
        chars.sizeHalfPoints = value > 0 && hasParameter ? std::min(value, kMaxHalfPoints) : kDefaultSizeHalfPoints;
        break;
      case Keyword::ColorForeground: chars.color = hasParameter ? parameter : 0; break;
      case Keyword::ColorBackground: chars.backColor = hasParameter ? parameter : 0; break;
      case Keyword::Super: chars.vertical = on ? VerticalPosition::Superscript : VerticalPosition::Normal; break;
      case Keyword::Sub: chars.vertical = on ? VerticalPosition::Subscript : VerticalPosition::Normal; break;
      case Keyword::NoSuperSub: chars.vertical = VerticalPosition::Normal; break;
      case Keyword::Pard:
        paragraph = ParagraphFormat{};
        state.listOverride = 0;
        state.listLevel = 0;
        break;
      case Keyword::AlignLeft: paragraph.alignment = Alignment::Left; break;
      case Keyword::AlignCentre: paragraph.alignment = Alignment::Centre; break;
      case Keyword::AlignRight: paragraph.alignment = Alignment::Right; break;
      case Keyword::AlignJustify: paragraph.alignment = Alignment::Justified; break;
      case Keyword::LeftIndent: paragraph.leftIndent = hasParameter ? parameter : 0; break;
      case Keyword::RightIndent: paragraph.rightIndent = hasParameter ? parameter : 0; break;
      case Keyword::FirstIndent: paragraph.firstIndent = hasParameter ? parameter : 0; break;
      case Keyword::SpaceBefore: paragraph.spaceBefore = hasParameter ? parameter : 0; break;
      case Keyword::SpaceAfter: paragraph.spaceAfter = hasParameter ? parameter : 0; break;
      case Keyword::LineSpacing: paragraph.lineSpacing = hasParameter ? parameter : 0; break;
      case Keyword::LineMultiple: paragraph.lineSpacingMultiple = on; break;
      case Keyword::TabStop:
        if (hasParameter && paragraph.tabStops.size() < kMaxTabStops) paragraph.tabStops.push_back(parameter);
        break;
      case Keyword::Numbering:
        if (state.destination == Destination::Text) {
          state.destination = Destination::ParagraphNumbering;
          state.numberingKind = ListKind::Numbered;
        }
        break;
      case Keyword::NumberingBullet: SetNumberingKind(ListKind::Bullet); break;
      case Keyword::NumberingBody:
      case Keyword::NumberingLevel: SetNumberingKind(ListKind::Numbered); break;
      case Keyword::NumberingContinue: SetNumberingKind(ListKind::None); break;
      case Keyword::Par: EndParagraph(); break;
      case Keyword::Line: AppendCodePoint(static_cast<unsigned char>(kLineBreak)); break;
      case Keyword::Tab: AppendCodePoint('\t'); break;
      case Keyword::Cell: if (InText()) ++pendingCellTabs_; break;
      case Keyword::Row: EndRow(); break;
      case Keyword::Unicode: UnicodeWord(parameter); break;
      case Keyword::UnicodeSkip: state.unicodeSkip = std::max(0, value); break;
      case Keyword::Character: AppendCodePoint(info.character); break;
      case Keyword::Rtf:
      case Keyword::Ansi:
      case Keyword::Binary:
        break;
    }
  }

  // --- font and colour tables ---

  bool InFontTable() { return State().destination == Destination::FontTable; }

  void FontWord(int number) {
    if (InFontTable()) {
      if (font_.started) FinishFont();
      font_ = FontEntry{};
      font_.number = number;
      font_.font.charset = 1;  // no \fcharset: the document's code page
      font_.started = true;
    } else {
      State().chars.fontNumber = number;
    }
  }

  void SetFamily(FontFamily family) {
    if (InFontTable()) font_.font.family = family;
  }

  int FontCodePage() const {
    return font_.codePage > 0 ? font_.codePage
                              : CodePageForCharset(font_.font.charset, documentCodePage_);
  }

  void DecodeFontName() {
    converter_.Decode(FontCodePage(), font_.nameBytes, font_.name);
    font_.nameBytes.clear();
  }

  void FinishFont() {
    DecodeFontName();
    FontInfo info;
    info.codePage = FontCodePage();
    const std::size_t first = font_.name.find_first_not_of(' ');
    const std::size_t last = font_.name.find_last_not_of(' ');
    font_.font.name = first == std::string::npos ? std::string()
                                                 : font_.name.substr(first, last - first + 1);
    info.index = static_cast<int>(document_.fonts.size());
    document_.fonts.push_back(std::move(font_.font));
    fonts_[font_.number] = info;
    font_ = FontEntry{};
  }

  void ColorComponent(uint8_t& component, int value) {
    if (State().destination != Destination::ColorTable) return;
    component = static_cast<uint8_t>(std::clamp(value, 0, 255));
    colorHasComponent_ = true;
  }

  void FinishColor() {
    if (colorHasComponent_) {
      document_.colors.push_back(color_);
      colorIndices_.push_back(static_cast<int>(document_.colors.size()));
    } else {
      colorIndices_.push_back(0);
    }
    color_ = Color{};
    colorHasComponent_ = false;
  }

  // --- lists ---

  void ListIdWord(int id) {
    const Destination destination = State().destination;
    if (destination == Destination::ListTable) listFormats_[id] = listLevels_;
    if (destination == Destination::ListOverrideTable) overrideListId_ = id;
  }

  void ListStyleWord(int number) {
    const Destination destination = State().destination;
    if (destination == Destination::ListOverrideTable) overrides_[number] = overrideListId_;
    if (destination == Destination::Text) State().listOverride = number;
  }

  void SetNumberingKind(ListKind kind) {
    if (State().destination == Destination::ParagraphNumbering) State().numberingKind = kind;
  }

  ListKind KindOfListOverride(int number, int level) const {
    const auto override = overrides_.find(number);
    if (override == overrides_.end()) return ListKind::Bullet;
    const auto list = listFormats_.find(override->second);
    if (list == listFormats_.end() || list->second.empty()) return ListKind::Bullet;
    const std::size_t index = std::min<std::size_t>(std::max(level, 0), list->second.size() - 1);
    const int format = list->second[index];
    if (format == kLevelFormatBullet) return ListKind::Bullet;
    if (format == kLevelFormatNone) return ListKind::None;
    return ListKind::Numbered;
  }

  // --- text ---

  const FontInfo* FontOf(const CharState& chars) const {
    auto found = fonts_.find(chars.fontNumber < 0 ? defaultFont_ : chars.fontNumber);
    if (found == fonts_.end()) found = fonts_.find(defaultFont_);
    return found == fonts_.end() ? nullptr : &found->second;
  }

  int ColorIndex(int raw) const {
    if (raw < 0 || static_cast<std::size_t>(raw) >= colorIndices_.size()) return 0;
    return colorIndices_[static_cast<std::size_t>(raw)];
  }

  CharFormat Resolve(const CharState& chars) const {
    CharFormat format;
    const FontInfo* font = FontOf(chars);
    format.font = font == nullptr ? 0 : font->index;
    format.sizeHalfPoints = chars.sizeHalfPoints;
    format.bold = chars.bold;
    format.italic = chars.italic;
    format.underline = chars.underline;
    format.strikeOut = chars.strikeOut;
    format.textColor = ColorIndex(chars.color);
    format.backColor = ColorIndex(chars.backColor);
    format.vertical = chars.vertical;
    return format;
  }

  void FlushBytes() {
    if (pendingBytes_.empty()) return;
    std::string text;
    if (std::all_of(pendingBytes_.begin(), pendingBytes_.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      text = std::move(pendingBytes_);
    } else {
      const FontInfo* font = FontOf(State().chars);
      converter_.Decode(font == nullptr ? documentCodePage_ : font->codePage, pendingBytes_, text);
    }
    pendingBytes_.clear();
    AppendText(text);
  }

  void UnicodeWord(int parameter) {
    if (State().destination == Destination::FontTable) {
        DecodeFontName();
      AppendUtf8(font_.name, static_cast<char32_t>(parameter < 0 ? parameter + 65536 : parameter));
    } else if (parameter >= -32768 && parameter <= 65535) {
      AppendCodePoint(static_cast<char32_t>(parameter < 0 ? parameter + 65536 : parameter));
    } else {
      AppendCodePoint(0xFFFD);
    }
    unicodeSkipLeft_ = State().unicodeSkip;
  }

  // Joins UTF-16 surrogate pairs given as two \u words.
  void AppendCodePoint(char32_t codePoint) {
    if (!InText()) return;
    std::string text;
    if (highSurrogate_ != 0) {
      if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
        codePoint = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (codePoint - 0xDC00);
      } else {
        AppendUtf8(text, 0xFFFD);
      }
      highSurrogate_ = 0;
    } else if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      highSurrogate_ = codePoint;
      return;
    }
    AppendUtf8(text, codePoint);
    AppendText(text);
  }

  void AppendText(std::string_view text) {
    if (!InText() || text.empty()) return;
    std::string pending;
    if (highSurrogate_ != 0) {
      AppendUtf8(pending, 0xFFFD);
      highSurrogate_ = 0;
    }
    pending.append(static_cast<std::size_t>(pendingCellTabs_), '\t');
    pendingCellTabs_ = 0;
    pending += text;
    const CharFormat format = Resolve(State().chars);
    if (!runs_.empty() && runs_.back().format == format) {
      runs_.back().text += pending;
    } else {
      runs_.push_back(Run{std::move(pending), format});
    }
  }

  ParagraphFormat CurrentParagraphFormat() const {
    const GroupState& state = stack_.back();
    ParagraphFormat format = state.paragraph;
    if (state.listOverride > 0) format.list = KindOfListOverride(state.listOverride, state.listLevel);
    if (format.lineSpacing == 0) format.lineSpacingMultiple = false;
    return format;
  }

  void EndParagraph() {
    if (!InText()) return;
    if (highSurrogate_ != 0) {
      highSurrogate_ = 0;
      AppendCodePoint(0xFFFD);
    }
    document_.paragraphs.push_back(Paragraph{CurrentParagraphFormat(), std::move(runs_)});
    runs_.clear();
    pendingCellTabs_ = 0;
  }

  // The last cell of a row needs no separator after it.
  void EndRow() {
    if (!InText()) return;
    if (pendingCellTabs_ > 1) {
      const std::string separators(static_cast<std::size_t>(pendingCellTabs_ - 1), '\t');
      pendingCellTabs_ = 0;
      AppendText(separators);
    }
    EndParagraph();
  }

  void FinishDocument() {
    FlushBytes();
    while (stack_.size() > 1 && stack_.back().destination != Destination::Text) stack_.pop_back();
    overflowDepth_ = 0;
    if (stack_.back().destination == Destination::Text && !runs_.empty()) EndParagraph();
    finished_ = true;
  }

  std::string_view input_;
  std::size_t pos_ = 0;
  bool finished_ = false;
  std::vector<GroupState> stack_;  // never empty; back() is the current group
  std::size_t overflowDepth_ = 0;  // groups opened beyond kMaxGroupDepth
  bool starPending_ = false;       // "\*" seen: the next control word may be skipped
  int unicodeSkipLeft_ = 0;
  char32_t highSurrogate_ = 0;
  std::string pendingBytes_;  // 8-bit text not yet decoded; all in the current format
  int pendingCellTabs_ = 0;   // \cell seen; the separator is written before the next text
  RichTextDocument document_;
  std::vector<Run> runs_;  // of the paragraph being read

  CodePageConverter converter_;
  int documentCodePage_ = kWindowsLatin1;
  int defaultFont_ = 0;
  std::map<int, FontInfo> fonts_;  // by font number of the file
  FontEntry font_;
  std::vector<int> colorIndices_;  // colour-table position of the file -> CharFormat index
  Color color_;
  bool colorHasComponent_ = false;
  std::vector<int> listLevels_;               // level formats of the list being read
  std::map<int, std::vector<int>> listFormats_;  // \listid -> level formats
  std::map<int, int> overrides_;              // \ls -> \listid
  int overrideListId_ = 0;
};

}  // namespace

bool IsRtf(std::string_view bytes) { return bytes.starts_with("{\\rtf"); }

RichTextDocument ReadRichText(std::string_view bytes) {
  return IsRtf(bytes) ? ReadRtf(bytes) : ReadPlainText(bytes);
}

RichTextDocument ReadRtf(std::string_view bytes) { return RtfReader(bytes).Read(); }

RichTextDocument ReadPlainText(std::string_view bytes) {
  RichTextDocument document;
  CodePageConverter converter;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
    Paragraph paragraph;
    std::string text;
    converter.Decode(kWindowsLatin1, bytes.substr(start, end - start), text);
    if (!text.empty()) paragraph.runs.push_back(Run{std::move(text), CharFormat{}});
    document.paragraphs.push_back(std::move(paragraph));
    const bool crlf = end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n';
    start = end + (crlf ? 2 : 1);
  }
  return document;
}

}  // namespace platform::richtext
