/*
 * Connects Qt's mouse, resize and paint events to the geometry object ruler_, which decides where
 * everything stands. A drag on a margin edge starts in the ruler widget itself, while a drag on a
 * marker starts in the marker widget, which passes ruler coordinates to MarkerPressed, MarkerMoved
 * and MarkerReleased. Each drag step changes ruler_ first and then calls Sync, which reads the new
 * positions back, moves the marker widgets and the guide line and asks for a repaint. Painting
 * only reads ruler_, so a change made there stays unseen until Sync runs.
 */
#include "gui/ruler_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tarvalo::gui {

// Draws the dotted guide line over an editor's viewport; lets the mouse through.
class TGuideOverlay : public QWidget {
 public:
  // As a child of the viewport the overlay is deleted along with it. The explicit hide keeps it
  // hidden when the viewport is shown later.
  explicit TGuideOverlay(QWidget* viewport) : QWidget(viewport) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName("rulerGuide");
    hide();
  }
  // Takes x in the viewport's coordinates. The geometry is set again on each call because the
  // viewport may have been resized since the last one, and update is needed when only x has
  // changed.
  void ShowAt(int x) {
    x_ = x;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    update();
  }
  int X() const { return x_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Text), 1, Qt::DotLine);
    painter.setPen(pen);
    // The half pixel puts the line on the middle of a pixel column: x_ = 40 draws at 40.5, within
    // column 40.
    painter.drawLine(QPointF(x_ + 0.5, 0), QPointF(x_ + 0.5, height()));
  }

 private:
  int x_ = 0;
};

namespace {

QRect ToQRect(const TRulerRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

TRulerWidget::TRulerWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("ruler");
  setMouseTracking(true);
  QFont small = font();
  small.setPixelSize(9);
  setFont(small);
  // Qt holds back the resize event of a widget not yet shown, so resizeEvent, whose Sync uses all
  // the markers, first runs after they exist.
  resize(463, 25);
  setMinimumHeight(25);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  for (TIndentKind kind : {ikFirst, ikLeft, ikRight, ikBlock}) {
    markers_[kind] = new TRulerMarker(kind, this);
  }
  ApplyMainWindowRulerSettings(ruler_);
  Sync();
}

TRulerWidget::~TRulerWidget() {
  // The viewport owns the overlay. If the viewport has gone, the QPointer is null and overlay_
  // points to an object already deleted, so overlay_ may be deleted only while guideViewport_ is
  // set.
  if (overlay_ != nullptr && guideViewport_ != nullptr) delete overlay_;
}

QColor TRulerWidget::RulerColor() const { return palette().color(QPalette::Base); }
QColor TRulerWidget::FaceColor() const { return palette().color(QPalette::Button); }
QColor TRulerWidget::ShadowColor() const { return palette().color(QPalette::Mid); }

void TRulerWidget::Sync() {
  for (TRulerMarker* marker : markers_) {
    marker->setGeometry(ToQRect(ruler_.MarkerRect(marker->Kind())));
    marker->setVisible(ruler_.ShowIndents);
  }
  UpdateGuide();
  update();
}

void TRulerWidget::SetGuideViewport(QWidget* viewport) {
  // This must come before guideViewport_ is replaced, because the test asks whether the old
  // viewport is still alive.
  if (overlay_ != nullptr && guideViewport_ != nullptr) delete overlay_;
  overlay_ = nullptr;
  guideViewport_ = viewport;
  ruler_.HasGuideEditor = viewport != nullptr;
  if (viewport != nullptr) overlay_ = new TGuideOverlay(viewport);
}

void TRulerWidget::UpdateGuide() {
  if (overlay_ == nullptr || guideViewport_ == nullptr) return;
  std::optional<int> x = ruler_.GuideLineX();
  if (!x) {
    overlay_->hide();
    return;
  }
  // The guide's x counts from the ruler's left edge, so it goes through screen coordinates: x 100
  // in a ruler at 50 is 150 on screen, and 90 in a viewport that starts at 60.
  overlay_->ShowAt(guideViewport_->mapFromGlobal(mapToGlobal(QPoint(*x, 0))).x());
}

void TRulerWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ruler_.SetSize(width(), height());
  Sync();
  // Sent last, so that receivers find ruler_ at its new size; a change of height alone sends
  // nothing.
  if (event->size().width() != event->oldSize().width()) emit Resized();
}

void TRulerWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  auto color = [this](TRulerColor c) {
    switch (c) {
      case TRulerColor::Face:
        return FaceColor();
      case TRulerColor::Shadow:
        return ShadowColor();
      case TRulerColor::Ruler:
        break;
    }
    return RulerColor();
  };
  // Later drawing covers earlier: bands, then margin edges, then the scale, then the drag outline.
  for (const TRulerBand& band : ruler_.Bands())
    painter.fillRect(ToQRect(band.rect), color(band.color));
  for (const TRulerBand& edge : ruler_.MarginEdges())
    painter.fillRect(ToQRect(edge.rect), color(edge.color));

  QColor ink = palette().color(QPalette::WindowText);
  painter.setPen(ink);
  // Centre of the strip between the upper and lower borders; with height 25 and borders of 3 and 4
  // it is 3 + 18 / 2 = 12.
  int middle = ruler_.BorderUp + (height() - ruler_.BorderUp - ruler_.BorderDown) / 2;
  for (const TScaleMark& mark : ruler_.ScaleMarks()) {
    switch (mark.kind) {
      case TScaleMark::Number: {
        // A number that the right border would cut is left out.
        const QString number = QString::number(mark.number);
        // Rounded up, so a number 11 pixels wide counts as 6 on each side. The break below leaves
        // only the switch, and the next mark is still drawn.
        const int halfWidth = (painter.fontMetrics().horizontalAdvance(number) + 1) / 2;
        if (mark.x + halfWidth > width() - ruler_.BorderRight) break;
        QRect box(mark.x - 12, ruler_.BorderUp, 25, height() - ruler_.BorderUp - ruler_.BorderDown);
        painter.drawText(box, Qt::AlignCenter, number);
        break;
      }
      case TScaleMark::Large:
        painter.fillRect(QRect(mark.x, middle - 2, 1, 5), ink);
        break;
      case TScaleMark::Small:
        painter.fillRect(QRect(mark.x, middle - 1, 1, 2), ink);
        break;
    }
  }
  if (std::optional<TRulerRect> outline = ruler_.DragOutline()) {
    painter.setPen(QPen(ink, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    QRect r = ToQRect(*outline);
    // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width and height,
    // hence the 1 taken off each.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

void TRulerWidget::mousePressEvent(QMouseEvent* event) {
  int x = qRound(event->position().x());
  if (event->button() == Qt::LeftButton) {
    if (std::optional<TMarginKind> margin = ruler_.MarginEdgeAt(x)) {
      ruler_.BeginMarginDrag(*margin);
      Sync();
      return;
    }
  }
  QWidget::mousePressEvent(event);
}

void TRulerWidget::mouseMoveEvent(QMouseEvent* event) {
  int x = qRound(event->position().x());
  if (ruler_.Dragging()) {
    ruler_.MoveMarginDrag(x);
    Sync();
    return;
  }
  // Mouse tracking is on, so this also runs with no button down and shows where a margin can be
  // grabbed.
  setCursor(ruler_.MarginEdgeAt(x) ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void TRulerWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && ruler_.Dragging()) {
    ruler_.EndMarginDrag();
    Sync();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void TRulerWidget::MarkerPressed(TIndentKind kind, int x) {
  ruler_.BeginIndentDrag(kind, x);
  Sync();
}

void TRulerWidget::MarkerMoved(int x) {
  ruler_.MoveIndentDrag(x);
  Sync();
}

void TRulerWidget::MarkerReleased() {
  ruler_.EndIndentDrag();
  Sync();
}

TRulerMarker::TRulerMarker(TIndentKind kind, TRulerWidget* ruler)
    : QWidget(ruler), kind_(kind), ruler_(ruler) {
  // Both tables are indexed by kind, so their order must follow the values of TIndentKind.
  static const char* const names[] = {"markerFirst", "markerLeft", "markerRight", "markerBlock"};
  setObjectName(names[kind]);
  setCursor(Qt::PointingHandCursor);
  static const char* const tips[] = {"First-line indent", "Left indent", "Right indent",
                                     "Left indent and first line together"};
  setToolTip(tips[kind]);
}

int TRulerMarker::RulerX(QMouseEvent* event) const {
  // The marker moves under the pointer during a drag, so its own coordinates would shift with it.
  // At 40 with the pointer 4 inside, this gives 44; once the marker stands at 50, the same pointer
  // is at -6 and still gives 44.
  return qRound(mapToParent(event->position()).x());
}

void TRulerMarker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = ruler_->FaceColor();
  QColor edge = palette().color(QPalette::WindowText);
  painter.setPen(QPen(edge, 1));
  painter.setBrush(fill);
  const double w = width(), h = height();
  QPainterPath shape;
  if (kind_ == ikBlock) {
    shape.addRect(QRectF(0.5, 0.5, w - 1, h - 2));
  } else if (kind_ == ikFirst) {
    // Points down to the text's first line.
    shape.moveTo(0.5, 0.5);
    shape.lineTo(w - 0.5, 0.5);
    shape.lineTo(w - 0.5, h * 0.45);
    shape.lineTo(w / 2, h - 0.5);
    shape.lineTo(0.5, h * 0.45);
    shape.closeSubpath();
  } else {
    shape.moveTo(w / 2, 0.5);
    shape.lineTo(w - 0.5, h * 0.55);
    shape.lineTo(w - 0.5, h - 0.5);
    shape.lineTo(0.5, h - 0.5);
    shape.lineTo(0.5, h * 0.55);
    shape.closeSubpath();
  }
  painter.drawPath(shape);
}

void TRulerMarker::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  ruler_->MarkerPressed(kind_, RulerX(event));
}

void TRulerMarker::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_) ruler_->MarkerMoved(RulerX(event));
}

void TRulerMarker::mouseReleaseEvent(QMouseEvent* event) {
  // The second release of a double click ends nothing here, since mouseDoubleClickEvent does not
  // set pressed_.
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  ruler_->MarkerReleased();
}

void TRulerMarker::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ruler_->Ruler().IndentDblClick(kind_);
}

}  // namespace tarvalo::gui
