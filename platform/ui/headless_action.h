// HeadlessAction: an action without menu items or buttons. It keeps its settings and counts
// how often it ran.
#pragma once

#include <string>

#include "platform/ui/action.h"

namespace platform {

// The setters only store their value and notify nobody, so a change shows up when a getter is next
// read.
class HeadlessAction : public Action {
 public:
  HeadlessAction() = default;
  explicit HeadlessAction(std::string caption) : caption_(std::move(caption)) {}

  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  std::string Hint() const override { return hint_; }
  void SetHint(const std::string& hint) override { hint_ = hint; }
  std::string ShortCut() const override { return shortCut_; }
  void SetShortCut(const std::string& shortCut) override { shortCut_ = shortCut; }
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Visible() const override { return visible_; }
  void SetVisible(bool visible) override { visible_ = visible; }
  bool Checked() const override { return checked_; }
  // Execute neither reads nor toggles this flag; it changes only through this setter.
  void SetChecked(bool checked) override { checked_ = checked; }

  bool Execute() override;
  // Counts the calls of Execute that got past the enabled and visible checks, including those made
  // while no OnExecute was set. Refused calls leave it as it was.
  int ExecuteCount() const { return executeCount_; }

 private:
  std::string caption_;
  std::string hint_;
  std::string shortCut_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  int executeCount_ = 0;
};

}  // namespace platform
