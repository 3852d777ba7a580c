/*
 * Builds the startup panel from pictures and labels and runs it from first paint to closing.
 * ShowNow puts it on screen, sets the busy cursor and starts the animation timer;
 * CloseWhenActivated then watches the main window through an event filter, whose activation event
 * closes the panel. Both closeEvent and the destructor call RestoreCursor, so the busy cursor goes
 * with the panel.
 */
#include "gui/splash_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "app/splash_window.h"
#include "gui/about_pictures.h"

namespace tarvalo::gui {
namespace {

constexpr int kBevelWidth = 3;
constexpr int kAnimationInterval = 120;  // milliseconds a frame
const QColor kSplashBlue(0x1a, 0x45, 0x9c);

QLabel* BlueLabel(const QString& text, double scale, bool italic, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * scale);
  font.setBold(true);
  font.setItalic(italic);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kSplashBlue);
  label->setPalette(palette);
  return label;
}

}  // namespace

TSplashWindow::TSplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName("splashWindow");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kSplashWidth, kSplashHeight);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  // The bevel is painted on this widget itself, so the contents start inside it: 3 + 14 = 17
  // pixels in, 13 at the bottom.
  layout->setContentsMargins(kBevelWidth + 14, kBevelWidth + 14, kBevelWidth + 14,
                             kBevelWidth + 10);
  layout->setSpacing(8);
  layout->addWidget(new TPictureWidget(TPictureKind::KnowledgeTree, QSize(340, 120), this), 0,
                    Qt::AlignHCenter);
  auto* title = BlueLabel(kSplashTitle, 2.4, true, this);
  title->setObjectName("splashTitle");
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  auto* tagline = new QLabel("Knowledge base of programming topics", this);
  tagline->setAlignment(Qt::AlignCenter);
  QPalette grey = tagline->palette();
  grey.setColor(QPalette::WindowText, QColor(0x55, 0x5a, 0x66));
  tagline->setPalette(grey);
  layout->addWidget(tagline);
  layout->addWidget(new TPictureWidget(TPictureKind::BookShelf, QSize(340, 64), this), 0,
                    Qt::AlignHCenter);
  layout->addStretch(1);
  animated_ = new TPictureWidget(TPictureKind::Spinner, QSize(40, 40), this);
  animated_->setObjectName("splashAnimation");
  layout->addWidget(animated_, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  auto* bottom = new QHBoxLayout;
  auto* version = BlueLabel(kSplashVersion, 1.0, false, this);
  version->setObjectName("splashVersion");
  auto* date = BlueLabel(kSplashDate, 1.0, false, this);
  date->setObjectName("splashDate");
  bottom->addWidget(version, 0, Qt::AlignLeft);
  bottom->addStretch(1);
  bottom->addWidget(date, 0, Qt::AlignRight);
  layout->addLayout(bottom);

  animation_.setInterval(kAnimationInterval);
  connect(&animation_, &QTimer::timeout, this,
          [this] { animated_->SetFrame(animated_->Frame() + 1); });
}

TSplashWindow::~TSplashWindow() {
  if (mainWindow_ != nullptr) mainWindow_->removeEventFilter(this);
  RestoreCursor();
}

// Pops one cursor for the one set; with the flag cleared, the destructor after a close does
// nothing more.
void TSplashWindow::RestoreCursor() {
  if (!busyCursor_) return;
  busyCursor_ = false;
  QApplication::restoreOverrideCursor();
}

void TSplashWindow::closeEvent(QCloseEvent* event) {
  animation_.stop();
  RestoreCursor();
  QWidget::closeEvent(event);
}

void TSplashWindow::ShowNow() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // With a 1920 x 1040 work area at the origin and a 400 x 300 panel, (959, 519) - (199, 149)
    // puts the corner at (760, 370).
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  raise();
  // Override cursors stack, so a second call must not push another: RestoreCursor pops just one.
  if (!busyCursor_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busyCursor_ = true;
  }
  animation_.start();
  repaint();
  // Handles pending window-system events here, as the caller may not have reached its event loop
  // yet; user input stays queued for later.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Watches one window at a time: a new call drops the earlier filter, and null only ends the
// watching, leaving the panel open.
void TSplashWindow::CloseWhenActivated(QWidget* mainWindow) {
  if (mainWindow_ != nullptr) mainWindow_->removeEventFilter(this);
  mainWindow_ = mainWindow;
  if (mainWindow == nullptr) return;
  if (mainWindow->isActiveWindow()) {
    animation_.stop();
    close();
    return;
  }
  mainWindow->installEventFilter(this);
}

bool TSplashWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainWindow_ && event->type() == QEvent::WindowActivate) {
    // The window is forgotten before the close, so its later activations no longer reach this
    // filter. The event itself still goes on to the main window.
    mainWindow_->removeEventFilter(this);
    mainWindow_ = nullptr;
    animation_.stop();
    close();
  }
  return QWidget::eventFilter(watched, event);
}

void TSplashWindow::paintEvent(QPaintEvent*) {
  // A lowered bevel: dark along the top and left, light along the bottom and right.
  QPainter painter(this);
  QRect r = rect();
  // Each pass draws a ring one pixel further in, the outer one with more contrast. The light lines
  // come second and so take the two corners shared with the dark ones.
  for (int i = 0; i < kBevelWidth; ++i) {
    QRect edge = r.adjusted(i, i, -i - 1, -i - 1);
    painter.setPen(i == 0 ? QColor(0x80, 0x80, 0x80) : QColor(0xa0, 0xa0, 0xa0));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(i == 0 ? QColor(0xf4, 0xf4, 0xf4) : QColor(0xe0, 0xe0, 0xe0));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
  }
}

}  // namespace tarvalo::gui
