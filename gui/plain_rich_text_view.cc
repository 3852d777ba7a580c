#include "gui/plain_rich_text_view.h"

#include <cmath>

#include <QMouseEvent>
#include <algorithm>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>

#include "gui/qt_controls.h"
#include "platform/richtext/link_detection.h"
#include "platform/richtext/rich_text_document.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace tarvalo::gui {
namespace {

namespace rt = platform::richtext;

// Sets a flag for a scope.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

platform::TextFont FontOf(const QTextCharFormat& format, const QFont& fallback) {
  platform::TextFont result;
  const QStringList families = format.fontFamilies().toStringList();
  result.name = (families.isEmpty() ? fallback.family() : families.front()).toStdString();
  result.size = format.fontPointSize() > 0 ? static_cast<int>(format.fontPointSize())
                                           : fallback.pointSize();
  const bool bold = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() >= QFont::Bold
                                                                : fallback.bold();
  result.style = (bold ? platform::fsBold : 0) | (format.fontItalic() ? platform::fsItalic : 0) |
                 (format.fontUnderline() ? platform::fsUnderline : 0);
  if (format.hasProperty(QTextFormat::ForegroundBrush)) {
    const QColor colour = format.foreground().color();
    result.color = {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                    static_cast<std::uint8_t>(colour.blue())};
  }
  return result;
}

QTextCharFormat FormatOf(const platform::FontChange& change) {
  QTextCharFormat format;
  if (change.name) format.setFontFamilies({DesktopFontFamily(*change.name)});
  if (change.size && *change.size > 0) format.setFontPointSize(*change.size);
  if (change.style) {
    format.setFontWeight((*change.style & platform::fsBold) != 0 ? QFont::Bold : QFont::Normal);
    format.setFontItalic((*change.style & platform::fsItalic) != 0);
    format.setFontUnderline((*change.style & platform::fsUnderline) != 0);
  }
  if (change.color) format.setForeground(QColor(change.color->red, change.color->green, change.color->blue));
  return format;
}

}  // namespace

PlainRichTextView::PlainRichTextView(platform::Shell& shell, QWidget* parent)
    : QTextEdit(parent), shell_(shell) {
  setTabChangesFocus(true);
  document()->setDocumentMargin(8);
  setAcceptRichText(false);
  connect(this, &QTextEdit::textChanged, this, [this] {
    if (!loading_ && OnChange) Raise(OnChange);
    MarkLinks();
  });
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
    if (!loading_ && OnSelectionChange) Raise(OnSelectionChange);
  });
}

void PlainRichTextView::Raise(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    if (onError) onError(std::current_exception());
  }
}

void PlainRichTextView::LoadFromBytes(std::string_view bytes) {
  {
    FlagScope loading(loading_);
    const rt::RichTextDocument source = plainText_ ? rt::ReadPlainText(bytes) : rt::ReadRichText(bytes);
    clear();
    QTextCursor cursor(document());
    bool first = true;
    for (const rt::Paragraph& paragraph : source.paragraphs) {
      if (!first) cursor.insertBlock();
      first = false;
      cursor.setBlockFormat(BlockFormatOf(paragraph.format));
      for (const rt::Run& run : paragraph.runs) {
        cursor.insertText(QString::fromStdString(run.text), CharFormatOf(source, run.format));
      }
    }
    moveCursor(QTextCursor::Start);
    document()->setModified(false);
  }
  MarkLinks();
  if (OnChange) Raise(OnChange);
}

std::string PlainRichTextView::SaveToRtf() const {
  rt::RichTextDocument target;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    rt::Paragraph paragraph;
    const Qt::Alignment alignment = block.blockFormat().alignment();
    paragraph.format.alignment = (alignment & Qt::AlignRight)     ? rt::Alignment::Right
                                 : (alignment & Qt::AlignHCenter) ? rt::Alignment::Centre
                                                                  : rt::Alignment::Left;
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextFragment part = fragment.fragment();
      if (!part.isValid() || part.text().isEmpty()) continue;
      rt::Run run;
      run.text = part.text().toStdString();
      run.format = RunFormatOf(target, part.charFormat());
      paragraph.runs.push_back(std::move(run));
    }
    target.paragraphs.push_back(std::move(paragraph));
  }
  if (target.fonts.empty()) {
    rt::Font base;
    base.name = font().family().toStdString();
    target.fonts.push_back(base);
  }
  return rt::WriteRtf(target);
}

QTextBlockFormat PlainRichTextView::BlockFormatOf(const rt::ParagraphFormat& paragraph) {
  // Twips to the document's pixels at 96 per inch.
  auto pixels = [](int twips) { return twips / 15.0; };
  QTextBlockFormat format;
  format.setAlignment(paragraph.alignment == rt::Alignment::Right    ? Qt::AlignRight
                      : paragraph.alignment == rt::Alignment::Centre ? Qt::AlignHCenter
                      : paragraph.alignment == rt::Alignment::Justified ? Qt::AlignJustify
                                                                         : Qt::AlignLeft);
  format.setLeftMargin(pixels(paragraph.leftIndent));
  format.setRightMargin(pixels(paragraph.rightIndent));
  format.setTextIndent(pixels(paragraph.firstIndent));
  format.setTopMargin(pixels(paragraph.spaceBefore));
  format.setBottomMargin(pixels(paragraph.spaceAfter));
  return format;
}

QTextCharFormat PlainRichTextView::CharFormatOf(const rt::RichTextDocument& document,
                                                const rt::CharFormat& run) {
  QTextCharFormat format;
  if (run.font >= 0 && static_cast<std::size_t>(run.font) < document.fonts.size()) {
    format.setFontFamilies({DesktopFontFamily(document.fonts[static_cast<std::size_t>(run.font)].name)});
  }
  format.setFontPointSize(run.sizeHalfPoints / 2.0);
  format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
  format.setFontItalic(run.italic);
  format.setFontUnderline(run.underline);
  format.setFontStrikeOut(run.strikeOut);
  if (std::optional<rt::Color> colour = document.ColorAt(run.textColor)) {
    format.setForeground(QColor(colour->red, colour->green, colour->blue));
  }
  if (std::optional<rt::Color> colour = document.ColorAt(run.backColor)) {
    format.setBackground(QColor(colour->red, colour->green, colour->blue));
  }
  return format;
}

rt::CharFormat PlainRichTextView::RunFormatOf(rt::RichTextDocument& document,
                                              const QTextCharFormat& format) const {
  auto colourIndex = [&document](const QColor& colour) {
    const rt::Color wanted{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                           static_cast<std::uint8_t>(colour.blue())};
    for (std::size_t i = 0; i < document.colors.size(); ++i) {
      if (document.colors[i] == wanted) return static_cast<int>(i) + 1;
    }
    document.colors.push_back(wanted);
    return static_cast<int>(document.colors.size());
  };
  const platform::TextFont shown = FontOf(format, font());
  rt::CharFormat run;
  auto known = std::find_if(document.fonts.begin(), document.fonts.end(),
                            [&](const rt::Font& f) { return f.name == shown.name; });
  if (known == document.fonts.end()) {
    rt::Font added;
    added.name = shown.name;
    document.fonts.push_back(added);
    known = document.fonts.end() - 1;
  }
  run.font = static_cast<int>(known - document.fonts.begin());
  run.sizeHalfPoints = shown.size > 0 ? shown.size * 2 : rt::kDefaultSizeHalfPoints;
  run.bold = (shown.style & platform::fsBold) != 0;
  run.italic = (shown.style & platform::fsItalic) != 0;
  run.underline = (shown.style & platform::fsUnderline) != 0;
  run.strikeOut = format.fontStrikeOut();
  if (format.hasProperty(QTextFormat::ForegroundBrush)) run.textColor = colourIndex(format.foreground().color());
  if (format.hasProperty(QTextFormat::BackgroundBrush)) run.backColor = colourIndex(format.background().color());
  return run;
}

void PlainRichTextView::Clear() {
  {
    FlagScope loading(loading_);
    clear();
    document()->setModified(false);
  }
  if (OnChange) Raise(OnChange);
}

std::string PlainRichTextView::Text() const {
  const std::string text = toPlainText().toStdString();
  return text + "\n";
}

std::size_t PlainRichTextView::TextLength() const {
  return static_cast<std::size_t>(std::max(0, document()->characterCount() - 1));
}

void PlainRichTextView::SetSelection(std::size_t start, std::size_t length) {
  const int end = static_cast<int>(TextLength());
  QTextCursor cursor(document());
  cursor.setPosition(std::min(static_cast<int>(start), end));
  cursor.setPosition(std::min(static_cast<int>(start + length), end), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

std::size_t PlainRichTextView::SelStart() const {
  return static_cast<std::size_t>(textCursor().selectionStart());
}

std::size_t PlainRichTextView::SelLength() const {
  const QTextCursor cursor = textCursor();
  return static_cast<std::size_t>(cursor.selectionEnd() - cursor.selectionStart());
}

void PlainRichTextView::SetReadOnly(bool readOnly) {
  setReadOnly(readOnly);
  // A read-only view still takes the focus from the keyboard, so that its text can be
  // selected and copied.
  setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                   : Qt::TextEditorInteraction);
}

bool PlainRichTextView::Modified() const { return document()->isModified(); }

void PlainRichTextView::SetModified(bool modified) { document()->setModified(modified); }

QTextCursor PlainRichTextView::TargetCursor(platform::FormatTarget target) const {
  QTextCursor cursor = textCursor();
  if (target == platform::FormatTarget::Selection && cursor.hasSelection()) {
    cursor.setPosition(cursor.selectionStart());
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  }
  return cursor;
}

platform::TextFont PlainRichTextView::Font(platform::FormatTarget target) const {
  return FontOf(TargetCursor(target).charFormat(), font());
}

void PlainRichTextView::ChangeFont(platform::FormatTarget target, const platform::FontChange& change) {
  const QTextCharFormat format = FormatOf(change);
  auto apply = [&] {
    if (target == platform::FormatTarget::Selection && textCursor().hasSelection()) {
      textCursor().mergeCharFormat(format);
    } else {
      mergeCurrentCharFormat(format);
    }
  };
  if (isReadOnly()) {
    // Only what is shown changes: the text stays as it was loaded.
    FlagScope loading(loading_);
    const bool modified = document()->isModified();
    apply();
    document()->setModified(modified);
  } else {
    apply();  // the user's change: the document reports it as any edit
  }
  MarkLinks();
}

std::optional<platform::Color> PlainRichTextView::SelectionBackColor() const {
  const QTextCharFormat format = TargetCursor(platform::FormatTarget::Selection).charFormat();
  if (!format.hasProperty(QTextFormat::BackgroundBrush)) return std::nullopt;
  const QColor colour = format.background().color();
  return platform::Color{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                         static_cast<std::uint8_t>(colour.blue())};
}

void PlainRichTextView::SetSelectionBackColor(platform::Color color) {
  QTextCharFormat format;
  format.setBackground(QColor(color.red, color.green, color.blue));
  textCursor().mergeCharFormat(format);
}

platform::TextFont PlainRichTextView::BaseFont() const { return FontOf(QTextCharFormat(), font()); }

void PlainRichTextView::ChangeBaseFont(const platform::FontChange& change) {
  QFont base = font();
  if (change.name) base.setFamily(DesktopFontFamily(*change.name));
  if (change.size && *change.size > 0) base.setPointSize(*change.size);
  setFont(base);
  document()->setDefaultFont(base);
}

platform::ParagraphAttributes PlainRichTextView::Paragraph() const {
  platform::ParagraphAttributes attributes;
  const Qt::Alignment alignment = textCursor().blockFormat().alignment();
  attributes.alignment = (alignment & Qt::AlignRight) ? platform::TextAlignment::Right
                         : (alignment & Qt::AlignHCenter) ? platform::TextAlignment::Centre
                                                          : platform::TextAlignment::Left;
  // The document's pixels (96 per inch) to points; Qt's first line is relative to the left
  // margin, the interface's following lines are relative to the first.
  const QTextBlockFormat block = textCursor().blockFormat();
  auto points = [](double pixels) { return static_cast<int>(std::lround(pixels * 0.75)); };
  attributes.firstIndent = points(block.leftMargin() + block.textIndent());
  attributes.leftIndent = points(-block.textIndent());
  attributes.rightIndent = points(block.rightMargin());
  return attributes;
}

void PlainRichTextView::SetParagraph(const platform::ParagraphAttributes& paragraph) {
  setAlignment(paragraph.alignment == platform::TextAlignment::Right    ? Qt::AlignRight
               : paragraph.alignment == platform::TextAlignment::Centre ? Qt::AlignHCenter
                                                                         : Qt::AlignLeft);
  auto pixels = [](int points) { return points * 4.0 / 3.0; };
  QTextBlockFormat indents;
  indents.setLeftMargin(pixels(paragraph.firstIndent + paragraph.leftIndent));
  indents.setTextIndent(pixels(-paragraph.leftIndent));
  indents.setRightMargin(pixels(paragraph.rightIndent));
  QTextCursor cursor = textCursor();
  cursor.mergeBlockFormat(indents);
}

void PlainRichTextView::SetWordWrap(bool wrap) {
  setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void PlainRichTextView::SetScrollBars(platform::ScrollBars bars) {
  scrollBars_ = bars;
  const bool horizontal = bars == platform::ScrollBars::Horizontal || bars == platform::ScrollBars::Both;
  const bool vertical = bars == platform::ScrollBars::Vertical || bars == platform::ScrollBars::Both;
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void PlainRichTextView::SetAutoLinkDetection(bool detect) {
  linkDetection_ = detect;
  viewport()->setMouseTracking(detect);
  MarkLinks();
}

std::vector<PlainRichTextView::LinkSpan> PlainRichTextView::FindLinks() const {
  std::vector<LinkSpan> spans;
  if (!linkDetection_) return spans;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    const std::string utf8 = text.toStdString();
    for (const rt::LinkRange& link : rt::DetectLinks(utf8)) {
      const int start = QString::fromStdString(utf8.substr(0, link.start)).size();
      const int length = QString::fromStdString(link.text).size();
      spans.push_back({block.position() + start, length, link.text});
    }
  }
  return spans;
}

std::vector<std::string> PlainRichTextView::Links() const {
  std::vector<std::string> links;
  for (const LinkSpan& span : FindLinks()) links.push_back(span.text);
  return links;
}

void PlainRichTextView::MarkLinks() {
  QList<QTextEdit::ExtraSelection> marks;
  for (const LinkSpan& span : FindLinks()) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(document());
    mark.cursor.setPosition(span.start);
    mark.cursor.setPosition(span.start + span.length, QTextCursor::KeepAnchor);
    mark.format.setForeground(palette().link());
    mark.format.setFontUnderline(true);
    marks.push_back(mark);
  }
  setExtraSelections(marks);
}

std::optional<PlainRichTextView::LinkSpan> PlainRichTextView::LinkAt(const QPoint& position) const {
  const int at = cursorForPosition(position).position();
  for (LinkSpan& span : FindLinks()) {
    if (at >= span.start && at < span.start + span.length) return std::move(span);
  }
  return std::nullopt;
}

void PlainRichTextView::mousePressEvent(QMouseEvent* event) {
  pressedAt_.reset();
  if (event->button() == Qt::LeftButton && LinkAt(event->position().toPoint())) {
    pressedAt_ = event->position().toPoint();
  }
  QTextEdit::mousePressEvent(event);
}

void PlainRichTextView::mouseReleaseEvent(QMouseEvent* event) {
  QTextEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !pressedAt_) return;
  pressedAt_.reset();
  const std::optional<LinkSpan> span = LinkAt(event->position().toPoint());
  if (!span) return;
  const std::string link = span->text;
  bool openByShell = true;
  if (OnLinkClick) Raise([&] { OnLinkClick(link, openByShell); });
  if (openByShell) shell_.OpenLink(link);
}

void PlainRichTextView::mouseMoveEvent(QMouseEvent* event) {
  viewport()->setCursor(LinkAt(event->position().toPoint()) ? Qt::PointingHandCursor
                                                            : Qt::IBeamCursor);
  QTextEdit::mouseMoveEvent(event);
}

void PlainRichTextView::Print(const std::string& jobTitle) {
  QPrinter printer;
  printer.setDocName(QString::fromStdString(jobTitle));
  document()->print(&printer);
}

}  // namespace tarvalo::gui
