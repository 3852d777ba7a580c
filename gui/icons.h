// The pictures of Tarvalo, all drawn here with QPainter: the image list of the topic tree and
// the page tabs (16 x 16, with 32 x 32 for screens of a higher pixel ratio), the tool-bar
// pictures used where the desktop's icon theme has none, and the program's icon.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QString>

namespace tarvalo::gui {

// How many pictures the image list holds; indexes outside 0..kImageCount-1 give no picture.
inline constexpr int kImageCount = 36;

// Picture `index` of the image list: 0 the selected topic, 1 a plain topic, 17 the new mark,
// 24 a page with content, 26 an empty page; the others are topics of other kinds.
QIcon ImageListIcon(int index);

// The theme's icon of that name, else a picture of our own for it.
QIcon ToolIcon(const QString& themeName);

QIcon ProgramIcon();
// The program's icon drawn on a 16 x 16 square of the painter's coordinates, and drawn at
// `size` pixels square (the installed icons are these, with an SVG drawn to the same figure).
void PaintProgramIcon(QPainter& painter);
QImage ProgramIconImage(int size);

}  // namespace tarvalo::gui
