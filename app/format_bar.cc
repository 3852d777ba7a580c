/*
 * Connects a bar of formatting controls with one rich text editor at a time. Clicks and box
 * changes read the editor's current formatting, alter one part and write it back; in the other
 * direction the editor's selection event runs SelectionChange, which sets the buttons, boxes and
 * ruler from the text. The flag busy_ keeps the second direction from setting off the first.
 * SetRichEditor must attach an editor before the controls have an effect, and errors in the hooked
 * events go through TBox::Run to the error display.
 */
#include "app/format_bar.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/ui/text_file_error.h"

namespace tarvalo {
namespace {

using platform::FormatTarget;
using K = TBoxControlKind;
using C = TBarControl;

// Built on the first call and kept until the program ends, so the references BoxLayoutOf hands out
// stay valid for each box.
const std::map<std::string, TBoxLayout>& BoxLayouts() {
  static const std::map<std::string, TBoxLayout> layouts{
      {"TBox1",
       {
           {C::btnLoad, K::Button, "Load &memo", "Load", ""},
           {C::btnSave, K::Button, "&Save memo", "Save", ""},
           {C::sepAfterSave, K::Separator, "", "", ""},
           {C::btnPrint, K::Button, "&Print memo", "Print", ""},
           {C::sepAfterPrint, K::Separator, "", "", ""},
           {C::tbtnClear, K::Button, "Delete Content", "Clear Note Content", ""},
           {C::sepAfterClear, K::Separator, "", "", ""},
           {C::btnCut, K::Button, "", "Cut", "Ctrl+X"},
           {C::btnCopy, K::Button, "", "Copy", "Ctrl+C"},
           {C::btnPaste, K::Button, "", "Paste", "Ctrl+V"},
           {C::btnUndo, K::Button, "", "Undo", "Ctrl+Z"},
           {C::sepAfterPaste, K::Separator, "", "", ""},
           {C::cbFontName, K::FontNameBox, "", "Font Name|Select font name", ""},
           {C::edFontSize, K::FontSizeBox, "8", "Font Size|Select font size", ""},
           {C::sepAfterSize, K::Separator, "", "", ""},
           {C::BoldButton, K::CheckButton, "&Bold", "Bold", ""},
           {C::UnderlineButton, K::CheckButton, "&Underline", "Underline", ""},
           {C::ItalicButton, K::CheckButton, "&Italic", "Italic", ""},
           {C::sepAfterItalic, K::Separator, "", "", ""},
           {C::LeftAlign, K::CheckButton, "&Left justify", "Left", ""},
           {C::CenterAlign, K::CheckButton, "&Centre", "Centre", ""},
           {C::RightAlign, K::CheckButton, "&Right justify", "Right", ""},
           {C::sepAfterRight, K::Separator, "", "", ""},
           {C::BulletButton, K::CheckButton, "&Toggle bullets", "Bullets", ""},
           {C::FontColorButton, K::CheckButton, "", "Font colour", ""},
           {C::btnHighlight, K::CheckButton, "Change &font", "Font", ""},
           {C::btnFontBigger, K::CheckButton, "", "Font size + 1", ""},
           {C::btnFontSmaller, K::CheckButton, "", "Font size - 1", ""},
           {C::btnWrap, K::CheckButton, "Toggle &word wrap", "Word wrap", ""},
       }},
  };
  return layouts;
}

// Sets a flag for the lifetime of the guard, also when an exception passes.
class TBusyGuard {
 public:
  // The destructor sets false rather than the earlier value, so two guards on the same flag must
  // not be nested: the inner one would end the outer one's protection.
  explicit TBusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TBusyGuard() { flag_ = false; }
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;

 private:
  bool& flag_;
};

// Holds a view in plain-text mode for its lifetime, also when an exception passes.
class TPlainTextMode {
 public:
  explicit TPlainTextMode(platform::RichTextView& view) : view_(view) {
    view_.SetPlainTextMode(true);
  }
  ~TPlainTextMode() { view_.SetPlainTextMode(false); }
  TPlainTextMode(const TPlainTextMode&) = delete;
  TPlainTextMode& operator=(const TPlainTextMode&) = delete;

 private:
  platform::RichTextView& view_;
};

// Binary mode keeps line ends as they are stored. An empty file is no error and gives an empty
// string.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw platform::ETextFileError("Cannot open file '" + path + "': " + std::strerror(errno));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators stop at a read error just as they do at the end of the file; bad() tells the two
  // apart, so a partly read file is not taken for a whole one.
  if (in.bad()) {
    throw platform::ETextFileError("Cannot read file '" + path + "': " + std::strerror(errno));
  }
  return bytes;
}

// Fills one optional part of a FontChange and leaves the others empty.
// Change(&platform::FontChange::size, 9) carries the size 9 and no name, style or colour, so
// formatting that differs within a selection is not flattened by an unrelated change.
template <typename Value>
platform::FontChange Change(std::optional<Value> platform::FontChange::*part, Value value) {
  platform::FontChange change;
  change.*part = std::move(value);
  return change;
}

}  // namespace

const TBoxLayout& BoxLayoutOf(const std::string& className) {
  auto found = BoxLayouts().find(className);
  if (found == BoxLayouts().end()) {
    throw EResNotFound("Resource for " + className + " is not found.");
  }
  return found->second;
}

const TBoxLayout& TBox1Layout() { return BoxLayoutOf("TBox1"); }

// ---- TBox ----

TBox::TBox(std::string className, TErrorDisplay showError)
    : className_(std::move(className)),
      layout_(BoxLayoutOf(className_)),
      showError_(std::move(showError)) {}

// Runs after the destructor of the derived box, so an OnDestroy handler must not use members of
// the derived class.
TBox::~TBox() {
  if (!OnDestroy) return;
  // A destructor cannot pass the error on: without an error display it ends here.
  try {
    OnDestroy();
  } catch (...) {
    if (showError_) showError_(std::current_exception());
  }
}

void TBox::Create() {
  if (OnCreate) Run(OnCreate);
}

// With an error display the exception ends here and the caller goes on as if the handler had
// returned; without one it passes to the caller.
void TBox::Run(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    if (!showError_) throw;
    showError_(std::current_exception());
  }
}

// ---- TBox1 ----

TBox1::TBox1(TFormatBarView& view, TFormatBarServices services)
    : TBox("TBox1", services.showError), view_(view), services_(std::move(services)) {
  // Set and run here rather than in the base constructor, because BoxCreate needs view_, which is
  // bound only after the base is built.
  OnCreate = [this] { BoxCreate(); };
  Create();
}

// The handlers on the editor, the ruler and the two font boxes capture this. Detaching removes
// them, so the view and any attached editor or ruler must still be alive at this point.
TBox1::~TBox1() {
  SetRichEditor(nullptr);
  SetRuler(nullptr);
}

void TBox1::BoxCreate() { view_.SetControlsEnabled(false); }

void TBox1::HookBoxes(bool hook) {
  if (hook) {
    view_.OnFontNameChange = [this] { Run([this] { FontNameChange(); }); };
    view_.OnFontSizeChange = [this] { Run([this] { FontSizeChange(); }); };
  } else {
    view_.OnFontNameChange = nullptr;
    view_.OnFontSizeChange = nullptr;
  }
}

void TBox1::SetRichEditor(platform::RichTextView* editor, platform::RichTextFieldLink* link) {
  // For the same editor only the link is exchanged; the event chain, the font list and the state
  // of the controls stay.
  if (editor == editor_) {
    link_ = link;
    return;
  }
  // The old editor gets its own handler back before the new editor's is taken, since both are kept
  // in the same field. A moved-from std::function has no specified content, hence the explicit
  // nullptr after it.
  if (editor_ != nullptr) editor_->OnSelectionChange = std::move(chainedSelectionChange_);
  chainedSelectionChange_ = nullptr;
  editor_ = editor;
  link_ = editor != nullptr ? link : nullptr;
  if (editor == nullptr) {
    HookBoxes(false);
    view_.SetControlsEnabled(false);
    return;
  }
  // The handler found on the editor is kept and called after the bar's own, so whoever set it
  // still hears of selection changes.
  chainedSelectionChange_ = std::move(editor->OnSelectionChange);
  editor->OnSelectionChange = [this] {
    Run([this] { SelectionChange(); });
    if (chainedSelectionChange_) chainedSelectionChange_();
  };
  std::vector<std::string> names =
      services_.installedFonts ? services_.installedFonts() : std::vector<std::string>{};
  std::sort(names.begin(), names.end());
  view_.SetFontNames(names);
  HookBoxes(true);
  // Brings the controls in line with the text before they are enabled. It does not touch the word
  // wrap button, which is set separately below.
  SelectionChange();
  view_.SetControlsEnabled(true);
  if (editor->WordWrap()) view_.SetDown(C::btnWrap, true);
}

// Unlike the editor's selection event, the ruler's event is taken over outright: a handler set
// before is not kept, and detaching leaves the event empty.
void TBox1::SetRuler(TanlRuler* ruler) {
  if (ruler_ != nullptr) ruler_->OnIndentChange = nullptr;
  ruler_ = ruler;
  if (ruler != nullptr) {
    ruler->OnIndentChange = [this](TanlRuler& r, int kind) {
      Run([this, &r, kind] { IndentChange(r, kind); });
    };
  }
}

// The separators on both sides go with the button, so neither is left over between Print and Cut
// when it is hidden.
void TBox1::ShowClearButton(bool visible) {
  view_.SetVisible(C::sepAfterPrint, visible);
  view_.SetVisible(C::tbtnClear, visible);
  view_.SetVisible(C::sepAfterClear, visible);
}

// A selection of at least one character is formatted itself; with a bare caret, or no editor, the
// target is the default format.
FormatTarget TBox1::Target() const {
  return editor_ != nullptr && editor_->SelLength() > 0 ? FormatTarget::Selection
                                                        : FormatTarget::Default;
}

void TBox1::SelectionChange() {
  if (editor_ == nullptr) return;
  // Setting the boxes and buttons below may raise their change events. While busy_ is set,
  // FontNameChange, FontSizeChange and ToggleStyle return at once, so showing a format never
  // writes it back into the text.
  TBusyGuard busy(busy_);
  platform::TextFont font = editor_->Font(FormatTarget::Selection);
  platform::ParagraphAttributes paragraph = editor_->Paragraph();
  view_.SetDown(C::BoldButton, (font.style & platform::fsBold) != 0);
  view_.SetDown(C::ItalicButton, (font.style & platform::fsItalic) != 0);
  view_.SetDown(C::UnderlineButton, (font.style & platform::fsUnderline) != 0);
  view_.SetDown(C::BulletButton, paragraph.bullet);
  view_.SetFontSizeText(std::to_string(font.size));
  view_.SetFontNameText(font.name);
  std::optional<platform::Color> back = editor_->SelectionBackColor();
  // Pressed only for a background that stands out: no colour, black and the window colour all
  // leave the button up.
  view_.SetDown(C::btnHighlight,
                back.has_value() && *back != platform::kBlack && *back != services_.windowColor);
  // The colour is read from Target(), the same place FontColorButtonClick changes, while the
  // style, name and size above always come from the selection.
  view_.SetDown(C::FontColorButton, editor_->Font(Target()).color != platform::kBlack);
  if (ruler_ != nullptr) SetRulerFromParagraph(*ruler_, paragraph, ruler_->Width());
  view_.SetDown(C::LeftAlign, paragraph.alignment == platform::TextAlignment::Left);
  view_.SetDown(C::CenterAlign, paragraph.alignment == platform::TextAlignment::Centre);
  view_.SetDown(C::RightAlign, paragraph.alignment == platform::TextAlignment::Right);
}

void TBox1::ToggleStyle(TBarControl button, int styleBit) {
  if (busy_ || editor_ == nullptr) return;
  FormatTarget target = Target();
  int style = editor_->Font(target).style;
  // The button's state decides, and only its own bit changes. With italic text and Bold down the
  // style becomes italic and bold; with Bold up again it returns to italic alone.
  style = view_.Down(button) ? style | styleBit : style & ~styleBit;
  editor_->ChangeFont(target, Change(&platform::FontChange::style, style));
}

void TBox1::BoldButtonClick() { ToggleStyle(C::BoldButton, platform::fsBold); }
void TBox1::ItalicButtonClick() { ToggleStyle(C::ItalicButton, platform::fsItalic); }
void TBox1::UnderlineButtonClick() { ToggleStyle(C::UnderlineButton, platform::fsUnderline); }

void TBox1::FontNameChange() {
  if (busy_ || editor_ == nullptr) return;
  std::string name = view_.SelectedFontName();
  // No font chosen in the list is no request to change the name.
  if (name.empty()) return;
  editor_->ChangeFont(Target(), Change(&platform::FontChange::name, name));
}

void TBox1::FontSizeChange() {
  if (busy_ || editor_ == nullptr) return;
  // Converted before the editor is touched, so an exception from the conversion leaves the text's
  // format unchanged.
  int size = StrToInt(view_.FontSizeText());
  editor_->ChangeFont(Target(), Change(&platform::FontChange::size, size));
}

void TBox1::IndentChange(TanlRuler& ruler, int kind) {
  if (editor_ == nullptr) return;
  // The current paragraph goes in with the ruler's values and the result replaces it as a whole;
  // SelectionChange carries the values the other way, from paragraph to ruler.
  editor_->SetParagraph(
      ParagraphFromRuler(ruler, kind, services_.screenDpiX, editor_->Paragraph()));
}

void TBox1::AlignButtonClick(TBarControl button) {
  if (editor_ == nullptr) return;
  platform::ParagraphAttributes paragraph = editor_->Paragraph();
  switch (button) {
    case C::CenterAlign:
      paragraph.alignment = platform::TextAlignment::Centre;
      break;
    case C::RightAlign:
      paragraph.alignment = platform::TextAlignment::Right;
      break;
    // Any button other than the centre and right ones counts as left, so callers should pass only
    // the three alignment buttons.
    default:
      paragraph.alignment = platform::TextAlignment::Left;
      break;
  }
  editor_->SetParagraph(paragraph);
  // Presses the button of the new alignment and releases the other two, without waiting for a
  // selection event from the editor.
  SelectionChange();
}

void TBox1::BulletButtonClick() {
  if (editor_ == nullptr) return;
  // The attributes are read, changed in one field and written back, so alignment and the rest of
  // the paragraph's format survive.
  platform::ParagraphAttributes paragraph = editor_->Paragraph();
  paragraph.bullet = view_.Down(C::BulletButton);
  editor_->SetParagraph(paragraph);
}

void TBox1::FontColorButtonClick() {
  if (editor_ != nullptr) {
    FormatTarget target = Target();
    if (auto color = services_.colorDialog.Execute(editor_->Font(target).color)) {
      editor_->ChangeFont(target, Change(&platform::FontChange::color, *color));
    }
  }
  // Released in every case, with no editor and after a cancelled dialog too; the next
  // SelectionChange sets it again from the text's colour.
  view_.SetDown(C::FontColorButton, false);
}

void TBox1::btnHighlightClick() {
  if (editor_ != nullptr) {
    // The dialog needs a starting colour, so text without a background of its own starts from the
    // window colour.
    platform::Color initial = editor_->SelectionBackColor().value_or(services_.windowColor);
    if (auto color = services_.colorDialog.Execute(initial)) {
      editor_->SetSelectionBackColor(*color);
      // Puts the caret behind the coloured text: a selection starting at 10 with length 5 leaves
      // it at 15.
      editor_->SetCaret(editor_->SelStart() + editor_->SelLength());
    }
  }
  view_.SetDown(C::btnHighlight, false);
}

void TBox1::btnFontBiggerButtonClick() {
  if (editor_ == nullptr) return;
  // Always works on the selection format, also for a bare caret, where the size box would change
  // the default format through Target().
  int size = editor_->Font(FormatTarget::Selection).size;
  editor_->ChangeFont(FormatTarget::Selection, Change(&platform::FontChange::size, size + 1));
}

void TBox1::btnFontSmallerClick() {
  if (editor_ == nullptr) return;
  int size = editor_->Font(FormatTarget::Selection).size;
  // The size cannot become negative: 9 goes to 8, while 0 stays as it is.
  if (size > 0)
    editor_->ChangeFont(FormatTarget::Selection, Change(&platform::FontChange::size, size - 1));
}

void TBox1::btnWrapClick() {
  if (editor_ == nullptr) return;
  // Wrapped lines end at the window's edge, so only the vertical bar is needed; unwrapped ones can
  // run past it and need both.
  if (editor_->WordWrap()) {
    editor_->SetWordWrap(false);
    editor_->SetScrollBars(platform::ScrollBars::Both);
  } else {
    editor_->SetWordWrap(true);
    editor_->SetScrollBars(platform::ScrollBars::Vertical);
  }
  // Read back from the editor, so the button shows the mode actually in force.
  view_.SetDown(C::btnWrap, editor_->WordWrap());
}

// Marks a loaded file as an edit and tells the editor's listener, as typing would. The caller must
// have checked that an editor is attached.
void TBox1::TextLoaded() {
  editor_->SetModified(true);
  if (editor_->OnChange) editor_->OnChange();
}

void TBox1::btnLoadClick() {
  if (editor_ == nullptr) return;
  platform::FileDialogOptions options;
  options.title = kLoadMemoTitle;
  options.filter = kMemoFilter;
  options.defaultExtension = kMemoExtension;
  options.fileMustExist = true;
  options.pathMustExist = true;
  options.hideReadOnly = true;
  std::optional<std::string> path =
      services_.fileDialog.Execute(platform::FileDialogKind::Open, options);
  if (!path) return;
  // Kept so that btnSaveClick can offer the same path in its dialog.
  kwFileName = *path;
  // Read first, so that a file that cannot be read leaves the editor as it was.
  std::string bytes = ReadFileBytes(*path);
  editor_->Clear();
  editor_->LoadFromBytes(bytes);
  // A read-only editor shows the loaded text but is not marked as changed.
  if (!editor_->ReadOnly()) TextLoaded();
}

void TBox1::btnSaveClick() {
  if (editor_ == nullptr) return;
  platform::FileDialogOptions options;
  options.title = kSaveMemoTitle;
  options.filter = kMemoFilter;
  options.defaultExtension = kMemoExtension;
  options.fileName = kwFileName;
  options.overwritePrompt = true;
  options.createPrompt = true;
  if (std::optional<std::string> path =
          services_.fileDialog.Execute(platform::FileDialogKind::Save, options)) {
    editor_->SaveToFile(*path);
  }
}

void TBox1::PrintButtonClick() {
  if (editor_ == nullptr) return;
  if (services_.printDialog.Execute()) editor_->Print("");
}

void TBox1::tbtnClearClick() {
  if (editor_ == nullptr) return;
  // Checked before the question, so the user is not asked about a note that cannot be changed.
  if (link_ != nullptr && link_->ReadOnly()) return;
  platform::MessageButton answer =
      services_.messageBox.Show(kClearNoteQuestion, kClearNoteCaption,
                                platform::MessageButton::Yes | platform::MessageButton::Cancel,
                                platform::MessageIcon::Warning);
  // Cancel, or any other answer than Yes, leaves both the note and the clipboard alone.
  if (answer != platform::MessageButton::Yes) return;
  platform::TDataSet* table =
      link_ != nullptr && link_->DataSource() != nullptr ? link_->DataSource()->DataSet() : nullptr;
  if (table == nullptr) return;
  // The old note goes to the clipboard as plain text; the editor is rich text again after.
  TPlainTextMode plainText(*editor_);
  // Comes before the cut, because a refresh after it could bring the stored note back into the
  // editor. Post comes last, when the editor is already empty, and plain-text mode ends only after
  // it, when the function is left.
  table->Refresh();
  editor_->SelectAll();
  editor_->CutToClipboard();
  table->Post();
}

}  // namespace tarvalo
