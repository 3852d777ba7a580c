/*
 * Keeps the contents of a rich text view in memory, as paragraphs of single characters that each
 * carry their own format. Loading splits a document's runs into characters, and Document() joins
 * neighbours of equal format into runs again for saving, copying and finding links. Formats refer
 * to shared font, colour and picture tables by index, so text moving in from another document has
 * its indices translated first. Positions and selections count one for a character and one for the
 * end of each paragraph but the last. Typing, cutting and pasting take a snapshot first, then
 * edit, then report the change and the new selection.
 */
#include "platform/ui/headless_rich_text_view.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/richtext/link_detection.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace platform {
namespace {

// Paragraph formats hold indents in twips, ParagraphAttributes in points.
constexpr int kTwipsPerPoint = 20;

// Bytes of the UTF-8 character that starts with `lead`; a stray byte counts as one.
std::size_t CharLength(unsigned char lead) {
  // The tests run from the longest form down, so each line needs only a lower bound. Lead 0xE2
  // gives 3; 0xF9 fails here and gets 1 on the next line; a continuation byte such as 0x82 falls
  // through to the final 1.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::vector<std::string> SplitChars(std::string_view text) {
  std::vector<std::string> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    // A sequence cut short at the end of the text is clipped to what is there: with two bytes left
    // after a three-byte lead was expected, both go into one last piece. The length is at least 1,
    // so the loop always advances.
    std::size_t length =
        std::min(CharLength(static_cast<unsigned char>(text[pos])), text.size() - pos);
    chars.emplace_back(text.substr(pos, length));
    pos += length;
  }
  return chars;
}

int StyleOf(const richtext::CharFormat& format) {
  return (format.bold ? fsBold : 0) | (format.italic ? fsItalic : 0) |
         (format.underline ? fsUnderline : 0);
}

richtext::Color ToDocument(Color color) { return {color.red, color.green, color.blue}; }
Color FromDocument(richtext::Color color) { return {color.red, color.green, color.blue}; }

}  // namespace

HeadlessRichTextView::HeadlessRichTextView(Clipboard& clipboard, Shell& shell)
    : clipboard_(clipboard), shell_(shell) {}

// Replaces the text and its tables only. The selection, the undo list and the modified flag are
// left to the caller, as LoadFromBytes and Clear show.
void HeadlessRichTextView::SetDocument(const richtext::RichTextDocument& document) {
  fonts_ = document.fonts;
  colors_ = document.colors;
  pictures_ = document.pictures;
  paragraphs_.clear();
  for (const richtext::Paragraph& paragraph : document.paragraphs) {
    Para para{paragraph.format, {}};
    for (const richtext::Run& run : paragraph.runs) {
      for (std::string& utf8 : SplitChars(run.text))
        para.chars.push_back({std::move(utf8), run.format});
    }
    paragraphs_.push_back(std::move(para));
  }
  // At least one paragraph must exist: TextLength subtracts one from the count, which would wrap
  // at zero, and PlaceOf falls back on the last paragraph.
  if (paragraphs_.empty()) paragraphs_.push_back(Para{});
}

richtext::RichTextDocument HeadlessRichTextView::Document() const {
  richtext::RichTextDocument document;
  document.fonts = fonts_;
  document.colors = colors_;
  document.pictures = pictures_;
  for (const Para& para : paragraphs_) {
    richtext::Paragraph paragraph{para.format, {}};
    for (const Char& c : para.chars) {
      // Characters of formats bold, bold, plain become two runs. An empty paragraph gets no run at
      // all, so a format held only by an empty run does not survive loading.
      if (paragraph.runs.empty() || !(paragraph.runs.back().format == c.format)) {
        paragraph.runs.push_back({"", c.format});
      }
      paragraph.runs.back().text += c.utf8;
    }
    document.paragraphs.push_back(std::move(paragraph));
  }
  return document;
}

void HeadlessRichTextView::LoadFromBytes(std::string_view bytes) {
  SetDocument(plainText_ ? richtext::ReadPlainText(bytes) : richtext::ReadRichText(bytes));
  // Snapshots hold indices into the tables of the text just replaced, so they must not outlive it.
  undo_.clear();
  modified_ = false;
  if (OnChange) OnChange();
  MoveSelection(0, 0);
}

std::string HeadlessRichTextView::SaveToRtf() const { return richtext::WriteRtf(Document()); }

void HeadlessRichTextView::Clear() {
  SetDocument({});
  undo_.clear();
  modified_ = false;
  if (OnChange) OnChange();
  MoveSelection(0, 0);
}

std::string HeadlessRichTextView::Text() const { return richtext::PlainText(Document()); }

std::size_t HeadlessRichTextView::TextLength() const {
  // Starts with the paragraph ends, one fewer than the paragraphs: "ab" and "c" give 1 + 3 = 4.
  std::size_t length = paragraphs_.size() - 1;
  for (const Para& para : paragraphs_) length += para.chars.size();
  return length;
}

void HeadlessRichTextView::SelectAll() { MoveSelection(0, TextLength()); }

void HeadlessRichTextView::SetSelection(std::size_t start, std::size_t length) {
  std::size_t total = TextLength();
  start = std::min(start, total);
  // Start is clamped first, so the subtraction cannot wrap, and a huge length never gets added to
  // anything. With 10 positions, start 8 and length 5 select 2.
  MoveSelection(start, std::min(length, total - start));
}

void HeadlessRichTextView::MoveSelection(std::size_t start, std::size_t length) {
  // Setting the same selection again is not a move: it raises no event and keeps a format chosen
  // at the caret. On a real move both fields are set before the handler runs, so it reads the new
  // selection.
  bool moved = start != selStart_ || length != selLength_;
  selStart_ = start;
  selLength_ = length;
  if (moved) caretFormat_.reset();
  if (moved && OnSelectionChange) OnSelectionChange();
}

// Turns a position into a paragraph and an index within it. An index equal to the paragraph's size
// means its end. For "ab" and "c", position 2 is the end of the first paragraph, 3 the start of
// the second and 4 its end.
HeadlessRichTextView::Place HeadlessRichTextView::PlaceOf(std::size_t position) const {
  for (std::size_t para = 0; para < paragraphs_.size(); ++para) {
    std::size_t size = paragraphs_[para].chars.size();
    if (position <= size) return {para, position};
    // Position exceeds size here, so taking off the characters and the paragraph end cannot go
    // below zero.
    position -= size + 1;
  }
  return {paragraphs_.size() - 1, paragraphs_.back().chars.size()};
}

// Walks positions, not characters: a paragraph end uses up one step without a call to fn. Over
// "ab" and "c", start 1 and length 3 visit b, the paragraph end and c. The range must lie within
// the text, or the walk would step past the last paragraph. fn must not add or remove characters
// or paragraphs, because the walk holds references to them.
template <typename Fn>
void HeadlessRichTextView::ForEachChar(std::size_t start, std::size_t length, Fn fn) {
  Place place = PlaceOf(start);
  for (std::size_t done = 0; done < length; ++done) {
    Para& para = paragraphs_[place.para];
    if (place.index < para.chars.size()) {
      fn(para.chars[place.index].format);
      ++place.index;
    } else {
      ++place.para;  // the paragraph end
      place.index = 0;
    }
  }
}

// Returns a pointer into paragraphs_, good only until the text is next edited; null when the
// paragraph is empty.
const richtext::CharFormat* HeadlessRichTextView::FirstSelectedFormat() const {
  Place place = PlaceOf(selStart_);
  const Para& para = paragraphs_[place.para];
  // A selection that starts at a paragraph end has no character at that place, so it falls through
  // to the character before, as a bare caret does.
  if (selLength_ > 0 && place.index < para.chars.size()) return &para.chars[place.index].format;
  if (place.index > 0) return &para.chars[place.index - 1].format;
  if (!para.chars.empty()) return &para.chars.front().format;
  return nullptr;
}

// A format set at the caret with nothing selected wins over the text around it; the default format
// serves only an empty paragraph.
richtext::CharFormat HeadlessRichTextView::TypingFormat() const {
  if (caretFormat_) return *caretFormat_;
  const richtext::CharFormat* format = FirstSelectedFormat();
  return format != nullptr ? *format : defaultFormat_;
}

TextFont HeadlessRichTextView::FontOf(const richtext::CharFormat& format) const {
  TextFont font;
  font.name = fonts_.empty() ? baseFont_.name : fonts_[static_cast<std::size_t>(format.font)].name;
  // Sizes are kept in half points and the division drops the half: 25 is shown as 12.
  font.size = format.sizeHalfPoints / 2;
  font.style = StyleOf(format);
  std::optional<richtext::Color> color;
  // Colour indices start at 1, since 0 stands for no colour of its own: index 1 is colors_[0].
  if (format.textColor > 0) color = colors_[static_cast<std::size_t>(format.textColor - 1)];
  font.color = color ? FromDocument(*color) : kBlack;
  return font;
}

TextFont HeadlessRichTextView::Font(FormatTarget target) const {
  if (target == FormatTarget::Default) return FontOf(defaultFormat_);
  return FontOf(TypingFormat());
}

// Finds a font by exact name or appends it, so indices already in use stay right. With an empty
// table, asking for a font other than the base font puts the base font at 0 and the new one at 1,
// and returns 1.
int HeadlessRichTextView::FontIndex(const std::string& name) {
  // Text that named no font was shown in the base font; keep it so.
  if (fonts_.empty()) fonts_.push_back(richtext::Font{baseFont_.name, {}, 0, 0});
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i].name == name) return static_cast<int>(i);
  }
  fonts_.push_back(richtext::Font{name, {}, 0, 0});
  return static_cast<int>(fonts_.size() - 1);
}

int HeadlessRichTextView::ColorIndex(Color color) {
  richtext::Color wanted = ToDocument(color);
  auto it = std::find(colors_.begin(), colors_.end(), wanted);
  // Insert returns an iterator into the table as it is after growing; the old one may no longer be
  // valid for the subtraction below. A new colour after two others yields index 3.
  if (it == colors_.end()) it = colors_.insert(colors_.end(), wanted);
  return static_cast<int>(it - colors_.begin()) + 1;
}

void HeadlessRichTextView::Apply(richtext::CharFormat& format, const FontChange& change) {
  if (change.name) format.font = FontIndex(*change.name);
  if (change.size) format.sizeHalfPoints = *change.size * 2;
  // The style is replaced as a whole, so a bit not set in it turns that attribute off. Strike-out
  // and raised or lowered text are not part of it and stay as they were.
  if (change.style) {
    format.bold = (*change.style & fsBold) != 0;
    format.italic = (*change.style & fsItalic) != 0;
    format.underline = (*change.style & fsUnderline) != 0;
  }
  if (change.color) format.textColor = ColorIndex(*change.color);
}

void HeadlessRichTextView::ChangeFont(FormatTarget target, const FontChange& change) {
  if (target == FormatTarget::Default) {
    Apply(defaultFormat_, change);
  } else if (selLength_ == 0) {
    // With nothing selected the text stays untouched: the changed format waits in caretFormat_
    // until ReplaceSelection uses it for the next text typed or the caret moves away.
    richtext::CharFormat format = TypingFormat();
    Apply(format, change);
    caretFormat_ = format;
  } else {
    // Apply may add to the font and colour tables during the walk, but not to paragraphs_, so the
    // references ForEachChar holds stay valid.
    ForEachChar(selStart_, selLength_,
                [&](richtext::CharFormat& format) { Apply(format, change); });
    Changed();
  }
}

std::optional<Color> HeadlessRichTextView::SelectionBackColor() const {
  const richtext::CharFormat* format = FirstSelectedFormat();
  if (format == nullptr || format->backColor == 0) return std::nullopt;
  return FromDocument(colors_[static_cast<std::size_t>(format->backColor - 1)]);
}

void HeadlessRichTextView::SetSelectionBackColor(Color color) {
  // Looked up once before the walk, as every selected character gets the same index.
  int index = ColorIndex(color);
  ForEachChar(selStart_, selLength_,
              [&](richtext::CharFormat& format) { format.backColor = index; });
  if (selLength_ > 0) Changed();
}

// Characters keep their own formats; the base font's name shows through only while the font table
// is empty.
void HeadlessRichTextView::ChangeBaseFont(const FontChange& change) {
  if (change.name) baseFont_.name = *change.name;
  if (change.size) baseFont_.size = *change.size;
  if (change.style) baseFont_.style = *change.style;
  if (change.color) baseFont_.color = *change.color;
}

ParagraphAttributes HeadlessRichTextView::Paragraph() const {
  const richtext::ParagraphFormat& format = paragraphs_[PlaceOf(selStart_).para].format;
  ParagraphAttributes attributes;
  // TextAlignment is given no justified value here, so a justified paragraph reads as left
  // aligned.
  attributes.alignment = format.alignment == richtext::Alignment::Right    ? TextAlignment::Right
                         : format.alignment == richtext::Alignment::Centre ? TextAlignment::Centre
                                                                           : TextAlignment::Left;
  attributes.bullet = format.list == richtext::ListKind::Bullet;
  // The two sides measure indents differently. The document's left indent places the following
  // lines and its first indent is relative to that; the attributes place the first line and give
  // the following lines relative to it. Left 720 and first -360 twips become first 18 and left 18
  // points. Fractions of a point are dropped.
  attributes.firstIndent = (format.leftIndent + format.firstIndent) / kTwipsPerPoint;
  attributes.leftIndent = -format.firstIndent / kTwipsPerPoint;
  attributes.rightIndent = format.rightIndent / kTwipsPerPoint;
  return attributes;
}

void HeadlessRichTextView::SetParagraph(const ParagraphAttributes& paragraph) {
  // Only the parts that differ are written, so that a justified paragraph or indents finer
  // than a point survive a change of its bullet.
  ParagraphAttributes old = Paragraph();
  std::size_t first = PlaceOf(selStart_).para;
  // A selection that ends right at the start of a paragraph takes that paragraph in too.
  std::size_t last = PlaceOf(selStart_ + selLength_).para;
  for (std::size_t i = first; i <= last; ++i) {
    richtext::ParagraphFormat& format = paragraphs_[i].format;
    if (paragraph.alignment != old.alignment) {
      format.alignment = paragraph.alignment == TextAlignment::Right ? richtext::Alignment::Right
                         : paragraph.alignment == TextAlignment::Centre
                             ? richtext::Alignment::Centre
                             : richtext::Alignment::Left;
    }
    if (paragraph.bullet != old.bullet) {
      // A numbered paragraph reads as having no bullet, so its numbering stays until the bullet
      // attribute itself changes.
      format.list = paragraph.bullet ? richtext::ListKind::Bullet : richtext::ListKind::None;
    }
    if (paragraph.firstIndent != old.firstIndent || paragraph.leftIndent != old.leftIndent) {
      // Both indents are written together because the document's left indent is the sum of the two
      // attributes: 18 and 18 points give back 720 and -360 twips.
      format.leftIndent = (paragraph.firstIndent + paragraph.leftIndent) * kTwipsPerPoint;
      format.firstIndent = -paragraph.leftIndent * kTwipsPerPoint;
    }
    if (paragraph.rightIndent != old.rightIndent) {
      format.rightIndent = paragraph.rightIndent * kTwipsPerPoint;
    }
  }
  Changed();
}

// Must run before the edit, while text and selection are still the old ones. Fonts and colours go
// along because the saved formats index them. Pictures do not: ReplaceSelection only appends to
// pictures_, so the picture numbers in restored text still hold.
void HeadlessRichTextView::RememberForUndo() {
  undo_.push_back(Snapshot{paragraphs_, fonts_, colors_, selStart_, selLength_});
}

void HeadlessRichTextView::Changed() {
  modified_ = true;
  if (OnChange) OnChange();
}

void HeadlessRichTextView::Undo() {
  if (readOnly_ || undo_.empty()) return;
  Snapshot snapshot = std::move(undo_.back());
  undo_.pop_back();
  paragraphs_ = std::move(snapshot.paragraphs);
  fonts_ = std::move(snapshot.fonts);
  colors_ = std::move(snapshot.colors);
  // Undoing counts as a change, so the view is marked modified even when the text is back to what
  // was loaded.
  Changed();
  // The saved selection counts positions in the restored text, so it is set after that text is in
  // place.
  MoveSelection(snapshot.selStart, snapshot.selLength);
}

richtext::RichTextDocument HeadlessRichTextView::SelectionDocument() const {
  Place from = PlaceOf(selStart_);
  Place to = PlaceOf(selStart_ + selLength_);
  // A scratch view without handlers lets Document() build the runs without raising events. It
  // takes the tables whole, so the copied formats need no translation.
  HeadlessRichTextView copy(clipboard_, shell_);
  copy.fonts_ = fonts_;
  copy.colors_ = colors_;
  copy.pictures_ = pictures_;
  copy.paragraphs_.assign(paragraphs_.begin() + static_cast<std::ptrdiff_t>(from.para),
                          paragraphs_.begin() + static_cast<std::ptrdiff_t>(to.para) + 1);
  std::vector<Char>& lastChars = copy.paragraphs_.back().chars;
  // The end is cut before the start because both may be in one paragraph, and to.index counts from
  // its uncut beginning. Positions 2 to 4 of "abcdef" leave "abcd", then "cd".
  lastChars.erase(lastChars.begin() + static_cast<std::ptrdiff_t>(to.index), lastChars.end());
  std::vector<Char>& firstChars = copy.paragraphs_.front().chars;
  firstChars.erase(firstChars.begin(),
                   firstChars.begin() + static_cast<std::ptrdiff_t>(from.index));
  return copy.Document();
}

// Joins what precedes the selection to what follows it; the joined paragraph keeps the first one's
// format. In "abc" and "def", removing positions 1 to 5 leaves "aef". It raises no event, so
// callers report the change.
void HeadlessRichTextView::DeleteSelection() {
  Place from = PlaceOf(selStart_);
  Place to = PlaceOf(selStart_ + selLength_);
  Para& first = paragraphs_[from.para];
  // Copied before anything is erased, since first and last may be the same paragraph.
  std::vector<Char> tail(paragraphs_[to.para].chars.begin() + static_cast<std::ptrdiff_t>(to.index),
                         paragraphs_[to.para].chars.end());
  first.chars.erase(first.chars.begin() + static_cast<std::ptrdiff_t>(from.index),
                    first.chars.end());
  first.chars.insert(first.chars.end(), tail.begin(), tail.end());
  paragraphs_.erase(paragraphs_.begin() + static_cast<std::ptrdiff_t>(from.para) + 1,
                    paragraphs_.begin() + static_cast<std::ptrdiff_t>(to.para) + 1);
  selLength_ = 0;
}

void HeadlessRichTextView::ReplaceSelection(const richtext::RichTextDocument& fragment,
                                            bool keepFormats) {
  // Read before the deletion, which may remove the very character the format comes from.
  richtext::CharFormat typing = TypingFormat();
  DeleteSelection();
  Place at = PlaceOf(selStart_);
  // The text behind the caret is set aside and comes back after the last inserted paragraph, so
  // the fragment ends up between the two halves.
  std::vector<Char> tail(paragraphs_[at.para].chars.begin() + static_cast<std::ptrdiff_t>(at.index),
                         paragraphs_[at.para].chars.end());
  paragraphs_[at.para].chars.resize(at.index);
  std::size_t para = at.para;
  std::size_t inserted = 0;
  for (std::size_t i = 0; i < fragment.paragraphs.size(); ++i) {
    if (i > 0) {
      // Each new paragraph takes the format of the one it follows; the fragment's own paragraph
      // formats are not used.
      paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(para) + 1,
                         Para{paragraphs_[para].format, {}});
      ++para;
      ++inserted;
    }
    for (const richtext::Run& run : fragment.paragraphs[i].runs) {
      richtext::CharFormat format = typing;
      if (keepFormats) {
        format = run.format;
        // The fragment's indices count in its own tables, so the font is matched by name. A
        // fragment without fonts takes the typing font, or index 0 while this view has no font
        // table either.
        format.font =
            fragment.fonts.empty()
                ? (fonts_.empty() ? 0 : typing.font)
                : FontIndex(fragment.fonts[static_cast<std::size_t>(run.format.font)].name);
        auto mapColor = [&](int index) {
          return index == 0 ? 0
                            : ColorIndex(FromDocument(
                                  fragment.colors[static_cast<std::size_t>(index - 1)]));
        };
        format.textColor = mapColor(run.format.textColor);
        format.backColor = mapColor(run.format.backColor);
        if (const richtext::Picture* picture = fragment.PictureAt(run.format.picture)) {
          pictures_.push_back(*picture);
          // Picture numbers start at 1, so the new size is the number of the picture just
          // appended.
          format.picture = static_cast<int>(pictures_.size());
        } else {
          format.picture = 0;
        }
      }
      for (std::string& utf8 : SplitChars(run.text)) {
        paragraphs_[para].chars.push_back({std::move(utf8), format});
        ++inserted;
      }
    }
  }
  paragraphs_[para].chars.insert(paragraphs_[para].chars.end(), tail.begin(), tail.end());
  Changed();
  // Paragraph ends were counted along with the characters, so the caret lands right behind the
  // insertion: "ab" and "c" move it by 4.
  selStart_ += inserted;
  selLength_ = 0;
  caretFormat_.reset();
  // Raised directly, because DeleteSelection has already set selLength_ to 0: replacing a
  // selection with nothing would not look like a move to MoveSelection.
  if (OnSelectionChange) OnSelectionChange();
}

void HeadlessRichTextView::TypeText(std::string_view text) {
  if (readOnly_) return;
  RememberForUndo();
  richtext::RichTextDocument fragment;
  fragment.paragraphs.emplace_back();
  for (char c : text) {
    // Only the line feed starts a paragraph, so CR LF makes one break and not two.
    if (c == '\r') continue;
    if (c == '\n') {
      fragment.paragraphs.emplace_back();
      continue;
    }
    std::vector<richtext::Run>& runs = fragment.paragraphs.back().runs;
    if (runs.empty()) runs.emplace_back();
    // Bytes are collected singly; ReplaceSelection splits the finished run into whole UTF-8
    // characters.
    runs.back().text += c;
  }
  ReplaceSelection(fragment, false);
}

void HeadlessRichTextView::CopyToClipboard() {
  if (selLength_ == 0) return;
  richtext::RichTextDocument selection = SelectionDocument();
  std::string plain = richtext::PlainText(selection);
  plain.pop_back();  // the selection's last paragraph has no end of its own
  clipboard_.SetContent(plain, plainText_ ? std::string() : richtext::WriteRtf(selection));
}

void HeadlessRichTextView::CutToClipboard() {
  if (readOnly_ || selLength_ == 0) return;
  // Copying comes first, since it needs the selection that DeleteSelection clears.
  CopyToClipboard();
  RememberForUndo();
  DeleteSelection();
  Changed();
  if (OnSelectionChange) OnSelectionChange();
}

void HeadlessRichTextView::PasteFromClipboard() {
  if (readOnly_) return;
  std::string rtf = clipboard_.Rtf();
  bool rich = !plainText_ && !rtf.empty();
  std::string plain = clipboard_.PlainText();
  // With nothing to paste, the selected text is kept and no undo step is added.
  if (!rich && plain.empty()) return;
  // TypeText takes its own snapshot, so the one below belongs to the rich path alone; otherwise a
  // plain paste would need two undos.
  if (!rich) return TypeText(plain);
  RememberForUndo();
  ReplaceSelection(richtext::ReadRtf(rtf), true);
}

void HeadlessRichTextView::Print(const std::string& jobTitle) {
  // Records the job with the text as it is now, so later edits do not alter it.
  printJobs_.push_back(PrintJob{jobTitle, Text()});
}

// Searches the current text afresh on each call, one paragraph at a time, so no link reaches over
// a paragraph end. Link targets stored in character formats are not consulted.
std::vector<std::string> HeadlessRichTextView::Links() const {
  std::vector<std::string> links;
  if (!linkDetection_) return links;
  for (const richtext::Paragraph& paragraph : Document().paragraphs) {
    for (richtext::LinkRange& link : richtext::DetectLinks(paragraph.Text())) {
      links.push_back(std::move(link.text));
    }
  }
  return links;
}

void HeadlessRichTextView::ClickLink(const std::string& text) {
  std::vector<std::string> links = Links();
  // With link detection off the list is empty, so any click is refused.
  if (std::find(links.begin(), links.end(), text) == links.end()) {
    throw std::invalid_argument("no link '" + text + "' in the view");
  }
  bool openByShell = true;
  if (OnLinkClick) OnLinkClick(text, openByShell);
  // Without a handler the shell opens the link; with one, the value of openByShell after the call
  // decides.
  if (openByShell) shell_.OpenLink(text);
}

}  // namespace platform
