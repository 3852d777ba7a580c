// Action: a command of the main window or a formatting bar, shown by menu items and tool
// buttons: caption, hint ("short hint|long hint"), short cut ("Ctrl+N"), enabled, visible and
// checked (a check button that stays down). Execute runs OnExecute only while the action is
// enabled and visible, as a click on its button can.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class Action {
 public:
  virtual ~Action() = default;

  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string Hint() const = 0;
  virtual void SetHint(const std::string& hint) = 0;
  virtual std::string ShortCut() const = 0;
  virtual void SetShortCut(const std::string& shortCut) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Checked() const = 0;
  virtual void SetChecked(bool checked) = 0;

  // Returns whether the action ran.
  virtual bool Execute() = 0;

  std::function<void()> OnExecute;
};

// The parts of a hint: the text before the first "|" (or the whole hint), and the text
// after it (or the whole hint when there is no bar).
std::string_view ShortHint(std::string_view hint);
std::string_view LongHint(std::string_view hint);

}  // namespace platform
