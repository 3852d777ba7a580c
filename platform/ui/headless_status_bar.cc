/*
 * Keeps panel descriptions and their texts in two vectors of equal length, so the index check in
 * PanelAt covers both. Lock panels derive their text from the key flags when read, while the
 * others return the stored text. SetPanels has to come first: without panels, setting a text or
 * the gauge throws.
 */
#include "platform/ui/headless_status_bar.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

void HeadlessStatusBar::SetPanels(const std::vector<StatusPanel>& panels) {
  panels_ = panels;
  // Old texts are dropped with the old layout, but the gauge and the lock flags carry over.
  texts_.assign(panels.size(), std::string());
}

const StatusPanel& HeadlessStatusBar::PanelAt(std::size_t index) const {
  if (index >= panels_.size()) {
    throw std::out_of_range("status bar has no panel " + std::to_string(index));
  }
  return panels_[index];
}

void HeadlessStatusBar::SetPanelText(std::size_t index, const std::string& text) {
  // PanelAt throws on a bad index, so the write to texts_ below stays in range.
  if (PanelAt(index).kind != PanelKind::Text) {
    throw std::invalid_argument("status bar panel " + std::to_string(index) +
                                " is not a text panel");
  }
  texts_[index] = text;
}

std::string HeadlessStatusBar::PanelText(std::size_t index) const {
  const StatusPanel& panel = PanelAt(index);
  switch (panel.kind) {
    case PanelKind::CapsLock:
      return caps_ ? panel.format : std::string();
    case PanelKind::NumLock:
      return num_ ? panel.format : std::string();
    case PanelKind::ScrollLock:
      return scroll_ ? panel.format : std::string();
    default:
      return texts_[index];
  }
}

void HeadlessStatusBar::SetGauge(int percent) {
  bool hasGauge = std::any_of(panels_.begin(), panels_.end(), [](const StatusPanel& panel) {
    return panel.kind == PanelKind::Gauge;
  });
  if (!hasGauge) throw std::invalid_argument("status bar has no gauge panel");
  // Values outside the range are clamped rather than refused, and the history records the clamped
  // value.
  gauge_ = std::clamp(percent, kGaugeMin, kGaugeMax);
  gaugeHistory_.push_back(gauge_);
}

void HeadlessStatusBar::SetKeyState(PanelKind lock, bool on) {
  switch (lock) {
    case PanelKind::CapsLock:
      caps_ = on;
      break;
    case PanelKind::NumLock:
      num_ = on;
      break;
    case PanelKind::ScrollLock:
      scroll_ = on;
      break;
    default:
      throw std::invalid_argument("not a keyboard lock panel");
  }
}

}  // namespace platform
