// Converts between our rich-text document model and Qt's QTextDocument, in both directions.
//
// Model -> Qt: paragraphs become blocks (line breaks U+2028), runs character formats, lists
// QTextLists, consecutive table rows one QTextTable (a row with fewer cells than the table
// has columns spans its last cell over the rest), links anchors, PNG and JPEG pictures
// images; pictures of other kinds show as a framed placeholder of their size. What Qt has no
// place for (the font table's families and character sets, a list item's hanging indent and
// own label, a row's cell edges, a picture's RTF properties and bytes) rides along in user
// properties of the formats and in properties of the QTextDocument, so that converting back
// an unedited document gives the model it came from.
//
// Qt -> model: the reverse; text and formats that came from elsewhere (typed, pasted HTML)
// get font and colour table entries of their own, and images without RTF properties become
// PNG pictures.
//
// Lengths: the model counts twips, Qt pixels at `dotsPerInch` (the screen's logical DPI).
#pragma once

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/richtext/rich_text_document.h"

namespace tarvalo::gui {

// The logical DPI of the primary screen, or 96 without one.
double ScreenDotsPerInch();

double TwipsToPixels(int twips, double dotsPerInch);
int PixelsToTwips(double pixels, double dotsPerInch);

// Replaces the content of `document` by `model`.
void ToQTextDocument(const platform::richtext::RichTextDocument& model, QTextDocument& document,
                     double dotsPerInch = ScreenDotsPerInch());

// The model of the whole document. Text that names no font is given `document`'s default
// font.
platform::richtext::RichTextDocument FromQTextDocument(const QTextDocument& document,
                                                       double dotsPerInch = ScreenDotsPerInch());

// Inserts `model` at `cursor` (replacing its selection), as one undo step.
void InsertModel(const platform::richtext::RichTextDocument& model, QTextCursor& cursor,
                 double dotsPerInch = ScreenDotsPerInch());

// The paragraph format of a block, and a block set to a paragraph format (also its list).
platform::richtext::ParagraphFormat BlockParagraphFormat(const QTextBlock& block,
                                                         double dotsPerInch = ScreenDotsPerInch());
void SetBlockParagraphFormat(QTextCursor& cursor, const platform::richtext::ParagraphFormat& format,
                             double dotsPerInch = ScreenDotsPerInch());

// Whether the block is one of the empty blocks Qt keeps before and after a table, which
// stand for no paragraph of the model.
bool IsPlaceholderBlock(const QTextBlock& block);

// The model of the text `cursor` selects.
platform::richtext::RichTextDocument SelectionModel(const QTextCursor& cursor,
                                                    double dotsPerInch = ScreenDotsPerInch());

}  // namespace tarvalo::gui
