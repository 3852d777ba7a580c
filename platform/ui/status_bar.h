// StatusBar: a row of panels. Text panels show what the application sets; the gauge panel
// shows a percentage; the keyboard-state, date and time panels are kept up to date by the
// status bar itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

enum class PanelKind { Text, Gauge, CapsLock, NumLock, ScrollLock, Date, Time };
enum class PanelAlignment { Left, Centre, Right };

struct StatusPanel {
  PanelKind kind = PanelKind::Text;
  int width = 50;
  PanelAlignment alignment = PanelAlignment::Left;
  std::string format;  // for the lock panels the indicator text, for Date the date format
  bool operator==(const StatusPanel&) const = default;
};

class StatusBar {
 public:
  // The gauge's range.
  static constexpr int kGaugeMin = 0;
  static constexpr int kGaugeMax = 100;

  virtual ~StatusBar() = default;

  virtual void SetPanels(const std::vector<StatusPanel>& panels) = 0;
  virtual std::size_t PanelCount() const = 0;
  // REQUIRES: index < PanelCount() and the panel is a text panel (else std::out_of_range,
  // std::invalid_argument).
  virtual void SetPanelText(std::size_t index, const std::string& text) = 0;
  virtual std::string PanelText(std::size_t index) const = 0;
  // Sets the gauge panel; values outside 0..100 are taken as the nearest end.
  // REQUIRES: the bar has a gauge panel.
  virtual void SetGauge(int percent) = 0;
  virtual int Gauge() const = 0;
};

}  // namespace platform
