// The formatting bar above each text page: TBox, a panel that builds its controls from the
// layout registered for its class, and TBox1, the bar itself, with the handlers that load,
// save and print the editor's text, clear the notes, format the selection, and mirror the
// format at the caret in its buttons and in the ruler.
//
// The bar works its controls through TFormatBarView, the editor through RichTextView (bound
// to a memo field through its RichTextFieldLink, when it is), and the dialogs and message box
// of platform/ui. A window builds its controls from TBox1Layout() and calls the handlers from
// its controls' events through Run, which routes errors to the standard error display.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ruler.h"
#include "app/str_to_int.h"
#include "platform/ui/color_dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/print_dialog.h"
#include "platform/ui/rich_text_field_link.h"
#include "platform/ui/rich_text_view.h"

namespace tarvalo {

// ---- The layout of a box ----

enum class TBarControl {
  btnLoad,
  btnSave,
  btnPrint,
  tbtnClear,
  btnCut,
  btnCopy,
  btnPaste,
  btnUndo,
  cbFontName,
  edFontSize,
  BoldButton,
  UnderlineButton,
  ItalicButton,
  LeftAlign,
  CenterAlign,
  RightAlign,
  BulletButton,
  FontColorButton,
  btnHighlight,
  btnFontBigger,
  btnFontSmaller,
  btnWrap,
  sepAfterSave,
  sepAfterPrint,
  sepAfterClear,
  sepAfterPaste,
  sepAfterSize,
  sepAfterItalic,
  sepAfterRight,
};

enum class TBoxControlKind { Button, CheckButton, FontNameBox, FontSizeBox, Separator };

struct TBoxControl {
  TBarControl id;
  TBoxControlKind kind;
  std::string caption;   // with '&' before the access key; may be empty
  std::string hint;      // "short|long" or just short; may be empty
  std::string shortCut;  // "Ctrl+X"; may be empty
};

using TBoxLayout = std::vector<TBoxControl>;

// A box class without a layout.
class EResNotFound : public std::runtime_error {
 public:
  explicit EResNotFound(const std::string& message) : std::runtime_error(message) {}
};

// The layout described for a box class; raises EResNotFound "Resource for <class> is not
// found." when the class has none.
const TBoxLayout& BoxLayoutOf(const std::string& className);
// The bar's controls, left to right.
const TBoxLayout& TBox1Layout();

inline constexpr int kFontSizeMin = 0;
inline constexpr int kFontSizeMax = 100;
inline constexpr int kFontSizeStart = 8;
inline constexpr int kFontNameDropDownCount = 10;

// The standard error display: shows the exception's text.
using TErrorDisplay = std::function<void(std::exception_ptr)>;

// A panel built from the layout of its class, with optional creation and destruction events
// whose errors go to the error display.
class TBox {
 public:
  TBox(std::string className, TErrorDisplay showError);
  virtual ~TBox();
  TBox(const TBox&) = delete;
  TBox& operator=(const TBox&) = delete;

  const std::string& ClassName() const { return className_; }
  const TBoxLayout& Layout() const { return layout_; }

  std::function<void()> OnCreate;
  std::function<void()> OnDestroy;
  // Runs the creation event; the constructor of a derived box calls it when it is set up.
  void Create();
  // Runs a handler; an exception that leaves it goes to the error display.
  void Run(const std::function<void()>& handler);

 private:
  std::string className_;
  const TBoxLayout& layout_;
  TErrorDisplay showError_;
};

// ---- The bar ----

// The bar's controls as a window shows them. Setting a box's text raises that box's change
// event, as the platform's controls do.
class TFormatBarView {
 public:
  virtual ~TFormatBarView() = default;
  virtual void SetControlsEnabled(bool enabled) = 0;
  virtual void SetVisible(TBarControl control, bool visible) = 0;
  // Check buttons; the three alignment buttons form one group.
  virtual void SetDown(TBarControl control, bool down) = 0;
  virtual bool Down(TBarControl control) const = 0;
  virtual void SetFontNames(const std::vector<std::string>& names) = 0;
  virtual void SetFontNameText(const std::string& name) = 0;
  // The list item the name box shows; empty while the user types a name not in the list.
  virtual std::string SelectedFontName() const = 0;
  virtual void SetFontSizeText(const std::string& text) = 0;
  virtual std::string FontSizeText() const = 0;

  std::function<void()> OnFontNameChange;
  std::function<void()> OnFontSizeChange;
};

// What the bar uses besides its controls and the editor.
struct TFormatBarServices {
  platform::FileDialog& fileDialog;
  platform::ColorDialog& colorDialog;
  platform::PrintDialog& printDialog;
  platform::MessageBox& messageBox;
  TErrorDisplay showError;
  // The face names of the fonts installed for the screen.
  std::function<std::vector<std::string>()> installedFonts;
  // The screen's horizontal dots per inch.
  double screenDpiX = 96;
  // The window colour: a highlight of that colour is none.
  platform::Color windowColor{255, 255, 255};
};

inline constexpr const char* kLoadMemoTitle = "Load rich-text memo";
inline constexpr const char* kSaveMemoTitle = "Save rich-text memo";
inline constexpr const char* kMemoFilter = "Rich-text files|*.rtf";
inline constexpr const char* kMemoExtension = "rtf";
inline constexpr const char* kClearNoteQuestion = "This will clear your Note. \r\nAre you sure?";
inline constexpr const char* kClearNoteCaption = "Warning";


// The formatting bar.
//
// Invariants:
//   - busy_ is true only while SelectionChange runs;
//   - the view's box change events are hooked exactly while an editor is attached;
//   - every control is enabled exactly while an editor is attached.
class TBox1 : public TBox {
 public:
  // REQUIRES: view and services outlive the bar.
  TBox1(TFormatBarView& view, TFormatBarServices services);
  ~TBox1() override;

  // REQUIRES: the editor (and its link) stay alive while attached; detach before they go.
  // link: the editor's binding to a memo field, none for an editor of its own.
  void SetRichEditor(platform::RichTextView* editor, platform::RichTextFieldLink* link = nullptr);
  platform::RichTextView* RichEditor() const { return editor_; }
  // REQUIRES: the ruler stays alive while attached.
  void SetRuler(TanlRuler* ruler);
  TanlRuler* Ruler() const { return ruler_; }
  int IndentAmount = 0;
  std::string kwFileName;
  bool Busy() const { return busy_; }

  // Shows or hides Delete Content with the two separators beside it (hidden on the read-only
  // pages).
  void ShowClearButton(bool visible);

  // ---- Handlers ----
  void BoxCreate();
  void SelectionChange();
  void FontNameChange();
  void FontSizeChange();
  void IndentChange(TanlRuler& ruler, int kind);
  void btnLoadClick();
  void btnSaveClick();
  void PrintButtonClick();
  void tbtnClearClick();
  void BoldButtonClick();
  void ItalicButtonClick();
  void UnderlineButtonClick();
  // button: LeftAlign, CenterAlign or RightAlign.
  void AlignButtonClick(TBarControl button);
  void BulletButtonClick();
  void FontColorButtonClick();
  void btnHighlightClick();
  void btnFontBiggerButtonClick();
  void btnFontSmallerClick();
  void btnWrapClick();

  // Where a character format change goes: the selection when there is one, else the
  // editor's default format.
  platform::FormatTarget Target() const;

 private:
  void HookBoxes(bool hook);
  void ToggleStyle(TBarControl button, int styleBit);
  // The bar changed the editor's text: a data-bound editor hears it as the user's change.
  void TextLoaded();

  TFormatBarView& view_;
  TFormatBarServices services_;
  platform::RichTextView* editor_ = nullptr;
  platform::RichTextFieldLink* link_ = nullptr;
  TanlRuler* ruler_ = nullptr;
  std::function<void()> chainedSelectionChange_;
  bool busy_ = false;
};

}  // namespace tarvalo
