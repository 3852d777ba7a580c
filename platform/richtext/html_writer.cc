/*
 * Turns a rich text document into HTML in one forward pass, appending to a single string. For each
 * paragraph the writer first opens or closes the surrounding list and table by comparing the
 * paragraph with the state it remembers, then emits either a table row or a styled paragraph or
 * list item. Both paths end in the same run writer, which handles links, pictures, inline styles
 * and escaping. The free functions at the end build a writer for one call, since producing the
 * result moves the string out of it.
 */
#include "platform/richtext/html_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>

namespace platform::richtext {
namespace {

// Document lengths are in twips, so 240 becomes 12pt.
constexpr double kTwipsPerPoint = 20.0;

// %g drops trailing zeros: 240 twips give "12pt" and 250 give "12.5pt".
std::string Points(int twips) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%gpt", twips / kTwipsPerPoint);
  return text.data();
}

std::string Hex(const Color& color) {
  // Exactly enough for '#', six digits and the terminator, so a channel above 255 would cut the
  // text short.
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "#%02x%02x%02x", color.red, color.green, color.blue);
  return text.data();
}

// Serves both element text and attribute values. Apostrophes pass through, so an attribute filled
// from here must be in double quotes. UTF-8 sequences survive the bytewise copy because their
// bytes never equal an ASCII character.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Going through unsigned char matters where char is signed: a byte above 0x7F would otherwise
    // sign-extend and overwrite the bits of its neighbours.
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                                 static_cast<unsigned char>(bytes[i + 2]));
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(group >> shift) & 0x3F];
  }
  // One or two bytes may be left over, padded to four digits: the single byte 0x4D gives "TQ==",
  // and 0x4D 0x61 give "TWE=".
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) << 16);
  if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1]) << 8);
  out += kDigits[(group >> 18) & 0x3F];
  out += kDigits[(group >> 12) & 0x3F];
  out += rest == 2 ? kDigits[(group >> 6) & 0x3F] : '=';
  out += '=';
}

// One pass over the paragraphs; lists and tables are opened and closed around their items.
class HtmlWriter {
 public:
  // Keeps references, so the document and the options must outlive the writer.
  HtmlWriter(const RichTextDocument& document, const HtmlWriteOptions& options)
      : document_(document), options_(options) {}

  std::string Write() {
    out_ = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title></title>\n<style>";
    out_ += kHtmlBodyStyle;
    out_ += "</style>\n</head>\n<body>\n";
    WriteParagraphs();
    out_ += "</body>\n</html>\n";
    // out_ is a member, so without the move it would be copied. The writer is spent afterwards.
    return std::move(out_);
  }

  // Leaves out the head and its style sheet, so the page that receives the fragment decides the
  // defaults.
  std::string WriteBody() {
    WriteParagraphs();
    return std::move(out_);
  }

 private:
  void WriteParagraphs() {
    for (std::size_t i = 0; i < document_.paragraphs.size(); ++i) {
      const Paragraph& paragraph = document_.paragraphs[i];
      const ParagraphFormat& format = paragraph.format;
      SetList(format);
      SetTable(format.tableRow.has_value());
      if (format.tableRow) {
        WriteRow(paragraph);
      } else {
        out_ += list_ == ListKind::None ? "<p" : "<li";
        // The label travels in a data attribute, as the start number of the list alone cannot
        // express a label of a single item.
        if (list_ == ListKind::Numbered && !format.listLabel.empty()) {
          out_ += " data-label=\"";
          AppendEscaped(out_, format.listLabel);
          out_ += '"';
        }
        WriteParagraphStyle(format);
        out_ += '>';
        WriteRuns(paragraph.runs);
        out_ += list_ == ListKind::None ? "</p>\n" : "</li>\n";
      }
    }
    // A default format stands for "no list", which closes a list that the last paragraph left
    // open.
    SetList(ParagraphFormat{});
    SetTable(false);
  }

  // Consecutive items of one kind and numbering are one list.
  void SetList(const ParagraphFormat& format) {
    // A table row counts as outside lists even when its format names one.
    const ListKind kind = format.tableRow ? ListKind::None : format.list;
    // Numbering is compared for numbered lists alone. listStart is not compared: items with starts
    // 1 and 5 and the same numbering share one list that starts at 1.
    if (kind == list_ && (kind != ListKind::Numbered || format.numbering == numbering_)) return;
    // list_ still holds the previous kind here, so the closing tag matches what was opened.
    if (list_ == ListKind::Bullet) out_ += "</ul>\n";
    if (list_ == ListKind::Numbered) out_ += "</ol>\n";
    list_ = kind;
    numbering_ = format.numbering;
    if (kind == ListKind::Bullet) out_ += "<ul>\n";
    if (kind == ListKind::Numbered) {
      // Indexed by the enum value, so the order must follow ListNumbering, and a new numbering
      // needs an entry here.
      static constexpr std::array<std::string_view, 5> kTypes{"1", "a", "A", "i", "I"};
      out_ += "<ol type=\"";
      out_ += kTypes[static_cast<std::size_t>(format.numbering)];
      out_ += "\" start=\"" + std::to_string(format.listStart) + "\">\n";
    }
  }

  void SetTable(bool inTable) {
    // Consecutive rows stay in one table, so two tables with no paragraph between them come out as
    // one.
    if (inTable == inTable_) return;
    out_ += inTable ? "<table style=\"border-collapse:collapse\">\n" : "</table>\n";
    inTable_ = inTable;
  }

  // Zero values are left out, so the style sheet in force decides them. The attribute needs no
  // escaping because it is built from numbers and fixed keywords.
  void WriteParagraphStyle(const ParagraphFormat& format) {
    std::string style;
    static constexpr std::array<std::string_view, 4> kAlignments{"left", "center", "right",
                                                                 "justify"};
    if (format.alignment != Alignment::Left) {
      style += "text-align:";
      style += kAlignments[static_cast<std::size_t>(format.alignment)];
      style += ';';
    }
    if (format.leftIndent != 0) style += "margin-left:" + Points(format.leftIndent) + ';';
    if (format.rightIndent != 0) style += "margin-right:" + Points(format.rightIndent) + ';';
    // List items skip the first-line indent, since the browser places their marker itself.
    if (format.firstIndent != 0 && format.list == ListKind::None)
      style += "text-indent:" + Points(format.firstIndent) + ';';
    if (format.spaceBefore != 0) style += "margin-top:" + Points(format.spaceBefore) + ';';
    if (format.spaceAfter != 0) style += "margin-bottom:" + Points(format.spaceAfter) + ';';
    // A multiple counts in 240ths of a line, so 360 gives 1.5; otherwise the value is a height in
    // twips, so 280 gives 14pt. The sign is dropped in both cases because CSS rejects a negative
    // line height.
    if (format.lineSpacing != 0 && format.lineSpacingMultiple) {
      std::array<char, 32> factor{};
      std::snprintf(factor.data(), factor.size(), "%g", std::abs(format.lineSpacing) / 240.0);
      style += "line-height:" + std::string(factor.data()) + ';';
    } else if (format.lineSpacing != 0) {
      style += "line-height:" + Points(std::abs(format.lineSpacing)) + ';';
    }
    if (!style.empty()) out_ += " style=\"" + style + '"';
  }

  void WriteRow(const Paragraph& paragraph) {
    const TableRow& row = *paragraph.format.tableRow;
    out_ += "<tr>";
    // The runs split at the cell separators.
    std::vector<std::vector<Run>> cells(1);
    // A separator may fall anywhere inside a run, so each piece keeps the format of its run. Two
    // separators make three cells; an empty piece adds no run, but its cell is still written.
    for (const Run& run : paragraph.runs) {
      std::string_view rest = run.text;
      for (;;) {
        // Without a further separator find returns npos, which min turns into the end of the text
        // and so the last piece.
        const std::size_t end = std::min(rest.find(kCellSeparator), rest.size());
        if (end > 0) cells.back().push_back(Run{std::string(rest.substr(0, end)), run.format});
        if (end == rest.size()) break;
        cells.emplace_back();
        rest.remove_prefix(end + 1);
      }
    }
    // Edges are positions, not widths: with left 0 and edges 2000 and 5000 the cells are 100pt and
    // 150pt wide. An edge before its predecessor gives width 0, and cells beyond the known edges
    // get no width.
    int left = row.left;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      out_ += "<td style=\"";
      if (i < row.cellEdges.size()) {
        out_ += "width:" + Points(std::max(row.cellEdges[i] - left, 0)) + ';';
        left = row.cellEdges[i];
      }
      out_ += "padding:0 " + Points(row.gap) + ';';
      if (row.borders) out_ += "border:1px solid #000;";
      out_ += "\">";
      WriteRuns(cells[i]);
      out_ += "</td>";
    }
    out_ += "</tr>\n";
  }

  // The href of a link, or nothing for a link written as text.
  std::optional<std::string> LinkTarget(const std::string& link) const {
    // An empty link marks plain text and is not passed to the callback.
    if (link.empty()) return std::nullopt;
    if (!options_.linkTarget) return link;
    return options_.linkTarget(link);
  }

  void WriteRuns(const std::vector<Run>& runs) {
    std::string link;
    bool open = false;
    for (const Run& run : runs) {
      // Neighbouring runs with the same link share one anchor. The link is remembered even when it
      // has no target, so the callback is asked once per stretch, not once per run.
      if (run.format.link != link) {
        if (open) out_ += "</a>";
        link = run.format.link;
        const std::optional<std::string> target = LinkTarget(link);
        open = target.has_value();
        if (open) {
          out_ += "<a href=\"";
          AppendEscaped(out_, *target);
          out_ += "\">";
        }
      }
      // A picture replaces the text of its run, but stays inside an open anchor and so remains
      // clickable.
      if (const Picture* picture = document_.PictureAt(run.format.picture)) {
        WritePicture(*picture, run.format.picture);
        continue;
      }
      const std::string style = CharacterStyle(run.format);
      if (!style.empty()) out_ += "<span style=\"" + style + "\">";
      WriteText(run.text);
      if (!style.empty()) out_ += "</span>";
    }
    // Table cells are written by separate calls, so an anchor ends with its cell and is reopened
    // in the next.
    if (open) out_ += "</a>";
  }

  std::string CharacterStyle(const CharFormat& format) const {
    std::string style;
    // A font index outside the table adds no family, and the run inherits the surrounding one.
    if (format.font >= 0 && static_cast<std::size_t>(format.font) < document_.fonts.size()) {
      style += "font-family:'";
      AppendEscaped(style, document_.fonts[static_cast<std::size_t>(format.font)].name);
      style += "';";
    }
    // One half-point is 10 twips: 21 half-points become 210 twips, or 10.5pt.
    style += "font-size:" + Points(format.sizeHalfPoints * 10) + ';';
    if (format.bold) style += "font-weight:bold;";
    if (format.italic) style += "font-style:italic;";
    // Both lines go into one declaration, since a second text-decoration would override the first.
    if (format.underline || format.strikeOut) {
      style += "text-decoration:";
      style += format.underline && format.strikeOut ? "underline line-through"
               : format.underline                   ? "underline"
                                                    : "line-through";
      style += ';';
    }
    if (const auto color = document_.ColorAt(format.textColor)) style += "color:" + Hex(*color) + ';';
    if (const auto color = document_.ColorAt(format.backColor))
      style += "background-color:" + Hex(*color) + ';';
    if (format.vertical == VerticalPosition::Superscript) style += "vertical-align:super;";
    if (format.vertical == VerticalPosition::Subscript) style += "vertical-align:sub;";
    return style;
  }

  void WriteText(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
      if (text.substr(pos).starts_with(kOptionalHyphenUtf8)) {
        out_ += "&shy;";
        // The soft hyphen takes two bytes in UTF-8; this skips one and the loop skips the other.
        ++pos;
      } else if (text[pos] == kLineBreak) {
        out_ += "<br>";
      } else {
        AppendEscaped(out_, text.substr(pos, 1));
      }
    }
  }

  void WritePicture(const Picture& picture, int index) {
    std::string size;
    const auto scaled = [](int twips, int percent) {
      // The product is taken in 64 bits because a large size times its percentage can exceed int,
      // and the clamp makes the result fit again. 2880 twips at 50 percent give 1440, or 72pt; a
      // negative scale gives 0.
      return static_cast<int>(std::clamp(int64_t{twips} * percent / 100, int64_t{0}, int64_t{1'000'000'000}));
    };
    if (picture.goalWidth > 0)
      size += "width:" + Points(scaled(picture.goalWidth, picture.scaleX)) + ';';
    if (picture.goalHeight > 0)
      size += "height:" + Points(scaled(picture.goalHeight, picture.scaleY)) + ';';
    // Other picture kinds get a dashed placeholder that still takes up the intended size.
    if (picture.kind == PictureKind::Png || picture.kind == PictureKind::Jpeg) {
      out_ += "<img src=\"";
      if (options_.pictureSource) {
        AppendEscaped(out_, options_.pictureSource(picture, index));
      } else {
        // Without a callback the bytes are embedded, so the page needs no separate picture files.
        out_ += "data:image/";
        out_ += picture.kind == PictureKind::Png ? "png" : "jpeg";
        out_ += ";base64,";
        AppendBase64(out_, picture.data);
      }
      out_ += "\" alt=\"\"";
      if (!size.empty()) out_ += " style=\"" + size + '"';
      out_ += '>';
      return;
    }
    out_ += "<span class=\"picture\" style=\"display:inline-block;border:1px dashed #888;" + size +
            "\">[picture]</span>";
  }

  const RichTextDocument& document_;
  const HtmlWriteOptions& options_;
  std::string out_;
  // The list element currently open in out_; together with numbering_ it decides whether the next
  // item continues it.
  ListKind list_ = ListKind::None;
  ListNumbering numbering_ = ListNumbering::Decimal;
  bool inTable_ = false;
};

}  // namespace

std::string WriteHtml(const RichTextDocument& document, const HtmlWriteOptions& options) {
  return HtmlWriter(document, options).Write();
}

std::string WriteHtmlBody(const RichTextDocument& document, const HtmlWriteOptions& options) {
  return HtmlWriter(document, options).WriteBody();
}

// Applies the writer's own escaping for callers that assemble HTML around its output.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

}  // namespace platform::richtext
