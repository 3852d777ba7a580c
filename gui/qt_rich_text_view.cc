/*
 * Shows and edits rich text in a QTextEdit while callers deal in a model document, RTF or plain
 * text, and in positions counted in code points. Load builds a new QTextDocument from the model
 * and swaps it in; Document reads the model back, and saving, copying and Text() go through such a
 * model. Spans() maps the callers' positions to Qt's UTF-16 positions and is dropped at each
 * change of the document. Edits and caret moves arrive as Qt signals and leave through Raise,
 * which keeps a handler's exceptions out of Qt's code. Links come from hyperlink fields and, if
 * switched on, from detection in the text; the highlighter, the mouse and Links() share that
 * detection.
 */
#include "gui/qt_rich_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextList>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

#include "gui/qt_controls.h"
#include "gui/rich_text_document_converter.h"
#include "platform/richtext/html_writer.h"
#include "platform/richtext/link_detection.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace tarvalo::gui {
namespace {

namespace rt = platform::richtext;

// The model's indents are in twips and those of ParagraphAttributes in points: 720 twips are 36
// points.
constexpr int kTwipsPerPoint = 20;
constexpr double kSmallestPointSize = 0.5;
// The clipboard's names for RTF: the one of other desktop programs and the registered type.
const QString kRtfMime = QStringLiteral("text/rtf");
const QString kRtfMimeAlias = QStringLiteral("application/rtf");

bool IsLowSurrogate(QChar c) { return c.isLowSurrogate(); }

// Counts UTF-16 units without the second halves of surrogate pairs: a letter and an emoji are
// three units but two code points.
std::size_t CodePoints(const QString& text) {
  return static_cast<std::size_t>(text.size() - std::count_if(text.begin(), text.end(), IsLowSurrogate));
}

// The UTF-16 offset of code point `index` of `text`.
int Utf16Offset(const QString& text, std::size_t index) {
  // Stops at the end of the text if index is too large. For an emoji followed by a letter, index 1
  // gives offset 2 and index 2 gives 3.
  int offset = 0;
  for (std::size_t i = 0; i < index && offset < text.size(); ++i) {
    offset += text.at(offset).isHighSurrogate() && offset + 1 < text.size() ? 2 : 1;
  }
  return offset;
}

// A detected link of a block: UTF-16 offsets in the block's text.
struct BlockLink {
  int start = 0;
  int length = 0;
  std::string text;
};

// The links DetectLinks finds in a block's text; line separators are blanks there, and an
// optional hyphen inside a link is not part of its text.
std::vector<BlockLink> DetectBlockLinks(const QString& text) {
  std::string utf8;
  // DetectLinks works on UTF-8 bytes, while Qt wants UTF-16 offsets, so the text is converted
  // character by character and the origin of each byte is noted. In "é www" the é fills bytes 0
  // and 1, both from offset 0, and the first w is byte 3 from offset 2.
  std::vector<int> offsets;  // UTF-16 offset of each byte of utf8
  for (int i = 0; i < text.size();) {
    const int units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QString character = text.mid(i, units);
    // U+2028 is the line break Qt keeps inside a block; the model has its own character for it.
    if (character == QChar(0x2028)) character = QChar(rt::kLineBreak);
    const QByteArray bytes = character.toUtf8();
    for (int b = 0; b < bytes.size(); ++b) offsets.push_back(i);
    utf8.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    i += units;
  }
  // One entry past the last byte, so that a link reaching the end of the text finds its end
  // offset.
  offsets.push_back(static_cast<int>(text.size()));
  std::vector<BlockLink> links;
  for (rt::LinkRange& range : rt::DetectLinks(utf8)) {
    const int start = offsets[range.start];
    const int end = offsets[range.start + range.length];
    std::string linkText;
    // The hyphens are left out of the link's text only; start and length still cover them, so the
    // whole link is drawn and can be clicked.
    for (std::size_t pos = 0; pos < range.text.size();) {
      if (std::string_view(range.text).substr(pos).starts_with(rt::kOptionalHyphenUtf8)) {
        pos += rt::kOptionalHyphenUtf8.size();
      } else {
        linkText += range.text[pos++];
      }
    }
    links.push_back(BlockLink{start, end - start, std::move(linkText)});
  }
  return links;
}

platform::Color ToColor(const QColor& color) {
  return {static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
          static_cast<uint8_t>(color.blue())};
}

QColor ToQColor(platform::Color color) { return QColor(color.red, color.green, color.blue); }

// Sets just the properties that the change names, so merging the result leaves the others as they
// are in the text.
QTextCharFormat ChangeFormat(const platform::FontChange& change) {
  QTextCharFormat format;
  if (change.name) format.setFontFamilies({DesktopFontFamily(*change.name)});
  // A size of 0 is the smallest the text holds, half a point, which reads back as 0.
  if (change.size) format.setFontPointSize(*change.size > 0 ? *change.size : kSmallestPointSize);
  if (change.style) {
    // A style sets all three properties, on or off, so that a flag it lacks is removed from the
    // text.
    format.setFontWeight((*change.style & platform::fsBold) != 0 ? QFont::Bold : QFont::Normal);
    format.setFontItalic((*change.style & platform::fsItalic) != 0);
    format.setFontUnderline((*change.style & platform::fsUnderline) != 0);
  }
  if (change.color) format.setForeground(ToQColor(*change.color));
  return format;
}

}  // namespace

// Draws the detected links of each block as links; the document's formats stay as they are.
class LinkHighlighter : public QSyntaxHighlighter {
 public:
  // Owned by the view: the documents come and go with each load.
  explicit LinkHighlighter(QObject* owner) : QSyntaxHighlighter(owner) {
    // The highlighter's formats lie over the layout and are not part of the document, so neither
    // Document() nor undo sees them.
    format_.setFontUnderline(true);
    format_.setForeground(QColor(0, 0, 0xee));
  }

  void SetEnabled(bool enabled) {
    // Drawing the links again goes through the whole document, so a call that changes nothing
    // stops here.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    rehighlight();
  }

 protected:
  // Hyperlink fields always look like links; detected links while detection is on.
  void highlightBlock(const QString& text) override {
    for (auto it = currentBlock().begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.charFormat().isAnchor() && !fragment.charFormat().anchorHref().isEmpty()) {
        // A fragment's position counts from the start of the document, but setFormat wants one
        // within the block.
        setFormat(fragment.position() - currentBlock().position(), fragment.length(), format_);
      }
    }
    if (!enabled_) return;
    for (const BlockLink& link : DetectBlockLinks(text)) setFormat(link.start, link.length, format_);
  }

 private:
  bool enabled_ = false;
  QTextCharFormat format_;
};

// The QTextEdit with our clipboard formats and the link clicks.
class RichTextEdit : public QTextEdit {
 public:
  RichTextEdit(QtRichTextView& view, QWidget* parent) : QTextEdit(parent), view_(view) {
    // Moves must arrive with no button pressed too, or the pointer would not change over a link.
    setMouseTracking(true);
  }

 protected:
  // Qt calls this for copy, cut and drag. The formats are written from one model of the selection,
  // so they agree with each other.
  QMimeData* createMimeDataFromSelection() const override {
    auto* data = new QMimeData;
    const rt::RichTextDocument selection = SelectionModel(textCursor());
    std::string plain = rt::PlainText(selection);
    if (!plain.empty()) plain.pop_back();  // the selection's last paragraph has no end
    data->setText(QString::fromStdString(plain));
    // A plain-text view offers text alone, so its fonts do not travel to other programs.
    if (!view_.plainText_) {
      const QByteArray rtf = QByteArray::fromStdString(rt::WriteRtf(selection));
      data->setData(kRtfMime, rtf);
      data->setData(kRtfMimeAlias, rtf);
      data->setHtml(QString::fromStdString(rt::WriteHtml(selection)));
    }
    return data;
  }

  // QTextEdit does not know RTF by itself and would refuse a clipboard that holds nothing else.
  bool canInsertFromMimeData(const QMimeData* source) const override {
    return source->hasText() || source->hasHtml() || source->hasFormat(kRtfMime) ||
           source->hasFormat(kRtfMimeAlias) || QTextEdit::canInsertFromMimeData(source);
  }

  // Rich text first: RTF, then HTML; plain text when there is nothing else or the view
  // holds plain text.
  void insertFromMimeData(const QMimeData* source) override {
    if (isReadOnly()) return;
    // textCursor() returns a copy, so after inserting it has to be set again to put the caret
    // behind the new text.
    QTextCursor cursor = textCursor();
    if (!view_.plainText_) {
      const QString rtfFormat = source->hasFormat(kRtfMime)        ? kRtfMime
                                : source->hasFormat(kRtfMimeAlias) ? kRtfMimeAlias
                                                                   : QString();
      if (!rtfFormat.isEmpty()) {
        const QByteArray rtf = source->data(rtfFormat);
        InsertModel(rt::ReadRtf(std::string_view(rtf.constData(), static_cast<std::size_t>(rtf.size()))),
                    cursor);
        setTextCursor(cursor);
        return;
      }
      if (source->hasHtml()) {
        cursor.insertFragment(QTextDocumentFragment::fromHtml(source->html(), document()));
        setTextCursor(cursor);
        return;
      }
    }
    if (source->hasText()) {
      // The text takes the format at the caret.
      cursor.insertText(source->text());
      setTextCursor(cursor);
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    // The link is noted before QTextEdit handles the press and moves the caret.
    if (event->button() == Qt::LeftButton) view_.LinkPressed(HitPosition(event->position().toPoint()));
    QTextEdit::mousePressEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QTextEdit::mouseReleaseEvent(event);
    // QTextEdit finishes the click first, so an OnLinkClick handler sees the caret and the
    // selection in their final state.
    if (event->button() == Qt::LeftButton) view_.LinkReleased(HitPosition(event->position().toPoint()));
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    QTextEdit::mouseMoveEvent(event);
    // Set again on each move, after QTextEdit has had its chance to choose a pointer.
    const bool overLink = view_.LinkAt(HitPosition(event->position().toPoint())).has_value();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor
                                   : (isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor));
  }

 private:
  // The document position of the character under a point of the viewport, or -1.
  int HitPosition(QPoint point) const {
    // The layout counts from the top of the document: at y 10 in a view scrolled by 300 the hit is
    // tested at 310. ExactHit gives -1 beside the text instead of the nearest character.
    const QPointF inDocument(point.x() + horizontalScrollBar()->value(),
                             point.y() + verticalScrollBar()->value());
    return document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
  }

  QtRichTextView& view_;
};

QtRichTextView::QtRichTextView(QWidget* parent)
    : edit_(new RichTextEdit(*this, parent)), highlighter_(new LinkHighlighter(this)) {
  highlighter_->setDocument(edit_->document());
  edit_->setAcceptRichText(true);
  // The Tab key types a tab instead of moving to the next control.
  edit_->setTabChangesFocus(false);
  // This connection belongs to the document, not to the editor, so Load has to make it anew for
  // the document it puts in.
  QObject::connect(edit_->document(), &QTextDocument::contentsChanged, this,
                   [this] { DocumentChanged(); });
  // A caret move and a change of selection have a signal each and often come together;
  // SelectionMaybeChanged drops the repeats.
  QObject::connect(edit_, &QTextEdit::cursorPositionChanged, this, [this] { SelectionMaybeChanged(); });
  QObject::connect(edit_, &QTextEdit::selectionChanged, this, [this] { SelectionMaybeChanged(); });
  // The view goes with its widget when a window owns the widget.
  QObject::connect(edit_, &QObject::destroyed, this, [this] { edit_ = nullptr; });
}

// edit_ is null here if a window has already destroyed the widget. Otherwise the connections go
// first, and the widget is deleted only if it has no parent to do so.
QtRichTextView::~QtRichTextView() {
  if (edit_ != nullptr) {
    QObject::disconnect(edit_, nullptr, this, nullptr);
    QObject::disconnect(edit_->document(), nullptr, this, nullptr);
    if (edit_->parent() == nullptr) delete edit_;
  }
}

QTextEdit* QtRichTextView::Widget() const { return edit_; }

// The text is built in a document of its own, without a layout, and then handed to the
// editor: that is several times faster than inserting into the shown document, where each
// insertion and each link drawn lays out its block again.
void QtRichTextView::Load(const rt::RichTextDocument& document) {
  // Silences DocumentChanged and SelectionMaybeChanged during the swap, so that a load raises
  // OnChange once, when the new text is in place.
  loading_ = true;
  QTextDocument* old = edit_->document();
  auto* replacement = new QTextDocument(edit_);
  // The base font lives in the document, so without this a load would undo ChangeBaseFont.
  replacement->setDefaultFont(old->defaultFont());
  replacement->setIndentWidth(old->indentWidth());
  replacement->setDocumentMargin(old->documentMargin());
  ToQTextDocument(document, *replacement);
  // The old document must not report changes while it is replaced and deleted.
  QObject::disconnect(old, nullptr, this, nullptr);
  // Links are drawn before the editor lays the text out, so that no block is laid out twice.
  highlighter_->setDocument(replacement);
  // Setting the document only schedules this pass for the event loop; here it has to run before
  // the layout.
  highlighter_->rehighlight();
  // The editor deletes its first document itself; the ones given to it are ours.
  const bool ours = old->parent() == edit_;
  edit_->setDocument(replacement);
  // An old document owned by the editor itself may be gone by now, which is why its parent was
  // asked before the swap.
  if (ours) delete old;
  QObject::connect(replacement, &QTextDocument::contentsChanged, this, [this] { DocumentChanged(); });
  // A text just loaded counts as unmodified.
  edit_->document()->setModified(false);
  QTextCursor start(edit_->document());
  edit_->setTextCursor(start);
  // The spans describe the old document, and the new one was filled before its signal was
  // connected.
  spansValid_ = false;
  loading_ = false;
  if (OnChange) Raise(OnChange);
  // Raises OnSelectionChange only if the selection differs from the last one reported: a caret
  // that was at 0 and still is gives no event.
  SelectionMaybeChanged();
}

void QtRichTextView::LoadFromBytes(std::string_view bytes) {
  Load(plainText_ ? rt::ReadPlainText(bytes) : rt::ReadRichText(bytes));
}

std::string QtRichTextView::SaveToRtf() const { return rt::WriteRtf(Document()); }

// Converts the whole document at each call, and so do Text() and SaveToRtf(), which build on it.
rt::RichTextDocument QtRichTextView::Document() const { return FromQTextDocument(*edit_->document()); }

// Goes through Load, so the undo history is lost along with the text, and OnChange is raised.
void QtRichTextView::Clear() { Load(rt::RichTextDocument{}); }

std::string QtRichTextView::Text() const { return rt::PlainText(Document()); }

// Lists for each paragraph its Qt position, its position in the callers' count and its length in
// code points. The list stays valid until the document changes, so a caller must not keep the
// reference across an edit.
const std::vector<QtRichTextView::Span>& QtRichTextView::Spans() const {
  if (spansValid_) return spans_;
  spans_.clear();
  std::size_t position = 0;
  for (QTextBlock block = edit_->document()->begin(); block.isValid(); block = block.next()) {
    // The empty blocks Qt keeps around tables are no paragraphs.
    if (IsPlaceholderBlock(block)) continue;
    const std::size_t length = CodePoints(block.text());
    spans_.push_back(Span{block.position(), position, length});
    // The end of a paragraph counts as one position: for "ab" and "cde" the spans start at 0 and
    // 3.
    position += length + 1;
  }
  // The list is never empty, so back() and the searches below need no check.
  if (spans_.empty()) spans_.push_back(Span{0, 0, 0});
  spansValid_ = true;
  return spans_;
}

std::size_t QtRichTextView::TextLength() const {
  // The end of the last paragraph does not count: "ab" and "cde" give 3 + 3 = 6.
  const Span& last = Spans().back();
  return last.start + last.length;
}

// Finds the last span that starts at or before the position. One exists because the first starts
// at 0. With "ab" and "cde", position 4 falls in the span starting at 3, with offset 1.
int QtRichTextView::ToQtPosition(std::size_t position) const {
  const std::vector<Span>& spans = Spans();
  auto it = std::upper_bound(spans.begin(), spans.end(), position,
                             [](std::size_t value, const Span& span) { return value < span.start; });
  const Span& span = *std::prev(it);
  // A position beyond the paragraph's text is taken as its end.
  const std::size_t offset = std::min(position - span.start, span.length);
  const QTextBlock block = edit_->document()->findBlock(span.qtStart);
  return span.qtStart + Utf16Offset(block.text(), offset);
}

std::size_t QtRichTextView::FromQtPosition(int qtPosition) const {
  const std::vector<Span>& spans = Spans();
  auto it = std::upper_bound(spans.begin(), spans.end(), qtPosition,
                             [](int value, const Span& span) { return value < span.qtStart; });
  // A Qt position before the first paragraph, as in a placeholder block, maps to 0.
  if (it == spans.begin()) return 0;
  const Span& span = *std::prev(it);
  const QTextBlock block = edit_->document()->findBlock(span.qtStart);
  const QString prefix = block.text().left(qtPosition - span.qtStart);
  // The limit maps a position in a placeholder block after this paragraph to the paragraph's end.
  return span.start + std::min(CodePoints(prefix), span.length);
}

void QtRichTextView::SelectAll() {
  edit_->selectAll();
  SelectionMaybeChanged();
}

void QtRichTextView::SetSelection(std::size_t start, std::size_t length) {
  const std::size_t total = TextLength();
  // The start is limited first, so that total - start cannot fall below zero: with a total of 6,
  // start 10 and length 5 become 6 and 0.
  start = std::min(start, total);
  length = std::min(length, total - start);
  QTextCursor cursor(edit_->document());
  cursor.setPosition(ToQtPosition(start));
  // Moves the caret to the end while the anchor stays at the start, which selects what lies
  // between.
  cursor.setPosition(ToQtPosition(start + length), QTextCursor::KeepAnchor);
  edit_->setTextCursor(cursor);
  SelectionMaybeChanged();
}

std::size_t QtRichTextView::SelStart() const {
  return FromQtPosition(edit_->textCursor().selectionStart());
}

std::size_t QtRichTextView::SelLength() const {
  const QTextCursor cursor = edit_->textCursor();
  // Subtracts the converted positions, not Qt's, so surrogate pairs count once and placeholder
  // blocks do not count.
  return FromQtPosition(cursor.selectionEnd()) - FromQtPosition(cursor.selectionStart());
}

bool QtRichTextView::ReadOnly() const { return edit_->isReadOnly(); }

void QtRichTextView::SetReadOnly(bool readOnly) {
  edit_->setReadOnly(readOnly);
  // A read-only text can still be selected and copied.
  if (readOnly) {
    // Must come after setReadOnly, which sets interaction flags of its own.
    edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
}

bool QtRichTextView::Modified() const { return edit_->document()->isModified(); }

void QtRichTextView::SetModified(bool modified) { edit_->document()->setModified(modified); }

void QtRichTextView::DocumentChanged() {
  // Comes before the test of loading_, because the spans go stale whoever made the change.
  spansValid_ = false;
  if (loading_) return;
  if (OnChange) Raise(OnChange);
}

// Handlers run inside Qt's signal and event code, which exceptions must not cross. What a handler
// throws goes to onError, or to the log if there is none; the caller is not told.
void QtRichTextView::Raise(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    if (onError) {
      onError(std::current_exception());
      return;
    }
    try {
      // Throws the current exception again to learn its type, since only a std::exception has a
      // message to log.
      throw;
    } catch (const std::exception& error) {
      qCritical("%s", error.what());
    } catch (...) {
      qCritical("An unknown error in a handler of the rich-text view.");
    }
  }
}

void QtRichTextView::SelectionMaybeChanged() {
  if (loading_ || edit_ == nullptr) return;
  // Comes before the comparison, because the format for typing may need mending even when the
  // reported position is the same.
  EndLinkAtCaret();
  const std::size_t start = SelStart();
  const std::size_t length = SelLength();
  if (start == reportedStart_ && length == reportedLength_) return;
  // Stored before the handler runs, so that a handler which moves the selection is compared with
  // the new state.
  reportedStart_ = start;
  reportedLength_ = length;
  if (OnSelectionChange) Raise(OnSelectionChange);
}

QTextCursor QtRichTextView::SelectionCursor() const { return edit_->textCursor(); }

// Text typed right after a hyperlink is not part of it.
void QtRichTextView::EndLinkAtCaret() {
  const QTextCursor cursor = edit_->textCursor();
  // Matters only for a caret whose typing format is a link; a selection is left alone.
  if (cursor.hasSelection() || !edit_->currentCharFormat().isAnchor()) return;
  QTextCursor next = cursor;
  // After the step, charFormat() is that of the character following the caret. If it has the same
  // target, the caret is inside the link. A step to a block start has only crossed a paragraph
  // end, so the link ended at the caret.
  if (next.movePosition(QTextCursor::NextCharacter) && !next.atBlockStart() &&
      next.charFormat().anchorHref() == edit_->currentCharFormat().anchorHref()) {
    return;  // inside the link
  }
  QTextCharFormat format = edit_->currentCharFormat();
  // Changes only the format for text to be typed, and keeps its font and colour.
  format.setAnchor(false);
  format.clearProperty(QTextFormat::AnchorHref);
  edit_->setCurrentCharFormat(format);
}

// The format of the selection's first character; at the caret, that of typed text.
QTextCharFormat QtRichTextView::TargetFormat(platform::FormatTarget target) const {
  if (target == platform::FormatTarget::Default) return defaultFormat_;
  QTextCursor cursor = SelectionCursor();
  if (!cursor.hasSelection()) return edit_->currentCharFormat();
  QTextCursor first(edit_->document());
  first.setPosition(cursor.selectionStart());
  // charFormat() describes the character before the cursor, so the cursor has to step over the
  // first selected one.
  first.movePosition(QTextCursor::NextCharacter);
  return first.charFormat();
}

platform::TextFont QtRichTextView::FontOf(const QTextCharFormat& format) const {
  const platform::TextFont base = BaseFont();
  // Starts from the base font and replaces only what the format sets itself.
  platform::TextFont font = base;
  const QStringList families = format.fontFamilies().toStringList();
  if (!families.isEmpty()) font.name = families.front().toStdString();
  // Cuts off fractions: 10.5 reads as 10, and the half point that stands for size 0 reads as 0
  // again.
  if (format.fontPointSize() > 0) font.size = static_cast<int>(format.fontPointSize());
  if (format.hasProperty(QTextFormat::FontWeight) || format.hasProperty(QTextFormat::FontItalic) ||
      format.hasProperty(QTextFormat::TextUnderlineStyle)) {
    // If the format sets one of the three, all of them come from it: italic text over a bold base
    // font without a weight of its own reads as italic, not as bold italic.
    font.style = (format.fontWeight() >= QFont::DemiBold ? platform::fsBold : 0) |
                 (format.fontItalic() ? platform::fsItalic : 0) |
                 (format.fontUnderline() ? platform::fsUnderline : 0);
  }
  if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
    font.color = ToColor(format.foreground().color());
  return font;
}

platform::TextFont QtRichTextView::Font(platform::FormatTarget target) const {
  return FontOf(TargetFormat(target));
}

void QtRichTextView::MergeFormat(platform::FormatTarget target, const QTextCharFormat& format) {
  QTextCursor cursor = SelectionCursor();
  if (target == platform::FormatTarget::Default) {
    // A change of the default format leaves existing text alone, even when some is selected.
    defaultFormat_.merge(format);
    // Text typed at the caret takes the default format.
    if (!cursor.hasSelection()) edit_->mergeCurrentCharFormat(format);
    return;
  }
  if (cursor.hasSelection()) {
    cursor.mergeCharFormat(format);
  } else {
    // Without a selection the change applies to what is typed next at the caret.
    edit_->mergeCurrentCharFormat(format);
  }
}

void QtRichTextView::ChangeFont(platform::FormatTarget target, const platform::FontChange& change) {
  MergeFormat(target, ChangeFormat(change));
}

std::optional<platform::Color> QtRichTextView::SelectionBackColor() const {
  const QTextCharFormat format = TargetFormat(platform::FormatTarget::Selection);
  // Text without a background brush has no colour of its own, which is not the same as white.
  if (!format.hasProperty(QTextFormat::BackgroundBrush) || format.background().style() == Qt::NoBrush)
    return std::nullopt;
  return ToColor(format.background().color());
}

void QtRichTextView::SetSelectionBackColor(platform::Color color) {
  QTextCursor cursor = SelectionCursor();
  // Without a selection nothing changes, not even the format for typing.
  if (!cursor.hasSelection()) return;
  QTextCharFormat format;
  format.setBackground(ToQColor(color));
  cursor.mergeCharFormat(format);
}

platform::TextFont QtRichTextView::BaseFont() const {
  // A font sized in pixels has no point size and Qt gives -1, which is reported as 0. The colour
  // comes from the editor's palette, since a QFont holds none.
  const QFont font = edit_->document()->defaultFont();
  return platform::TextFont{
      font.family().toStdString(), static_cast<int>(font.pointSizeF() > 0 ? font.pointSizeF() : 0),
      (font.bold() ? platform::fsBold : 0) | (font.italic() ? platform::fsItalic : 0) |
          (font.underline() ? platform::fsUnderline : 0),
      ToColor(edit_->palette().color(QPalette::Text))};
}

void QtRichTextView::ChangeBaseFont(const platform::FontChange& change) {
  QFont font = edit_->document()->defaultFont();
  if (change.name) font.setFamilies({DesktopFontFamily(*change.name)});
  // QFont accepts no size of 0, so such a change leaves the size as it is.
  if (change.size && *change.size > 0) font.setPointSize(*change.size);
  if (change.style) {
    font.setBold((*change.style & platform::fsBold) != 0);
    font.setItalic((*change.style & platform::fsItalic) != 0);
    font.setUnderline((*change.style & platform::fsUnderline) != 0);
  }
  edit_->document()->setDefaultFont(font);
  if (change.color) {
    // The palette belongs to the editor, not to the document, so the colour outlasts a load.
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Text, ToQColor(*change.color));
    edit_->setPalette(palette);
  }
}

platform::ParagraphAttributes QtRichTextView::Paragraph() const {
  const QTextBlock block = edit_->document()->findBlock(SelectionCursor().selectionStart());
  const rt::ParagraphFormat format = BlockParagraphFormat(block);
  platform::ParagraphAttributes attributes;
  // An alignment other than right or centre, such as justified, reads as left.
  attributes.alignment = format.alignment == rt::Alignment::Right    ? platform::TextAlignment::Right
                         : format.alignment == rt::Alignment::Centre ? platform::TextAlignment::Centre
                                                                     : platform::TextAlignment::Left;
  attributes.bullet = format.list == rt::ListKind::Bullet;
  // The model gives the indent of the paragraph and the first line's offset from it; the
  // attributes give the first line's indent and the offset of the other lines from it. With 720
  // and -360 twips, the first line is at (720 - 360) / 20 = 18 points and the others 18 points
  // further in. The division drops fractions of a point.
  attributes.firstIndent = (format.leftIndent + format.firstIndent) / kTwipsPerPoint;
  attributes.leftIndent = -format.firstIndent / kTwipsPerPoint;
  attributes.rightIndent = format.rightIndent / kTwipsPerPoint;
  return attributes;
}

// Only the parts that differ from the paragraph at the selection start are written, so that a
// justified paragraph or indents finer than a point survive a change of its bullet.
void QtRichTextView::SetParagraph(const platform::ParagraphAttributes& paragraph) {
  // Read once before the loop, since writing the first paragraph would change what the later ones
  // are compared with.
  const platform::ParagraphAttributes old = Paragraph();
  const QTextCursor selection = SelectionCursor();
  QTextDocument* document = edit_->document();
  QTextBlock block = document->findBlock(selection.selectionStart());
  const QTextBlock last = document->findBlock(selection.selectionEnd());
  QTextCursor cursor(document);
  // Makes the changes to the paragraphs one step for undo.
  cursor.beginEditBlock();
  for (; block.isValid(); block = block.next()) {
    rt::ParagraphFormat format = BlockParagraphFormat(block);
    if (paragraph.alignment != old.alignment) {
      format.alignment = paragraph.alignment == platform::TextAlignment::Right ? rt::Alignment::Right
                         : paragraph.alignment == platform::TextAlignment::Centre
                             ? rt::Alignment::Centre
                             : rt::Alignment::Left;
    }
    if (paragraph.bullet != old.bullet) {
      format.list = paragraph.bullet ? rt::ListKind::Bullet : rt::ListKind::None;
    }
    if (paragraph.firstIndent != old.firstIndent || paragraph.leftIndent != old.leftIndent) {
      // The reverse of Paragraph(): 18 and 18 points give a left indent of 36 * 20 = 720 twips and
      // a first line at -360.
      format.leftIndent = (paragraph.firstIndent + paragraph.leftIndent) * kTwipsPerPoint;
      format.firstIndent = -paragraph.leftIndent * kTwipsPerPoint;
    }
    if (paragraph.rightIndent != old.rightIndent) {
      format.rightIndent = paragraph.rightIndent * kTwipsPerPoint;
    }
    cursor.setPosition(block.position());
    SetBlockParagraphFormat(cursor, format);
    // The paragraph holding the end of the selection is still changed before the loop ends. With
    // just a caret it is also the first.
    if (block == last) break;
  }
  cursor.endEditBlock();
}

bool QtRichTextView::WordWrap() const { return edit_->lineWrapMode() != QTextEdit::NoWrap; }

void QtRichTextView::SetWordWrap(bool wrap) {
  edit_->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void QtRichTextView::SetScrollBars(platform::ScrollBars bars) {
  scrollBars_ = bars;
  const bool horizontal = bars == platform::ScrollBars::Horizontal || bars == platform::ScrollBars::Both;
  const bool vertical = bars == platform::ScrollBars::Vertical || bars == platform::ScrollBars::Both;
  // A bar that was asked for appears only when the text does not fit; the others stay hidden even
  // then.
  edit_->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  edit_->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void QtRichTextView::SetAutoLinkDetection(bool detect) {
  // The flag governs LinkAt and Links, and the highlighter has one of its own. They must change
  // together, or links would be drawn that cannot be clicked.
  linkDetection_ = detect;
  highlighter_->SetEnabled(detect);
}

bool QtRichTextView::CanUndo() const { return edit_->document()->isUndoAvailable(); }

void QtRichTextView::Undo() {
  if (!ReadOnly()) edit_->undo();
}

void QtRichTextView::CutToClipboard() {
  // With nothing selected the clipboard keeps its content.
  if (!ReadOnly() && SelLength() > 0) edit_->cut();
}

void QtRichTextView::CopyToClipboard() {
  if (SelLength() > 0) edit_->copy();
}

void QtRichTextView::PasteFromClipboard() {
  if (!ReadOnly()) edit_->paste();
}

void QtRichTextView::Print(const std::string& jobTitle) {
  // Prints on the default printer without asking the user, and throws if there is none.
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) throw std::runtime_error("There is no printer to print on.");
  QPrinter printer(info, QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(jobTitle));
  edit_->document()->print(&printer);
}

void QtRichTextView::PrintToPdf(const std::string& path, const std::string& jobTitle) {
  QPrinter printer(QPrinter::HighResolution);
  // Writing a PDF needs no installed printer, so there is no check for one here.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  printer.setDocName(QString::fromStdString(jobTitle));
  edit_->document()->print(&printer);
}

// Takes the result of a hit test, where -1 means beside the text. At a given position a hyperlink
// field comes before a detected link.
std::optional<std::string> QtRichTextView::LinkAt(int qtPosition) const {
  if (qtPosition < 0) return std::nullopt;
  QTextDocument* document = edit_->document();
  // The character after the position, and for a click on a link's last half character the
  // one before it.
  for (int position : {qtPosition, qtPosition - 1}) {
    // For a hit at position 0 there is no character before it to try.
    if (position < 0) continue;
    QTextCursor cursor(document);
    cursor.setPosition(position);
    // At the end of a block no character of it follows; a step would lead into the next paragraph
    // and could find a link there.
    if (cursor.atBlockEnd() && position == qtPosition) continue;
    cursor.movePosition(QTextCursor::NextCharacter);
    const QTextCharFormat format = cursor.charFormat();
    if (format.isAnchor() && !format.anchorHref().isEmpty()) return format.anchorHref().toStdString();
    if (!linkDetection_) continue;
    const QTextBlock block = document->findBlock(position);
    const int offset = position - block.position();
    for (const BlockLink& link : DetectBlockLinks(block.text())) {
      // The end is exclusive: a link at 4 with length 6 covers offsets 4 to 9, so a hit at 10
      // finds it only on the second try, at 9.
      if (offset >= link.start && offset < link.start + link.length) return link.text;
    }
  }
  return std::nullopt;
}

std::vector<std::string> QtRichTextView::Links() const {
  std::vector<std::string> links;
  for (QTextBlock block = edit_->document()->begin(); block.isValid(); block = block.next()) {
    std::vector<std::pair<int, std::string>> found;  // offset in the block, link
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isAnchor() || format.anchorHref().isEmpty()) continue;
      const int offset = it.fragment().position() - block.position();
      // A field split into fragments by its formats is one link.
      if (!found.empty() && found.back().second == format.anchorHref().toStdString()) continue;
      found.emplace_back(offset, format.anchorHref().toStdString());
    }
    if (linkDetection_) {
      for (BlockLink& link : DetectBlockLinks(block.text())) found.emplace_back(link.start, std::move(link.text));
    }
    // Puts fields and detected links in the order of the text. The sort is stable, so at the same
    // offset the field stays first.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& link : found) links.push_back(std::move(link.second));
  }
  return links;
}

void QtRichTextView::LinkPressed(int qtPosition) { pressedLink_ = LinkAt(qtPosition); }

void QtRichTextView::LinkReleased(int qtPosition) {
  // The press is used up by this release, whatever comes of it. Moving from an optional leaves it
  // engaged, hence the reset.
  const std::optional<std::string> pressed = std::move(pressedLink_);
  pressedLink_.reset();
  // Only a press and a release on the same link count as a click, so dragging off the link cancels
  // it.
  if (!pressed || LinkAt(qtPosition) != pressed) return;
  OpenLink(*pressed);
}

// The handler hears of the link first and can clear openByShell to deal with it alone.
void QtRichTextView::OpenLink(const std::string& link) {
  bool openByShell = true;
  bool failed = false;
  if (OnLinkClick) {
    Raise([&] {
      // Raise swallows the exception, so the flag is set before the call and cleared after it; if
      // it is still set, the handler threw, and the link is not opened.
      failed = true;
      OnLinkClick(link, openByShell);
      failed = false;
    });
  }
  if (failed || !openByShell) return;
  if (shell_ != nullptr) {
    shell_->OpenLink(link);
  } else {
    // Without a shell the desktop opens the link directly; fromUserInput supplies a scheme if the
    // link has none.
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(link)));
  }
}

}  // namespace tarvalo::gui
