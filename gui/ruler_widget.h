// TRulerWidget: the ruler above a text page, drawn with QPainter from the geometry of
// TanlRuler (app/ruler.h). The four markers are child widgets 9 pixels wide that the user
// drags; the margins are dragged at their edges. While a drag lasts the marker's starting
// place is outlined and, with a guide viewport set, a dotted line follows the drag across
// that editor's viewport in an overlay of its own. A new ruler has the settings of the main
// window's text pages (ApplyMainWindowRulerSettings).
//
// Invariants: every marker widget stands where the ruler's MarkerRect puts it; the overlay is
// visible only while a drag with a guide viewport lasts.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

#include "app/ruler.h"

namespace tarvalo::gui {

class TRulerMarker;
class TGuideOverlay;

class TRulerWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TRulerWidget(QWidget* parent = nullptr);
  ~TRulerWidget() override;

  // The geometry, whose events report the user's changes. After changing it by code, call
  // Sync so that the markers and the drawing follow.
  TanlRuler& Ruler() { return ruler_; }
  void Sync();
  // The viewport of the editor over which the guide line is drawn; none for no guide line.
  void SetGuideViewport(QWidget* viewport);
  TRulerMarker* Marker(TIndentKind kind) const { return markers_[kind]; }
  QSize sizeHint() const override { return {463, 25}; }

  // The colour of the ruler's scale, between the margins.
  QColor RulerColor() const;
  QColor FaceColor() const;
  QColor ShadowColor() const;

 signals:
  // The ruler took a new width: markers placed from a paragraph must be placed again.
  void Resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class TRulerMarker;
  void MarkerPressed(TIndentKind kind, int x);
  void MarkerMoved(int x);
  void MarkerReleased();
  void UpdateGuide();

  TanlRuler ruler_;
  std::array<TRulerMarker*, 4> markers_{};
  QPointer<QWidget> guideViewport_;
  TGuideOverlay* overlay_ = nullptr;
};

// One marker: the first-line marker points down, the left and right markers point up, the
// block is a small box under the left marker.
class TRulerMarker : public QWidget {
  Q_OBJECT

 public:
  TRulerMarker(TIndentKind kind, TRulerWidget* ruler);
  TIndentKind Kind() const { return kind_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  int RulerX(QMouseEvent* event) const;

  TIndentKind kind_;
  TRulerWidget* ruler_;
  bool pressed_ = false;
};

}  // namespace tarvalo::gui
