/*
 * Builds the formatting toolbar from the table that TBox1Layout() returns and passes the user's
 * actions to a TBox1 that the bar owns. Build() turns the rows into controls and files them by id;
 * a click goes through Clicked() to the box or its editor, while the font boxes report through
 * OnFontNameChange and OnFontSizeChange. The setters work the other way and show a state without
 * running a button's command. The buttons share a single tab stop, which SetCurrentButton() moves.
 * Pictures come from the desktop's icon theme, with painted glyphs as the fallback.
 */
#include "gui/format_bar.h"

#include <algorithm>

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSpinBox>
#include <QToolButton>

namespace tarvalo::gui {
namespace {

using C = TBarControl;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Drops the '&' that marks an access key and keeps one of a doubled pair: "&Bold" becomes "Bold"
// and "A&&B" becomes "A&B", since only an '&' not followed by another is removed.
QString WithoutAccessKey(QString caption) { return caption.remove(QRegularExpression("&(?!&)")); }

// The names are looked up in the icon theme as they stand. A control without one gets an empty
// name, for which IconFor() falls back on the painted glyph.
const char* ThemeIconName(C control) {
  switch (control) {
    case C::btnLoad:
      return "document-open";
    case C::btnSave:
      return "document-save";
    case C::btnPrint:
      return "document-print";
    case C::tbtnClear:
      return "edit-clear";
    case C::btnCut:
      return "edit-cut";
    case C::btnCopy:
      return "edit-copy";
    case C::btnPaste:
      return "edit-paste";
    case C::btnUndo:
      return "edit-undo";
    case C::BoldButton:
      return "format-text-bold";
    case C::UnderlineButton:
      return "format-text-underline";
    case C::ItalicButton:
      return "format-text-italic";
    case C::LeftAlign:
      return "format-justify-left";
    case C::CenterAlign:
      return "format-justify-center";
    case C::RightAlign:
      return "format-justify-right";
    case C::BulletButton:
      return "format-list-unordered";
    case C::FontColorButton:
      return "format-text-color";
    case C::btnHighlight:
      return "format-fill-color";
    case C::btnFontBigger:
      return "format-font-size-more";
    case C::btnFontSmaller:
      return "format-font-size-less";
    case C::btnWrap:
      return "format-text-wrap";
    default:
      return "";
  }
}

// Draws a horizontal line for each span, the first at top and the following ones a step lower each
// time. A span is a line's left and right end; with top 3.5 and step 3, four spans lie at y 3.5,
// 6.5, 9.5 and 12.5.
void Lines(QPainter& p, const std::initializer_list<std::pair<double, double>>& spans, double top,
           double step) {
  p.setPen(QPen(QColor(0x30, 0x34, 0x3c), 1.4, Qt::SolidLine, Qt::FlatCap));
  double y = top;
  for (auto [from, to] : spans) {
    p.drawLine(QPointF(from, y), QPointF(to, y));
    y += step;
  }
}

// The text is centred in box, so a caller shifts the letter by moving the box. Font and pen stay
// set on the painter afterwards.
void Letter(QPainter& p, const QString& text, bool bold, bool italic, bool underline,
            const QRectF& box, QColor color = QColor(0x20, 0x24, 0x2c)) {
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  p.setFont(font);
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, text);
}

// Our own pictures of the bar's buttons on a 16 x 16 grid.
void PaintGlyph(QPainter& p, C control) {
  const QColor dark(0x30, 0x34, 0x3c);
  p.setRenderHint(QPainter::Antialiasing);
  // Later shapes cover earlier ones, so the order of the drawing calls within a case matters.
  // Coordinates ending in .5 centre a 1 unit pen on a row or column of the grid, which keeps edges
  // crisp at 16 x 16.
  switch (control) {
    // The braces keep the path within this case; without them the later labels would jump past its
    // initialization, which C++ refuses.
    case C::btnLoad: {
      p.setPen(QPen(QColor(0x9a, 0x6a, 0x10), 1));
      p.setBrush(QColor(0xf2, 0xc0, 0x4a));
      QPainterPath folder;
      folder.moveTo(1.5, 3.5);
      folder.lineTo(6, 3.5);
      folder.lineTo(7.5, 5);
      folder.lineTo(14.5, 5);
      folder.lineTo(14.5, 13.5);
      folder.lineTo(1.5, 13.5);
      folder.closeSubpath();
      p.drawPath(folder);
      p.setBrush(QColor(0xfb, 0xdc, 0x80));
      p.drawPolygon(
          QPolygonF{QPointF(3, 7.5), QPointF(15.5, 7.5), QPointF(14, 13.5), QPointF(1.5, 13.5)});
      break;
    }
    case C::btnSave:
      p.setPen(QPen(QColor(0x12, 0x33, 0x78), 1));
      p.setBrush(QColor(0x2f, 0x6f, 0xd0));
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 1.5, 8, 5));
      p.setBrush(QColor(0xd8, 0xe4, 0xf6));
      p.drawRect(QRectF(3.5, 9, 9, 5.5));
      break;
    case C::btnPrint:
      p.setPen(QPen(dark, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.5, 1.5, 7, 5));
      p.setBrush(QColor(0x9a, 0xa0, 0xaa));
      p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.5, 10.5, 7, 4));
      break;
    case C::tbtnClear:
      p.setPen(QPen(dark, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 1.5, 9, 12));
      p.setPen(QPen(QColor(0xd0, 0x20, 0x20), 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 8), QPointF(14, 14));
      p.drawLine(QPointF(14, 8), QPointF(8, 14));
      break;
    case C::btnCut:
      p.setPen(QPen(dark, 1.3));
      p.setBrush(Qt::NoBrush);
      p.drawLine(QPointF(4, 1.5), QPointF(10.5, 10));
      p.drawLine(QPointF(12, 1.5), QPointF(5.5, 10));
      p.setPen(QPen(QColor(0xc0, 0x20, 0x20), 1.4));
      p.drawEllipse(QPointF(4.5, 12), 2.5, 2.5);
      p.drawEllipse(QPointF(11.5, 12), 2.5, 2.5);
      break;
    case C::btnCopy:
      p.setPen(QPen(dark, 1));
      p.setBrush(QColor(0xe8, 0xec, 0xf2));
      p.drawRect(QRectF(1.5, 1.5, 8, 10));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6.5, 4.5, 8, 10));
      Lines(p, {{8, 13}, {8, 13}, {8, 11.5}}, 7.5, 2.5);
      break;
    case C::btnPaste:
      p.setPen(QPen(QColor(0x6a, 0x48, 0x20), 1));
      p.setBrush(QColor(0xb8, 0x84, 0x48));
      p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
      p.setBrush(QColor(0xd0, 0xd4, 0xdc));
      p.drawRect(QRectF(4.5, 1, 4, 3));
      p.setPen(QPen(dark, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6.5, 6.5, 8, 8.5));
      break;
    case C::btnUndo: {
      p.setPen(QPen(QColor(0x2f, 0x6f, 0xd0), 2, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      QPainterPath arc;
      arc.moveTo(4, 7);
      arc.cubicTo(7, 3.5, 14, 4.5, 13.5, 10);
      arc.cubicTo(13.2, 12.5, 11, 13.5, 9, 13.5);
      p.drawPath(arc);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x2f, 0x6f, 0xd0));
      p.drawPolygon(QPolygonF{QPointF(1, 3), QPointF(7, 4.5), QPointF(2.5, 9)});
      break;
    }
    case C::BoldButton:
      Letter(p, "B", true, false, false, QRectF(0, 0, 16, 16));
      break;
    case C::ItalicButton:
      Letter(p, "I", false, true, false, QRectF(0, 0, 16, 16));
      break;
    case C::UnderlineButton:
      Letter(p, "U", false, false, true, QRectF(0, 0, 16, 16));
      break;
    case C::LeftAlign:
      Lines(p, {{2, 14}, {2, 10}, {2, 14}, {2, 9}}, 3.5, 3);
      break;
    case C::CenterAlign:
      Lines(p, {{2, 14}, {4, 12}, {2, 14}, {5, 11}}, 3.5, 3);
      break;
    case C::RightAlign:
      Lines(p, {{2, 14}, {6, 14}, {2, 14}, {7, 14}}, 3.5, 3);
      break;
    case C::BulletButton:
      p.setPen(Qt::NoPen);
      p.setBrush(dark);
      for (double y : {3.5, 8.0, 12.5}) p.drawEllipse(QPointF(3, y), 1.5, 1.5);
      // Starting at 3.5 with a step of 4.5, the lines land on y 3.5, 8 and 12.5, level with the
      // three dots.
      Lines(p, {{6, 14}, {6, 14}, {6, 14}}, 3.5, 4.5);
      break;
    case C::FontColorButton:
      // The box is centred on y 5 and not on 8, which lifts the letter clear of the colour bar
      // that runs from y 12 to 15.
      Letter(p, "A", true, false, false, QRectF(0, -2, 16, 14));
      p.fillRect(QRectF(2, 12, 12, 3), QColor(0xd0, 0x20, 0x20));
      break;
    case C::btnHighlight:
      p.fillRect(QRectF(1, 11.5, 14, 3.5), QColor(0xff, 0xe0, 0x30));
      p.save();
      p.translate(9, 6);
      p.rotate(40);
      p.setPen(QPen(dark, 1));
      p.setBrush(QColor(0xf0, 0xf0, 0xf0));
      p.drawRect(QRectF(-2.5, -6, 5, 9));
      p.setBrush(QColor(0xff, 0xd0, 0x00));
      p.drawPolygon(
          QPolygonF{QPointF(-2.5, 3), QPointF(2.5, 3), QPointF(1, 6.5), QPointF(-1, 6.5)});
      p.restore();
      break;
    case C::btnFontBigger:
      Letter(p, "A", true, false, false, QRectF(-3, 0, 16, 16));
      Letter(p, "+", true, false, false, QRectF(7, -3, 9, 10), QColor(0x2e, 0x9b, 0x5a));
      break;
    case C::btnFontSmaller:
      Letter(p, "A", false, false, false, QRectF(-3, 1, 16, 16));
      Letter(p, "\u2212", true, false, false, QRectF(7, -3, 9, 10), QColor(0xd0, 0x20, 0x20));
      break;
    case C::btnWrap: {
      Lines(p, {{2, 14}, {2, 8}}, 3.5, 8);
      p.setPen(QPen(QColor(0x2f, 0x6f, 0xd0), 1.4));
      p.setBrush(Qt::NoBrush);
      QPainterPath hook;
      hook.moveTo(2, 7.5);
      hook.lineTo(12, 7.5);
      hook.cubicTo(15, 7.5, 15, 11.5, 12, 11.5);
      hook.lineTo(9, 11.5);
      p.drawPath(hook);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x2f, 0x6f, 0xd0));
      p.drawPolygon(QPolygonF{QPointF(9.5, 9), QPointF(9.5, 14), QPointF(6.5, 11.5)});
      break;
    }
    default:
      break;
  }
}

// Paints a glyph at any size and device pixel ratio.
class TGlyphIconEngine : public QIconEngine {
 public:
  explicit TGlyphIconEngine(C control) : control_(control) {}
  // The painter is moved and scaled so that the glyph's 16 x 16 grid fills rect: a rect 24 wide
  // gives a factor of 1.5. save() and restore() give the caller's painter back as it was, since
  // PaintGlyph() changes its pen, brush and font.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->translate(rect.topLeft());
    painter->scale(rect.width() / 16.0, rect.height() / 16.0);
    if (mode == QIcon::Disabled) painter->setOpacity(0.35);
    PaintGlyph(*painter, control_);
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // The pixmap is made in device pixels but painted in logical ones: 16 x 16 at scale 2 holds 32
    // x 32 pixels, and the device pixel ratio set below lets paint() still work on a 16 x 16 rect.
    QPixmap pixmap(size * scale);
    // A new pixmap's contents are undefined, so it has to be cleared before painting.
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(scale);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }
  QIconEngine* clone() const override { return new TGlyphIconEngine(control_); }

 private:
  C control_;
};

QIcon IconFor(C control) {
  // The QIcon takes ownership of the engine. fromTheme() falls back on this icon when the theme
  // has none of that name.
  QIcon own(new TGlyphIconEngine(control));
  return QIcon::fromTheme(ThemeIconName(control), own);
}

}  // namespace

std::vector<std::string> InstalledFontNames() {
  std::vector<std::string> names;
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isPrivateFamily(family)) names.push_back(family.toStdString());
  }
  return names;
}

TFormatBar::TFormatBar(TFormatBarServices services, QWidget* parent) : QToolBar(parent) {
  setObjectName("formatBar");
  setIconSize(QSize(16, 16));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setMovable(false);
  setFloatable(false);
  // Build() comes first: the next line needs a button in buttonOrder_, and the box is given a bar
  // whose controls already exist.
  Build();
  SetCurrentButton(buttonOrder_.front());
  box_ = std::make_unique<TBox1>(*this, std::move(services));
}

QList<QWidget*> TFormatBar::FocusChain() const {
  QList<QWidget*> chain;
  for (QToolButton* button : buttonOrder_) chain << button;
  chain << fontName_ << fontSize_;
  return chain;
}

// Moves the single tab stop: the old button loses Tab focus and the new one gains it. Tab thus
// enters the row of buttons once, at the button focused last, and the arrow keys move within it.
void TFormatBar::SetCurrentButton(QToolButton* button) {
  if (button == current_) return;
  if (current_ != nullptr) current_->setFocusPolicy(Qt::NoFocus);
  current_ = button;
  current_->setFocusPolicy(Qt::TabFocus);
}

// Walks from a button towards the start (negative step) or the end (positive), counting only
// buttons that are shown and enabled. Step 1 stops at the first such button. A step as large as
// the count runs out of buttons first and gives the last usable one it met, which is how Home and
// End work. With no usable button that way the result is from itself, which has to be one of
// buttonOrder_.
QToolButton* TFormatBar::ButtonAway(QToolButton* from, int step) const {
  // isVisibleTo() asks whether the button would show within the bar, so the answer holds even
  // while the window itself is hidden.
  auto usable = [](QToolButton* b) { return b->isVisibleTo(b->parentWidget()) && b->isEnabled(); };
  const int count = static_cast<int>(buttonOrder_.size());
  int index = static_cast<int>(std::find(buttonOrder_.begin(), buttonOrder_.end(), from) -
                               buttonOrder_.begin());
  if (step == 0) return from;
  const int direction = step > 0 ? 1 : -1;
  for (int i = index + direction; i >= 0 && i < count; i += direction) {
    if (usable(buttonOrder_[i])) {
      index = i;
      if ((step -= direction) == 0) break;
    }
  }
  return buttonOrder_[index];
}

bool TFormatBar::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QToolButton*>(watched);
  if (button == nullptr) return QToolBar::eventFilter(watched, event);
  if (event->type() == QEvent::FocusIn) SetCurrentButton(button);
  if (event->type() != QEvent::KeyPress) return QToolBar::eventFilter(watched, event);
  const int count = static_cast<int>(buttonOrder_.size());
  QToolButton* next = nullptr;
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      next = ButtonAway(button, -1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      next = ButtonAway(button, 1);
      break;
    case Qt::Key_Home:
      next = ButtonAway(button, -count);
      break;
    case Qt::Key_End:
      next = ButtonAway(button, count);
      break;
    default:
      return QToolBar::eventFilter(watched, event);
  }
  SetCurrentButton(next);
  next->setFocus(Qt::TabFocusReason);
  // Returning true keeps the key from the button, whose own arrow key handling could move the
  // focus a second time.
  return true;
}

// The box was given the bar, so it goes first, while the bar's members and child widgets are still
// there.
TFormatBar::~TFormatBar() { box_.reset(); }

void TFormatBar::Build() {
  alignment_ = new QButtonGroup(this);
  alignment_->setExclusive(true);
  for (const TBoxControl& control : TBox1Layout()) {
    // A hint can hold a short and a long text parted by '|': "Cut|Cuts the selection" gives "Cut"
    // for the tool tip and the rest for the status tip. Without a '|' both are the whole hint.
    QString shortHint = Q(control.hint).section('|', 0, 0);
    QString longHint = Q(control.hint).section('|', -1);
    switch (control.kind) {
      case TBoxControlKind::Separator:
        actions_[control.id] = addSeparator();
        break;
      case TBoxControlKind::FontNameBox: {
        fontName_ = new QComboBox(this);
        fontName_->setObjectName("fontName");
        fontName_->setEditable(true);
        // A typed name is not added to the list, which stays as SetFontNames() filled it.
        fontName_->setInsertPolicy(QComboBox::NoInsert);
        fontName_->setMaxVisibleItems(kFontNameDropDownCount);
        fontName_->setMinimumContentsLength(10);
        fontName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        fontName_->setToolTip(shortHint);
        fontName_->setStatusTip(longHint);
        fontName_->setAccessibleName(shortHint);
        connect(fontName_, &QComboBox::currentIndexChanged, this, [this] {
          if (OnFontNameChange) OnFontNameChange();
        });
        actions_[control.id] = addWidget(fontName_);
        break;
      }
      case TBoxControlKind::FontSizeBox: {
        fontSize_ = new QSpinBox(this);
        fontSize_->setObjectName("fontSize");
        fontSize_->setRange(kFontSizeMin, kFontSizeMax);
        fontSize_->setValue(kFontSizeStart);
        fontSize_->setToolTip(shortHint);
        fontSize_->setStatusTip(longHint);
        fontSize_->setAccessibleName(shortHint);
        // The box's own text, also while it is not a number (the spin box reports only
        // numbers).
        connect(fontSize_->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this] {
          if (OnFontSizeChange) OnFontSizeChange();
        });
        // The arrows change the value without a textEdited signal. Typing a number can set off
        // both signals, so the callback has to bear running twice for one keystroke.
        connect(fontSize_, &QSpinBox::valueChanged, this, [this] {
          if (OnFontSizeChange) OnFontSizeChange();
        });
        actions_[control.id] = addWidget(fontSize_);
        break;
      }
      case TBoxControlKind::Button:
      case TBoxControlKind::CheckButton: {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("button%1").arg(static_cast<int>(control.id)));
        button->setIcon(IconFor(control.id));
        QString name = control.caption.empty() ? shortHint : WithoutAccessKey(Q(control.caption));
        button->setText(name);
        button->setAccessibleName(name);
        QString tip = shortHint.isEmpty() ? name : shortHint;
        if (!control.shortCut.empty()) tip += QStringLiteral(" (%1)").arg(Q(control.shortCut));
        button->setToolTip(tip);
        button->setStatusTip(longHint.isEmpty() ? name : longHint);
        // Buttons stay out of the Tab order until SetCurrentButton() picks one, and a click leaves
        // the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        button->installEventFilter(this);
        buttonOrder_.push_back(button);
        // +1 and -1 act once a click; every other check button stays down.
        bool checkable = control.kind == TBoxControlKind::CheckButton &&
                         control.id != C::btnFontBigger && control.id != C::btnFontSmaller;
        button->setCheckable(checkable);
        if (control.id == C::LeftAlign || control.id == C::CenterAlign ||
            control.id == C::RightAlign) {
          alignment_->addButton(button);
        }
        C id = control.id;
        // clicked() is not emitted by setChecked(), so SetDown() can show a state without running
        // the command.
        connect(button, &QToolButton::clicked, this, [this, id] { Clicked(id); });
        buttons_[control.id] = button;
        actions_[control.id] = addWidget(button);
        break;
      }
    }
  }
}

void TFormatBar::Clicked(TBarControl control) {
  TBox1& box = *box_;
  // The commands all go through the box's Run(), so whatever it does around a command applies to
  // them alike.
  box.Run([&box, control] {
    // The editor is asked for at the click and can be null; the clipboard commands and Undo then
    // do nothing, while the others are left to the box.
    platform::RichTextView* editor = box.RichEditor();
    switch (control) {
      case C::btnLoad:
        box.btnLoadClick();
        break;
      case C::btnSave:
        box.btnSaveClick();
        break;
      case C::btnPrint:
        box.PrintButtonClick();
        break;
      case C::tbtnClear:
        box.tbtnClearClick();
        break;
      case C::btnCut:
        if (editor) editor->CutToClipboard();
        break;
      case C::btnCopy:
        if (editor) editor->CopyToClipboard();
        break;
      case C::btnPaste:
        if (editor) editor->PasteFromClipboard();
        break;
      case C::btnUndo:
        if (editor) editor->Undo();
        break;
      case C::BoldButton:
        box.BoldButtonClick();
        break;
      case C::ItalicButton:
        box.ItalicButtonClick();
        break;
      case C::UnderlineButton:
        box.UnderlineButtonClick();
        break;
      case C::LeftAlign:
      case C::CenterAlign:
      case C::RightAlign:
        box.AlignButtonClick(control);
        break;
      case C::BulletButton:
        box.BulletButtonClick();
        break;
      case C::FontColorButton:
        box.FontColorButtonClick();
        break;
      case C::btnHighlight:
        box.btnHighlightClick();
        break;
      case C::btnFontBigger:
        box.btnFontBiggerButtonClick();
        break;
      case C::btnFontSmaller:
        box.btnFontSmallerClick();
        break;
      case C::btnWrap:
        box.btnWrapClick();
        break;
      default:
        break;
    }
  });
}

// Null for a control that is not a button, such as a separator or a font box.
QToolButton* TFormatBar::Button(TBarControl control) const {
  auto found = buttons_.find(control);
  return found != buttons_.end() ? found->second : nullptr;
}

QAction* TFormatBar::ActionOf(TBarControl control) const {
  auto found = actions_.find(control);
  return found != actions_.end() ? found->second : nullptr;
}

void TFormatBar::SetControlsEnabled(bool enabled) {
  for (auto& [id, button] : buttons_) button->setEnabled(enabled);
  fontName_->setEnabled(enabled);
  fontSize_->setEnabled(enabled);
}

void TFormatBar::SetVisible(TBarControl control, bool visible) {
  // A widget in a QToolBar is shown or hidden through the action that addWidget() returned, not
  // through its own setVisible(), so this works on the action.
  if (QAction* action = ActionOf(control)) action->setVisible(visible);
}

void TFormatBar::SetDown(TBarControl control, bool down) {
  QToolButton* button = Button(control);
  // Buttons that act once a click, and controls that are not buttons, have no state to show.
  if (button == nullptr || !button->isCheckable()) return;
  if (!down && button->group() != nullptr && button->group()->exclusive()) {
    // An exclusive group keeps one button down; letting all up needs the group's leave.
    button->group()->setExclusive(false);
    button->setChecked(false);
    button->group()->setExclusive(true);
    return;
  }
  button->setChecked(down);
}

bool TFormatBar::Down(TBarControl control) const {
  QToolButton* button = Button(control);
  return button != nullptr && button->isChecked();
}

void TFormatBar::SetFontNames(const std::vector<std::string>& names) {
  // Refilling the list changes the current index, which would otherwise be reported as if the user
  // had chosen a font.
  QSignalBlocker blocker(fontName_);
  fontName_->clear();
  for (const std::string& name : names) fontName_->addItem(Q(name));
  // Adding to an empty combo box makes the first item current; -1 leaves none chosen.
  fontName_->setCurrentIndex(-1);
}

void TFormatBar::SetFontNameText(const std::string& name) {
  // Signals are held back while the box changes, and the callback is called once at the end;
  // otherwise it would run or not depending on whether the index moved.
  QSignalBlocker blocker(fontName_);
  int index = fontName_->findText(Q(name));
  if (index >= 0) {
    fontName_->setCurrentIndex(index);
  } else {
    // A name that is not in the list is still shown, but with no row current, so
    // SelectedFontName() returns an empty text for it.
    fontName_->setCurrentIndex(-1);
    fontName_->setEditText(Q(name));
  }
  blocker.unblock();
  if (OnFontNameChange) OnFontNameChange();
}

std::string TFormatBar::SelectedFontName() const {
  int index = fontName_->currentIndex();
  // The field can differ from the current row while the user types: with "Arial" current and "Ari"
  // in the field, no font counts as selected.
  if (index < 0 || fontName_->currentText() != fontName_->itemText(index)) return "";
  return fontName_->itemText(index).toStdString();
}

void TFormatBar::SetFontSizeText(const std::string& text) {
  bool ok = false;
  // toInt() takes whole numbers only: "12" sets the value, which setValue() holds to the box's
  // range, while "12.5" or an empty text clears the box.
  int value = Q(text).toInt(&ok);
  if (ok) {
    QSignalBlocker blocker(fontSize_);
    fontSize_->setValue(value);
  } else {
    QSignalBlocker blocker(fontSize_);
    fontSize_->clear();
  }
  // The box's own signals were blocked above, so the callback is called by hand, also when the
  // value is the same as before.
  if (OnFontSizeChange) OnFontSizeChange();
}

// Gives the text shown and not value(), so a cleared box reads as empty.
std::string TFormatBar::FontSizeText() const { return fontSize_->cleanText().toStdString(); }

}  // namespace tarvalo::gui
