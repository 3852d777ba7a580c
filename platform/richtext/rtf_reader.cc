#include "platform/richtext/rtf_reader.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/richtext/code_page.h"
#include "platform/richtext/rtf_keywords.h"

namespace platform::richtext {
namespace {

// Where the text of a group goes.
enum class Destination {
  Text,  // the document body (also field results)
  Skip,  // read for its structure only
  FontTable,
  ColorTable,
  ListTable,
  ListOverrideTable,
  ParagraphNumbering,  // an old-style {\pn ...} group
  FieldInstruction,    // {\*\fldinst ...}: what a field is
  Picture,             // {\pict ...}: a picture's properties and bytes
  ListText             // {\listtext ...}, {\pntext ...}: the label of a list item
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
  std::string link;  // the target of the hyperlink field being read
};

// Everything a group restores when it closes.
struct GroupState {
  Destination destination = Destination::Text;
  CharState chars;
  ParagraphFormat paragraph;
  int listOverride = 0;  // \ls: 0 when the paragraph is in no list of the list table
  int listLevel = 0;     // \ilvl
  int unicodeSkip = 1;   // \uc
  bool inTable = false;  // \intbl: the paragraph is in a table cell
  bool nestedRowProperties = false;  // inside {\*\nesttableprops ...}
  // Set inside a {\pn ...} group.
  ListKind numberingKind = ListKind::None;
  ListNumbering numbering = ListNumbering::Decimal;
  int numberingStart = 1;
};

// RTF names control words of at most 32 letters; longer runs of letters are cut there.
constexpr std::size_t kMaxKeywordLength = 32;
// Parameters are clamped to this magnitude, so that arithmetic on them cannot overflow.
constexpr int64_t kMaxParameter = kMaxValue;
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// List-table level formats (\levelnfc) of bullets and of levels without a label.
constexpr int kLevelFormatBullet = 23;
constexpr int kLevelFormatNone = 255;
// The rich edit control's largest character size, 1638 points.
constexpr int kMaxHalfPoints = 3276;
// A list of the list table has at most nine levels; more would only be copied around.
constexpr std::size_t kMaxListLevels = 9;
// List-table level formats (\levelnfc) of the numberings other than decimal.
constexpr int kLevelFormatUpperRoman = 1;
constexpr int kLevelFormatLowerRoman = 2;
constexpr int kLevelFormatUpperLetter = 3;
constexpr int kLevelFormatLowerLetter = 4;
// A row has at most this many cells, as in the word processors that write them.
constexpr std::size_t kMaxCells = 63;

// A level of a list of the list table.
struct ListLevelFormat {
  int format = 0;  // \levelnfc
  int start = 1;   // \levelstartat
};

ListNumbering NumberingOfLevelFormat(int format) {
  switch (format) {
    case kLevelFormatUpperRoman: return ListNumbering::UpperRoman;
    case kLevelFormatLowerRoman: return ListNumbering::LowerRoman;
    case kLevelFormatUpperLetter: return ListNumbering::UpperLetter;
    case kLevelFormatLowerLetter: return ListNumbering::LowerLetter;
    default: return ListNumbering::Decimal;
  }
}

// The target of a HYPERLINK field instruction: HYPERLINK "target" or HYPERLINK target, with
// \l "place" naming a place in the target or in the document ("target#place", "#place").
// Inside quotes "\\" is one backslash. Other fields have no target.
std::string HyperlinkTarget(std::string_view instruction) {
  constexpr std::string_view kHyperlink = "HYPERLINK";
  std::size_t pos = instruction.find_first_not_of(" \t");
  if (pos == std::string_view::npos || instruction.substr(pos, kHyperlink.size()) != kHyperlink)
    return {};
  pos += kHyperlink.size();
  std::string target;
  std::string place;
  bool placeFollows = false;  // the word after \l
  bool skipFollows = false;   // the word after another switch (\o "tip", \t "frame")
  while (pos < instruction.size()) {
    const char c = instruction[pos];
    if (c == ' ' || c == '\t') {
      ++pos;
      continue;
    }
    if (c == '\\' && pos + 1 < instruction.size()) {
      placeFollows = instruction[pos + 1] == 'l';
      skipFollows = !placeFollows && instruction[pos + 1] != 'm' && instruction[pos + 1] != 'n';
      pos += 2;
      continue;
    }
    std::string word;
    if (c == '"') {
      ++pos;
      while (pos < instruction.size() && instruction[pos] != '"') {
        if (instruction[pos] == '\\' && pos + 1 < instruction.size()) ++pos;
        word += instruction[pos++];
      }
      ++pos;
    } else {
      while (pos < instruction.size() && instruction[pos] != ' ') word += instruction[pos++];
    }
    if (placeFollows) {
      place = word;
    } else if (!skipFollows && target.empty()) {
      target = word;
    }
    placeFollows = skipFollows = false;
  }
  return place.empty() ? target : target + "#" + place;
}

// Appends text of the input; the characters the model gives a meaning of its own (the cell
// separator, the picture's object character) become U+FFFD there.
void AppendOrdinaryText(std::string_view text, std::string& out) {
  while (!text.empty()) {
    if (text.front() == kCellSeparator) {
      AppendUtf8(out, 0xFFFD);
      text.remove_prefix(1);
    } else if (text.starts_with(kObjectCharacterUtf8)) {
      AppendUtf8(out, 0xFFFD);
      text.remove_prefix(kObjectCharacterUtf8.size());
    } else {
      out += text.front();
      text.remove_prefix(1);
    }
  }
}

// Joins UTF-16 surrogate pairs given as two \u words; a lone surrogate becomes U+FFFD.
class SurrogateJoiner {
 public:
  void Append(char32_t unit, std::string& out) {
    if (high_ != 0) {
      const char32_t high = high_;
      high_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        return;
      }
      // The held unit becomes U+FFFD, and the new unit is then treated on its own; it may itself
      // be a high surrogate.
      AppendUtf8(out, 0xFFFD);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else {
      // A low surrogate without a partner also arrives here, and AppendUtf8 replaces it.
      AppendUtf8(out, unit);
    }
  }

  // Other text follows: a high surrogate still held has lost its partner.
  void Flush(std::string& out) {
    if (high_ == 0) return;
    high_ = 0;
    AppendUtf8(out, 0xFFFD);
  }

 private:
  char32_t high_ = 0;
};

// The UTF-16 unit of \uN: N is signed 16-bit; anything outside that range is no character.
char32_t UnicodeUnit(int parameter) {
  // Values from 32768 to 65535 are taken as already unsigned. A negative one wraps: -10179 + 65536
  // = 55357, the surrogate 0xD83D.
  if (parameter < -32768 || parameter > 65535) return 0xFFFD;
  return static_cast<char32_t>(parameter < 0 ? parameter + 65536 : parameter);
}

// A font of the file's font table while it is being read.
struct FontEntry {
  int number = -1;
  Font font;
  int codePage = 0;       // \cpg, 0 when absent
  std::string name;       // decoded so far
  std::string nameBytes;  // not yet decoded
  // Set by a font number or a name byte. Without it, a ';' or '}' after a finished font would add
  // an empty one.
  bool started = false;
};

// The place of a font of the file in the document and the code page of its text.
struct FontInfo {
  int index = 0;
  int codePage = kWindowsLatin1;
};

// One pass over the bytes, with a stack of group states.
// Invariants:
//   1. stack_ is never empty and holds at most kMaxGroupDepth states; deeper groups are only
//      counted in overflowDepth_, and everything inside them is ignored.
//   2. pendingBytes_ was read under the current state: every token that may change the state
//      (control word, symbol, brace) flushes it first.
//   3. runs_ keeps the run invariants of RichTextDocument (no empty run, neighbours differ).
class RtfReader {
 public:
  // The first state belongs to no brace of the file; it is the parent of the outermost group. The
  // reader keeps only a view, so the input must outlive it.
  explicit RtfReader(std::string_view input) : input_(input) { stack_.emplace_back(); }

  // Works once per reader, because the document is moved out.
  RichTextDocument Read() {
    while (pos_ < input_.size() && !finished_) Step();
    // The file's outer '}' merely returns to the first state, so a last paragraph without \par is
    // ended here.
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
      // Bare line ends only lay out the file; paragraphs come from control words.
      if (c != '\r' && c != '\n') TextByte(static_cast<unsigned char>(c), false);
    }
  }

  void OpenGroup() {
    FlushBytes();
    unicodeSkipLeft_ = 0;
    starPending_ = false;
    if (overflowDepth_ > 0 || stack_.size() >= kMaxGroupDepth) {
      // Once one group is counted, the groups inside it are counted too, so the same number of
      // closing braces leads back to the state on the stack.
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
      State().paragraph.numbering = closed.numbering;
      State().paragraph.listStart = closed.numberingStart;
    }
    const Destination outer = State().destination;
    if (closed.destination == Destination::FieldInstruction &&
        outer != Destination::FieldInstruction) {
      // The field group's state: its result inherits the link.
      State().chars.link = HyperlinkTarget(fieldInstruction_);
    }
    if (closed.destination == Destination::Picture && outer != Destination::Picture) {
      FinishPicture();
    }
    if (closed.destination == Destination::ListText && outer != Destination::ListText) {
      listLabel_ = std::move(listLabelText_);
      while (!listLabel_.empty() && (listLabel_.back() == '\t' || listLabel_.back() == ' '))
        listLabel_.pop_back();
      listLabelText_.clear();
    }
  }

  void ReadControl() {
    // A backslash as the last byte of the input has no effect.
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
    const std::string_view name = input_.substr(start, std::min(pos_ - start, kMaxKeywordLength));
    bool negative = false;
    // A '-' belongs to the word only when a digit follows; in "\b-x" the word is \b and "-x" is
    // text.
    if (pos_ + 1 < input_.size() && input_[pos_] == '-' && IsDigit(input_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    bool hasParameter = false;
    int64_t value = 0;
    while (pos_ < input_.size() && IsDigit(input_[pos_])) {
      hasParameter = true;
      // Clamping at each digit keeps value * 10 + 9 well inside 64 bits and lets the result fit an
      // int.
      value = std::min(value * 10 + (input_[pos_] - '0'), kMaxParameter);
      ++pos_;
    }
    // One blank after the word is its delimiter and is dropped; a second one is text.
    if (pos_ < input_.size() && input_[pos_] == ' ') ++pos_;
    const int parameter = static_cast<int>(negative ? -value : value);
    ControlWord(name, hasParameter, parameter);
  }

  void ReadHexByte() {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
      const int digit = pos_ < input_.size() ? HexValue(input_[pos_]) : -1;
      // An incomplete escape yields nothing, and the character that is no hex digit is read as the
      // next token: "\'4z" leaves just "z".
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
      case Destination::ListText:
      case Destination::FieldInstruction:
        if (byte == '\t' && !escaped) {
          FlushBytes();
          AppendText("\t");
        } else {
          pendingBytes_ += static_cast<char>(byte);
        }
        break;
      case Destination::Picture: PictureByte(byte); break;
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
      default: break;
    }
  }

  void ControlSymbol(char symbol) {
    switch (symbol) {
      case '\\':
      case '{':
      case '}': TextByte(static_cast<unsigned char>(symbol), true); return;
      case '*': starPending_ = true; return;
      case '\r':
      case '\n': ControlWord("par", false, 0); return;
      default: break;
    }
    FlushBytes();
    if (ConsumedBySkip()) return;
    if (symbol == '~') AppendCodePoint(0x00A0);
    if (symbol == '-') AppendCodePoint(0x00AD);  // an optional hyphen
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
    // Handled before the tests for depth and skipping, because the raw bytes must be stepped over
    // in ignored groups as well; a brace among them would otherwise be taken for a group.
    if (found != Keywords().end() && found->second.keyword == Keyword::Binary) {
      SkipBinary(hasParameter ? parameter : 0);
      return;
    }
    if (overflowDepth_ > 0) return;
    if (found == Keywords().end()) {
      // An unknown word after \* hides the rest of its group. The destination ends with the group,
      // so text after the '}' is read normally again.
      if (starred) State().destination = Destination::Skip;
      ConsumedBySkip();
      return;
    }
    // Knowing a word is not enough here: when starred, just the destinations listed below are
    // entered, and other words hide their group.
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
           keyword == Keyword::ColorTable || keyword == Keyword::FieldInstruction ||
           keyword == Keyword::ShapePicture || keyword == Keyword::ListText ||
           keyword == Keyword::NestedTableProperties;
  }

  // \binN: N bytes of data follow; a picture keeps them.
  void SkipBinary(int length) {
    const std::size_t count =
        std::min(length > 0 ? static_cast<std::size_t>(length) : 0, input_.size() - pos_);
    if (overflowDepth_ == 0 && State().destination == Destination::Picture) {
      picture_.data.append(input_.substr(pos_, count));
    }
    pos_ += count;
  }

  void Apply(const KeywordInfo& info, bool hasParameter, int parameter) {
    ApplyTableWord(info, hasParameter, parameter) ||
        ApplyCharacterWord(info, hasParameter, parameter) ||
        ApplyParagraphWord(info, hasParameter, parameter) ||
        ApplyTextWord(info, hasParameter, parameter) ||
        ApplyPictureWord(info, hasParameter, parameter) ||
        ApplyRowWord(info, hasParameter, parameter);
  }

  // Document, font-table, colour-table and list-table words.
  bool ApplyTableWord(const KeywordInfo& info, bool hasParameter, int parameter) {
    const int value = hasParameter ? parameter : 1;
    GroupState& state = State();
    switch (info.keyword) {
      case Keyword::Mac: documentCodePage_ = 10000; return true;
      case Keyword::Pc: documentCodePage_ = 437; return true;
      case Keyword::Pca: documentCodePage_ = 850; return true;
      case Keyword::AnsiCodePage:
        if (hasParameter && parameter > 0) documentCodePage_ = parameter;
        return true;
      case Keyword::DefaultFont:
        if (hasParameter) defaultFont_ = parameter;
        return true;
      case Keyword::FontTable: state.destination = Destination::FontTable; return true;
      case Keyword::ColorTable: state.destination = Destination::ColorTable; return true;
      case Keyword::ListTable: state.destination = Destination::ListTable; return true;
      case Keyword::ListOverrideTable:
        state.destination = Destination::ListOverrideTable;
        return true;
      case Keyword::SkippedDestination: state.destination = Destination::Skip; return true;
      case Keyword::FieldInstruction:
        if (state.destination == Destination::Text) {
          state.destination = Destination::FieldInstruction;
          fieldInstruction_.clear();
        } else {
          state.destination = Destination::Skip;
        }
        return true;
      case Keyword::Picture:
        if (state.destination == Destination::Text) {
          state.destination = Destination::Picture;
          picture_ = Picture{};
          pictureNibble_ = -1;
        } else {
          state.destination = Destination::Skip;
        }
        return true;
      case Keyword::ShapePicture: return true;
      case Keyword::ListText:
        if (state.destination == Destination::Text) {
          state.destination = Destination::ListText;
          listLabelText_.clear();
        } else {
          state.destination = Destination::Skip;
        }
        return true;
      case Keyword::Font: FontWord(value); return true;
      case Keyword::FontCharset:
        if (InFontTable()) font_.font.charset = value;
        return true;
      case Keyword::FontCodePage:
        if (InFontTable()) font_.codePage = value;
        return true;
      case Keyword::FontPitch:
        if (InFontTable()) font_.font.pitch = value;
        return true;
      case Keyword::FontNil: SetFamily(FontFamily::Nil); return true;
      case Keyword::FontRoman: SetFamily(FontFamily::Roman); return true;
      case Keyword::FontSwiss: SetFamily(FontFamily::Swiss); return true;
      case Keyword::FontModern: SetFamily(FontFamily::Modern); return true;
      case Keyword::FontScript: SetFamily(FontFamily::Script); return true;
      case Keyword::FontDecor: SetFamily(FontFamily::Decor); return true;
      case Keyword::FontTech: SetFamily(FontFamily::Tech); return true;
      case Keyword::FontBidi: SetFamily(FontFamily::Bidi); return true;
      case Keyword::Red: ColorComponent(color_.red, value); return true;
      case Keyword::Green: ColorComponent(color_.green, value); return true;
      case Keyword::Blue: ColorComponent(color_.blue, value); return true;
      case Keyword::List:
        if (state.destination == Destination::ListTable) listLevels_.clear();
        return true;
      case Keyword::ListLevel:
        if (state.destination == Destination::ListTable && listLevels_.size() < kMaxListLevels)
          listLevels_.emplace_back();
        return true;
      case Keyword::LevelNumberFormat:
        if (state.destination == Destination::ListTable && !listLevels_.empty())
          listLevels_.back().format = value;
        return true;
      case Keyword::LevelStart:
        if (state.destination == Destination::ListTable && !listLevels_.empty())
          listLevels_.back().start = value;
        return true;
      case Keyword::ListId: ListIdWord(value); return true;
      case Keyword::ListOverride: overrideListId_ = 0; return true;
      case Keyword::ListStyle: ListStyleWord(value); return true;
      case Keyword::ListLevelNumber:
        state.listLevel = value;
        state.paragraph.listLevel = std::clamp(value, 0, static_cast<int>(kMaxListLevels) - 1);
        return true;
      default: return false;
    }
  }

  // Character formatting of the current group.
  bool ApplyCharacterWord(const KeywordInfo& info, bool hasParameter, int parameter) {
    const int value = hasParameter ? parameter : 1;
    // "\b" and "\b1" switch on, "\b0" switches off.
    const bool on = !hasParameter || parameter != 0;
    GroupState& state = State();
    CharState& chars = state.chars;
    switch (info.keyword) {
      // Also returns the font number to -1 and so to the default font.
      case Keyword::Plain: chars = CharState{}; return true;
      case Keyword::Bold: chars.bold = on; return true;
      case Keyword::Italic: chars.italic = on; return true;
      case Keyword::Underline: chars.underline = on; return true;
      case Keyword::UnderlineNone: chars.underline = false; return true;
      case Keyword::Strike: chars.strikeOut = on; return true;
      case Keyword::FontSize:
        // A missing, zero or negative size gives 24 half-points, and 5000 is cut to 3276.
        chars.sizeHalfPoints =
            value > 0 && hasParameter ? std::min(value, kMaxHalfPoints) : kDefaultSizeHalfPoints;
        return true;
      case Keyword::ColorForeground: chars.color = hasParameter ? parameter : 0; return true;
      case Keyword::ColorBackground: chars.backColor = hasParameter ? parameter : 0; return true;
      case Keyword::Super:
        // Both positions share one field, so \sub replaces \super, and a 0 parameter on either
        // returns to normal.
        chars.vertical = on ? VerticalPosition::Superscript : VerticalPosition::Normal;
        return true;
      case Keyword::Sub:
        chars.vertical = on ? VerticalPosition::Subscript : VerticalPosition::Normal;
        return true;
      case Keyword::NoSuperSub: chars.vertical = VerticalPosition::Normal; return true;
      default: return false;
    }
  }

  // Paragraph formatting of the current group, old-style numbering included.
  bool ApplyParagraphWord(const KeywordInfo& info, bool hasParameter, int parameter) {
    const bool on = !hasParameter || parameter != 0;
    GroupState& state = State();
    ParagraphFormat& paragraph = state.paragraph;
    switch (info.keyword) {
      case Keyword::Pard:
        paragraph = ParagraphFormat{};
        state.listOverride = 0;
        state.listLevel = 0;
        state.inTable = false;
        return true;
      case Keyword::InTable: state.inTable = true; return true;
      case Keyword::NestingLevel: state.inTable = hasParameter ? parameter > 0 : true; return true;
      case Keyword::AlignLeft: paragraph.alignment = Alignment::Left; return true;
      case Keyword::AlignCentre: paragraph.alignment = Alignment::Centre; return true;
      case Keyword::AlignRight: paragraph.alignment = Alignment::Right; return true;
      case Keyword::AlignJustify: paragraph.alignment = Alignment::Justified; return true;
      case Keyword::LeftIndent: paragraph.leftIndent = hasParameter ? parameter : 0; return true;
      case Keyword::RightIndent: paragraph.rightIndent = hasParameter ? parameter : 0; return true;
      case Keyword::FirstIndent: paragraph.firstIndent = hasParameter ? parameter : 0; return true;
      case Keyword::SpaceBefore: paragraph.spaceBefore = hasParameter ? parameter : 0; return true;
      case Keyword::SpaceAfter: paragraph.spaceAfter = hasParameter ? parameter : 0; return true;
      case Keyword::LineSpacing: paragraph.lineSpacing = hasParameter ? parameter : 0; return true;
      case Keyword::LineMultiple: paragraph.lineSpacingMultiple = on; return true;
      case Keyword::TabStop:
        if (hasParameter && paragraph.tabStops.size() < kMaxTabStops)
          paragraph.tabStops.push_back(parameter);
        return true;
      case Keyword::Numbering:
        if (state.destination == Destination::Text) {
          state.destination = Destination::ParagraphNumbering;
          state.numberingKind = ListKind::Numbered;
        }
        return true;
      case Keyword::NumberingBullet: SetNumberingKind(ListKind::Bullet); return true;
      case Keyword::NumberingBody:
      case Keyword::NumberingLevel: SetNumberingKind(ListKind::Numbered); return true;
      case Keyword::NumberingContinue: SetNumberingKind(ListKind::None); return true;
      case Keyword::NumberingStyle:
        if (state.destination == Destination::ParagraphNumbering)
          state.numbering = static_cast<ListNumbering>(info.character);
        return true;
      case Keyword::NumberingStart:
        if (state.destination == Destination::ParagraphNumbering)
          state.numberingStart = hasParameter ? parameter : 1;
        return true;
      default: return false;
    }
  }

  // Words that put text or paragraph and cell ends into the document.
  bool ApplyTextWord(const KeywordInfo& info, bool hasParameter, int parameter) {
    const int value = hasParameter ? parameter : 1;
    GroupState& state = State();
    switch (info.keyword) {
      case Keyword::Par:
        // Inside a cell a paragraph end separates lines of the cell.
        if (state.inTable) {
          if (InText()) pendingInCell_ += kLineBreak;
        } else {
          EndParagraph();
        }
        return true;
      case Keyword::Line: AppendCodePoint(static_cast<unsigned char>(kLineBreak)); return true;
      case Keyword::Tab: AppendCodePoint('\t'); return true;
      case Keyword::Cell:
        if (InText()) {
          ++pendingCells_;
          pendingInCell_.clear();
        }
        return true;
      case Keyword::NestedCell:
        if (InText()) pendingInCell_ += '\t';
        return true;
      case Keyword::NestedRow:
        // The cells of a nested row are separated by tabs, its rows by line breaks.
        if (overflowDepth_ == 0 && (InText() || state.nestedRowProperties))
          pendingInCell_ = std::string(1, kLineBreak);
        return true;
      case Keyword::Row: EndRow(); return true;
      case Keyword::Unicode: UnicodeWord(parameter); return true;
      case Keyword::UnicodeSkip: state.unicodeSkip = std::max(0, value); return true;
      case Keyword::Character: AppendCodePoint(info.character); return true;
      default: return false;
    }
  }

  bool ApplyPictureWord(const KeywordInfo& info, bool hasParameter, int parameter) {
    const bool inPicture = State().destination == Destination::Picture;
    const int value = hasParameter ? parameter : 0;
    switch (info.keyword) {
      case Keyword::PictureKindWord:
        if (inPicture) {
          picture_.kind = static_cast<PictureKind>(info.character);
          // Only the metafile and bitmap words take a parameter.
          const bool takesParameter = picture_.kind == PictureKind::WindowsMetafile ||
                                      picture_.kind == PictureKind::Os2Metafile ||
                                      picture_.kind == PictureKind::DeviceIndependentBitmap ||
                                      picture_.kind == PictureKind::WindowsBitmap;
          picture_.kindParameter = takesParameter ? value : 0;
        }
        return true;
      case Keyword::PictureWidth: SetPictureValue(picture_.width, value); return true;
      case Keyword::PictureHeight: SetPictureValue(picture_.height, value); return true;
      case Keyword::PictureGoalWidth: SetPictureValue(picture_.goalWidth, value); return true;
      case Keyword::PictureGoalHeight: SetPictureValue(picture_.goalHeight, value); return true;
      case Keyword::PictureScaleX: SetPictureValue(picture_.scaleX, value); return true;
      case Keyword::PictureScaleY: SetPictureValue(picture_.scaleY, value); return true;
      case Keyword::BitmapBitsPerPixel: SetPictureValue(picture_.bitsPerPixel, value); return true;
      case Keyword::BitmapPlanes: SetPictureValue(picture_.planes, value); return true;
      case Keyword::BitmapWidthBytes: SetPictureValue(picture_.widthBytes, value); return true;
      default: return false;
    }
  }

  // Row definitions are not scoped by groups: they hold until the next \trowd.
  // Those of nested tables are not kept.
  bool ApplyRowWord(const KeywordInfo& info, bool hasParameter, int parameter) {
    const int value = hasParameter ? parameter : 0;
    if (State().destination != Destination::Text) {
      if (info.keyword == Keyword::NestedTableProperties) {
        State().nestedRowProperties = true;
        State().destination = Destination::Skip;
      }
      return true;
    }
    switch (info.keyword) {
      case Keyword::NestedTableProperties:
        State().nestedRowProperties = true;
        State().destination = Destination::Skip;
        return true;
      case Keyword::RowDefaults: rowDefinition_ = TableRow{}; return true;
      case Keyword::RowGap: rowDefinition_.gap = value; return true;
      case Keyword::RowLeft: rowDefinition_.left = value; return true;
      case Keyword::CellEdge:
        if (rowDefinition_.cellEdges.size() < kMaxCells) rowDefinition_.cellEdges.push_back(value);
        return true;
      case Keyword::Border: rowDefinition_.borders = true; return true;
      default: return false;
    }
  }

  // --- pictures ---

  void SetPictureValue(int& field, int value) {
    if (State().destination == Destination::Picture) field = value;
  }

  // Picture data is hexadecimal; anything else between the digits is ignored.
  void PictureByte(unsigned char byte) {
    const int digit = HexValue(static_cast<char>(byte));
    if (digit < 0) return;
    if (pictureNibble_ < 0) {
      pictureNibble_ = digit;
    } else {
      picture_.data += static_cast<char>(pictureNibble_ * 16 + digit);
      pictureNibble_ = -1;
    }
  }

  // The picture becomes one object character in the text around it.
  void FinishPicture() {
    Picture picture = std::move(picture_);
    picture_ = Picture{};
    if (!InText()) return;
    document_.pictures.push_back(std::move(picture));
    std::string object;
    AppendUtf8(object, kObjectCharacter);
    AppendRun(object, static_cast<int>(document_.pictures.size()));
  }
  // --- font and colour tables ---

  bool InFontTable() { return State().destination == Destination::FontTable; }

  void FontWord(int number) {
    if (InFontTable()) {
      // A new font number also ends the previous entry, should its ';' be missing.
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

  // A code page given for the font wins, then its character set: 204 gives 1251, while 1 is in no
  // table entry and gives the document's code page.
  int FontCodePage() const {
    return font_.codePage > 0 ? font_.codePage
                              : CodePageForCharset(font_.font.charset, documentCodePage_);
  }

  void DecodeFontName() {
    if (font_.nameBytes.empty()) return;
    fontSurrogates_.Flush(font_.name);
    converter_.Decode(FontCodePage(), font_.nameBytes, font_.name);
    font_.nameBytes.clear();
  }

  void FinishFont() {
    DecodeFontName();
    fontSurrogates_.Flush(font_.name);
    FontInfo info;
    // Taken while font_ still holds the entry, which is moved from and reset below.
    info.codePage = FontCodePage();
    // Strips blanks at both ends; a name of nothing but blanks becomes empty.
    const std::size_t first = font_.name.find_first_not_of(' ');
    const std::size_t last = font_.name.find_last_not_of(' ');
    font_.font.name =
        first == std::string::npos ? std::string() : font_.name.substr(first, last - first + 1);
    // The size before push_back is the index the font is about to get.
    info.index = static_cast<int>(document_.fonts.size());
    document_.fonts.push_back(std::move(font_.font));
    // A font number defined twice refers to its later entry; the earlier font stays in the
    // document, so indices already in runs remain valid.
    fonts_[font_.number] = info;
    font_ = FontEntry{};
  }

  void ColorComponent(uint8_t& component, int value) {
    if (State().destination != Destination::ColorTable) return;
    // Out-of-range values go to the nearest end: 300 becomes 255.
    component = static_cast<uint8_t>(std::clamp(value, 0, 255));
    colorHasComponent_ = true;
  }

  // An entry without components stands for the automatic colour and adds none to the document. The
  // table ";\red255;" gives colorIndices_ {0, 1}, so position 1 leads to index 1, which is
  // colors[0].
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
    // Stores the levels read so far, so the id has to come after them in the list's group.
    if (destination == Destination::ListTable) listFormats_[id] = listLevels_;
    if (destination == Destination::ListOverrideTable) overrideListId_ = id;
  }

  // The word has two uses: in the override table it ties its number to the list id read before it,
  // and in the body it puts the paragraph into that list.
  void ListStyleWord(int number) {
    const Destination destination = State().destination;
    if (destination == Destination::ListOverrideTable) overrides_[number] = overrideListId_;
    if (destination == Destination::Text) State().listOverride = number;
  }

  void SetNumberingKind(ListKind kind) {
    if (State().destination == Destination::ParagraphNumbering) State().numberingKind = kind;
  }

  // Sets the list of `format` from the list table's override `number` at `level`.
  void ApplyListOverride(int number, int level, ParagraphFormat& format) const {
    format.list = ListKind::Bullet;
    const auto override = overrides_.find(number);
    if (override == overrides_.end()) return;
    const auto list = listFormats_.find(override->second);
    if (list == listFormats_.end() || list->second.empty()) return;
    const std::size_t index = std::min<std::size_t>(std::max(level, 0), list->second.size() - 1);
    const ListLevelFormat& levelFormat = list->second[index];
    if (levelFormat.format == kLevelFormatBullet) return;
    if (levelFormat.format == kLevelFormatNone) {
      format.list = ListKind::None;
      return;
    }
    format.list = ListKind::Numbered;
    format.numbering = NumberingOfLevelFormat(levelFormat.format);
    format.listStart = levelFormat.start;
  }

  // --- text ---

  const FontInfo* FontOf(const CharState& chars) const {
    auto found = fonts_.find(chars.fontNumber < 0 ? defaultFont_ : chars.fontNumber);
    // An unknown font number falls back to the default font; when that is missing too, the caller
    // gets nullptr and must choose for itself.
    if (found == fonts_.end()) found = fonts_.find(defaultFont_);
    return found == fonts_.end() ? nullptr : &found->second;
  }

  // \highlight0 and \cb0 mean no background, whatever the first colour-table entry is.
  int BackColorIndex(int raw) const { return raw == 0 ? 0 : ColorIndex(raw); }

  int ColorIndex(int raw) const {
    // A position outside the table gives the automatic colour, which keeps indices in runs within
    // the document's colour list.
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
    format.backColor = BackColorIndex(chars.backColor);
    format.vertical = chars.vertical;
    format.link = chars.link;
    return format;
  }

  void FlushBytes() {
    if (pendingBytes_.empty()) return;
    if (State().destination == Destination::FieldInstruction) {
      converter_.Decode(documentCodePage_, pendingBytes_, fieldInstruction_);
      pendingBytes_.clear();
      return;
    }
    std::string text;
    // Printable ASCII is the same in every code page we read; control bytes are not (IBM's
    // tables swap 0x1A and 0x7F), so they go through the converter.
    if (std::all_of(pendingBytes_.begin(), pendingBytes_.end(),
                    [](char c) { return c >= 0x20 && c < 0x7F; })) {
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
      fontSurrogates_.Append(UnicodeUnit(parameter), font_.name);
    } else if (State().destination == Destination::FieldInstruction) {
      AppendUtf8(fieldInstruction_, UnicodeUnit(parameter));
    } else {
      AppendCodePoint(UnicodeUnit(parameter));
    }
    unicodeSkipLeft_ = State().unicodeSkip;
  }

  bool InLabel() {
    return overflowDepth_ == 0 && State().destination == Destination::ListText;
  }

  void AppendCodePoint(char32_t codePoint) {
    if (InLabel()) return AppendUtf8(listLabelText_, codePoint);
    if (overflowDepth_ == 0 && State().destination == Destination::FieldInstruction)
      return AppendUtf8(fieldInstruction_, codePoint);
    if (!InText()) return;
    std::string text;
    textSurrogates_.Append(codePoint, text);
    AppendText(text);
  }

  void AppendText(std::string_view text) {
    if (InLabel()) listLabelText_ += text;
    if (!InText() || text.empty()) return;
    std::string pending;
    textSurrogates_.Flush(pending);
    AppendPendingSeparators(pending);
    AppendOrdinaryText(text, pending);
    AppendRun(pending, 0);
  }

  // The cell and in-cell separators seen since the last text.
  void AppendPendingSeparators(std::string& out) {
    out.append(static_cast<std::size_t>(pendingCells_), kCellSeparator);
    cellsInParagraph_ += pendingCells_;
    pendingCells_ = 0;
    out += pendingInCell_;
    pendingInCell_.clear();
  }

  // `outsideLink`: the text belongs to no link, whatever field it is read in.
  void AppendRun(std::string& text, int picture, bool outsideLink = false) {
    if (picture != 0) {
      std::string separators;
      AppendPendingSeparators(separators);
      if (!separators.empty()) AppendRun(separators, 0);
    }
    CharFormat format = Resolve(State().chars);
    format.picture = picture;
    if (outsideLink) format.link.clear();
    if (picture == 0 && !runs_.empty() && runs_.back().format == format) {
      runs_.back().text += text;
    } else {
      runs_.push_back(Run{std::move(text), std::move(format)});
    }
  }

  ParagraphFormat CurrentParagraphFormat() const {
    const GroupState& state = stack_.back();
    ParagraphFormat format = state.paragraph;
    if (state.listOverride > 0) ApplyListOverride(state.listOverride, state.listLevel, format);
    if (format.lineSpacing == 0) format.lineSpacingMultiple = false;
    if (format.list != ListKind::Numbered) {
      format.numbering = ListNumbering::Decimal;
      format.listStart = 1;
    }
    return format;
  }

  // A paragraph that holds cells is a table row, also when its \row is missing.
  void EndParagraph(bool row = false) {
    if (!InText()) return;
    std::string lost;
    textSurrogates_.Flush(lost);
    AppendText(lost);
    pendingInCell_.clear();
    Paragraph paragraph{CurrentParagraphFormat(), std::move(runs_)};
    if (row || cellsInParagraph_ > 0) {
      paragraph.format.tableRow = rowDefinition_;
      CompleteCellEdges(*paragraph.format.tableRow, CellCount(paragraph));
    }
    if (paragraph.format.list == ListKind::Numbered) {
      paragraph.format.listLabel = std::move(listLabel_);
    } else if (paragraph.format.list == ListKind::None && !listLabel_.empty()) {
      InferList(paragraph);
    }
    listLabel_.clear();
    document_.paragraphs.push_back(std::move(paragraph));
    runs_.clear();
    pendingCells_ = 0;
    cellsInParagraph_ = 0;
  }

  // A label without any list formatting: one or more digits or letters followed by '.' or
  // ')' make a numbered item, anything else a bullet.
  void InferList(Paragraph& paragraph) {
    const std::string& label = listLabel_;
    std::size_t end = 0;
    while (end < label.size() && (IsDigit(label[end]) || IsLetter(label[end]))) ++end;
    const bool numbered = end > 0 && end + 1 == label.size() && (label[end] == '.' || label[end] == ')');
    if (!numbered) {
      paragraph.format.list = ListKind::Bullet;
      return;
    }
    paragraph.format.list = ListKind::Numbered;
    if (IsLetter(label[0]) && end == 1) {
      paragraph.format.numbering =
          label[0] >= 'a' ? ListNumbering::LowerLetter : ListNumbering::UpperLetter;
    }
    paragraph.format.listLabel = label;
  }

  // The last cell of a row needs no separator after it. The separators of empty cells at the
  // end of a row are no part of a link: links do not reach over cells.
  void EndRow() {
    if (!InText()) return;
    if (pendingCells_ > 1) {
      pendingCells_ -= 1;
      std::string separators;
      pendingInCell_.clear();
      AppendPendingSeparators(separators);
      AppendRun(separators, 0, true);
    }
    EndParagraph(true);
  }

  void FinishDocument() {
    FlushBytes();
    while (stack_.size() > 1 && stack_.back().destination != Destination::Text) stack_.pop_back();
    overflowDepth_ = 0;
    if (stack_.back().destination == Destination::Text && !runs_.empty()) EndParagraph();
    ForgetComputedLabels();
    DropUnusedPictures();
    finished_ = true;
  }

  // Pictures of text that never became a paragraph (a document that ends inside a table
  // definition, say) are not kept.
  void DropUnusedPictures() {
    std::vector<int> newIndex(document_.pictures.size() + 1, 0);
    for (const Paragraph& paragraph : document_.paragraphs) {
      for (const Run& run : paragraph.runs) {
        if (run.format.picture != 0) newIndex[static_cast<std::size_t>(run.format.picture)] = 1;
      }
    }
    std::vector<Picture> kept;
    for (std::size_t i = 1; i < newIndex.size(); ++i) {
      if (newIndex[i] == 0) continue;
      kept.push_back(std::move(document_.pictures[i - 1]));
      newIndex[i] = static_cast<int>(kept.size());
    }
    if (kept.size() == document_.pictures.size()) {
      document_.pictures = std::move(kept);
      return;
    }
    document_.pictures = std::move(kept);
    for (Paragraph& paragraph : document_.paragraphs) {
      for (Run& run : paragraph.runs) run.format.picture = newIndex[static_cast<std::size_t>(run.format.picture)];
    }
  }

  // A label that writers would compute again is not kept.
  void ForgetComputedLabels() {
    const std::vector<std::string> computed = ListLabels(document_);
    for (std::size_t i = 0; i < computed.size(); ++i) {
      std::string& label = document_.paragraphs[i].format.listLabel;
      if (label == computed[i]) label.clear();
    }
  }

  std::string_view input_;
  std::size_t pos_ = 0;
  bool finished_ = false;
  std::vector<GroupState> stack_;  // never empty; back() is the current group
  std::size_t overflowDepth_ = 0;  // groups opened beyond kMaxGroupDepth
  bool starPending_ = false;       // "\*" seen: the next control word may be skipped
  int unicodeSkipLeft_ = 0;
  SurrogateJoiner textSurrogates_;
  SurrogateJoiner fontSurrogates_;
  std::string pendingBytes_;  // 8-bit text not yet decoded; all in the current format
  int pendingCells_ = 0;      // \cell seen; the separator is written before the next text
  int cellsInParagraph_ = 0;  // cell separators in runs_
  std::string pendingInCell_;  // line breaks and nested-cell separators not yet written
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
  std::vector<ListLevelFormat> listLevels_;                  // of the list being read
  std::map<int, std::vector<ListLevelFormat>> listFormats_;  // \listid -> level formats
  std::map<int, int> overrides_;                 // \ls -> \listid
  int overrideListId_ = 0;
  std::string listLabelText_;  // of the list label being read
  std::string listLabel_;      // of the paragraph being read
  std::string fieldInstruction_;
  Picture picture_;         // being read
  int pictureNibble_ = -1;  // the first hex digit of a byte, or -1
  TableRow rowDefinition_;  // in force for the next row
};

}  // namespace

// Looks at the first five bytes only; a blank or a byte order mark in front makes the input plain
// text.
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
    std::string decoded;
    converter.Decode(kWindowsLatin1, bytes.substr(start, end - start), decoded);
    AppendOrdinaryText(decoded, text);
    if (!text.empty()) paragraph.runs.push_back(Run{std::move(text), CharFormat{}});
    document.paragraphs.push_back(std::move(paragraph));
    const bool crlf = end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n';
    start = end + (crlf ? 2 : 1);
  }
  return document;
}

}  // namespace platform::richtext
