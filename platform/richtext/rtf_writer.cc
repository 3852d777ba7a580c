#include "platform/richtext/rtf_writer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/richtext/code_page.h"

namespace platform::richtext {
namespace {

constexpr std::size_t kPictureBytesPerLine = 64;

// Indexed by the numeric value of a font's family, so the order here must follow that type.
constexpr std::array<std::string_view, 8> kFamilyWords{"fnil",    "froman", "fswiss", "fmodern",
                                                       "fscript", "fdecor", "ftech",  "fbidi"};

class RtfWriter {
 public:
  explicit RtfWriter(const RichTextDocument& document) : document_(document) {}

  std::string Write() {
    out_ = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033";
    WriteFontTable();
    WriteColorTable();
    Word("viewkind", 4);
    Word("uc", 1);
    const ParagraphFormat* previous = nullptr;
    const std::vector<std::string> labels = ListLabels(document_);
    for (std::size_t i = 0; i < document_.paragraphs.size(); ++i) {
      const Paragraph& paragraph = document_.paragraphs[i];
      const ParagraphFormat& format = paragraph.format;
      if (format.tableRow) {
        WriteRowDefinition(*format.tableRow, paragraph);
        WriteParagraphFormat(format);
      } else if (previous == nullptr || !(format == *previous) || previous->tableRow) {
        WriteParagraphFormat(format);
      }
      WriteListText(format, format.listLabel.empty() ? labels[i] : format.listLabel);
      for (const Run& run : paragraph.runs) WriteRun(run);
      SetLink("");
      Word(format.tableRow ? "cell" : "par");
      if (format.tableRow) Word("row");
      Raw("\r\n");
      previous = &format;
    }
    Raw("}\r\n");
    return std::move(out_);
  }

 private:
  // A control word; the delimiter that may follow it is written only when text comes next.
  void Word(std::string_view name) {
    out_ += '\\';
    out_ += name;
    needsDelimiter_ = true;
  }

  void Word(std::string_view name, int value) {
    Word(name);
    out_ += std::to_string(value);
  }

  // For text that itself ends a pending control word, by starting with a brace, backslash,
  // punctuation or line end. Text starting with a letter, digit, minus or space belongs in
  // Literal.
  void Raw(std::string_view text) {
    out_ += text;
    needsDelimiter_ = false;
  }

  void Literal(char c) {
    // Without the space, "\b" before "old" would read as the word \bold. A space in the text needs
    // it too, since a reader swallows the first one after a control word.
    if (needsDelimiter_) out_ += ' ';
    out_ += c;
    needsDelimiter_ = false;
  }

  // A font's position in document_.fonts becomes its \f number, which runs refer to. Family value
  // 0, charset 0, pitch 0 and the name Arial at position 0 give {\f0\fnil\fcharset0 Arial;}.
  void WriteFontTable() {
    Raw("{");
    Word("fonttbl");
    for (std::size_t i = 0; i < document_.fonts.size(); ++i) {
      const Font& font = document_.fonts[i];
      Raw("{");
      Word("f", static_cast<int>(i));
      Word(kFamilyWords[static_cast<std::size_t>(font.family)]);
      Word("fcharset", font.charset);
      if (font.pitch != 0) Word("fprq", font.pitch);
      WriteText(font.name, CodePageOfCharset(font.charset), true);
      Raw(";}");
    }
    Raw("}\r\n");
  }

  void WriteColorTable() {
    Raw("{");
    Word("colortbl");
    // The empty first entry is index 0, the automatic color, so \cf1 picks document_.colors[0].
    Literal(';');
    for (const Color& color : document_.colors) {
      Word("red", color.red);
      Word("green", color.green);
      Word("blue", color.blue);
      Raw(";");
    }
    Raw("}\r\n");
  }

  // \trowd, the row's place and its cells; a row with more cells than edges gets cells of an
  // inch after the last edge.
  void WriteRowDefinition(TableRow row, const Paragraph& paragraph) {
    CompleteCellEdges(row, CellCount(paragraph));
    Word("trowd");
    Word("trgaph", row.gap);
    Word("trleft", row.left);
    for (int edge : row.cellEdges) {
      if (row.borders) {
        Raw("\\clbrdrt\\brdrw10\\brdrs\\clbrdrl\\brdrw10\\brdrs\\clbrdrb\\brdrw10\\brdrs"
            "\\clbrdrr\\brdrw10\\brdrs");
      }
      Word("cellx", edge);
    }
  }

  void WriteParagraphFormat(const ParagraphFormat& format) {
    Word("pard");
    if (format.tableRow) Word("intbl");
    static constexpr std::array<std::string_view, 4> kAlignmentWords{"ql", "qc", "qr", "qj"};
    if (format.alignment != Alignment::Left) {
      Word(kAlignmentWords[static_cast<std::size_t>(format.alignment)]);
    }
    WordIfSet("fi", format.firstIndent);
    WordIfSet("li", format.leftIndent);
    WordIfSet("ri", format.rightIndent);
    WordIfSet("sb", format.spaceBefore);
    WordIfSet("sa", format.spaceAfter);
    if (format.lineSpacing != 0) {
      Word("sl", format.lineSpacing);
      Word("slmult", format.lineSpacingMultiple ? 1 : 0);
    }
    for (int stop : format.tabStops) Word("tx", stop);
    if (format.listLevel != 0) Word("ilvl", format.listLevel);
    if (format.list == ListKind::Bullet) Raw("{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\bullet}}");
    if (format.list == ListKind::Numbered) {
      static constexpr std::array<std::string_view, 5> kNumberingWords{"pndec", "pnlcltr", "pnucltr",
                                                                       "pnlcrm", "pnucrm"};
      Raw("{\\*\\pn\\pnlvlbody\\pnindent0");
      Word("pnstart", format.listStart);
      Word(kNumberingWords[static_cast<std::size_t>(format.numbering)]);
      Raw("{\\pntxta.}}");
    }
  }

  void WordIfSet(std::string_view name, int value) {
    if (value != 0) Word(name, value);
  }

  // The bullet or number as it looks, for readers that do not know \pn.
  void WriteListText(const ParagraphFormat& format, const std::string& label) {
    if (format.list == ListKind::Bullet) Raw("{\\pntext\\bullet\\tab}");
    if (format.list == ListKind::Numbered) {
      Raw("{");
      Word("pntext");
      // Read in the font in force, whatever it is: anything beyond ASCII goes as \uN.
      WriteText(label, std::nullopt, false);
      Word("tab");
      Raw("}");
    }
  }

  // A cell end closes a link: fields do not reach over cells.
  void WriteRun(const Run& run) {
    std::string_view rest = run.text;
    for (bool first = true;; first = false) {
      if (!first) {
        // The format in force at a cell end is the one empty cells at the end of a row get.
        SetLink("");
        WriteCharFormat(run.format);
        Word("cell");
      }
      const std::size_t end = std::min(rest.find(kCellSeparator), rest.size());
      if (end > 0) {
        SetLink(run.format.link);
        WriteCharFormat(run.format);
        if (const Picture* picture = document_.PictureAt(run.format.picture)) {
          WritePicture(*picture);
        } else {
          WriteText(rest.substr(0, end), RunCodePage(run.format), false);
        }
      }
      if (end == rest.size()) break;
      rest.remove_prefix(end + 1);
    }
  }

  // Opens and closes HYPERLINK fields around the runs of a link. The field's groups restore
  // the character format when they close, so the writer's idea of it goes back too.
  void SetLink(const std::string& link) {
    if (link == openLink_) return;
    if (!openLink_.empty()) {
      Raw("}}}");
      current_ = formatBeforeLink_;
      written_ = writtenBeforeLink_;
    }
    openLink_ = link;
    if (link.empty()) return;
    formatBeforeLink_ = current_;
    writtenBeforeLink_ = written_;
    Raw("{\\field{\\*\\fldinst{HYPERLINK");
    std::string target = link;
    std::string place;
    if (const std::size_t hash = link.find('#'); hash != std::string::npos && hash + 1 < link.size()) {
      target = link.substr(0, hash);
      place = link.substr(hash + 1);
    }
    if (!target.empty() || place.empty()) {
      Raw(" \"");
      WriteFieldArgument(target);
      Raw("\"");
    }
    if (!place.empty()) {
      Raw(" \\\\l \"");
      WriteFieldArgument(place);
      Raw("\"");
    }
    Raw("}}{\\fldrslt{");
  }

  // A field argument doubles its backslashes and escapes quotes, then is written as text.
  void WriteFieldArgument(std::string_view text) {
    std::string escaped;
    for (char c : text) {
      if (c == '\\' || c == '"') escaped += '\\';
      escaped += c;
    }
    WriteText(escaped, kWindowsLatin1, false);
  }

  void WritePicture(const Picture& picture) {
    static constexpr std::array<std::string_view, 9> kKindWords{
        "pngblip", "jpegblip", "emfblip", "wmetafile", "macpict", "pmmetafile", "dibitmap",
        "wbitmap", ""};
    Raw("{");
    Word("pict");
    const auto kind = static_cast<std::size_t>(picture.kind);
    if (!kKindWords[kind].empty()) {
      const bool hasParameter = picture.kind == PictureKind::WindowsMetafile ||
                                picture.kind == PictureKind::Os2Metafile ||
                                picture.kind == PictureKind::DeviceIndependentBitmap ||
                                picture.kind == PictureKind::WindowsBitmap;
      if (hasParameter) {
        Word(kKindWords[kind], picture.kindParameter);
      } else {
        Word(kKindWords[kind]);
      }
    }
    WordIfSet("picw", picture.width);
    WordIfSet("pich", picture.height);
    WordIfSet("picwgoal", picture.goalWidth);
    WordIfSet("pichgoal", picture.goalHeight);
    if (picture.scaleX != 100) Word("picscalex", picture.scaleX);
    if (picture.scaleY != 100) Word("picscaley", picture.scaleY);
    WordIfSet("wbmbitspixel", picture.bitsPerPixel);
    WordIfSet("wbmplanes", picture.planes);
    WordIfSet("wbmwidthbytes", picture.widthBytes);
    static constexpr std::string_view kHex = "0123456789abcdef";
    for (std::size_t i = 0; i < picture.data.size(); ++i) {
      if (i % kPictureBytesPerLine == 0) out_ += "\r\n";
      const auto byte = static_cast<unsigned char>(picture.data[i]);
      out_ += kHex[byte >> 4];
      out_ += kHex[byte & 0x0F];
    }
    Raw("}");
  }

  // Other readers take the default character set for something else than the document's code
  // page, so text in such fonts is written as \uN only. Without a font table, \ansicpg holds.
  std::optional<int> RunCodePage(const CharFormat& format) const {
    if (format.font < 0 || static_cast<std::size_t>(format.font) >= document_.fonts.size()) {
      return kWindowsLatin1;
    }
    return CodePageOfCharset(document_.fonts[static_cast<std::size_t>(format.font)].charset);
  }

  void WriteCharFormat(const CharFormat& format) {
    // The first run states font and size outright. Its other properties are compared with a
    // default-constructed CharFormat, so those defaults must match the state RTF starts in.
    if (!written_ || format.font != current_.font) Word("f", format.font);
    if (!written_ || format.sizeHalfPoints != current_.sizeHalfPoints)
      Word("fs", format.sizeHalfPoints);
    if (format.textColor != current_.textColor) Word("cf", format.textColor);
    if (format.backColor != current_.backColor) Word("highlight", format.backColor);
    Toggle("b", format.bold, current_.bold);
    Toggle("i", format.italic, current_.italic);
    if (format.underline != current_.underline) Word(format.underline ? "ul" : "ulnone");
    Toggle("strike", format.strikeOut, current_.strikeOut);
    if (format.vertical != current_.vertical) {
      static constexpr std::array<std::string_view, 3> kVerticalWords{"nosupersub", "super", "sub"};
      Word(kVerticalWords[static_cast<std::size_t>(format.vertical)]);
    }
    current_ = format;
    written_ = true;
  }

  void Toggle(std::string_view name, bool on, bool was) {
    if (on == was) return;
    if (on) {
      Word(name);
    } else {
      Word(name, 0);
    }
  }

  // In a font name a ';' would end the entry, so it is escaped there.
  void WriteText(std::string_view text, std::optional<int> codePage, bool fontName) {
    for (std::size_t pos = 0; pos < text.size();) {
      // The loop has no step of its own: NextCodePoint moves pos past the character it returns.
      const char32_t c = NextCodePoint(text, pos);
      WriteCharacter(c, codePage, fontName);
    }
  }

  // Font names hold only characters and escaped bytes: the reader drops \tab, \line and the
  // special-space symbols there.
  void WriteCharacter(char32_t c, std::optional<int> codePage, bool fontName) {
    switch (c) {
      case '\\': Raw("\\\\"); return;
      case '{': Raw("\\{"); return;
      case '}': Raw("\\}"); return;
      default: break;
    }
    // Comes before the code page lookup, which would otherwise turn a no-break space into a plain
    // \'a0 byte in windows-1252.
    if (!fontName && WriteSpecialCharacter(c)) return;
    if (c >= 0x20 && c < 0x7F && !(fontName && c == ';')) {
      Literal(static_cast<char>(c));
      return;
    }
    if (const auto bytes = codePage ? converter_.Encode(*codePage, c) : std::nullopt) {
      for (char byte : *bytes) HexByte(static_cast<unsigned char>(byte));
      return;
    }
    WriteUnicode(c);
  }

  bool WriteSpecialCharacter(char32_t c) {
    switch (c) {
      case '\t': Word("tab"); return true;
      case static_cast<unsigned char>(kLineBreak): Word("line"); return true;
      case 0x00A0: Raw("\\~"); return true;
      case 0x00AD: Raw("\\-"); return true;
      case 0x2011: Raw("\\_"); return true;
      default: return false;
    }
  }

  // Byte 0xE9 becomes \'e9. Exactly two digits are read, so text may follow without a space.
  void HexByte(unsigned char byte) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    out_ += "\\'";
    out_ += kHex[byte >> 4];
    out_ += kHex[byte & 0x0F];
    needsDelimiter_ = false;
  }

  // \uN takes a signed 16-bit value; beyond the BMP, a surrogate pair. '?' is the fallback.
  void WriteUnicode(char32_t c) {
    if (c >= 0x10000) {
      const char32_t offset = c - 0x10000;
      WriteUnicode(0xD800 + (offset >> 10));
      WriteUnicode(0xDC00 + (offset & 0x3FF));
      return;
    }
    Word("u", c >= 0x8000 ? static_cast<int>(c) - 65536 : static_cast<int>(c));
    Raw("?");
  }

  const RichTextDocument& document_;
  std::string out_;
  bool needsDelimiter_ = false;
  CharFormat current_;    // the character format in force at the end of out_
  bool written_ = false;  // whether a run has been written yet
  CodePageConverter converter_;
  std::string openLink_;  // the target of the HYPERLINK field open in out_, or empty
  CharFormat formatBeforeLink_;
  bool writtenBeforeLink_ = false;
};

}  // namespace

std::string WriteRtf(const RichTextDocument& document) { return RtfWriter(document).Write(); }

}  // namespace platform::richtext
