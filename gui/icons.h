// The pictures of Tarvalo, all drawn here with QPainter: the image list of the topic tree and
// the page tabs (16 x 16, with 32 x 32 for screens of a higher pixel ratio), the tool-bar
// pictures used where the desktop's icon theme has none, and the program's icon.
#pragma once

#include <QIcon>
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

}  // namespace tarvalo::gui
