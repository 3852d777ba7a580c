/*
 * Connects six editing actions to whichever rich-text view has the focus, and sets up the Help
 * actions and hidden tool buttons. An action's OnExecute runs its handler, which asks focusedView_
 * for the view at that moment, and then Update, which derives the enabled and checked flags from
 * the view's state. Exceptions from either go to onError_. The actions are held by reference, so
 * they must outlive the TEditActions object.
 */
#include "app/edit_actions.h"

#include <utility>

namespace tarvalo {

TEditActions::TEditActions(TEditActionSet actions,
                           std::function<platform::RichTextView*()> focusedView,
                           std::function<void(std::exception_ptr)> onError)
    : actions_(actions), focusedView_(std::move(focusedView)), onError_(std::move(onError)) {
  struct TSetting {
    platform::Action& action;
    const char* caption;
    const char* hint;
    const char* shortCut;
    void (TEditActions::*handler)();
  };
  // One row for each action; the loop below applies them all alike, so a further command needs its
  // row here and its entry in the destructor and in Update.
  const TSetting settings[] = {
      {actions_.cut, "Cu&t", "Cut|Cuts the selection and puts it on the Clipboard", "Ctrl+X",
       &TEditActions::EditCut1Execute},
      {actions_.copy, "&Copy", "Copy|Copies the selection and puts it on the Clipboard",
       "Ctrl+C", &TEditActions::EditCopy1Execute},
      {actions_.paste, "Paste", "Paste|Inserts Clipboard contents", "Ctrl+V",
       &TEditActions::EditPaste1Execute},
      {actions_.bold, "&Bold", "Bold", "Ctrl+B", &TEditActions::RichEditBold1Execute},
      {actions_.italic, "&Italic", "Italic", "Ctrl+I", &TEditActions::RichEditItalic1Execute},
      {actions_.underline, "&Underline", "Underline", "Ctrl+U",
       &TEditActions::RichEditUnderline1Execute},
  };
  for (const TSetting& setting : settings) {
    setting.action.SetCaption(setting.caption);
    setting.action.SetHint(setting.hint);
    setting.action.SetShortCut(setting.shortCut);
    // The handler is copied into the lambda because settings is gone once the constructor returns.
    // The lambda also keeps this, which is why the class cannot be copied and the destructor
    // clears OnExecute.
    setting.action.OnExecute = [this, handler = setting.handler] {
      try {
        (this->*handler)();
        // Cutting, pasting or toggling a style changes what the flags depend on, so they are
        // refreshed after a handler that succeeded.
        Update();
      } catch (...) {
        if (onError_) onError_(std::current_exception());
      }
    };
  }
  // Calls focusedView already during construction, so the function must be usable by then.
  Update();
}

// The actions live on after this object; without the reset, a later click would call through a
// dangling this.
TEditActions::~TEditActions() {
  for (platform::Action* action : {&actions_.cut, &actions_.copy, &actions_.paste, &actions_.bold,
                                   &actions_.italic, &actions_.underline}) {
    action->OnExecute = nullptr;
  }
}

// No focused view turns everything off. A read-only view still allows Copy when it has a
// selection.
void TEditActions::Update() {
  platform::RichTextView* view = focusedView_ ? focusedView_() : nullptr;
  const bool editable = view != nullptr && !view->ReadOnly();
  const bool selection = view != nullptr && view->SelLength() > 0;
  actions_.copy.SetEnabled(selection);
  actions_.cut.SetEnabled(selection && editable);
  actions_.paste.SetEnabled(editable);
  // Style 0 for a view that cannot be edited also clears the three check marks below.
  const int style = editable ? view->Font(platform::FormatTarget::Selection).style : 0;
  for (auto [action, bit] : {std::pair{&actions_.bold, platform::fsBold},
                             std::pair{&actions_.italic, platform::fsItalic},
                             std::pair{&actions_.underline, platform::fsUnderline}}) {
    action->SetEnabled(editable);
    action->SetChecked((style & bit) != 0);
  }
}

// The focus may be nowhere when the command runs, so null does nothing here and in the two methods
// below.
void TEditActions::EditCut1Execute() {
  if (platform::RichTextView* view = focusedView_()) view->CutToClipboard();
}

void TEditActions::EditCopy1Execute() {
  if (platform::RichTextView* view = focusedView_()) view->CopyToClipboard();
}

void TEditActions::EditPaste1Execute() {
  if (platform::RichTextView* view = focusedView_()) view->PasteFromClipboard();
}

void TEditActions::RichEditBold1Execute() { ToggleStyle(platform::fsBold); }
void TEditActions::RichEditItalic1Execute() { ToggleStyle(platform::fsItalic); }
void TEditActions::RichEditUnderline1Execute() { ToggleStyle(platform::fsUnderline); }

// Flips one style bit and keeps the others: toggling bold on bold italic text leaves italic, and a
// second toggle brings bold back. The current style is read from the same target that is changed.
void TEditActions::ToggleStyle(int style) {
  platform::RichTextView* view = focusedView_();
  if (view == nullptr || view->ReadOnly()) return;
  // With a selection the selection changes; without one, the text typed next.
  const platform::FormatTarget target =
      view->SelLength() > 0 ? platform::FormatTarget::Selection : platform::FormatTarget::Default;
  const int current = view->Font(target).style;
  platform::FontChange change;
  change.style = (current & style) != 0 ? current & ~style : current | style;
  view->ChangeFont(target, change);
}

void SetUpHelpActions(const THelpActionSet& actions) {
  actions.help.SetCaption("&Help");
  actions.help.SetHint("Help|Shows the help");
  actions.help.OnExecute = [] {};
  actions.helpIndex.SetCaption("Help &Index");
  actions.helpIndex.SetHint("Help Index|Shows the index of the help");
  actions.helpIndex.OnExecute = [] {};
  // OnExecute of about is left untouched, so a handler set before this call survives.
  actions.about.SetCaption("&About...");
  actions.about.SetHint("About|Shows the program's version and credits");
}

// The caption and hint are copied once, so the command must have its own before this call; later
// changes to it do not reach the button.
void SetUpHiddenToolButton(platform::Action& button, const platform::Action& command) {
  button.SetCaption(command.Caption());
  button.SetHint(command.Hint());
  button.SetVisible(false);
  button.SetEnabled(false);
  button.OnExecute = [] {};
}

}  // namespace tarvalo
