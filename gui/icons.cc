/*
 * Paints small vector pictures with QPainter and wraps them in icons. The helpers share a grid of
 * 16 units and set their own pen, so a later figure can be laid over an earlier one, and Draw
 * repeats a painting for two pixel sizes. The numbered pictures are built together on the first
 * request and kept, while tool pictures are looked up in the desktop's theme and, failing that,
 * painted anew on each call. One painting routine stands behind both the program's icon and its
 * image.
 */
#include "gui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <array>
#include <functional>

namespace tarvalo::gui {
namespace {

using Painter = std::function<void(QPainter&)>;

// Draws on a 16 x 16 grid at both sizes.
QIcon Draw(const Painter& paint) {
  QIcon icon;
  // The painting runs once per size, each time with a fresh painter, so a translate or scale left
  // behind by the first run does not reach the second.
  for (int size : {16, 32}) {
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined; without this fill the parts that are not painted could
    // show stray pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 32 pixels the factor is 2, so grid point (8, 8) lands on pixel (16, 16); at 16 pixels it
    // is 1.
    painter.scale(size / 16.0, size / 16.0);
    paint(painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Draws a sheet with a folded top right corner, and four text lines when `lines` is set.
// Horizontal strokes lie on half units: a pen of width 1 at y = 6.5 covers exactly 6 to 7, which
// stays sharp at 16 pixels despite the antialiasing.
void Page(QPainter& p, const QColor& paper, bool lines) {
  QPainterPath sheet;
  sheet.moveTo(3, 1.5);
  sheet.lineTo(10, 1.5);
  sheet.lineTo(13, 4.5);
  sheet.lineTo(13, 14.5);
  sheet.lineTo(3, 14.5);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(70, 80, 100), 1));
  p.setBrush(paper);
  p.drawPath(sheet);
  p.drawLine(QPointF(10, 1.5), QPointF(10, 4.5));
  p.drawLine(QPointF(10, 4.5), QPointF(13, 4.5));
  if (!lines) return;
  p.setPen(QPen(QColor(60, 110, 190), 1));
  for (double y : {6.5, 8.5, 10.5, 12.5}) p.drawLine(QPointF(5, y), QPointF(11, y));
}

void Book(QPainter& p, const QColor& cover) {
  p.setPen(QPen(cover.darker(160), 1));
  p.setBrush(cover);
  p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
  p.setBrush(Qt::white);
  // The rectangle is almost without width, so what shows is its outline in the dark cover pen: the
  // line that marks off the spine at x = 4.5.
  p.drawRect(QRectF(4.5, 2.5, 0.01, 11));
  p.setPen(QPen(Qt::white, 1));
  p.drawLine(QPointF(6.5, 5.5), QPointF(11.5, 5.5));
  p.drawLine(QPointF(6.5, 7.5), QPointF(10.5, 7.5));
}

// Ten corners alternate between radius 7 (tips) and 3 (notches), 36 degrees apart. The angle
// starts at -90 degrees, which is up because y grows downwards: corner 0 is (8, 1.3), corner 1
// about (9.8, 5.9).
void Star(QPainter& p, const QColor& fill) {
  QPolygonF star;
  for (int i = 0; i < 10; ++i) {
    const double radius = i % 2 == 0 ? 7.0 : 3.0;
    const double angle = -M_PI / 2 + i * M_PI / 5;
    star << QPointF(8 + radius * std::cos(angle), 8.3 + radius * std::sin(angle));
  }
  p.setPen(QPen(fill.darker(170), 1));
  p.setBrush(fill);
  p.drawPolygon(star);
}

// The kinds of topic pictures for the indexes without a fixed meaning.
QIcon TopicOfKind(int index) {
  static const std::array<QColor, 8> colours = {
      QColor(52, 120, 200), QColor(40, 160, 90),  QColor(210, 120, 30), QColor(170, 60, 160),
      QColor(200, 60, 60),  QColor(30, 150, 160), QColor(120, 120, 40), QColor(90, 90, 200)};
  // The colour changes with each index and the shape after every eight: index 13 gives colour 5
  // and shape 1, an ellipse. After 32 indexes the pairs repeat, so 32 looks like 0 does here. The
  // index must not be negative.
  const QColor colour = colours[static_cast<std::size_t>(index) % colours.size()];
  const int shape = (index / static_cast<int>(colours.size())) % 4;
  return Draw([=](QPainter& p) {
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour);
    switch (shape) {
      case 0:
        Book(p, colour);
        break;
      case 1:
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        break;
      case 2: {
        QPolygonF diamond{{8, 1.5}, {14.5, 8}, {8, 14.5}, {1.5, 8}};
        p.drawPolygon(diamond);
        break;
      }
      default:
        p.drawRoundedRect(QRectF(2.5, 3.5, 11, 9), 2, 2);
        p.setPen(QPen(Qt::white, 1.2));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
        break;
    }
  });
}

}  // namespace

QIcon ImageListIcon(int index) {
  // Built once, on the first call, and shared by later ones. That call needs the application
  // object to exist already, since Qt cannot make pixmaps before it.
  static std::array<QIcon, kImageCount> icons = [] {
    std::array<QIcon, kImageCount> list;
    // Fills the whole table first; the pictures with a fixed meaning then replace their entries,
    // so these assignments must stay after the loop.
    for (int i = 0; i < kImageCount; ++i) list[static_cast<std::size_t>(i)] = TopicOfKind(i);
    list[0] = Draw([](QPainter& p) { Star(p, QColor(250, 200, 40)); });
    list[1] = Draw([](QPainter& p) { Book(p, QColor(52, 120, 200)); });
    list[17] = Draw([](QPainter& p) {
      Book(p, QColor(52, 120, 200));
      p.setPen(QPen(QColor(150, 20, 20), 1));
      p.setBrush(QColor(230, 40, 40));
      // A red disc centred on (12, 4) covers the book's top right corner; the white stroke and dot
      // on it form an exclamation mark.
      p.drawEllipse(QRectF(8.5, 0.5, 7, 7));
      p.setPen(QPen(Qt::white, 1.4));
      p.drawLine(QPointF(12, 2), QPointF(12, 4.5));
      p.drawPoint(QPointF(12, 6));
    });
    list[24] = Draw([](QPainter& p) { Page(p, Qt::white, true); });
    list[26] = Draw([](QPainter& p) { Page(p, QColor(235, 235, 235), false); });
    return list;
  }();
  // The check has to come before the cast, which would turn -1 into a huge array position.
  if (index < 0 || index >= kImageCount) return QIcon();
  return icons[static_cast<std::size_t>(index)];
}

namespace {

// The corners describe an arrow pointing left. For the right one each x is mirrored about the
// middle of the grid, so the tip moves from (2, 8) to (14, 8).
void Arrow(QPainter& p, bool right, const QColor& colour) {
  QPolygonF arrow{{2, 8}, {8, 2}, {8, 5.5}, {14, 5.5}, {14, 10.5}, {8, 10.5}, {8, 14}};
  if (right) {
    for (QPointF& point : arrow) point.setX(16 - point.x());
  }
  p.setPen(QPen(colour.darker(150), 1));
  p.setBrush(colour);
  p.drawPolygon(arrow);
}

void Folder(QPainter& p) {
  p.setPen(QPen(QColor(150, 110, 20), 1));
  p.setBrush(QColor(240, 200, 80));
  QPolygonF folder{{1.5, 4}, {6, 4}, {7.5, 5.5}, {14.5, 5.5}, {14.5, 13.5}, {1.5, 13.5}};
  p.drawPolygon(folder);
}

void Ribbon(QPainter& p, const QColor& colour) {
  QPolygonF ribbon{{4, 1.5}, {12, 1.5}, {12, 14.5}, {8, 11}, {4, 14.5}};
  p.setPen(QPen(colour.darker(150), 1));
  p.setBrush(colour);
  p.drawPolygon(ribbon);
}

void Letter(QPainter& p, const QString& text, const QColor& colour, bool bold = true) {
  QFont font("Sans");
  // The size is in grid units, as the painter's scale applies to text too: 12 becomes 24 pixels in
  // the larger pixmap. A pixel size also keeps the letter independent of the screen's dots per
  // inch, which a point size would not.
  font.setPixelSize(12);
  font.setBold(bold);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, text);
}

void Sign(QPainter& p, bool plus) {
  p.setPen(QPen(QColor(70, 80, 100), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(2.5, 2.5, 11, 11));
  p.setPen(QPen(QColor(40, 60, 120), 1.6));
  p.drawLine(QPointF(5, 8), QPointF(11, 8));
  if (plus) p.drawLine(QPointF(8, 5), QPointF(8, 11));
}

}  // namespace

// Compares the name with the known ones in turn and returns at the first match. The theme is asked
// on each call, so icons fetched after a theme change come from the new theme.
QIcon ToolIcon(const QString& themeName) {
  const QIcon themed = QIcon::fromTheme(themeName);
  if (!themed.isNull()) return themed;
  const QColor blue(52, 120, 200), red(200, 50, 50);
  if (themeName == "go-previous") return Draw([=](QPainter& p) { Arrow(p, false, blue); });
  if (themeName == "go-next") return Draw([=](QPainter& p) { Arrow(p, true, blue); });
  if (themeName == "document-open") return Draw(Folder);
  if (themeName == "document-new") return Draw([](QPainter& p) { Page(p, Qt::white, false); });
  if (themeName == "document-print")
    return Draw([](QPainter& p) {
      // The body is painted first, so that the two white sheets cover its upper and lower edge.
      p.setPen(QPen(QColor(60, 60, 60), 1));
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(1.5, 6.5, 13, 6));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.5, 1.5, 7, 5));
      p.drawRect(QRectF(4.5, 10.5, 7, 4));
    });
  if (themeName == "document-import")
    return Draw([=](QPainter& p) {
      Folder(p);
      Arrow(p, true, QColor(40, 160, 90));
    });
  if (themeName == "bookmark-new") return Draw([=](QPainter& p) { Ribbon(p, blue); });
  if (themeName == "go-jump")
    return Draw([=](QPainter& p) {
      Ribbon(p, blue);
      Arrow(p, true, QColor(40, 160, 90));
    });
  if (themeName == "edit-delete") return Draw([=](QPainter& p) { Ribbon(p, red); });
  if (themeName == "preferences-desktop-font")
    return Draw([](QPainter& p) { Letter(p, "A", QColor(30, 30, 30)); });
  if (themeName == "edit-clear")
    return Draw([=](QPainter& p) {
      Letter(p, "A", QColor(120, 120, 120));
      p.setPen(QPen(red, 1.6));
      p.drawLine(QPointF(3, 13), QPointF(13, 3));
    });
  if (themeName == "list-add") return Draw([](QPainter& p) { Sign(p, true); });
  if (themeName == "list-remove") return Draw([](QPainter& p) { Sign(p, false); });
  if (themeName == "help-about")
    return Draw([=](QPainter& p) {
      // Without a pen the disc has no outline. Letter then sets a pen again, which it must,
      // because text is drawn with the pen and would not show without one.
      p.setPen(Qt::NoPen);
      p.setBrush(blue);
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      Letter(p, "i", Qt::white);
    });
  if (themeName == "help-contents")
    return Draw([=](QPainter& p) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 160, 90));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      Letter(p, "?", Qt::white);
    });
  if (themeName == "edit-cut") return Draw([](QPainter& p) { Letter(p, "✂", QColor(60, 60, 60)); });
  if (themeName == "edit-copy")
    return Draw([](QPainter& p) {
      Page(p, Qt::white, false);
      // Moves the origin, so the second sheet lies 2 units left of and below the first and covers
      // most of it.
      p.translate(-2, 2);
      Page(p, Qt::white, true);
    });
  if (themeName == "edit-paste")
    return Draw([](QPainter& p) {
      p.setPen(QPen(QColor(120, 80, 30), 1));
      p.setBrush(QColor(200, 150, 80));
      p.drawRect(QRectF(2.5, 2.5, 10, 12));
      p.translate(2, 2);
      Page(p, Qt::white, true);
    });
  if (themeName == "format-text-bold") return Draw([](QPainter& p) { Letter(p, "B", Qt::black); });
  if (themeName == "format-text-italic")
    return Draw([](QPainter& p) {
      // No pen is set here, so the letter comes out in the painter's default black.
      QFont font("Serif");
      font.setPixelSize(13);
      font.setItalic(true);
      p.setFont(font);
      p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, "I");
    });
  if (themeName == "format-text-underline")
    return Draw([](QPainter& p) {
      Letter(p, "U", Qt::black, false);
      // Uses the black pen that Letter has left in the painter.
      p.drawLine(QPointF(4, 14.5), QPointF(12, 14.5));
    });
  // Names without a picture above get a blank sheet, so a button is not left without an icon.
  return Draw([](QPainter& p) { Page(p, Qt::white, false); });
}

void PaintProgramIcon(QPainter& p) {
  Book(p, QColor(30, 90, 170));
  // The later translate counts in scaled units: 12 * 0.55 = 6.6, which puts the star's centre (8,
  // 8.3) at about (11, 11.2), over the lower right of the book. The painter keeps this transform
  // afterwards, so a caller that wants to draw on must save and restore it.
  p.scale(0.55, 0.55);
  p.translate(12, 12);
  Star(p, QColor(250, 200, 40));
}

QIcon ProgramIcon() { return Draw(PaintProgramIcon); }

QImage ProgramIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Painting straight at the target size keeps the edges sharp where enlarging a ready pixmap
  // would blur them; a size of 48 scales the grid by 3.
  painter.scale(size / 16.0, size / 16.0);
  PaintProgramIcon(painter);
  painter.end();
  return image;
}

}  // namespace tarvalo::gui
