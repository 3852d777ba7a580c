// HeadlessStatusBar: a status bar without a window. It keeps the panels, their texts and the
// gauge; the keyboard-state panels show their indicator while SetKeyState says the lock is on.
// The date and time panels stay empty: keeping them current is the drawing window's work, and
// no logic reads them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/status_bar.h"

namespace platform {

class HeadlessStatusBar : public StatusBar {
 public:
  void SetPanels(const std::vector<StatusPanel>& panels) override;
  const std::vector<StatusPanel>& Panels() const { return panels_; }
  std::size_t PanelCount() const override { return panels_.size(); }
  void SetPanelText(std::size_t index, const std::string& text) override;
  // For a lock panel its indicator or an empty text, for the others what was set.
  std::string PanelText(std::size_t index) const override;
  void SetGauge(int percent) override;
  int Gauge() const override { return gauge_; }
  // Every value the gauge was set to, in order.
  const std::vector<int>& GaugeHistory() const { return gaugeHistory_; }

  void SetKeyState(PanelKind lock, bool on);

 private:
  const StatusPanel& PanelAt(std::size_t index) const;

  std::vector<StatusPanel> panels_;
  std::vector<std::string> texts_;
  int gauge_ = 0;
  std::vector<int> gaugeHistory_;
  bool caps_ = false;
  bool num_ = false;
  bool scroll_ = false;
};

}  // namespace platform
