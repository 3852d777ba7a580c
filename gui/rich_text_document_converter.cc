/*
 * Converts rich text between the platform's model and a QTextDocument, in both directions.
 * QtWriter walks the model's paragraphs and writes them at a cursor, gathering consecutive table
 * rows into one Qt table; QtReader walks the frame tree and builds the paragraphs again. What Qt's
 * formats have no place for travels in user properties of those formats, and the reader falls back
 * on what Qt itself shows where a property is absent. The font and colour tables travel as dynamic
 * properties of the document, set before writing and loaded when a reader is made. The public
 * functions at the end choose between filling a whole document, inserting into an existing one,
 * and handling a single block or a selection.
 */
#include "gui/rich_text_document_converter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace tarvalo::gui {
namespace {

namespace rt = platform::richtext;

// What the model knows and Qt does not, kept in user properties of the formats.
enum Property : int {
  // QtWriter sets these keys and QtReader looks them up with a type of its own choosing, so a
  // key's value type must change on both sides together.
  kFontIndex = QTextFormat::UserProperty + 1,  // char: the run's font in the stored font table
  kTextColorIndex,                             // char: the colour's place in the colour table
  kBackColorIndex,
  kFirstIndent,       // block of a list item: the hanging indent, twips
  // The value is the left indent before the raise, in twips, which ReadList puts back.
  kRaisedLeftIndent,  // block of a list item whose margin was raised to show its marker
  kListLabel,         // block: the item's own label
  kListStart,
  kListLevel,
  kPlaceholder,  // block Qt needs before or after a table; no paragraph of the model
  kRowLeft,      // first cell of a row
  kRowGap,
  kRowBorders,
  kCellEdge,  // every cell: its right edge, twips
  kPictureKind,
  kPictureKindParameter,
  kPictureWidth,
  kPictureHeight,
  kPictureGoalWidth,
  kPictureGoalHeight,
  kPictureScaleX,
  kPictureScaleY,
  kPictureBitsPerPixel,
  kPicturePlanes,
  kPictureWidthBytes,
  kPictureData,
};

// The document's font and colour tables, so that converting back keeps their order and the
// fonts' families and character sets.
constexpr const char* kFontsProperty = "tarvaloFonts";
constexpr const char* kColorsProperty = "tarvaloColors";
// Holds the number given out last, not the next one: WritePicture adds 1 before use, so an unset
// property, which reads as 0, makes the first picture number 1.
constexpr const char* kNextPictureProperty = "tarvaloNextPicture";
constexpr const char* kPictureScheme = "tarvalo-picture";

// At 96 dots per inch one pixel is 15 twips, the figure behind the examples below.
constexpr double kTwipsPerInch = 1440.0;
// A list item's text starts at least this far in, so that its marker has room.
constexpr int kMinimumListIndent = 360;
// A placeholder picture without any size: 64 x 48 pixels.
constexpr int kPlaceholderWidth = 64;
constexpr int kPlaceholderHeight = 48;
// Pictures are shown at most this many pixels wide and high, whatever a file asks for.
constexpr double kMaxPictureSide = 16384;
// This limits the pixels drawn for the box, not the size it is shown at, which kMaxPictureSide
// bounds.
constexpr int kMaxPlaceholderSide = 1024;
// HIMETRIC: metafile sizes are in hundredths of a millimetre.
constexpr double kHimetricPerInch = 2540.0;
// Qt breaks the line at this character but keeps the text in one block, so a line break within a
// paragraph does not become a new paragraph.
constexpr char16_t kLineSeparator = 0x2028;

QString ToQString(std::string_view text) {
  // A string_view need not end in a zero byte, so the length has to be passed along.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) { return text.toStdString(); }

// The model's text as Qt's: line breaks become line separators, and so do the other
// characters that would end a block in Qt; the characters Qt reserves for frames and objects
// become U+FFFD.
QString BlockText(std::string_view text) {
  // Each unit is replaced by exactly one other, so the length stays the same; a "\r\n" pair
  // therefore gives two line separators.
  QString result = ToQString(text);
  for (QChar& c : result) {
    const char16_t unit = c.unicode();
    if (unit == rt::kLineBreak || unit == '\n' || unit == '\r' || unit == QChar::ParagraphSeparator) {
      c = QChar(kLineSeparator);
    } else if (unit == 0xFDD0 || unit == 0xFDD1 || unit == QChar::ObjectReplacementCharacter) {
      c = QChar(QChar::ReplacementCharacter);
    }
  }
  return result;
}

// Each font is a list of four fields in fixed order: name, family, character set, pitch.
// FontsFromVariant reads them by position, so the two functions must change together.
QVariantList FontsToVariant(const std::vector<rt::Font>& fonts) {
  QVariantList list;
  for (const rt::Font& font : fonts) {
    list.push_back(QVariantList{ToQString(font.name), static_cast<int>(font.family), font.charset,
                                font.pitch});
  }
  return list;
}

std::vector<rt::Font> FontsFromVariant(const QVariant& value) {
  std::vector<rt::Font> fonts;
  for (const QVariant& entry : value.toList()) {
    const QVariantList fields = entry.toList();
    // An entry of another shape is skipped, which moves the fonts after it down by one. FontIndex
    // compares the name before it accepts a stored index, so such a shift does not give a run the
    // wrong font.
    if (fields.size() != 4) continue;
    fonts.push_back(rt::Font{ToUtf8(fields[0].toString()),
                             static_cast<rt::FontFamily>(std::clamp(fields[1].toInt(), 0, 7)),
                             fields[2].toInt(), fields[3].toInt()});
  }
  return fonts;
}

// The order matters: runs name colours by their place in this list.
QVariantList ColorsToVariant(const std::vector<rt::Color>& colors) {
  QVariantList list;
  for (const rt::Color& color : colors) list.push_back(QColor(color.red, color.green, color.blue));
  return list;
}

std::vector<rt::Color> ColorsFromVariant(const QVariant& value) {
  std::vector<rt::Color> colors;
  for (const QVariant& entry : value.toList()) {
    const QColor color = entry.value<QColor>();
    colors.push_back(rt::Color{static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                               static_cast<uint8_t>(color.blue())});
  }
  return colors;
}

// Also serves as the test of whether two neighbouring items can share a list, so paragraphs that
// map to the same style here count as the same kind.
QTextListFormat::Style ListStyle(const rt::ParagraphFormat& format) {
  if (format.list == rt::ListKind::Bullet) return QTextListFormat::ListDisc;
  switch (format.numbering) {
    case rt::ListNumbering::LowerLetter: return QTextListFormat::ListLowerAlpha;
    case rt::ListNumbering::UpperLetter: return QTextListFormat::ListUpperAlpha;
    case rt::ListNumbering::LowerRoman: return QTextListFormat::ListLowerRoman;
    case rt::ListNumbering::UpperRoman: return QTextListFormat::ListUpperRoman;
    case rt::ListNumbering::Decimal: break;
  }
  return QTextListFormat::ListDecimal;
}

// Numbers are shown as the list's own label writes them: "(a)", "1)"; else "1.".
QTextListFormat ListFormat(const rt::ParagraphFormat& format) {
  QTextListFormat list;
  list.setStyle(ListStyle(format));
  // The block's left margin already holds the whole indent. A list indent would be added to it
  // both on screen and in ParagraphFormatOf, which counts list indents in.
  list.setIndent(0);
  QString suffix = QStringLiteral(".");
  QString prefix;
  const QString label = ToQString(format.listLabel);
  // Just one character is taken from each end of the label: "(a)" gives prefix "(" and suffix ")",
  // while "12" ends in a digit and keeps the "." suffix.
  if (!label.isEmpty() && !label.back().isLetterOrNumber()) suffix = label.back();
  // The length test keeps a label of a single mark, such as ")", from serving as prefix and suffix
  // at once.
  if (label.size() > 1 && !label.front().isLetterOrNumber()) prefix = label.front();
  list.setNumberPrefix(prefix);
  list.setNumberSuffix(suffix);
  return list;
}

// The size a picture is shown at, in pixels.
QSizeF PictureSize(const rt::Picture& picture, const QImage& image, double dotsPerInch) {
  // The first size available wins: the goal size, the decoded image's pixels, the picture's own
  // size, then the placeholder's. The scale percentages apply to whichever was chosen: a goal
  // width of 1440 twips at 96 dots per inch is 96 pixels, and at a scale of 50 it becomes 48.
  double width = 0;
  double height = 0;
  if (picture.goalWidth > 0 && picture.goalHeight > 0) {
    width = TwipsToPixels(picture.goalWidth, dotsPerInch);
    height = TwipsToPixels(picture.goalHeight, dotsPerInch);
  } else if (!image.isNull()) {
    width = image.width();
    height = image.height();
  } else if (picture.width > 0 && picture.height > 0) {
    const bool metafile = picture.kind == rt::PictureKind::WindowsMetafile ||
                          picture.kind == rt::PictureKind::Emf ||
                          picture.kind == rt::PictureKind::Os2Metafile;
    // A metafile's size is a length and depends on the resolution: 2540 units are one inch, so 96
    // pixels at 96 dots per inch. Other kinds give their size in pixels already.
    width = metafile ? picture.width / kHimetricPerInch * dotsPerInch : picture.width;
    height = metafile ? picture.height / kHimetricPerInch * dotsPerInch : picture.height;
  } else {
    width = kPlaceholderWidth;
    height = kPlaceholderHeight;
  }
  // The lower bound keeps a picture with a scale of 0 at one pixel instead of letting it vanish.
  const auto bounded = [](double pixels) { return std::clamp(pixels, 1.0, kMaxPictureSide); };
  return {bounded(width * picture.scaleX / 100.0), bounded(height * picture.scaleY / 100.0)};
}

// What stands for a picture Qt cannot show: a framed box with the word "picture".
QImage Placeholder(QSizeF size) {
  // Qt scales the image to the picture's size; a large box needs no more pixels than this.
  const QSize pixels = size.toSize().boundedTo(QSize(kMaxPlaceholderSide, kMaxPlaceholderSide));
  QImage image(std::max(1, pixels.width()), std::max(1, pixels.height()), QImage::Format_RGB32);
  // A new QImage has undefined pixels, so it is filled before anything is painted on it.
  image.fill(QColor(0xf0, 0xf0, 0xf0));
  QPainter painter(&image);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  // With a one-pixel pen drawRect covers one pixel more than the given width and height; without
  // the -1 the right and bottom edges would fall outside the image.
  painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
  painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("picture"));
  return image;
}

// Writes model paragraphs at a cursor. Consecutive table rows become one table.
class QtWriter {
 public:
  // `wholeDocument`: the document was emptied for the model, whose tables its formats may name.
  QtWriter(const rt::RichTextDocument& model, QTextCursor& cursor, double dotsPerInch,
           bool wholeDocument)
      : model_(model), cursor_(cursor), dotsPerInch_(dotsPerInch), whole_(wholeDocument) {}

  // Lets SetBlockParagraphFormat use the writer's mapping for one block; it neither moves the
  // cursor nor writes anything.
  QTextBlockFormat BlockFormat(const rt::ParagraphFormat& format) const;

  // WriteTable gets a half-open range of rows, so the loop goes on at the first paragraph that is
  // no row. Two tables that follow each other with no paragraph between them come out as one.
  void Write() {
    const std::size_t count = model_.paragraphs.size();
    for (std::size_t i = 0; i < count;) {
      if (model_.paragraphs[i].format.tableRow) {
        std::size_t end = i;
        while (end < count && model_.paragraphs[end].format.tableRow) ++end;
        WriteTable(i, end);
        i = end;
      } else {
        WriteParagraph(model_.paragraphs[i]);
        ++i;
      }
    }
  }

 private:
  double Pixels(int twips) const { return TwipsToPixels(twips, dotsPerInch_); }

  QTextBlockFormat BlockFormatOf(const rt::ParagraphFormat& format) const {
    QTextBlockFormat block;
    // Indexed by the value of the model's alignment, so this order must match the order of that
    // enumeration.
    static constexpr Qt::Alignment kAlignments[] = {Qt::AlignLeft, Qt::AlignHCenter,
                                                    Qt::AlignRight, Qt::AlignJustify};
    block.setAlignment(kAlignments[static_cast<std::size_t>(format.alignment)]);
    if (format.list == rt::ListKind::None) {
      block.setLeftMargin(Pixels(format.leftIndent));
      block.setTextIndent(Pixels(format.firstIndent));
    } else {
      // Qt draws the marker left of the first line: the hanging indent is the marker's room.
      int left = format.leftIndent;
      // An item with a left indent of 0 is shown at 360 twips, 24 pixels at 96 dots per inch, and
      // the 0 is kept in the property. Without it, reading the document back would report 360 as
      // the paragraph's own indent.
      if (left < kMinimumListIndent) {
        block.setProperty(kRaisedLeftIndent, left);
        left = kMinimumListIndent;
      }
      block.setLeftMargin(Pixels(left));
      // The first-line indent goes into a property instead of Qt's text indent, which would shift
      // the first line and the marker with it.
      block.setProperty(kFirstIndent, format.firstIndent);
      block.setProperty(kListLevel, format.listLevel);
      block.setProperty(kListStart, format.listStart);
      if (!format.listLabel.empty()) block.setProperty(kListLabel, ToQString(format.listLabel));
    }
    block.setRightMargin(Pixels(format.rightIndent));
    block.setTopMargin(Pixels(format.spaceBefore));
    block.setBottomMargin(Pixels(format.spaceAfter));
    // A multiple counts in 240ths of a line: 360 gives 360 * 100 / 240 = 150 percent. Otherwise
    // the sign decides: positive is a minimum height, negative an exact one, and 0 leaves Qt's own
    // line height.
    if (format.lineSpacing != 0 && format.lineSpacingMultiple) {
      block.setLineHeight(std::abs(format.lineSpacing) * 100.0 / 240.0,
                          QTextBlockFormat::ProportionalHeight);
    } else if (format.lineSpacing > 0) {
      block.setLineHeight(Pixels(format.lineSpacing), QTextBlockFormat::MinimumHeight);
    } else if (format.lineSpacing < 0) {
      block.setLineHeight(Pixels(-format.lineSpacing), QTextBlockFormat::FixedHeight);
    }
    QList<QTextOption::Tab> tabs;
    for (int stop : format.tabStops) tabs.push_back(QTextOption::Tab(Pixels(stop), QTextOption::LeftTab));
    if (!tabs.isEmpty()) block.setTabPositions(tabs);
    return block;
  }

  QTextCharFormat CharFormat(const rt::CharFormat& format) const {
    QTextCharFormat chars;
    // A font number outside the table leaves the family unset, so Qt shows the document's default
    // font.
    if (format.font >= 0 && static_cast<std::size_t>(format.font) < model_.fonts.size()) {
      chars.setFontFamilies({ToQString(model_.fonts[static_cast<std::size_t>(format.font)].name)});
      // The number means something only next to this model's own table. In a document that keeps
      // its own tables it could point at another font, so there the reader has to find the font by
      // name.
      if (whole_) chars.setProperty(kFontIndex, format.font);
    }
    // The model counts half points, so 25 becomes 12.5 points.
    chars.setFontPointSize(format.sizeHalfPoints / 2.0);
    chars.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    chars.setFontItalic(format.italic);
    chars.setFontUnderline(format.underline);
    chars.setFontStrikeOut(format.strikeOut);
    // A number without a colour in the table sets no brush. The reader tells by the absent brush
    // that the text has no colour of its own.
    if (const auto color = model_.ColorAt(format.textColor)) {
      chars.setForeground(QColor(color->red, color->green, color->blue));
      if (whole_) chars.setProperty(kTextColorIndex, format.textColor);
    }
    if (const auto color = model_.ColorAt(format.backColor)) {
      chars.setBackground(QColor(color->red, color->green, color->blue));
      if (whole_) chars.setProperty(kBackColorIndex, format.backColor);
    }
    if (format.vertical == rt::VerticalPosition::Superscript)
      chars.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (format.vertical == rt::VerticalPosition::Subscript)
      chars.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (!format.link.empty()) {
      chars.setAnchor(true);
      chars.setAnchorHref(ToQString(format.link));
    }
    return chars;
  }

  // Starts the block of the next paragraph: the cursor's own block when it is free.
  void StartBlock(const QTextBlockFormat& block, const QTextCharFormat& chars) {
    // The free block is either the one the cursor stood in at the start or the empty one after a
    // table. When inserting into an existing document, the first paragraph joins the text around
    // the cursor, so that block keeps its own format. After a table the format is always set,
    // which also removes the placeholder mark.
    if (blockFree_) {
      if (whole_ || firstWritten_) cursor_.setBlockFormat(block);
      cursor_.setBlockCharFormat(chars);
      blockFree_ = false;
    } else {
      cursor_.insertBlock(block, chars);
    }
    firstWritten_ = true;
  }

  void WriteParagraph(const rt::Paragraph& paragraph) {
    const rt::ParagraphFormat& format = paragraph.format;
    // A paragraph without runs still needs a character format for its block, so it takes that of a
    // default run.
    const QTextCharFormat first =
        CharFormat(paragraph.runs.empty() ? rt::CharFormat{} : paragraph.runs.front().format);
    StartBlock(BlockFormatOf(format), first);
    if (format.list != rt::ListKind::None) {
      JoinList(format);
    } else if (QTextList* list = cursor_.currentList()) {
      // A block taken over as it stands may still belong to a list and would go on showing a
      // marker.
      list->remove(cursor_.block());
    }
    // A plain paragraph ends the open lists at all levels, so an item after it starts a new list.
    if (format.list == rt::ListKind::None) lists_.clear();
    WriteRuns(paragraph.runs);
  }

  // Items of one level, kind and numbering in a row are one list.
  void JoinList(const rt::ParagraphFormat& format) {
    const auto level = static_cast<std::size_t>(std::clamp(format.listLevel, 0, 8));
    // An item closes the lists of deeper levels. With items at levels 0, 1, 0, 1 the third joins
    // the first one's list and drops level 1, so the fourth starts a new list and its numbering
    // starts over.
    lists_.erase(lists_.upper_bound(level), lists_.end());
    const QTextListFormat::Style style = ListStyle(format);
    auto found = lists_.find(level);
    if (found != lists_.end() && found->second->format().style() == style) {
      found->second->add(cursor_.block());
      return;
    }
    // createList makes the cursor's block the first item. When the style has changed, the new list
    // takes the old one's place at this level.
    lists_[level] = cursor_.createList(ListFormat(format));
  }

  void WriteRuns(const std::vector<rt::Run>& runs) {
    for (const rt::Run& run : runs) {
      if (const rt::Picture* picture = model_.PictureAt(run.format.picture)) {
        WritePicture(*picture, CharFormat(run.format));
      } else if (!run.text.empty()) {
        cursor_.insertText(BlockText(run.text), CharFormat(run.format));
      }
    }
  }

  void WritePicture(const rt::Picture& picture, const QTextCharFormat& chars) {
    QTextDocument& document = *cursor_.document();
    QImage image;
    if (picture.kind == rt::PictureKind::Png || picture.kind == rt::PictureKind::Jpeg) {
      image.loadFromData(reinterpret_cast<const uchar*>(picture.data.data()),
                         static_cast<int>(picture.data.size()),
                         picture.kind == rt::PictureKind::Png ? "PNG" : "JPEG");
    }
    // This has to come before the placeholder is made: the null image tells PictureSize to use the
    // picture's own figures instead of image pixels.
    const QSizeF size = PictureSize(picture, image, dotsPerInch_);
    if (image.isNull()) image = Placeholder(size);
    // The counter lives in the document, so pictures inserted later get new names and do not
    // replace the image resource of an earlier one.
    const int number = document.property(kNextPictureProperty).toInt() + 1;
    document.setProperty(kNextPictureProperty, number);
    const QString name = QStringLiteral("%1:%2").arg(QLatin1String(kPictureScheme)).arg(number);
    document.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    // Brings in the run's font, colours and link. It comes first so that the name and size set
    // below are not overwritten.
    format.merge(chars);
    format.setName(name);
    format.setWidth(size.width());
    format.setHeight(size.height());
    // The picture is kept field by field beside the displayed image, so that PictureIndex can
    // return it unchanged, including kinds shown only as a placeholder.
    format.setProperty(kPictureKind, static_cast<int>(picture.kind));
    format.setProperty(kPictureKindParameter, picture.kindParameter);
    format.setProperty(kPictureWidth, picture.width);
    format.setProperty(kPictureHeight, picture.height);
    format.setProperty(kPictureGoalWidth, picture.goalWidth);
    format.setProperty(kPictureGoalHeight, picture.goalHeight);
    format.setProperty(kPictureScaleX, picture.scaleX);
    format.setProperty(kPictureScaleY, picture.scaleY);
    format.setProperty(kPictureBitsPerPixel, picture.bitsPerPixel);
    format.setProperty(kPicturePlanes, picture.planes);
    format.setProperty(kPictureWidthBytes, picture.widthBytes);
    // Must be set even when the data is empty: PictureIndex takes the presence of this property as
    // the sign that the fields above are there.
    format.setProperty(kPictureData,
                       QByteArray(picture.data.data(), static_cast<qsizetype>(picture.data.size())));
    cursor_.insertImage(format);
  }

  // The runs of each cell of a row; an empty cell holds an empty run in the format of the
  // separator beside it.
  static std::vector<std::vector<rt::Run>> Cells(const rt::Paragraph& paragraph) {
    // Starting with one cell means that a row without runs still counts as one cell, so WriteTable
    // can rely on at least one cell per row.
    std::vector<std::vector<rt::Run>> cells(1);
    for (const rt::Run& run : paragraph.runs) {
      std::string_view rest = run.text;
      for (;;) {
        // find returns npos when no separator is left, and min turns that into the length of the
        // rest: the last piece.
        const std::size_t end = std::min(rest.find(rt::kCellSeparator), rest.size());
        // An empty piece is kept only while its cell has no run yet. With "|" as the separator,
        // "a||b" gives the cells "a", "" and "b", where the middle one holds an empty run for its
        // format.
        if (end > 0 || cells.back().empty())
          cells.back().push_back(rt::Run{std::string(rest.substr(0, end)), run.format});
        if (end == rest.size()) break;
        cells.emplace_back();
        rest.remove_prefix(end + 1);
      }
    }
    return cells;
  }

  void WriteTable(std::size_t begin, std::size_t end) {
    std::vector<std::vector<std::vector<rt::Run>>> rows;
    // The longest row sets the number of columns; shorter rows are filled out by merging below.
    int columns = 1;
    for (std::size_t i = begin; i < end; ++i) {
      rows.push_back(Cells(model_.paragraphs[i]));
      columns = std::max(columns, static_cast<int>(rows.back().size()));
    }
    // Qt has one border, padding and margin for the whole table, so the first row decides how it
    // looks. Each row's own values are stored in its first cell.
    const rt::TableRow& first = *model_.paragraphs[begin].format.tableRow;
    QTextTableFormat format;
    format.setBorder(first.borders ? 1 : 0);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(Qt::black));
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    format.setCellPadding(Pixels(first.gap));
    // Text in the first cell starts a gap to the right of the row's edge, and the margin may not
    // be negative: left -108 with gap 108 gives 0.
    format.setLeftMargin(Pixels(std::max(first.left + first.gap, 0)));
    QList<QTextLength> widths;
    int left = first.left;
    for (int edge : first.cellEdges) {
      // Edges are positions, so a width is the distance from the edge before: left 0 with edges
      // 1440 and 4320 gives columns of 1440 and 2880 twips. An edge that does not lie further
      // right still gives a width of 1 twip.
      widths.push_back(QTextLength(QTextLength::FixedLength, Pixels(std::max(edge - left, 1))));
      left = edge;
    }
    while (widths.size() < columns) widths.push_back(QTextLength(QTextLength::VariableLength, 0));
    // Drops the widths of edges for which no row has a cell, since Qt expects one width per
    // column.
    widths.resize(columns);
    format.setColumnWidthConstraints(widths);

    if (blockFree_) {
      // Qt keeps a block before every table; this one stands for no paragraph.
      QTextBlockFormat placeholder;
      placeholder.setProperty(kPlaceholder, true);
      cursor_.setBlockFormat(placeholder);
    }
    // From here on cursor_ is moved from cell to cell; it is the caller's cursor, so it has to be
    // brought out of the table again below.
    QTextTable* table = cursor_.insertTable(static_cast<int>(rows.size()), columns, format);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const rt::Paragraph& paragraph = model_.paragraphs[begin + r];
      const rt::TableRow& row = *paragraph.format.tableRow;
      const QTextBlockFormat block = BlockFormatOf(paragraph.format);
      const auto& cells = rows[r];
      for (std::size_t c = 0; c < cells.size(); ++c) {
        QTextTableCell cell = table->cellAt(static_cast<int>(r), static_cast<int>(c));
        cursor_ = cell.firstCursorPosition();
        cursor_.setBlockFormat(block);
        // The block's character format gives an empty cell its font and size, as no text is there
        // to carry them.
        if (!cells[c].empty()) cursor_.setBlockCharFormat(CharFormat(cells[c].front().format));
        WriteRuns(cells[c]);
        // The cell's format is that of its first block's character format: set it last.
        QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        if (c < row.cellEdges.size()) cellFormat.setProperty(kCellEdge, row.cellEdges[c]);
        if (c == 0) {
          cellFormat.setProperty(kRowLeft, row.left);
          cellFormat.setProperty(kRowGap, row.gap);
          cellFormat.setProperty(kRowBorders, row.borders);
        }
        cell.setFormat(cellFormat);
      }
      const int used = static_cast<int>(cells.size());
      // The last cell of a short row spans the remaining columns: with 2 cells in 4 columns, the 3
      // columns from column 1 on are merged. ReadTable steps over the span and finds 2 cells
      // again.
      if (used < columns) table->mergeCells(static_cast<int>(r), used - 1, 1, columns - used + 1);
    }
    cursor_ = table->lastCursorPosition();
    // Qt keeps a block after every table, so there is one to move to.
    cursor_.movePosition(QTextCursor::NextBlock);
    // The block after the table: the next paragraph goes there; left empty it is no paragraph.
    if (cursor_.block().length() == 1) {
      QTextBlockFormat placeholder;
      placeholder.setProperty(kPlaceholder, true);
      cursor_.setBlockFormat(placeholder);
      blockFree_ = true;
    }
    firstWritten_ = true;
    // Items after the table start a list of their own instead of continuing one from before it.
    lists_.clear();
  }

  const rt::RichTextDocument& model_;
  QTextCursor& cursor_;
  double dotsPerInch_;
  bool whole_;
  bool blockFree_ = true;       // the next paragraph goes into the cursor's block
  bool firstWritten_ = false;   // a paragraph or table has been written
  // The lists belong to the document; these pointers only mark which ones can still be joined.
  std::map<std::size_t, QTextList*> lists_;  // the open list of each level
};

QTextBlockFormat QtWriter::BlockFormat(const rt::ParagraphFormat& format) const {
  return BlockFormatOf(format);
}

// Reads a QTextDocument into the model.
class QtReader {
 public:
  QtReader(const QTextDocument& document, double dotsPerInch)
      : document_(document), dotsPerInch_(dotsPerInch) {
    // The tables are loaded before any text, so that font and colour numbers stored in the formats
    // point at the same entries as when they were written. Fonts and colours met later are added
    // at the end and leave those numbers alone.
    model_.fonts = FontsFromVariant(document.property(kFontsProperty));
    model_.colors = ColorsFromVariant(document.property(kColorsProperty));
  }

  // The model is moved out at the end, so a reader can do this only once.
  rt::RichTextDocument Read() {
    ReadFrame(*document_.rootFrame());
    ResolveUnnamedFonts();
    return std::move(model_);
  }

  rt::ParagraphFormat ParagraphFormat(const QTextBlock& block) const;

 private:
  // Builds one paragraph, or one table row. pendingCells counts the cell separators passed but not
  // yet written; they wait for the next text so that they can share its run.
  struct Builder {
    rt::Paragraph paragraph;
    int pendingCells = 0;

    void Append(std::string text, const rt::CharFormat& format) {
      // Empty text must leave the waiting separators alone. For the cells "a", "" and "b" the
      // count reaches 2 before "b" arrives, which is then written as two separators and "b".
      if (text.empty()) return;
      std::string all(static_cast<std::size_t>(pendingCells), rt::kCellSeparator);
      pendingCells = 0;
      all += text;
      AppendRun(std::move(all), format);
    }

    void AppendPicture(const rt::CharFormat& format) {
      // A picture run holds the object character and nothing else, so waiting separators go into a
      // text run of their own before it.
      if (pendingCells > 0) {
        rt::CharFormat separators = format;
        separators.picture = 0;
        AppendRun(std::string(static_cast<std::size_t>(pendingCells), rt::kCellSeparator),
                  separators);
        pendingCells = 0;
      }
      std::string object;
      object += rt::kObjectCharacterUtf8;
      // Added directly, not through AppendRun, so that each picture stays a run of its own.
      paragraph.runs.push_back(rt::Run{std::move(object), format});
    }

    // Separators of empty cells at the end of a row take the format of the text before them.
    void EndRow() {
      if (pendingCells == 0) return;
      rt::CharFormat format = paragraph.runs.empty() ? rt::CharFormat{} : paragraph.runs.back().format;
      // Separators are plain text: they must not name a picture, nor lengthen a link that ended in
      // the last filled cell.
      format.picture = 0;
      format.link.clear();
      AppendRun(std::string(static_cast<std::size_t>(pendingCells), rt::kCellSeparator), format);
      pendingCells = 0;
    }

    void AppendRun(std::string text, const rt::CharFormat& format) {
      // Joining runs of equal format undoes Qt's splitting into fragments. Text is not joined
      // under a format that names a picture.
      if (!paragraph.runs.empty() && paragraph.runs.back().format == format &&
          format.picture == 0) {
        paragraph.runs.back().text += text;
      } else {
        paragraph.runs.push_back(rt::Run{std::move(text), format});
      }
    }
  };

  int Twips(double pixels) const { return PixelsToTwips(pixels, dotsPerInch_); }

  // The iterator gives child frames and blocks in document order. A frame that is no table has no
  // counterpart in the model, so its paragraphs are taken in as if they stood outside it.
  void ReadFrame(const QTextFrame& frame) {
    for (auto it = frame.begin(); !it.atEnd(); ++it) {
      if (QTextFrame* child = it.currentFrame()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
          ReadTable(*table);
        } else {
          ReadFrame(*child);
        }
      } else {
        ReadBlock(it.currentBlock());
      }
    }
  }

  void ReadBlock(const QTextBlock& block) {
    if (IsPlaceholderBlock(block)) return;
    // The only block of an empty document is no paragraph.
    if (block.length() == 1 && document_.blockCount() == 1) return;
    Builder builder;
    builder.paragraph.format = ParagraphFormatOf(block);
    ReadRuns(block, builder);
    model_.paragraphs.push_back(std::move(builder.paragraph));
  }

  rt::ParagraphFormat ParagraphFormatOf(const QTextBlock& block) const {
    const QTextBlockFormat format = block.blockFormat();
    rt::ParagraphFormat paragraph;
    const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
    if (alignment & Qt::AlignHCenter) paragraph.alignment = rt::Alignment::Centre;
    if (alignment & Qt::AlignRight) paragraph.alignment = rt::Alignment::Right;
    if (alignment & Qt::AlignJustify) paragraph.alignment = rt::Alignment::Justified;
    // Qt spreads an indent over the margin, the block's indent steps and the list's. With steps of
    // 40 pixels at 96 dots per inch, one step adds 600 twips.
    double left = format.leftMargin() + format.indent() * document_.indentWidth();
    const QTextList* list = block.textList();
    if (list != nullptr) left += list->format().indent() * document_.indentWidth();
    paragraph.leftIndent = Twips(left);
    paragraph.firstIndent = Twips(format.textIndent());
    paragraph.rightIndent = Twips(format.rightMargin());
    paragraph.spaceBefore = Twips(format.topMargin());
    paragraph.spaceAfter = Twips(format.bottomMargin());
    switch (format.lineHeightType()) {
      case QTextBlockFormat::ProportionalHeight:
        // 100 percent is ordinary single spacing and stays at the model's default; 150 percent
        // becomes 360.
        if (std::lround(format.lineHeight()) != 100) {
          paragraph.lineSpacing = static_cast<int>(std::lround(format.lineHeight() * 240.0 / 100.0));
          paragraph.lineSpacingMultiple = true;
        }
        break;
      case QTextBlockFormat::MinimumHeight: paragraph.lineSpacing = Twips(format.lineHeight()); break;
      // Negative stands for an exact height, the reverse of what BlockFormatOf does.
      case QTextBlockFormat::FixedHeight: paragraph.lineSpacing = -Twips(format.lineHeight()); break;
      default: break;
    }
    for (const QTextOption::Tab& tab : format.tabPositions()) {
      // Stops beyond the model's limit are dropped, keeping the first ones.
      if (paragraph.tabStops.size() < rt::kMaxTabStops) paragraph.tabStops.push_back(Twips(tab.position));
    }
    // Comes last because a list item replaces the left and first-line indents read above.
    if (list != nullptr) ReadList(*list, format, paragraph);
    return paragraph;
  }

  void ReadList(const QTextList& list, const QTextBlockFormat& format,
                rt::ParagraphFormat& paragraph) const {
    switch (list.format().style()) {
      case QTextListFormat::ListDecimal: paragraph.numbering = rt::ListNumbering::Decimal; break;
      case QTextListFormat::ListLowerAlpha: paragraph.numbering = rt::ListNumbering::LowerLetter; break;
      case QTextListFormat::ListUpperAlpha: paragraph.numbering = rt::ListNumbering::UpperLetter; break;
      case QTextListFormat::ListLowerRoman: paragraph.numbering = rt::ListNumbering::LowerRoman; break;
      case QTextListFormat::ListUpperRoman: paragraph.numbering = rt::ListNumbering::UpperRoman; break;
      default: paragraph.list = rt::ListKind::Bullet; break;
    }
    // Numbered styles set only the numbering in the switch, and anything else has become a bullet
    // there, so the kind is settled here.
    if (paragraph.list != rt::ListKind::Bullet) paragraph.list = rt::ListKind::Numbered;
    // The old indent returns only while the margin is still the raised one; if it was changed
    // since, the new margin counts. The minimum goes to pixels and back so that both sides of the
    // comparison are rounded alike.
    if (format.hasProperty(kRaisedLeftIndent) &&
        paragraph.leftIndent == PixelsToTwips(TwipsToPixels(kMinimumListIndent, dotsPerInch_),
                                              dotsPerInch_)) {
      paragraph.leftIndent = format.intProperty(kRaisedLeftIndent);
    }
    paragraph.firstIndent = format.hasProperty(kFirstIndent) ? format.intProperty(kFirstIndent) : 0;
    // A list not made by the writer has no stored level. Qt's list indents start at 1 and the
    // model's levels at 0, hence the -1, and the clamp covers an indent of 0.
    paragraph.listLevel = format.hasProperty(kListLevel)
                              ? std::clamp(format.intProperty(kListLevel), 0, 8)
                              : std::clamp(list.format().indent() - 1, 0, 8);
    if (paragraph.list == rt::ListKind::Numbered) {
      if (format.hasProperty(kListStart)) paragraph.listStart = format.intProperty(kListStart);
      paragraph.listLabel = ToUtf8(format.stringProperty(kListLabel));
    }
  }

  void ReadRuns(const QTextBlock& block, Builder& builder) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      const QTextCharFormat chars = fragment.charFormat();
      rt::CharFormat format = CharFormat(chars);
      if (chars.isImageFormat()) {
        // Equal images side by side share one fragment with one character for each, so its length
        // is the number of pictures.
        for (int i = 0; i < fragment.length(); ++i) {
          format.picture = PictureIndex(chars.toImageFormat());
          builder.AppendPicture(format);
        }
        continue;
      }
      QString text = fragment.text();
      text.replace(QChar(kLineSeparator), QChar(rt::kLineBreak));
      // An object character outside an image format names nothing that can be read here. If the
      // fragment held nothing else, the text is now empty and Append ignores it.
      text.remove(QChar(QChar::ObjectReplacementCharacter));
      builder.Append(ToUtf8(text), format);
    }
  }

  int FontIndex(const QString& family, const QTextCharFormat& chars) {
    const std::string name = ToUtf8(family);
    // The stored number tells apart fonts that share a name but differ in character set. It counts
    // only while the name still matches, because the family may have been changed since it was
    // stored.
    if (chars.hasProperty(kFontIndex)) {
      const int index = chars.intProperty(kFontIndex);
      if (index >= 0 && static_cast<std::size_t>(index) < model_.fonts.size() &&
          model_.fonts[static_cast<std::size_t>(index)].name == name)
        return index;
    }
    for (std::size_t i = 0; i < model_.fonts.size(); ++i) {
      if (model_.fonts[i].name == name) return static_cast<int>(i);
    }
    // A font unknown to the table is added without family details, as only its name is known.
    model_.fonts.push_back(rt::Font{name, rt::FontFamily::Nil, 0, 0});
    return static_cast<int>(model_.fonts.size() - 1);
  }

  int ColorIndex(const QColor& color, const QTextCharFormat& chars, int property) {
    const rt::Color wanted{static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                           static_cast<uint8_t>(color.blue())};
    // Prefers the stored place so that a colour listed twice keeps its own entry; a colour changed
    // since then no longer matches and is searched for instead.
    if (chars.hasProperty(property)) {
      const int index = chars.intProperty(property);
      if (model_.ColorAt(index) == wanted) return index;
    }
    const auto found = std::find(model_.colors.begin(), model_.colors.end(), wanted);
    // Colour numbers count from 1, so the entry at offset 2 is colour 3. After an addition, the
    // size of the table is itself the new number.
    if (found != model_.colors.end()) return static_cast<int>(found - model_.colors.begin()) + 1;
    model_.colors.push_back(wanted);
    return static_cast<int>(model_.colors.size());
  }

  // Not const, because a font or colour missing from the tables is added to them.
  rt::CharFormat CharFormat(const QTextCharFormat& chars) {
    rt::CharFormat format;
    const QStringList families = chars.fontFamilies().toStringList();
    // Text without a font of its own gets one once the table is known (-1 until then).
    format.font = families.isEmpty() ? -1 : FontIndex(families.front(), chars);
    double points = chars.fontPointSize();
    // The size is 0 when the text has none of its own, and a font measured in pixels reports -1,
    // so both fall through to the next source.
    if (points <= 0) points = document_.defaultFont().pointSizeF();
    if (points <= 0) points = rt::kDefaultSizeHalfPoints / 2.0;
    format.sizeHalfPoints = std::clamp(static_cast<int>(std::lround(points * 2)), 1, 3276);
    // The model knows only bold or not, so weights from DemiBold up count as bold.
    format.bold = chars.fontWeight() >= QFont::DemiBold;
    format.italic = chars.fontItalic();
    format.underline = chars.fontUnderline();
    format.strikeOut = chars.fontStrikeOut();
    // Only a brush that was really set gives a colour; otherwise default text would add Qt's
    // default colour to the table.
    if (chars.hasProperty(QTextFormat::ForegroundBrush) &&
        chars.foreground().style() != Qt::NoBrush) {
      format.textColor = ColorIndex(chars.foreground().color(), chars, kTextColorIndex);
    }
    if (chars.hasProperty(QTextFormat::BackgroundBrush) &&
        chars.background().style() != Qt::NoBrush) {
      format.backColor = ColorIndex(chars.background().color(), chars, kBackColorIndex);
    }
    if (chars.verticalAlignment() == QTextCharFormat::AlignSuperScript)
      format.vertical = rt::VerticalPosition::Superscript;
    if (chars.verticalAlignment() == QTextCharFormat::AlignSubScript)
      format.vertical = rt::VerticalPosition::Subscript;
    if (chars.isAnchor()) format.link = ToUtf8(chars.anchorHref());
    return format;
  }

  // The picture of an image: as the RTF had it, or the image itself as PNG.
  int PictureIndex(const QTextImageFormat& image) {
    rt::Picture picture;
    if (image.hasProperty(kPictureData)) {
      // The clamp keeps the cast within the enumeration whatever number the property holds.
      picture.kind = static_cast<rt::PictureKind>(
          std::clamp(image.intProperty(kPictureKind), 0, static_cast<int>(rt::PictureKind::Unknown)));
      picture.kindParameter = image.intProperty(kPictureKindParameter);
      picture.width = image.intProperty(kPictureWidth);
      picture.height = image.intProperty(kPictureHeight);
      picture.goalWidth = image.intProperty(kPictureGoalWidth);
      picture.goalHeight = image.intProperty(kPictureGoalHeight);
      picture.scaleX = image.intProperty(kPictureScaleX);
      picture.scaleY = image.intProperty(kPictureScaleY);
      picture.bitsPerPixel = image.intProperty(kPictureBitsPerPixel);
      picture.planes = image.intProperty(kPicturePlanes);
      picture.widthBytes = image.intProperty(kPictureWidthBytes);
      const QByteArray data = image.property(kPictureData).toByteArray();
      picture.data.assign(data.constData(), static_cast<std::size_t>(data.size()));
    } else {
      const QVariant resource = document_.resource(QTextDocument::ImageResource, QUrl(image.name()));
      QImage pixels = resource.value<QImage>();
      // An image resource can be stored as a pixmap as well as an image.
      if (pixels.isNull()) pixels = QImage(resource.value<QPixmap>().toImage());
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      if (!pixels.isNull()) pixels.save(&buffer, "PNG");
      picture.kind = rt::PictureKind::Png;
      picture.width = pixels.width();
      picture.height = pixels.height();
      // The size at which the image is shown becomes the goal size, and its real pixels stay in
      // width and height. An image format without a size of its own is shown at its pixel size.
      const double width = image.width() > 0 ? image.width() : pixels.width();
      const double height = image.height() > 0 ? image.height() : pixels.height();
      picture.goalWidth = Twips(width);
      picture.goalHeight = Twips(height);
      picture.data.assign(png.constData(), static_cast<std::size_t>(png.size()));
    }
    model_.pictures.push_back(std::move(picture));
    // Picture numbers count from 1, so that 0 in a character format can mean no picture. Each call
    // adds an entry, even for an image read before.
    return static_cast<int>(model_.pictures.size());
  }

  void ReadTable(const QTextTable& table) {
    const QTextTableFormat format = table.format();
    const QList<QTextLength> widths = format.columnWidthConstraints();
    for (int r = 0; r < table.rows(); ++r) {
      Builder builder;
      rt::TableRow row;
      const QTextTableCellFormat firstCell = table.cellAt(r, 0).format().toTableCellFormat();
      // Only rows made by the writer carry these values; for others the table's own margin,
      // padding and border stand in.
      row.left = firstCell.hasProperty(kRowLeft) ? firstCell.intProperty(kRowLeft)
                                                 : Twips(format.leftMargin());
      row.gap = firstCell.hasProperty(kRowGap) ? firstCell.intProperty(kRowGap)
                                               : Twips(format.cellPadding());
      row.borders = firstCell.hasProperty(kRowBorders) ? firstCell.boolProperty(kRowBorders)
                                                       : format.border() > 0;
      // Runs along the row from its left side: each cell either states its right edge or adds its
      // columns' widths to the edge before.
      int edge = row.left;
      bool first = true;
      for (int c = 0; c < table.columns();) {
        const QTextTableCell cell = table.cellAt(r, c);
        // The loop moves on by this number, so it must be at least 1.
        const int span = std::max(1, cell.columnSpan());
        // Counted before every cell but the first, which makes n - 1 separators for n cells, just
        // as Cells splits them.
        if (!first) ++builder.pendingCells;
        const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        if (cellFormat.hasProperty(kCellEdge)) {
          edge = cellFormat.intProperty(kCellEdge);
        } else {
          for (int k = c; k < c + span; ++k) {
            const bool fixed = k < widths.size() && widths[k].type() == QTextLength::FixedLength;
            // With left 0 and two fixed columns of 96 pixels at 96 dots per inch, the edges are
            // 1440 and 2880 twips.
            edge += fixed ? Twips(widths[k].rawValue()) : rt::kDefaultCellWidth;
          }
        }
        row.cellEdges.push_back(edge);
        // A cell that spans several rows is returned for each of them. Its text is read in the
        // first one, and the rows below get an empty cell.
        if (cell.row() == r) ReadCell(cell, builder, first);
        first = false;
        c += span;
      }
      if (builder.paragraph.runs.empty() && builder.pendingCells > 0) {
        // A row of empty cells: its separators take the first cell's format.
        const QTextBlock block = table.cellAt(r, 0).firstCursorPosition().block();
        const rt::CharFormat format = CharFormat(block.charFormat());
        builder.AppendRun(std::string(static_cast<std::size_t>(builder.pendingCells), rt::kCellSeparator),
                          format);
        builder.pendingCells = 0;
      }
      builder.EndRow();
      // Set after the cells are read, because ReadCell replaces the whole paragraph format and
      // would wipe the row out.
      builder.paragraph.format.tableRow = row;
      model_.paragraphs.push_back(std::move(builder.paragraph));
    }
  }

  // The blocks of a cell are lines of it; the first gives the row its paragraph format.
  void ReadCell(const QTextTableCell& cell, Builder& builder, bool firstCell) {
    bool firstBlock = true;
    for (auto it = cell.begin(); !it.atEnd(); ++it) {
      QTextBlock block = it.currentBlock();
      if (QTextFrame* frame = it.currentFrame()) {
        // A nested table: its text, one line per block.
        for (QTextBlock inner = frame->firstCursorPosition().block();
             inner.isValid() && inner.position() < frame->lastPosition(); inner = inner.next()) {
          // The break takes the format of the text before it, so that it joins that run. Going
          // through Append, it also writes the separators still waiting.
          if (!firstBlock) builder.Append(std::string(1, rt::kLineBreak), CurrentFormat(builder));
          ReadRuns(inner, builder);
          firstBlock = false;
        }
        continue;
      }
      // Tests the first block of the first cell only; if that cell starts with a nested table, the
      // row keeps the default paragraph format.
      if (firstBlock && firstCell) {
        rt::ParagraphFormat format = ParagraphFormatOf(block);
        builder.paragraph.format = format;
      }
      if (!firstBlock) builder.Append(std::string(1, rt::kLineBreak), CurrentFormat(builder));
      ReadRuns(block, builder);
      firstBlock = false;
    }
  }

  static rt::CharFormat CurrentFormat(const Builder& builder) {
    if (builder.paragraph.runs.empty()) return rt::CharFormat{};
    rt::CharFormat format = builder.paragraph.runs.back().format;
    // The break is text, so it must not repeat the picture of the run it follows.
    format.picture = 0;
    return format;
  }

  // Text that named no font: none when the table is empty, else the document's default font.
  void ResolveUnnamedFonts() {
    int unnamed = 0;
    bool any = false;
    for (const rt::Paragraph& paragraph : model_.paragraphs) {
      for (const rt::Run& run : paragraph.runs) any = any || run.format.font < 0;
    }
    if (any && !model_.fonts.empty()) {
      // Done only when some run needs it, since FontIndex may add the default font to the table.
      // The empty format carries no stored number, so the name alone decides.
      unnamed = FontIndex(document_.defaultFont().family(), QTextCharFormat());
    }
    for (rt::Paragraph& paragraph : model_.paragraphs) {
      std::vector<rt::Run> runs;
      for (rt::Run& run : paragraph.runs) {
        if (run.format.font < 0) run.format.font = unnamed;
        // Runs that differed only by the missing font number can be equal now, so neighbours are
        // joined once more.
        if (!runs.empty() && runs.back().format == run.format && run.format.picture == 0) {
          runs.back().text += run.text;
        } else {
          runs.push_back(std::move(run));
        }
      }
      paragraph.runs = std::move(runs);
    }
  }

  const QTextDocument& document_;
  double dotsPerInch_;
  rt::RichTextDocument model_;
};

rt::ParagraphFormat QtReader::ParagraphFormat(const QTextBlock& block) const {
  return ParagraphFormatOf(block);
}

}  // namespace


double ScreenDotsPerInch() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen == nullptr ? 0 : screen->logicalDotsPerInch();
  // Without a screen, or with one that reports nothing usable, 96 dots per inch are assumed, so
  // that callers do not divide by 0.
  return dpi > 0 ? dpi : 96.0;
}

double TwipsToPixels(int twips, double dotsPerInch) { return twips * dotsPerInch / kTwipsPerInch; }

int PixelsToTwips(double pixels, double dotsPerInch) {
  const double twips = std::round(pixels * kTwipsPerInch / dotsPerInch);
  // The limit keeps the value within the range of int, outside which the conversion would be
  // undefined. The resolution must not be 0.
  return static_cast<int>(std::clamp(twips, -1e9, 1e9));
}

void ToQTextDocument(const rt::RichTextDocument& model, QTextDocument& document,
                     double dotsPerInch) {
  document.clear();
  // Replaces the tables of whatever the document held before; the numbers that the writer stores
  // in the formats refer to these.
  document.setProperty(kFontsProperty, FontsToVariant(model.fonts));
  document.setProperty(kColorsProperty, ColorsToVariant(model.colors));
  QTextCursor cursor(&document);
  // Groups all changes so that they count as one edit and the document is not updated after each
  // step.
  cursor.beginEditBlock();
  QtWriter(model, cursor, dotsPerInch, true).Write();
  cursor.endEditBlock();
}

rt::RichTextDocument FromQTextDocument(const QTextDocument& document, double dotsPerInch) {
  return QtReader(document, dotsPerInch).Read();
}

void InsertModel(const rt::RichTextDocument& model, QTextCursor& cursor, double dotsPerInch) {
  cursor.beginEditBlock();
  // Inside the edit block, so that undoing the insertion also brings back the replaced selection.
  cursor.removeSelectedText();
  // The document keeps its own font and colour tables, so the writer leaves out this model's
  // numbers; later reading finds fonts by name and colours by value.
  QtWriter(model, cursor, dotsPerInch, false).Write();
  cursor.endEditBlock();
}

bool IsPlaceholderBlock(const QTextBlock& block) {
  // The mark alone is not enough: once text has been typed into such a block it is a real
  // paragraph, though the property is still there.
  return block.length() == 1 && block.blockFormat().hasProperty(kPlaceholder);
}

rt::ParagraphFormat BlockParagraphFormat(const QTextBlock& block, double dotsPerInch) {
  // The block has to belong to a document, because the reader takes its tables and indent width
  // from there.
  return QtReader(*block.document(), dotsPerInch).ParagraphFormat(block);
}

void SetBlockParagraphFormat(QTextCursor& cursor, const rt::ParagraphFormat& format,
                             double dotsPerInch) {
  // Paragraph formats use neither fonts nor colours, so an empty model will do. The writer keeps a
  // reference to it, so it must outlive the writer.
  const rt::RichTextDocument none;
  QtWriter writer(none, cursor, dotsPerInch, false);
  // The block leaves its old list first; whether it enters one again depends on the new format
  // alone.
  if (QTextList* list = cursor.currentList()) list->remove(cursor.block());
  cursor.setBlockFormat(writer.BlockFormat(format));
  if (format.list == rt::ListKind::None) return;
  // An item joins the list of the block before it when that is of its kind.
  const QTextBlock previous = cursor.block().previous();
  QTextList* before = previous.isValid() ? previous.textList() : nullptr;
  // Only the style is compared, not the level, and a block standing first in the document has no
  // list to join.
  if (before != nullptr && before->format().style() == ListStyle(format)) {
    before->add(cursor.block());
    return;
  }
  cursor.createList(ListFormat(format));
}

rt::RichTextDocument SelectionModel(const QTextCursor& cursor, double dotsPerInch) {
  QTextDocument copy;
  const QTextDocument& source = *cursor.document();
  // Text without a font or size of its own is read with the document's default font, so the copy
  // needs the same one.
  copy.setDefaultFont(source.defaultFont());
  // The fragment's formats carry font and colour numbers that refer to the source's tables.
  copy.setProperty(kFontsProperty, source.property(kFontsProperty));
  copy.setProperty(kColorsProperty, source.property(kColorsProperty));
  // With nothing selected the copy keeps its single empty block, which the reader does not count,
  // so the result has no paragraphs.
  QTextCursor(&copy).insertFragment(QTextDocumentFragment(cursor));
  // The images' pixels stay with the source document.
  for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isImageFormat()) continue;
      const QUrl name(format.toImageFormat().name());
      // Needed for images without stored picture data, which the reader encodes from their pixels.
      // The loop over blocks also reaches those inside tables.
      copy.addResource(QTextDocument::ImageResource, name,
                       source.resource(QTextDocument::ImageResource, name));
    }
  }
  return FromQTextDocument(copy, dotsPerInch);
}

}  // namespace tarvalo::gui
