// The pictures of the about box and the splash window, drawn with QPainter so that they are
// sharp at every device pixel ratio.
#pragma once

#include <QWidget>

class QPainter;
class QRectF;

namespace tarvalo::gui {

enum class TPictureKind {
  ProgramIcon,    // a blue tile with an open book: the program's own picture
  OpenBook,       // a book lying open
  Lamp,           // a lit lamp: the first page alternates it with the open book
  KnowledgeTree,  // a tree of topics, the banner at the top of the splash window
  BookShelf,      // a row of books on a shelf
  Spinner,        // a ring of dots whose bright dot goes round, one frame at a time
};

// Paints the picture into the rectangle (kept square where the picture is square).
void PaintPicture(QPainter& painter, const QRectF& rect, TPictureKind kind, int frame = 0);

// A widget that shows one picture at its size; SetFrame moves an animated picture on.
class TPictureWidget : public QWidget {
  Q_OBJECT

 public:
  TPictureWidget(TPictureKind kind, QSize size, QWidget* parent = nullptr);
  TPictureKind Kind() const { return kind_; }
  int Frame() const { return frame_; }
  void SetFrame(int frame);
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TPictureKind kind_;
  QSize size_;
  int frame_ = 0;
};

}  // namespace tarvalo::gui
