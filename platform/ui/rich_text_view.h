// RichTextView: what the application needs of a rich-text view or editor: the tutorial view
// and the Example and Notes editors.
//
// Positions count characters (Unicode code points); the end of each paragraph but the last
// counts as one character, as in the rich edit control. The selection is [SelStart,
// SelStart + SelLength); the caret is SelStart.
//
// Formatting goes to a target: the selection, or the default character format that text
// typed at the caret will take. Formatting is applied also when the view is read-only (it
// then changes only what is shown); the user's edits (typing, cut, paste, undo) are not.
//
// Events:
//   - OnChange(): the text or its formatting changed.
//   - OnSelectionChange(): the selection or caret moved.
//   - OnLinkClick(text, openByShell): a left-button click on a detected link; openByShell
//     arrives true, and when the handler leaves it true the view asks the shell to open the
//     text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/ui_types.h"

namespace platform {

enum class TextAlignment { Left, Right, Centre };
enum class ScrollBars { None, Horizontal, Vertical, Both };
enum class FormatTarget { Selection, Default };

// Indents in points, as the rich edit control reports them: firstIndent is where the first
// line starts, leftIndent where the following lines start relative to the first line,
// rightIndent the distance from the right edge.
struct ParagraphAttributes {
  TextAlignment alignment = TextAlignment::Left;
  bool bullet = false;
  int firstIndent = 0;
  int leftIndent = 0;
  int rightIndent = 0;
  bool operator==(const ParagraphAttributes&) const = default;
};

class RichTextView {
 public:
  virtual ~RichTextView() = default;

  // Replaces the text by the bytes: an RTF document when they are one, else plain text
  // (windows-1252). Leaves the caret at the start and the view unmodified.
  virtual void LoadFromBytes(std::string_view bytes) = 0;
  // The whole text as an RTF document.
  virtual std::string SaveToRtf() const = 0;
  // The same through a file; ETextFileError names the file and the system's reason.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  virtual void Clear() = 0;
  // The text without formatting, paragraphs ended by '\n'.
  virtual std::string Text() const = 0;
  virtual std::size_t TextLength() const = 0;

  virtual void SelectAll() = 0;
  // Clamped to the text.
  virtual void SetSelection(std::size_t start, std::size_t length) = 0;
  virtual std::size_t SelStart() const = 0;
  virtual std::size_t SelLength() const = 0;
  void SetCaret(std::size_t position) { SetSelection(position, 0); }

  virtual bool ReadOnly() const = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  virtual bool Modified() const = 0;
  virtual void SetModified(bool modified) = 0;
  // In plain-text mode the view holds and copies text without formatting.
  virtual bool PlainTextMode() const = 0;
  virtual void SetPlainTextMode(bool plainText) = 0;

  // The font of the target: for the selection, that of its first character.
  virtual TextFont Font(FormatTarget target) const = 0;
  virtual void ChangeFont(FormatTarget target, const FontChange& change) = 0;
  // Highlight of the selection; none when it has no background colour.
  virtual std::optional<Color> SelectionBackColor() const = 0;
  virtual void SetSelectionBackColor(Color color) = 0;
  // The control's own font, used where the text names none.
  virtual TextFont BaseFont() const = 0;
  virtual void ChangeBaseFont(const FontChange& change) = 0;

  // The paragraph at the selection start; changes go to every paragraph the selection touches.
  virtual ParagraphAttributes Paragraph() const = 0;
  virtual void SetParagraph(const ParagraphAttributes& paragraph) = 0;

  virtual bool WordWrap() const = 0;
  virtual void SetWordWrap(bool wrap) = 0;
  virtual ScrollBars ScrollBarsShown() const = 0;
  virtual void SetScrollBars(ScrollBars bars) = 0;
  virtual bool AutoLinkDetection() const = 0;
  virtual void SetAutoLinkDetection(bool detect) = 0;

  virtual bool CanUndo() const = 0;
  virtual void Undo() = 0;
  virtual void CutToClipboard() = 0;
  virtual void CopyToClipboard() = 0;
  virtual void PasteFromClipboard() = 0;
  virtual void Print(const std::string& jobTitle) = 0;

  std::function<void()> OnChange;
  std::function<void()> OnSelectionChange;
  std::function<void(const std::string& text, bool& openByShell)> OnLinkClick;
};

}  // namespace platform
