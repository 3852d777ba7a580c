/*
 * Draws each picture as vector shapes in fixed design units. PaintPicture fits the design grid of
 * the chosen kind into the caller's rectangle and hands the transformed painter to one helper,
 * which knows nothing of the real size. The helpers leave pens and brushes changed and rely on
 * PaintPicture to save and restore the painter. TPictureWidget repaints through the same function
 * with its stored kind and frame; only the spinner uses the frame.
 */
#include "gui/about_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <algorithm>
#include <iterator>

namespace tarvalo::gui {
namespace {

// Every picture is drawn on a design grid of its own and scaled to the rectangle.
QSizeF DesignSize(TPictureKind kind) {
  // The helpers' coordinates assume these sizes. A new kind that is not 64 x 64 needs a case here
  // as well as in PaintPicture.
  switch (kind) {
    case TPictureKind::KnowledgeTree:
      return {340, 120};
    case TPictureKind::BookShelf:
      return {340, 64};
    default:
      return {64, 64};
  }
}

// Shared by the program icon and the open book, which differ in colours. The cover goes first, so
// the pages lie over it and leave a rim showing.
void PaintOpenBookShape(QPainter& p, const QColor& page, const QColor& line, const QColor& cover) {
  // Cover under the pages.
  QPainterPath coverPath;
  coverPath.moveTo(4, 20);
  coverPath.lineTo(32, 26);
  coverPath.lineTo(60, 20);
  coverPath.lineTo(60, 52);
  coverPath.lineTo(32, 58);
  coverPath.lineTo(4, 52);
  coverPath.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(cover);
  p.drawPath(coverPath);
  // Two pages that curve down to the spine.
  for (int side = -1; side <= 1; side += 2) {
    QPainterPath pagePath;
    // side mirrors the page about the spine at x = 32: the outer edges fall at 5 and 59, one unit
    // inside the cover.
    pagePath.moveTo(32, 22);
    pagePath.cubicTo(32 + side * 10, 14, 32 + side * 20, 14, 32 + side * 27, 16);
    pagePath.lineTo(32 + side * 27, 48);
    pagePath.cubicTo(32 + side * 20, 46, 32 + side * 10, 46, 32, 54);
    pagePath.closeSubpath();
    p.setPen(QPen(line.darker(130), 1));
    p.setBrush(page);
    p.drawPath(pagePath);
    p.setPen(QPen(line, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int row = 0; row < 5; ++row) {
      // The five lines start from y = 24, 29.5, 35, 40.5 and 46, and each drops two units towards
      // the spine.
      double y = 24 + row * 5.5;
      p.drawLine(QPointF(32 + side * 6, y + 1.5), QPointF(32 + side * 22, y - 0.5));
    }
  }
}

void PaintProgramIcon(QPainter& p) {
  QLinearGradient tile(0, 0, 0, 64);
  tile.setColorAt(0, QColor(0x3d, 0x86, 0xe8));
  tile.setColorAt(1, QColor(0x1a, 0x45, 0x9c));
  p.setPen(QPen(QColor(0x12, 0x33, 0x78), 1.5));
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(1.5, 1.5, 61, 61), 12, 12);
  PaintOpenBookShape(p, Qt::white, QColor(0x7a, 0xa7, 0xe6), QColor(0x0e, 0x2a, 0x66));
}

void PaintOpenBook(QPainter& p) {
  PaintOpenBookShape(p, QColor(0xff, 0xfd, 0xf4), QColor(0x9a, 0x9a, 0xa8),
                     QColor(0xa8, 0x2a, 0x2a));
  // A ribbon marker.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe0, 0xb0, 0x20));
  // The point (44, 27) lies above the two lower corners and cuts the notch in the ribbon's end.
  QPolygonF ribbon{QPointF(42, 15), QPointF(46, 15), QPointF(46, 30), QPointF(44, 27),
                   QPointF(42, 30)};
  p.drawPolygon(ribbon);
}

void PaintLamp(QPainter& p) {
  QRadialGradient glow(QPointF(32, 26), 30);
  glow.setColorAt(0, QColor(255, 236, 120, 200));
  glow.setColorAt(1, QColor(255, 236, 120, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(QPointF(32, 26), 30, 30);
  p.setPen(QPen(QColor(0xf0, 0xa8, 0x10), 2.2, Qt::SolidLine, Qt::RoundCap));
  for (int ray = 0; ray < 8; ++ray) {
    // Eight rays with both ends included make seven steps of about 25.7 degrees, from -180 (left)
    // to 0 (right). As y grows downwards, the negative angles point up.
    double angle = qDegreesToRadians(-180.0 + ray * (180.0 / 7));
    QPointF dir(qCos(angle), qSin(angle));
    p.drawLine(QPointF(32, 26) + dir * 21, QPointF(32, 26) + dir * 28);
  }
  QPainterPath bulb;
  bulb.addEllipse(QPointF(32, 26), 14, 14);
  QPainterPath neck;
  neck.moveTo(24, 34);
  neck.lineTo(26, 44);
  neck.lineTo(38, 44);
  neck.lineTo(40, 34);
  neck.closeSubpath();
  QRadialGradient glass(QPointF(28, 21), 18);
  glass.setColorAt(0, QColor(0xff, 0xfb, 0xd8));
  glass.setColorAt(1, QColor(0xff, 0xcf, 0x30));
  p.setPen(QPen(QColor(0xc8, 0x8a, 0x00), 1.2));
  p.setBrush(glass);
  // Uniting the circle and the neck gives one outline, with no line across the glass where they
  // meet.
  p.drawPath(bulb.united(neck));
  p.setPen(QPen(QColor(0xb0, 0x60, 0x00), 1.4));
  p.drawLine(QPointF(29, 38), QPointF(32, 30));
  p.drawLine(QPointF(32, 30), QPointF(35, 38));
  // The screw base.
  QLinearGradient metal(24, 0, 40, 0);
  metal.setColorAt(0, QColor(0x80, 0x84, 0x8c));
  metal.setColorAt(0.5, QColor(0xe4, 0xe6, 0xea));
  metal.setColorAt(1, QColor(0x70, 0x74, 0x7c));
  p.setPen(QPen(QColor(0x55, 0x58, 0x60), 1));
  p.setBrush(metal);
  // The rings start at y = 44, 48 and 52 and end at 56, where the cap below them begins.
  for (int ring = 0; ring < 3; ++ring)
    p.drawRoundedRect(QRectF(25, 44 + ring * 4, 14, 4), 1.5, 1.5);
  p.setBrush(QColor(0x44, 0x46, 0x4c));
  p.drawRoundedRect(QRectF(28.5, 56, 7, 3.5), 1.5, 1.5);
}

void PaintKnowledgeTree(QPainter& p) {
  QLinearGradient sky(0, 0, 0, 120);
  sky.setColorAt(0, QColor(0xe8, 0xf1, 0xfd));
  sky.setColorAt(1, QColor(0xc4, 0xda, 0xf7));
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  p.drawRoundedRect(QRectF(0, 0, 340, 120), 10, 10);

  struct Node {
    QPointF at;
    // An index into nodes, or -1 for the root.
    int parent;
    QColor color;
  };
  const QColor blue(0x1f, 0x5f, 0xc8), green(0x2e, 0x9b, 0x5a), orange(0xe0, 0x85, 0x1f);
  const Node nodes[] = {
      {{40, 60}, -1, blue},  {{120, 26}, 0, green}, {{120, 60}, 0, orange}, {{120, 94}, 0, green},
      {{200, 16}, 1, blue},  {{200, 38}, 1, blue},  {{200, 60}, 2, orange}, {{200, 84}, 3, blue},
      {{200, 104}, 3, blue}, {{280, 50}, 6, green}, {{280, 70}, 6, green},
  };
  p.setPen(QPen(QColor(0x5a, 0x7e, 0xb4), 2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // All edges are drawn before any node, so the balls cover the line ends.
  for (const Node& node : nodes) {
    if (node.parent < 0) continue;
    QPointF from = nodes[node.parent].at;
    QPainterPath edge;
    edge.moveTo(from);
    // Control points at the middle x make an edge leave and arrive level. From (40, 60) to (120,
    // 26) they are (80, 60) and (80, 26).
    double midX = (from.x() + node.at.x()) / 2;
    edge.cubicTo(QPointF(midX, from.y()), QPointF(midX, node.at.y()), node.at);
    p.drawPath(edge);
  }
  for (const Node& node : nodes) {
    double radius = node.parent < 0 ? 13 : 8;
    QRadialGradient ball(node.at - QPointF(radius / 3, radius / 3), radius * 1.4);
    ball.setColorAt(0, node.color.lighter(170));
    ball.setColorAt(1, node.color);
    p.setPen(QPen(node.color.darker(140), 1.2));
    p.setBrush(ball);
    p.drawEllipse(node.at, radius, radius);
    // A title bar beside every leaf.
    bool leaf = std::none_of(std::begin(nodes), std::end(nodes), [&](const Node& other) {
      return other.parent >= 0 && &nodes[other.parent] == &node;
    });
    // A leaf is a node that no other names as its parent. The test compares addresses, so the loop
    // must go over nodes by reference; here it finds nodes 4, 5, 7, 8, 9 and 10.
    if (leaf) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x7f, 0x9c, 0xc8, 150));
      p.drawRoundedRect(QRectF(node.at.x() + 12, node.at.y() - 2.5, 34, 5), 2.5, 2.5);
    }
  }
}

void PaintBookShelf(QPainter& p) {
  const QColor colors[] = {QColor(0xa8, 0x2a, 0x2a), QColor(0x1f, 0x5f, 0xc8),
                           QColor(0x2e, 0x9b, 0x5a), QColor(0xe0, 0x85, 0x1f),
                           QColor(0x6a, 0x3f, 0xa8), QColor(0x2a, 0x86, 0x9a)};
  const double heights[] = {46, 52, 40, 50, 44, 54, 42, 48, 38, 52, 46, 50, 42, 48};
  double x = 22;
  int index = 0;
  for (double height : heights) {
    // The widths run 14, 18, 22, 16, 20 and repeat every five books, the colours every six, so no
    // two of the 14 books share both.
    double width = 14 + (index * 7 % 5) * 2;
    QColor color = colors[index % 6];
    QLinearGradient spine(x, 0, x + width, 0);
    spine.setColorAt(0, color.lighter(125));
    spine.setColorAt(1, color.darker(125));
    p.setPen(QPen(color.darker(160), 1));
    p.setBrush(spine);
    p.drawRoundedRect(QRectF(x, 56 - height, width, height), 1.5, 1.5);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.5));
    p.drawLine(QPointF(x + 2.5, 56 - height + 6), QPointF(x + width - 2.5, 56 - height + 6));
    p.drawLine(QPointF(x + 2.5, 50), QPointF(x + width - 2.5, 50));
    x += width + 1.5;
    ++index;
  }
  // A leaning book closes the row.
  p.save();
  // Moving the origin first makes the book turn about its lower right corner on the shelf top, y =
  // 56. A positive angle turns clockwise, so its top leans away from the row.
  p.translate(x + 15, 56);
  p.rotate(18);
  p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
  p.setBrush(QColor(0x8a, 0x8a, 0x94));
  p.drawRoundedRect(QRectF(-16, -44, 16, 44), 1.5, 1.5);
  p.restore();
  QLinearGradient wood(0, 56, 0, 64);
  wood.setColorAt(0, QColor(0xb5, 0x83, 0x4e));
  wood.setColorAt(1, QColor(0x7a, 0x52, 0x2a));
  p.setPen(Qt::NoPen);
  p.setBrush(wood);
  p.drawRoundedRect(QRectF(6, 56, 328, 7.5), 2, 2);
}

void PaintSpinner(QPainter& p, int frame) {
  constexpr int kDots = 8;
  // % keeps the sign of a negative frame, so kDots is added before the second %: frame -1 gives
  // dot 7.
  int bright = ((frame % kDots) + kDots) % kDots;
  p.setPen(Qt::NoPen);
  for (int dot = 0; dot < kDots; ++dot) {
    int behind = (bright - dot + kDots) % kDots;  // 0: the bright dot, then its trail
    QColor color(0x1f, 0x5f, 0xc8);
    // The trail fades through 155, 110 and 65; the fourth dot would get 20 and is held at 40, as
    // are the ones after it.
    color.setAlpha(behind == 0 ? 255 : std::max(40, 200 - behind * 45));
    // Taking off 90 degrees puts dot 0 at the top; higher dots follow clockwise.
    double angle = qDegreesToRadians(dot * 360.0 / kDots - 90);
    p.setBrush(color);
    double radius = behind == 0 ? 6.5 : 5;
    p.drawEllipse(QPointF(32 + 22 * qCos(angle), 32 + 22 * qSin(angle)), radius, radius);
  }
}

}  // namespace

// The smaller of the two ratios keeps the proportions, and the spare room is split evenly. A 340 x
// 120 design in a 680 x 300 rectangle is scaled by 2 and leaves 30 units free above and below.
void PaintPicture(QPainter& painter, const QRectF& rect, TPictureKind kind, int frame) {
  QSizeF design = DesignSize(kind);
  double scale = std::min(rect.width() / design.width(), rect.height() / design.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The shift comes before the scale, so it is measured in the caller's units.
  painter.translate(rect.center().x() - design.width() * scale / 2,
                    rect.center().y() - design.height() * scale / 2);
  painter.scale(scale, scale);
  switch (kind) {
    case TPictureKind::ProgramIcon:
      PaintProgramIcon(painter);
      break;
    case TPictureKind::OpenBook:
      PaintOpenBook(painter);
      break;
    case TPictureKind::Lamp:
      PaintLamp(painter);
      break;
    case TPictureKind::KnowledgeTree:
      PaintKnowledgeTree(painter);
      break;
    case TPictureKind::BookShelf:
      PaintBookShelf(painter);
      break;
    case TPictureKind::Spinner:
      PaintSpinner(painter, frame);
      break;
  }
  painter.restore();
}

TPictureWidget::TPictureWidget(TPictureKind kind, QSize size, QWidget* parent)
    : QWidget(parent), kind_(kind), size_(size) {
  setFixedSize(size);
}

// Takes any int, since the spinner wraps it. update() only schedules a repaint, so several calls
// before the next paint draw just the last frame.
void TPictureWidget::SetFrame(int frame) {
  frame_ = frame;
  update();
}

void TPictureWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintPicture(painter, rect(), kind_, frame_);
}

}  // namespace tarvalo::gui
