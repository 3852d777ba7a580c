/*
 * Carries the platform/ui interfaces over to Qt: strings, indexes and option structs come in,
 * become tabs, labels, actions and dialogs, and the user's choice goes back as plain values. The
 * Qt objects behind an action or a page control may outlive the adapter, so those two destructors
 * end the connections whose lambdas hold this. The page control and the status bar keep vectors
 * that run parallel to the Qt widgets and check indexes against them, so these must grow or be
 * replaced together. The file, font and colour dialogs are built anew for a call and answer a
 * cancel with an empty optional.
 */
#include "gui/qt_controls.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDate>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QTime>
#include <QUrl>
#include <stdexcept>

#include "app/shell_link.h"
#include "gui/icons.h"

namespace tarvalo::gui {

// An empty name and three old system names give the family of the desktop's general font; another
// name passes through unchanged, whether or not such a font is installed.
QString DesktopFontFamily(const std::string& name) {
  if (name.empty() || name == "MS Sans Serif" || name == "MS Shell Dlg" || name == "System") {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }
  return QString::fromStdString(name);
}

// ---- QtAction ------------------------------------------------------------------------------

QtAction::QtAction(QObject* parent, const QString& themeIcon) : action_(new QAction(parent)) {
  if (!themeIcon.isEmpty()) action_->setIcon(ToolIcon(themeIcon));
  // The connection has no receiver object of its own, so it lasts as long as the QAction does; the
  // destructor has to end it.
  QObject::connect(action_, &QAction::triggered, [this] { Execute(); });
}

// The QAction is left to its parent. It must still exist when this runs, and it must not call the
// lambda once this object is gone.
QtAction::~QtAction() { QObject::disconnect(action_, nullptr, nullptr, nullptr); }

std::string QtAction::Caption() const { return action_->text().toStdString(); }

void QtAction::SetCaption(const std::string& caption) {
  action_->setText(QString::fromStdString(caption));
  // Until a hint is set, the tooltip is the caption without its mnemonic marks: "&Open" shows as
  // "Open". Once there is a hint, a new caption leaves the tooltip alone.
  if (hint_.empty()) action_->setToolTip(QString(caption.c_str()).remove('&'));
}

// The whole hint is kept for Hint(), because the tooltip and the status tip hold just the parts
// that ShortHint and LongHint take from it.
void QtAction::SetHint(const std::string& hint) {
  hint_ = hint;
  action_->setToolTip(QString::fromStdString(std::string(platform::ShortHint(hint))));
  action_->setStatusTip(QString::fromStdString(std::string(platform::LongHint(hint))));
}

std::string QtAction::ShortCut() const {
  // Portable text does not change with the desktop's language, so a shortcut reads back as, say,
  // "Ctrl+S" everywhere.
  return action_->shortcut().toString(QKeySequence::PortableText).toStdString();
}

void QtAction::SetShortCut(const std::string& shortCut) {
  action_->setShortcut(QKeySequence(QString::fromStdString(shortCut)));
}

void QtAction::SetChecked(bool checked) {
  // The first call, even with false, makes this a check action for good, so from then on a click
  // toggles it.
  action_->setCheckable(true);
  action_->setChecked(checked);
}

// Both a click and a call from the program come through here. False means that no handler ran: the
// action is disabled, hidden or has none. An exception from the handler passes on to the caller.
bool QtAction::Execute() {
  if (!action_->isEnabled() || !action_->isVisible() || !OnExecute) return false;
  // A check button stays as the handler leaves it, not as the click toggled it.
  const bool checked = action_->isChecked();
  OnExecute();
  if (action_->isCheckable() && action_->isChecked() != checked) action_->setChecked(checked);
  return true;
}

// ---- QtPageControl -------------------------------------------------------------------------

QtPageControl::QtPageControl(QTabWidget& tabs, std::vector<QWidget*> pages)
    : tabs_(tabs), pages_(std::move(pages)) {
  // Qt signals a change of tab made by the program as well as one made by the user, so
  // SetActivePage reaches OnChange too when it moves to another page.
  changed_ = QObject::connect(&tabs_, &QTabWidget::currentChanged, [this] {
    if (OnChange) OnChange();
  });
}

// The tab widget is only referenced and may live on, so it must stop calling a lambda that holds
// this.
QtPageControl::~QtPageControl() { QObject::disconnect(changed_); }

// Checks against the pages added so far, not the widgets supplied: with five widgets and three
// calls of AddPage, index 3 throws.
void QtPageControl::Check(std::size_t index) const {
  if (index >= captions_.size()) {
    throw std::out_of_range("page control has no page " + std::to_string(index));
  }
}

std::size_t QtPageControl::AddPage(const std::string& caption, int imageIndex) {
  // The number of pages added is also the index of the next unused widget and of the new tab. That
  // holds as long as nothing else adds, removes or moves tabs in this tab widget.
  const std::size_t index = captions_.size();
  if (index >= pages_.size()) throw std::logic_error("the window made no widget for this page");
  tabs_.addTab(pages_[index], ImageListIcon(imageIndex), QString::fromStdString(caption));
  // The two vectors grow together, so one Check covers both.
  captions_.push_back(caption);
  images_.push_back(imageIndex);
  return index;
}

std::string QtPageControl::PageCaption(std::size_t index) const {
  Check(index);
  return captions_[index];
}

void QtPageControl::SetPageImage(std::size_t index, int imageIndex) {
  Check(index);
  // The number is kept because an icon cannot be turned back into an image index.
  images_[index] = imageIndex;
  tabs_.setTabIcon(static_cast<int>(index), ImageListIcon(imageIndex));
}

int QtPageControl::PageImage(std::size_t index) const {
  Check(index);
  return images_[index];
}

void QtPageControl::SetPageVisible(std::size_t index, bool visible) {
  Check(index);
  // Hiding a tab, unlike removing it, keeps its index, so the indexes of the pages after it stay
  // right.
  tabs_.setTabVisible(static_cast<int>(index), visible);
}

bool QtPageControl::PageVisible(std::size_t index) const {
  Check(index);
  return tabs_.isTabVisible(static_cast<int>(index));
}

std::optional<std::size_t> QtPageControl::ActivePage() const {
  const int current = tabs_.currentIndex();
  // Qt gives -1 when there are no tabs, and a hidden tab may still be its current one; neither
  // counts as an active page.
  if (current < 0 || !tabs_.isTabVisible(current)) return std::nullopt;
  return static_cast<std::size_t>(current);
}

// An unknown index throws out_of_range and a hidden page invalid_argument, so a caller must make
// the page visible first.
void QtPageControl::SetActivePage(std::size_t index) {
  Check(index);
  if (!PageVisible(index)) throw std::invalid_argument("a hidden page cannot be activated");
  tabs_.setCurrentIndex(static_cast<int>(index));
}

// ---- QtStatusBar ---------------------------------------------------------------------------

QtStatusBar::QtStatusBar(QStatusBar& bar) : bar_(bar) {
  // The interval is in milliseconds. The timer does not run until SetPanels has built the widgets
  // that Tick writes to.
  clock_.setInterval(1000);
  QObject::connect(&clock_, &QTimer::timeout, [this] { Tick(); });
}

void QtStatusBar::SetPanels(const std::vector<platform::StatusPanel>& panels) {
  for (QWidget* widget : widgets_) {
    // removeWidget takes the widget off the bar without deleting it. deleteLater then frees it
    // from the event loop, after any event it may still be handling.
    bar_.removeWidget(widget);
    widget->deleteLater();
  }
  widgets_.clear();
  // The old gauge was among the widgets just discarded, and the new panels may have none; SetGauge
  // and Gauge rely on null to tell.
  gauge_ = nullptr;
  panels_ = panels;
  const QFontMetrics metrics(bar_.font());
  for (const platform::StatusPanel& panel : panels_) {
    QWidget* widget = nullptr;
    if (panel.kind == platform::PanelKind::Gauge) {
      gauge_ = new QProgressBar(&bar_);
      gauge_->setRange(kGaugeMin, kGaugeMax);
      gauge_->setValue(0);
      gauge_->setTextVisible(false);
      // One line of text high, so that the gauge does not make the bar taller.
      gauge_->setMaximumHeight(metrics.height());
      widget = gauge_;
    } else {
      auto* label = new QLabel(&bar_);
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label->setAlignment(panel.alignment == platform::PanelAlignment::Centre ? Qt::AlignCenter
                          : panel.alignment == platform::PanelAlignment::Right
                              ? Qt::AlignRight | Qt::AlignVCenter
                              : Qt::AlignLeft | Qt::AlignVCenter);
      widget = label;
    }
    // Fitted to what the panel shows, so that no indicator, date or time is cut.
    int width = panel.width;
    // The format only widens a panel: a width of 50 with a text 60 pixels wide gives 68. A date's
    // format is left out because Tick writes a fixed pattern, which is measured below.
    if (!panel.format.empty() && panel.kind != platform::PanelKind::Date) {
      width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(panel.format)) + 8);
    }
    if (panel.kind == platform::PanelKind::Date || panel.kind == platform::PanelKind::Time) {
      // The sample has the eight characters of both patterns Tick uses, with 12 pixels to spare
      // for the frame and for digits of other widths.
      width = std::max(width, metrics.horizontalAdvance("00/00/00") + 12);
    }
    // A fixed width keeps the neighbouring panels in place when a text changes.
    widget->setFixedWidth(width);
    bar_.addWidget(widget);
    widgets_.push_back(widget);
  }
  // Fills in date and time at once instead of a second later. It must follow the loop, since Tick
  // looks up widgets_ by panel index.
  Tick();
  clock_.start();
}

void QtStatusBar::SetPanelText(std::size_t index, const std::string& text) {
  if (index >= panels_.size()) throw std::out_of_range("status bar has no panel " + std::to_string(index));
  if (panels_[index].kind != platform::PanelKind::Text) {
    throw std::invalid_argument("status bar panel " + std::to_string(index) + " is not a text panel");
  }
  // The cast holds because SetPanels makes a QLabel for any panel that is not a gauge, and other
  // kinds than Text were refused above.
  static_cast<QLabel*>(widgets_[index])->setText(QString::fromStdString(text));
}

std::string QtStatusBar::PanelText(std::size_t index) const {
  if (index >= panels_.size()) throw std::out_of_range("status bar has no panel " + std::to_string(index));
  // The gauge is no label, so its text is empty; an unknown index throws instead.
  if (auto* label = qobject_cast<QLabel*>(widgets_[index])) return label->text().toStdString();
  return std::string();
}

void QtStatusBar::SetGauge(int percent) {
  if (gauge_ == nullptr) throw std::invalid_argument("status bar has no gauge panel");
  // QProgressBar ignores a value outside its range and would keep the old one, so a value beyond
  // an end is moved to that end.
  gauge_->setValue(std::clamp(percent, kGaugeMin, kGaugeMax));
}

// Reading without a gauge gives 0, while setting without one throws.
int QtStatusBar::Gauge() const { return gauge_ != nullptr ? gauge_->value() : 0; }

void QtStatusBar::Tick() {
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    auto* label = qobject_cast<QLabel*>(widgets_[i]);
    // The gauge has no text to renew.
    if (label == nullptr) continue;
    if (panels_[i].kind == platform::PanelKind::Date) {
      label->setText(QDate::currentDate().toString("MM/dd/yy"));
    } else if (panels_[i].kind == platform::PanelKind::Time) {
      label->setText(QTime::currentTime().toString("HH:mm:ss"));
    }
  }
}

// ---- Dialogs -------------------------------------------------------------------------------

QString QtNameFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  // Takes name and patterns in pairs. A last part without a partner is dropped, so "Text|*.txt|"
  // gives one filter and an empty string gives none.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    // Qt separates the patterns of one filter with blanks: "*.a;*.b" becomes "*.a *.b".
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    // A name with a parenthesis is taken to list its patterns already; adding them again would
    // show them twice.
    if (!name.contains('(')) name += " (" + patterns + ")";
    filters << name;
  }
  return filters.join(";;");
}

std::optional<std::string> QtFileDialog::Execute(platform::FileDialogKind kind,
                                                 const platform::FileDialogOptions& options) {
  QFileDialog dialog(parent_, QString::fromStdString(options.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilter(QtNameFilter(options.filter));
  QString suffix = QString::fromStdString(options.defaultExtension);
  // Qt wants the bare suffix: "*.rtf" becomes "rtf".
  if (suffix.startsWith("*.")) suffix = suffix.mid(2);
  dialog.setDefaultSuffix(suffix);
  if (kind == platform::FileDialogKind::Open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's option is the negative of ours, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwritePrompt);
  }
  if (!options.fileName.empty()) dialog.selectFile(QString::fromStdString(options.fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

std::optional<platform::TextFont> QtFontDialog::Execute(const platform::TextFont& initial,
                                                        const platform::FontDialogOptions&) {
  // A QFont needs a positive point size, so 0 or less opens the dialog at 8.
  QFont font(DesktopFontFamily(initial.name), initial.size > 0 ? initial.size : 8);
  font.setBold((initial.style & platform::fsBold) != 0);
  font.setItalic((initial.style & platform::fsItalic) != 0);
  font.setUnderline((initial.style & platform::fsUnderline) != 0);
  QFontDialog dialog(font, parent_);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QFont chosen = dialog.selectedFont();
  platform::TextFont result;
  result.name = chosen.family().toStdString();
  result.size = chosen.pointSize();
  result.style = (chosen.bold() ? platform::fsBold : 0) | (chosen.italic() ? platform::fsItalic : 0) |
                 (chosen.underline() ? platform::fsUnderline : 0);
  // The font dialog offers no colour, so the caller's colour is handed back unchanged.
  result.color = initial.color;
  return result;
}

std::optional<platform::Color> QtColorDialog::Execute(platform::Color initial) {
  const QColor chosen = QColorDialog::getColor(QColor(initial.red, initial.green, initial.blue),
                                               parent_, QString(), QColorDialog::DontUseNativeDialog);
  // An invalid colour is how QColorDialog reports a cancel.
  if (!chosen.isValid()) return std::nullopt;
  return platform::Color{static_cast<std::uint8_t>(chosen.red()),
                         static_cast<std::uint8_t>(chosen.green()),
                         static_cast<std::uint8_t>(chosen.blue())};
}

QtPrintDialog::QtPrintDialog(QWidget* parent)
    : parent_(parent), printer_(std::make_unique<QPrinter>()) {}

// Defined here because the header only declares QPrinter, and unique_ptr needs the complete type
// to delete it.
QtPrintDialog::~QtPrintDialog() = default;

// The dialog works on printer_ itself, so after true Printer() carries the user's settings.
bool QtPrintDialog::Execute() {
  QPrintDialog dialog(printer_.get(), parent_);
  return dialog.exec() == QDialog::Accepted;
}

platform::MessageButton QtMessageBox::Show(const std::string& text, const std::string& caption,
                                           platform::MessageButtons buttons,
                                           platform::MessageIcon icon) {
  using platform::MessageButton;
  struct TPair {
    MessageButton ours;
    QMessageBox::StandardButton qt;
  };
  // One table serves both directions: which buttons to show and which one was pressed. A new
  // button needs an entry here for both.
  static constexpr TPair kButtons[] = {
      {MessageButton::Ok, QMessageBox::Ok},       {MessageButton::Cancel, QMessageBox::Cancel},
      {MessageButton::Yes, QMessageBox::Yes},     {MessageButton::No, QMessageBox::No},
      {MessageButton::Abort, QMessageBox::Abort}, {MessageButton::Retry, QMessageBox::Retry},
      {MessageButton::Ignore, QMessageBox::Ignore}};
  QMessageBox::StandardButtons shown;
  for (const TPair& pair : kButtons) {
    if (platform::HasButton(buttons, pair.ours)) shown |= pair.qt;
  }
  // With no buttons set, Qt would show an OK button that the caller did not ask for.
  if (!shown) throw std::invalid_argument("a message box needs a button");
  QMessageBox box(parent_);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  box.setStandardButtons(shown);
  switch (icon) {
    case platform::MessageIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case platform::MessageIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case platform::MessageIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case platform::MessageIcon::Confirmation:
      box.setIcon(QMessageBox::Question);
      break;
    case platform::MessageIcon::None:
      break;
  }
  const int pressed = box.exec();
  for (const TPair& pair : kButtons) {
    if (pressed == pair.qt) return pair.ours;
  }
  // Reached when the result is none of the buttons in the table. Cancel is the answer if it was
  // offered, otherwise Ok, even if Ok was not among the buttons.
  return platform::HasButton(buttons, MessageButton::Cancel) ? MessageButton::Cancel
                                                              : MessageButton::Ok;
}

bool QtShell::OpenLink(const std::string& link) {
  // The result tells whether the desktop accepted the request, not whether the page could be
  // loaded.
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(LinkWithScheme(link))));
}

void QtClipboard::SetContent(const std::string& plainText, const std::string& rtf) {
  // Both formats go into one object, because setting the clipboard replaces its whole content. The
  // clipboard takes ownership of the object.
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(plainText));
  // Without RTF the format is left out, so that other programs do not find an empty rich text and
  // prefer it.
  if (!rtf.empty()) data->setData("text/rtf", QByteArray::fromStdString(rtf));
  QGuiApplication::clipboard()->setMimeData(data);
}

std::string QtClipboard::PlainText() const {
  return QGuiApplication::clipboard()->text().toStdString();
}

std::string QtClipboard::Rtf() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // A clipboard without RTF gives an empty string, the same as one with empty RTF.
  return data != nullptr ? data->data("text/rtf").toStdString() : std::string();
}

}  // namespace tarvalo::gui
