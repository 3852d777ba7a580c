// QtRichTextView: the rich-text view and editor of the windows (the tutorial view, the Example
// and Notes editors) over a QTextEdit, implementing platform::RichTextView.
//
// The text lives in the QTextEdit's QTextDocument; loading and saving go through our RTF
// reader and writer and the converter between the model and QTextDocument. Positions of the
// interface count code points with one character for each paragraph end; they are mapped to
// Qt's UTF-16 positions block by block (a table cell is a block in Qt, and a cell end counts
// as one character in the model's row text, so the counts agree).
//
// Links: hyperlink fields are anchors of the document. With link detection on, the texts that
// DetectLinks finds in each block are drawn as links by a highlighter, which Qt reruns for the
// blocks an edit touches; nothing of that is stored in the document. A left button press on a
// link followed by its release on the same link raises OnLinkClick with the link's text (a
// field's target); unless the handler clears openByShell, the shell opens it.
//
// The handlers of OnChange, OnSelectionChange and OnLinkClick run inside Qt's events (a key
// typed, a click): an exception one of them throws (the Notes field link starting an edit of
// a record another program holds) is handed to onError and never leaves the view.
//
// Invariants:
//   - while loading_ is set, no OnChange is raised for the document's own change signals;
//   - spans_ is valid exactly when spansValid_; every edit of the document clears it;
//   - reportedStart_/reportedLength_ are the selection last announced by OnSelectionChange.
#pragma once

#include <QObject>
#include <QString>
#include <QTextCharFormat>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/richtext/rich_text_document.h"
#include "platform/ui/rich_text_view.h"
#include "platform/ui/shell.h"

class QTextEdit;
class QTextCursor;
class QWidget;

namespace tarvalo::gui {

class LinkHighlighter;
class RichTextEdit;

class QtRichTextView : public QObject, public platform::RichTextView {
 public:
  explicit QtRichTextView(QWidget* parent = nullptr);
  ~QtRichTextView() override;

  // The widget to place in a window.
  QTextEdit* Widget() const;
  // The shell that opens links; the desktop's when none is set. Not owned.
  void SetShell(platform::Shell* shell) { shell_ = shell; }

  void LoadFromBytes(std::string_view bytes) override;
  std::string SaveToRtf() const override;
  void Clear() override;
  std::string Text() const override;
  std::size_t TextLength() const override;

  void SelectAll() override;
  void SetSelection(std::size_t start, std::size_t length) override;
  std::size_t SelStart() const override;
  std::size_t SelLength() const override;

  bool ReadOnly() const override;
  void SetReadOnly(bool readOnly) override;
  bool Modified() const override;
  void SetModified(bool modified) override;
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

  bool WordWrap() const override;
  void SetWordWrap(bool wrap) override;
  platform::ScrollBars ScrollBarsShown() const override { return scrollBars_; }
  void SetScrollBars(platform::ScrollBars bars) override;
  bool AutoLinkDetection() const override { return linkDetection_; }
  void SetAutoLinkDetection(bool detect) override;

  bool CanUndo() const override;
  void Undo() override;
  void CutToClipboard() override;
  void CopyToClipboard() override;
  void PasteFromClipboard() override;
  // Prints to the system's default printer; throws std::runtime_error when there is none.
  void Print(const std::string& jobTitle) override;
  // Prints the text to a PDF file.
  void PrintToPdf(const std::string& path, const std::string& jobTitle);

  // The document as it would be saved.
  platform::richtext::RichTextDocument Document() const;
  // The link at a Qt document position: a field's target or a detected link's text.
  std::optional<std::string> LinkAt(int qtPosition) const;
  // The links the view shows, in the order of the text: fields' targets and detected links.
  std::vector<std::string> Links() const;
  // Qt's cursor position of an interface position, and back.
  int ToQtPosition(std::size_t position) const;
  std::size_t FromQtPosition(int qtPosition) const;

  // Where an exception of a handler goes; without one it is written to Qt's log.
  std::function<void(std::exception_ptr)> onError;

 private:
  friend class RichTextEdit;

  // A block of the document: where it starts in Qt and in the interface.
  struct Span {
    int qtStart = 0;
    std::size_t start = 0;
    std::size_t length = 0;  // code points, without the block end
  };

  const std::vector<Span>& Spans() const;
  // Runs a handler of the view's events, handing what it throws to onError.
  void Raise(const std::function<void()>& handler);
  void DocumentChanged();
  void SelectionMaybeChanged();
  QTextCursor SelectionCursor() const;
  void EndLinkAtCaret();
  QTextCharFormat TargetFormat(platform::FormatTarget target) const;
  platform::TextFont FontOf(const QTextCharFormat& format) const;
  void MergeFormat(platform::FormatTarget target, const QTextCharFormat& format);
  void Load(const platform::richtext::RichTextDocument& document);

  // Mouse events of the editor's viewport.
  void LinkPressed(int qtPosition);
  void LinkReleased(int qtPosition);
  void OpenLink(const std::string& link);

  RichTextEdit* edit_;
  LinkHighlighter* highlighter_;
  platform::Shell* shell_ = nullptr;
  bool plainText_ = false;
  bool linkDetection_ = false;
  platform::ScrollBars scrollBars_ = platform::ScrollBars::Both;
  bool loading_ = false;
  QTextCharFormat defaultFormat_;  // the default character format, over the base font
  std::optional<std::string> pressedLink_;
  mutable std::vector<Span> spans_;
  mutable bool spansValid_ = false;
  std::size_t reportedStart_ = 0;
  std::size_t reportedLength_ = 0;
};

}  // namespace tarvalo::gui
