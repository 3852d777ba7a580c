// PlainRichTextView: a QTextEdit behind platform::RichTextView that shows a document read
// from RTF with its paragraphs and character formats (fonts, sizes, bold, italic, underline,
// colours, alignment, indents and spacing; no lists, tables or pictures) and writes it back
// as an RTF document of the same. Fonts set through the interface (the display font
// override, the Edit menu's Bold, Italic and Underline) change the text shown.
// Links found by the link detection are underlined; a left click on one raises OnLinkClick
// and, unless the handler stops it, asks the shell to open it.
//
// An exception thrown by a handler of OnChange (the field link starting an edit of a record
// that another program holds) is handed to onError and never leaves the Qt event.
//
// Invariant: while loading_ the view raises no OnChange.
#pragma once

#include <QTextEdit>
#include <exception>
#include <functional>

#include "platform/richtext/rich_text_document.h"
#include "platform/ui/rich_text_view.h"
#include "platform/ui/shell.h"

namespace tarvalo::gui {

class PlainRichTextView : public QTextEdit, public platform::RichTextView {
  Q_OBJECT

 public:
  PlainRichTextView(platform::Shell& shell, QWidget* parent = nullptr);

  void LoadFromBytes(std::string_view bytes) override;
  std::string SaveToRtf() const override;
  void Clear() override;
  std::string Text() const override;
  std::size_t TextLength() const override;
  void SelectAll() override { selectAll(); }
  void SetSelection(std::size_t start, std::size_t length) override;
  std::size_t SelStart() const override;
  std::size_t SelLength() const override;
  bool ReadOnly() const override { return isReadOnly(); }
  void SetReadOnly(bool readOnly) override;
  bool Modified() const override;
  void SetModified(bool modified) override;
  // Pasting is always plain here; plain-text mode only changes how the text is loaded and stored.
  bool PlainTextMode() const override { return plainText_; }
  void SetPlainTextMode(bool plainText) override { plainText_ = plainText; }
  platform::TextFont Font(platform::FormatTarget target) const override;
  void ChangeFont(platform::FormatTarget target, const platform::FontChange& change) override;
  std::optional<platform::Color> SelectionBackColor() const override;
  void SetSelectionBackColor(platform::Color color) override;
  platform::TextFont BaseFont() const override;
  void ChangeBaseFont(const platform::FontChange& change) override;
  platform::ParagraphAttributes Paragraph() const override;
  void SetParagraph(const platform::ParagraphAttributes& paragraph) override;
  bool WordWrap() const override { return lineWrapMode() != QTextEdit::NoWrap; }
  void SetWordWrap(bool wrap) override;
  platform::ScrollBars ScrollBarsShown() const override { return scrollBars_; }
  void SetScrollBars(platform::ScrollBars bars) override;
  bool AutoLinkDetection() const override { return linkDetection_; }
  void SetAutoLinkDetection(bool detect) override;
  bool CanUndo() const override { return document()->isUndoAvailable(); }
  void Undo() override { undo(); }
  void CutToClipboard() override { cut(); }
  void CopyToClipboard() override { copy(); }
  void PasteFromClipboard() override { paste(); }
  void Print(const std::string& jobTitle) override;

  // The link texts the view shows, in order.
  std::vector<std::string> Links() const;
  // Where a click goes wrong (the handler of a link or a change failed).
  std::function<void(std::exception_ptr)> onError;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct LinkSpan {
    int start;
    int length;
    std::string text;
  };
  std::vector<LinkSpan> FindLinks() const;
  std::optional<LinkSpan> LinkAt(const QPoint& position) const;
  void MarkLinks();
  void Raise(const std::function<void()>& handler);
  QTextCursor TargetCursor(platform::FormatTarget target) const;
  static QTextBlockFormat BlockFormatOf(const platform::richtext::ParagraphFormat& paragraph);
  static QTextCharFormat CharFormatOf(const platform::richtext::RichTextDocument& document,
                                      const platform::richtext::CharFormat& run);
  // The run format of Qt's format; adds the fonts and colours it needs to the document.
  platform::richtext::CharFormat RunFormatOf(platform::richtext::RichTextDocument& document,
                                             const QTextCharFormat& format) const;

  platform::Shell& shell_;
  bool loading_ = false;
  bool linkDetection_ = false;
  bool plainText_ = false;
  platform::ScrollBars scrollBars_ = platform::ScrollBars::Both;
  std::optional<QPoint> pressedAt_;
};

}  // namespace tarvalo::gui
