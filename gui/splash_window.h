// TSplashWindow: the borderless window shown while Tarvalo starts: a white panel with a
// lowered bevel holding the banner picture, the product name, a shelf of books, a moving
// picture and the version and date. It paints itself at once, before the main window
// exists, and closes when the main window it is told of takes activation. While it is shown
// the mouse cursor is the busy one; closing the window gives the default shape back.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace tarvalo::gui {

class TPictureWidget;

class TSplashWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TSplashWindow(QWidget* parent = nullptr);
  ~TSplashWindow() override;

  // Shows the window centred on the screen and paints it before returning; the mouse cursor
  // is the busy one until the window closes.
  void ShowNow();
  // Closes the window as soon as mainWindow is activated (at once when it is active already).
  void CloseWhenActivated(QWidget* mainWindow);

  TPictureWidget* AnimatedPicture() const { return animated_; }
  QTimer& AnimationTimer() { return animation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void RestoreCursor();

  TPictureWidget* animated_ = nullptr;
  QTimer animation_;
  QPointer<QWidget> mainWindow_;
  bool busyCursor_ = false;  // the busy cursor this window set is in force
};

}  // namespace tarvalo::gui
