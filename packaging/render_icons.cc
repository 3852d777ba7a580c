// Writes the program's icon as PNG files of the hicolor theme's sizes:
//
//   tarvalo-render-icons OUTPUT-DIR
//
// makes OUTPUT-DIR/NxN/apps/org.tarvalo.Tarvalo.png for N = 16, 32, 48, 64, 128 and 256,
// drawn by the same code as the icon the program shows.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "gui/icons.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvalo-render-icons OUTPUT-DIR\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString output = QString::fromLocal8Bit(argv[1]);
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QString directory = QString("%1/%2x%2/apps").arg(output).arg(size);
    const QString file = directory + "/org.tarvalo.Tarvalo.png";
    if (!QDir().mkpath(directory) || !tarvalo::gui::ProgramIconImage(size).save(file, "PNG")) {
      std::fprintf(stderr, "tarvalo-render-icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
