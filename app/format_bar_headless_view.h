// THeadlessFormatBarView: the formatting bar's controls without a window. It keeps what the
// bar sets, raises the boxes' change events when their texts are set (as the platform's
// controls do), keeps the alignment buttons exclusive, and lets a caller act as the user.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/format_bar.h"

namespace tarvalo {

class THeadlessFormatBarView : public TFormatBarView {
 public:
  void SetControlsEnabled(bool enabled) override { enabled_ = enabled; }
  bool ControlsEnabled() const { return enabled_; }
  void SetVisible(TBarControl control, bool visible) override {
    if (visible) {
      hidden_.erase(control);
    } else {
      hidden_.insert(control);
    }
  }
  bool Visible(TBarControl control) const { return !hidden_.contains(control); }

  void SetDown(TBarControl control, bool down) override {
    if (down && IsAlignment(control)) {
      for (TBarControl other :
           {TBarControl::LeftAlign, TBarControl::CenterAlign, TBarControl::RightAlign}) {
        down_[other] = false;
      }
    }
    down_[control] = down;
  }
  bool Down(TBarControl control) const override {
    auto found = down_.find(control);
    return found != down_.end() && found->second;
  }

  void SetFontNames(const std::vector<std::string>& names) override { names_ = names; }
  const std::vector<std::string>& FontNames() const { return names_; }
  void SetFontNameText(const std::string& name) override {
    nameText_ = name;
    if (OnFontNameChange) OnFontNameChange();
  }
  const std::string& FontNameText() const { return nameText_; }
  std::string SelectedFontName() const override {
    return std::find(names_.begin(), names_.end(), nameText_) != names_.end() ? nameText_ : "";
  }
  void SetFontSizeText(const std::string& text) override {
    sizeText_ = text;
    if (OnFontSizeChange) OnFontSizeChange();
  }
  std::string FontSizeText() const override { return sizeText_; }

  // The user clicks a check button: it toggles (an alignment button goes down), then the
  // bar's handler runs.
  void Toggle(TBarControl control) { SetDown(control, IsAlignment(control) || !Down(control)); }

 private:
  static bool IsAlignment(TBarControl control) {
    return control == TBarControl::LeftAlign || control == TBarControl::CenterAlign ||
           control == TBarControl::RightAlign;
  }

  bool enabled_ = true;
  std::set<TBarControl> hidden_;
  std::map<TBarControl, bool> down_;
  std::vector<std::string> names_;
  std::string nameText_;
  std::string sizeText_ = "8";
};

}  // namespace tarvalo
