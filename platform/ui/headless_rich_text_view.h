// HeadlessRichTextView: a rich-text view without a window. It keeps the text as paragraphs
// of formatted characters, reads and writes RTF with the platform's RTF reader and writer,
// detects links as the rich edit control does, and uses the clipboard and shell it is given.
// Tests and window-less runs act as the user through TypeText and ClickLink.
//
// Invariants:
//   - paragraphs_ holds at least one paragraph;
//   - every character's font is an index into fonts_ (0 when fonts_ is empty) and its colours
//     are 0 or 1-based indexes into colors_;
//   - selStart_ + selLength_ <= TextLength().
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/richtext/rich_text_document.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/rich_text_view.h"
#include "platform/ui/shell.h"

namespace platform {

class HeadlessRichTextView : public RichTextView {
 public:
  // The control font a new view has.
  static inline const TextFont kInitialBaseFont{"MS Sans Serif", 8, 0, kBlack};

  HeadlessRichTextView(Clipboard& clipboard, Shell& shell);

  void LoadFromBytes(std::string_view bytes) override;
  std::string SaveToRtf() const override;
  void Clear() override;
  std::string Text() const override;
  std::size_t TextLength() const override;

  void SelectAll() override;
  void SetSelection(std::size_t start, std::size_t length) override;
  std::size_t SelStart() const override { return selStart_; }
  std::size_t SelLength() const override { return selLength_; }

  bool ReadOnly() const override { return readOnly_; }
  void SetReadOnly(bool readOnly) override { readOnly_ = readOnly; }
  bool Modified() const override { return modified_; }
  void SetModified(bool modified) override { modified_ = modified; }
  bool PlainTextMode() const override { return plainText_; }
  void SetPlainTextMode(bool plainText) override { plainText_ = plainText; }

  TextFont Font(FormatTarget target) const override;
  void ChangeFont(FormatTarget target, const FontChange& change) override;
  std::optional<Color> SelectionBackColor() const override;
  void SetSelectionBackColor(Color color) override;
  TextFont BaseFont() const override { return baseFont_; }
  void ChangeBaseFont(const FontChange& change) override;

  ParagraphAttributes Paragraph() const override;
  void SetParagraph(const ParagraphAttributes& paragraph) override;

  bool WordWrap() const override { return wordWrap_; }
  void SetWordWrap(bool wrap) override { wordWrap_ = wrap; }
  ScrollBars ScrollBarsShown() const override { return scrollBars_; }
  void SetScrollBars(ScrollBars bars) override { scrollBars_ = bars; }
  bool AutoLinkDetection() const override { return linkDetection_; }
  void SetAutoLinkDetection(bool detect) override { linkDetection_ = detect; }

  bool CanUndo() const override { return !undo_.empty(); }
  void Undo() override;
  void CutToClipboard() override;
  void CopyToClipboard() override;
  void PasteFromClipboard() override;
  void Print(const std::string& jobTitle) override;

  // The user types text over the selection ('\n' starts a new paragraph); nothing happens
  // while the view is read-only.
  void TypeText(std::string_view text);
  // The user clicks the link with this text. REQUIRES: link detection is on and the text is
  // a link in the view (else std::invalid_argument).
  void ClickLink(const std::string& text);
  // The links the view detects, in text order.
  std::vector<std::string> Links() const;
  // The document as it would be written.
  richtext::RichTextDocument Document() const;

  struct PrintJob {
    std::string title;
    std::string text;
  };
  const std::vector<PrintJob>& PrintJobs() const { return printJobs_; }

 private:
  struct Char {
    std::string utf8;
    richtext::CharFormat format;
  };
  struct Para {
    richtext::ParagraphFormat format;
    std::vector<Char> chars;
  };
  struct Snapshot {
    std::vector<Para> paragraphs;
    std::vector<richtext::Font> fonts;
    std::vector<richtext::Color> colors;
    std::size_t selStart = 0;
    std::size_t selLength = 0;
  };
  struct Place {
    std::size_t para = 0;
    std::size_t index = 0;
  };

  void SetDocument(const richtext::RichTextDocument& document);
  Place PlaceOf(std::size_t position) const;
  // Applies fn to the format of every character in [start, start + length).
  template <typename Fn>
  void ForEachChar(std::size_t start, std::size_t length, Fn fn);
  const richtext::CharFormat* FirstSelectedFormat() const;
  richtext::CharFormat TypingFormat() const;
  TextFont FontOf(const richtext::CharFormat& format) const;
  void Apply(richtext::CharFormat& format, const FontChange& change);
  int FontIndex(const std::string& name);
  int ColorIndex(Color color);
  richtext::RichTextDocument SelectionDocument() const;
  // Replaces the selection by the paragraphs of `fragment` (its fonts and colours mapped).
  void ReplaceSelection(const richtext::RichTextDocument& fragment, bool keepFormats);
  void DeleteSelection();
  void RememberForUndo();
  void Changed();
  void MoveSelection(std::size_t start, std::size_t length);

  Clipboard& clipboard_;
  Shell& shell_;
  std::vector<Para> paragraphs_{Para{}};
  std::vector<richtext::Font> fonts_;
  std::vector<richtext::Color> colors_;
  std::vector<richtext::Picture> pictures_;  // only grows between loads
  richtext::CharFormat defaultFormat_;
  std::optional<richtext::CharFormat> caretFormat_;  // set on an empty selection, for typing
  TextFont baseFont_ = kInitialBaseFont;
  std::size_t selStart_ = 0;
  std::size_t selLength_ = 0;
  bool readOnly_ = false;
  bool modified_ = false;
  bool plainText_ = false;
  bool wordWrap_ = true;
  ScrollBars scrollBars_ = ScrollBars::Both;
  bool linkDetection_ = false;
  std::vector<Snapshot> undo_;
  std::vector<PrintJob> printJobs_;
};

}  // namespace platform
