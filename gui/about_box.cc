/*
 * Builds a modal dialog of four tab pages and keeps its widgets in step with one TAboutBoxState.
 * Timer ticks and page changes go to that state first; the handler then starts or stops timers by
 * its answer, and ShowState copies the result to the widgets. The credits view shares the state's
 * scroll: it reports its heights on a resize and reads the position when it paints. The state must
 * therefore exist before the pages are built.
 */
#include "gui/about_box.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/shell_link.h"
#include "gui/about_pictures.h"
#include "platform/ui/linux_system_info.h"

namespace tarvalo::gui {
namespace {

constexpr int kCreditsStepInterval = 30;  // milliseconds a pixel

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The result is one char, so a locale separator that is not a single ASCII character gives a
// comma. A no-break space (U+00A0), for example, is one character but not below 0x80.
char ThousandsSeparator() {
  QString separator = QLocale().groupSeparator();
  return separator.size() == 1 && separator[0].unicode() < 0x80 ? separator[0].toLatin1() : ',';
}

// Works on a copy: 10 points scaled by 1.5 give 15. The font must be sized in points, as
// pointSizeF() is -1 for one sized in pixels.
QFont Scaled(QFont font, double factor, bool bold) {
  font.setPointSizeF(font.pointSizeF() * factor);
  font.setBold(bold);
  return font;
}

// The note texts are escaped, so a < or & in them shows as itself instead of being read as markup.
QString ReleaseNotesHtml() {
  QString html;
  for (const TReleaseNote& note : ReleaseNotes()) {
    html += QStringLiteral(
                "<h3>Version %1 <span style=\"font-weight:normal; color:#666;\">"
                "&mdash; %2</span></h3><ul>")
                .arg(Q(note.version).toHtmlEscaped(), Q(note.date).toHtmlEscaped());
    for (const std::string& change : note.changes) {
      html += QStringLiteral("<li>%1</li>").arg(Q(change).toHtmlEscaped());
    }
    html += QStringLiteral("</ul>");
  }
  return html;
}

}  // namespace

// The credit lines, painted where the scroll puts them and clipped to the box.
class TCreditsView : public QFrame {
 public:
  TCreditsView(TCreditsScroll& scroll, QWidget* parent) : QFrame(parent), scroll_(scroll) {
    setObjectName("creditsView");
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setMinimumHeight(120);
  }
  int LineHeight() const { return fontMetrics().height() + 2; }
  // Blank lines count in full, as paintEvent moves down by LineHeight for them too. With a font 16
  // pixels high, 40 lines give 40 * 18 = 720.
  int ContentHeight() const { return LineHeight() * static_cast<int>(CreditLines().size()); }
  int ViewHeight() const { return contentsRect().height(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    scroll_.Resize(ViewHeight(), ContentHeight());
  }
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter painter(this);
    QRect area = contentsRect();
    painter.setClipRect(area);
    int y = area.top() + scroll_.ContentTop();
    bool heading = true;  // the line after a blank one heads a group
    for (const std::string& line : CreditLines()) {
      QRect lineRect(area.left(), y, area.width(), LineHeight());
      if (lineRect.intersects(area) && !line.empty()) {
        QFont font = this->font();
        font.setBold(heading);
        painter.setFont(font);
        painter.setPen(heading ? QColor(0x1a, 0x45, 0x9c) : palette().color(QPalette::Text));
        painter.drawText(lineRect, Qt::AlignCenter, Q(line));
      }
      // The heading flag and y advance for undrawn lines too; otherwise the first visible line
      // would turn bold once its group's heading has scrolled off.
      heading = line.empty();
      y += LineHeight();
    }
  }

 private:
  TCreditsScroll& scroll_;
};

TAboutBox::TAboutBox(QWidget* parent, platform::Shell& shell)
    : QDialog(parent), shell_(&shell) {
  ownSystemInfo_ = std::make_unique<platform::LinuxSystemInfo>();
  Build(*ownSystemInfo_);
}

TAboutBox::TAboutBox(QWidget* parent, platform::Shell& shell,
                     const platform::SystemInfo& systemInfo)
    : QDialog(parent), shell_(&shell) {
  Build(systemInfo);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::Build(const platform::SystemInfo& systemInfo) {
  state_ = std::make_unique<TAboutBoxState>(0, 0);
  setWindowTitle(kAboutCaption);
  setModal(true);
  setFixedSize(kAboutWidth, kAboutHeight);

  pages_ = new QTabWidget(this);
  pages_->setObjectName("pages");
  // The tabs must be added in the order of the TAboutPage values, because PageChanged casts the
  // tab index straight to that type.
  pages_->addTab(BuildAboutPage(), kAboutPageCaptions[apAboutMe]);
  pages_->addTab(BuildSystemPage(systemInfo), kAboutPageCaptions[apSystem]);
  pages_->addTab(BuildCreditsPage(), kAboutPageCaptions[apCredits]);
  pages_->addTab(BuildWhatsNewPage(), kAboutPageCaptions[apWhatsNew]);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(pages_);
  // Connected only now because adding the first tab to an empty QTabWidget emits currentChanged,
  // and PageChanged would then use credits_ and creditsExtras_ while they are still null.
  connect(pages_, &QTabWidget::currentChanged, this, &TAboutBox::PageChanged);

  pictureTimer_.setObjectName("pictureTimer");
  pictureTimer_.setInterval(kAboutPictureInterval);
  connect(&pictureTimer_, &QTimer::timeout, this, &TAboutBox::PictureTimerTick);
  pictureTimer_.start();
  creditsTimer_.setObjectName("creditsTimer");
  creditsTimer_.setInterval(kCreditsStepInterval);
  connect(&creditsTimer_, &QTimer::timeout, this, &TAboutBox::CreditsTimerTick);

  QScreen* screen =
      parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  // rect() already has the fixed size set above. A 400 x 300 box on an available area of 1920 x
  // 1040 at the origin goes to (959, 519) - (199, 149) = (760, 370).
  if (screen != nullptr) move(screen->availableGeometry().center() - rect().center());
  // Needs the widgets of the first and third pages. Without this call both pictures would show on
  // top of each other until the first tick or page change.
  ShowState();
  okButton_->setFocus();
}

// Sets okButton_ and both pictures_, which Build and ShowState use afterwards. The page has no
// parent until addTab takes it over.
QWidget* TAboutBox::BuildAboutPage() {
  auto* page = new QWidget;
  page->setObjectName("aboutPage");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 12, 12, 10);
  layout->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(new TPictureWidget(TPictureKind::ProgramIcon, QSize(48, 48), page), 0,
                    Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* name = new QLabel(kProductName, page);
  name->setObjectName("productName");
  name->setFont(Scaled(name->font(), 1.5, true));
  name->setStyleSheet("color: #1a459c;");
  auto* version = new QLabel(Q(VersionCaption()), page);
  version->setObjectName("version");
  auto* legal = new QLabel(QString::fromUtf8(kLegalNotice), page);
  legal->setObjectName("legalNotice");
  legal->setWordWrap(true);
  texts->addWidget(name);
  texts->addWidget(version);
  texts->addWidget(legal);
  header->addLayout(texts, 1);
  layout->addLayout(header);

  auto* line = new QFrame(page);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  // The two alternating pictures share one place.
  auto* stage = new QWidget(page);
  stage->setFixedSize(96, 96);
  // The stage has no layout, so both pictures stay at its origin and overlap exactly; its fixed
  // size keeps the page still when they swap.
  pictures_[0] = new TPictureWidget(TPictureKind::OpenBook, QSize(96, 96), stage);
  pictures_[1] = new TPictureWidget(TPictureKind::Lamp, QSize(96, 96), stage);
  pictures_[0]->setObjectName("picture0");
  pictures_[1]->setObjectName("picture1");
  layout->addWidget(stage, 0, Qt::AlignHCenter);
  auto* blurb = new QLabel(
      "A knowledge base of programming topics:\n"
      "tutorials, examples and your own notes.",
      page);
  blurb->setAlignment(Qt::AlignCenter);
  layout->addWidget(blurb);
  layout->addStretch(1);

  auto* links = new QGridLayout;
  links->setHorizontalSpacing(8);
  links->setVerticalSpacing(2);
  int row = 0;
  for (const TAboutLink& link : AboutPageLinks()) {
    links->addWidget(new QLabel(link.kind == TAboutLinkKind::Mail ? "E-mail:" : "Web:", page), row,
                     0);
    links->addWidget(NewLinkLabel(link, QStringLiteral("aboutLink%1").arg(row), page), row, 1);
    ++row;
  }
  links->setColumnStretch(1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(links, 1);
  okButton_ = new QPushButton("OK", page);
  okButton_->setObjectName("okButton");
  okButton_->setDefault(true);
  okButton_->setAutoDefault(true);
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(okButton_, 0, Qt::AlignBottom);
  layout->addLayout(bottom);
  return page;
}

// Asks for the lines twice: first with empty values to lay out the labels, then with the values
// read from the system. Both calls must give the same lines in the same order, since the texts are
// matched by index.
QWidget* TAboutBox::BuildSystemPage(const platform::SystemInfo& systemInfo) {
  auto* page = new QWidget;
  page->setObjectName("systemPage");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 12, 12, 12);
  auto* heading = new QLabel(kSystemHeading, page);
  heading->setObjectName("systemHeading");
  heading->setFont(Scaled(heading->font(), 1.25, true));
  layout->addWidget(heading);

  auto* panel = new QFrame(page);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(8, 10, 8, 10);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  std::vector<TSystemValueLine> lines = SystemValueLines({}, ThousandsSeparator());
  std::vector<QLabel*> values;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto* label = new QLabel(Q(lines[i].label), panel);
    label->setObjectName(QStringLiteral("systemLabel%1").arg(i));
    auto* value = new QLabel(kUnsetSystemValue, panel);
    value->setObjectName(QStringLiteral("systemValue%1").arg(i));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Only the processor's model name is long enough to need a second line.
    value->setWordWrap(lines[i].label == "Processor Type:");
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    label->setMinimumWidth(label->sizeHint().width());
    label->setBuddy(value);
    grid->addWidget(label, static_cast<int>(i), 0, Qt::AlignLeft | Qt::AlignTop);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(value, static_cast<int>(i), 1);
    values.push_back(value);
  }
  grid->setColumnStretch(1, 1);
  layout->addWidget(panel);
  layout->addStretch(1);

  lines = SystemValueLines(systemInfo.Read(), ThousandsSeparator());
  for (std::size_t i = 0; i < lines.size(); ++i) values[i]->setText(Q(lines[i].value));
  return page;
}

QWidget* TAboutBox::BuildCreditsPage() {
  auto* page = new QWidget;
  page->setObjectName("creditsPage");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 12, 12, 10);
  credits_ = new TCreditsView(state_->Credits(), page);
  layout->addWidget(credits_, 1);

  creditsExtras_ = new QWidget(page);
  creditsExtras_->setObjectName("creditsExtras");
  auto* extras = new QHBoxLayout(creditsExtras_);
  extras->setContentsMargins(0, 4, 0, 0);
  extras->addWidget(new TPictureWidget(TPictureKind::OpenBook, QSize(40, 40), creditsExtras_));
  auto* links = new QVBoxLayout;
  links->setSpacing(2);
  links->addWidget(new QLabel("Made with:", creditsExtras_));
  int index = 0;
  for (const TAboutLink& link : CreditsPageLinks()) {
    links->addWidget(
        NewLinkLabel(link, QStringLiteral("creditsLink%1").arg(index++), creditsExtras_));
  }
  extras->addLayout(links, 1);
  extras->addWidget(new TPictureWidget(TPictureKind::Lamp, QSize(40, 40), creditsExtras_));
  // The extras keep their place while hidden, so the list's box does not jump.
  QSizePolicy policy = creditsExtras_->sizePolicy();
  // Otherwise the hidden extras would give up their height to the credits view, and its
  // resizeEvent would report a new height to the scroll whenever they come or go.
  policy.setRetainSizeWhenHidden(true);
  creditsExtras_->setSizePolicy(policy);
  layout->addWidget(creditsExtras_);
  return page;
}

QWidget* TAboutBox::BuildWhatsNewPage() {
  auto* notes = new QTextBrowser;
  notes->setObjectName("releaseNotes");
  notes->setReadOnly(true);
  notes->setOpenLinks(false);
  notes->setHtml(ReleaseNotesHtml());
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(notes);
  return page;
}

// The click handler copies the link, so it does not depend on the caller's object. It ignores the
// address that the signal carries: the href is only the caption, while the tooltip shows the
// target with its scheme.
QLabel* TAboutBox::NewLinkLabel(const TAboutLink& link, const QString& objectName,
                                QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::RichText);
  label->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(Q(link.caption).toHtmlEscaped()));
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // If the label opened links itself, it would not emit linkActivated and OpenLink would not run.
  label->setOpenExternalLinks(false);
  label->setCursor(Qt::PointingHandCursor);
  label->setToolTip(Q(LinkWithScheme(LinkTarget(link))));
  connect(label, &QLabel::linkActivated, this, [this, link] { OpenLink(link); });
  return label;
}

void TAboutBox::OpenLink(const TAboutLink& link) {
  if (!OpenAboutLink(*shell_, link)) {
    QMessageBox::critical(this, kConnectErrorCaption, kConnectErrorText);
  }
}

void TAboutBox::PictureTimerTick() {
  state_->PictureTimerTick();
  ShowState();
}

// The state moves first, so the tick that ends the scroll also stops the timer and can bring up
// the extras. The view does not watch the scroll, so it must be told to repaint.
void TAboutBox::CreditsTimerTick() {
  state_->CreditsTick();
  if (!state_->CreditsScrolling()) creditsTimer_.stop();
  ShowState();
  credits_->update();
}

// When the state returns true, start() begins the picture interval afresh even if the timer is
// running, so the visible picture gets a full interval. The credits timer then runs only if the
// state is scrolling on the new page.
void TAboutBox::PageChanged(int index) {
  if (state_->PageChanged(static_cast<TAboutPage>(index))) pictureTimer_.start();
  if (state_->CreditsScrolling()) {
    creditsTimer_.start();
  } else {
    creditsTimer_.stop();
  }
  ShowState();
  credits_->update();
}

// Only copies state to visibility and changes nothing in the state, so it can be repeated after
// any event. A picture number other than 0 or 1 would hide both.
void TAboutBox::ShowState() {
  pictures_[0]->setVisible(state_->VisiblePicture() == 0);
  pictures_[1]->setVisible(state_->VisiblePicture() == 1);
  creditsExtras_->setVisible(state_->CreditsExtrasShown());
}

// exec() returns once the box is closed; the box and its timers then end with this scope.
void ShowAboutBox(QWidget* parent, platform::Shell& shell) {
  TAboutBox box(parent, shell);
  box.exec();
}

}  // namespace tarvalo::gui
