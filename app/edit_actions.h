// The commands of the main window beyond TMainForm's: the Edit menu's standard editing
// actions, which act on the rich-text view that has the keyboard focus; the Help menu; and
// the New and Print tool buttons, which stay hidden and disabled while their menu items work.
//
// Invariants (after every Update): Copy is enabled exactly when the focused view has a
// selection; Cut exactly when it also may be edited; Paste, Bold, Italic and Underline
// exactly when a view that may be edited has the focus; Bold, Italic and Underline are
// checked when the first character of the selection has that style.
#pragma once

#include <exception>
#include <functional>

#include "platform/ui/action.h"
#include "platform/ui/rich_text_view.h"

namespace tarvalo {

struct TEditActionSet {
  platform::Action& cut;
  platform::Action& copy;
  platform::Action& paste;
  platform::Action& bold;
  platform::Action& italic;
  platform::Action& underline;
};

struct THelpActionSet {
  platform::Action& help;
  platform::Action& helpIndex;
  platform::Action& about;  // its window is shown by whoever handles OnExecute
};

class TEditActions {
 public:
  // focusedView: the view that has the keyboard focus, null for none. onError: the main
  // window's error display.
  TEditActions(TEditActionSet actions, std::function<platform::RichTextView*()> focusedView,
               std::function<void(std::exception_ptr)> onError);
  ~TEditActions();
  TEditActions(const TEditActions&) = delete;
  TEditActions& operator=(const TEditActions&) = delete;

  // Brings the enabled and checked flags up to date with the focused view.
  void Update();

  void EditCut1Execute();
  void EditCopy1Execute();
  void EditPaste1Execute();
  void RichEditBold1Execute();
  void RichEditItalic1Execute();
  void RichEditUnderline1Execute();

 private:
  void ToggleStyle(int style);

  TEditActionSet actions_;
  std::function<platform::RichTextView*()> focusedView_;
  std::function<void(std::exception_ptr)> onError_;
};

// Sets up the Help menu: "Help" and "Help Index" do nothing; "&About..." is left to its
// window.
void SetUpHelpActions(const THelpActionSet& actions);

// Gives a tool button's own action the caption and hint of its menu command, hidden and
// disabled.
void SetUpHiddenToolButton(platform::Action& button, const platform::Action& command);

}  // namespace tarvalo
