/*
 * Lets the user choose what part of a topic to export, in which format and to which path, then
 * runs the export while the dialog waits. The widgets hold the settings: Job() reads them into a
 * TExportJob, and ExportClicked() checks the output, adds the leave to replace it and hands the
 * job to RunExport(). Comparing the path box with suggested_ tells FormatChanged() whether the
 * user has edited the path. The dialog is accepted only after an export that did not throw.
 */
#include "gui/export_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "gui/pdf_export.h"

namespace tarvalo::gui {

namespace {

struct TFormatChoice {
  TExportFormat format;
  const char* caption;
};
// The combo box is filled from this table in order, so a row's index in the box is also its index
// here.
constexpr TFormatChoice kFormats[] = {
    {TExportFormat::Html, "HTML pages (a folder)"},
    {TExportFormat::Markdown, "Markdown pages (a folder)"},
    {TExportFormat::Rtf, "RTF document"},
    {TExportFormat::Pdf, "PDF document"},
};

// The title as a file name: letters, digits, '-' and '_' kept, everything else one '-'.
QString FileNameOf(const QString& title) {
  // For example, "Ports & Sockets (intro)" becomes "Ports-Sockets-intro": a run of other
  // characters gives one '-', and those at the ends are taken off below.
  QString name;
  for (const QChar c : title) {
    if (c.isLetterOrNumber() || c == '_') {
      name += c;
    } else if (!name.endsWith('-')) {
      name += '-';
    }
  }
  while (name.endsWith('-')) name.chop(1);
  while (name.startsWith('-')) name.remove(0, 1);
  return name.isEmpty() ? QStringLiteral("topics") : name;
}

// An empty folder counts as free, since there is nothing in it to replace; a file or a folder with
// entries needs the user's leave.
bool OutputExists(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return false;
  return !info.isDir() || !QDir(path).isEmpty();
}

}  // namespace

ExportDialog::ExportDialog(std::string tablePath, int topicID, const QString& title, QWidget* parent)
    : QDialog(parent), tablePath_(std::move(tablePath)), topicID_(topicID), title_(title) {
  setWindowTitle("Export");
  auto* layout = new QVBoxLayout(this);

  // The label is rich text, so a '<' or '&' in the title has to be escaped to show as itself.
  auto* topicLabel = new QLabel(QStringLiteral("Topic: <b>%1</b>").arg(title.toHtmlEscaped()), this);
  topicLabel->setTextFormat(Qt::RichText);
  layout->addWidget(topicLabel);

  auto* what = new QGroupBox("Export", this);
  auto* whatLayout = new QVBoxLayout(what);
  thisTopic_ = new QRadioButton("&This topic", what);
  withSubtopics_ = new QRadioButton("This topic and its &subtopics", what);
  withSubtopics_->setChecked(true);
  whatLayout->addWidget(thisTopic_);
  whatLayout->addWidget(withSubtopics_);
  layout->addWidget(what);

  auto* form = new QFormLayout;
  format_ = new QComboBox(this);
  for (const TFormatChoice& choice : kFormats) format_->addItem(choice.caption);
  auto* formatLabel = new QLabel("&Format:", this);
  formatLabel->setBuddy(format_);
  form->addRow(formatLabel, format_);

  auto* pathRow = new QHBoxLayout;
  path_ = new QLineEdit(this);
  path_->setMinimumWidth(path_->fontMetrics().averageCharWidth() * 48);
  browse_ = new QPushButton("&Browse...", this);
  pathRow->addWidget(path_, 1);
  pathRow->addWidget(browse_);
  auto* pathLabel = new QLabel("Save &as:", this);
  pathLabel->setBuddy(path_);
  form->addRow(pathLabel, pathRow);
  layout->addLayout(form);

  notes_ = new QCheckBox("Include my &notes", this);
  layout->addWidget(notes_);

  auto* buttons = new QDialogButtonBox(this);
  export_ = buttons->addButton("&Export", QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  export_->setDefault(true);
  layout->addWidget(buttons);

  suggested_ = SuggestedPath(SelectedFormat());
  path_->setText(suggested_);

  // Connected only now: adding the first format moves the index from -1 to 0, which would call
  // FormatChanged() before path_ exists.
  connect(format_, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
  connect(browse_, &QPushButton::clicked, this, [this] { BrowseClicked(); });
  // The Export button leads to ExportClicked() and not straight to accept(), so a failed or
  // declined export leaves the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { ExportClicked(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  withSubtopics_->setFocus();
}

TExportFormat ExportDialog::SelectedFormat() const {
  // currentIndex() is -1 when no row is current; that reads as the first format.
  const int index = std::max(format_->currentIndex(), 0);
  return kFormats[index].format;
}

TExportJob ExportDialog::Job() const {
  TExportJob job;
  job.request.tablePath = tablePath_;
  job.request.topicID = topicID_;
  job.request.branch = withSubtopics_->isChecked();
  job.request.notes = notes_->isChecked();
  job.format = SelectedFormat();
  // Spaces around the typed path are dropped, and cleanPath() resolves ".." and takes off a
  // trailing slash, so "/tmp/a/../b/" gives "/tmp/b".
  job.output = std::filesystem::path(QDir::cleanPath(path_->text().trimmed()).toStdString());
  return job;
}

QString ExportDialog::SuggestedPath(TExportFormat format) const {
  QString folder = QDir::homePath();
  if (!suggested_.isEmpty()) folder = QFileInfo(suggested_).absolutePath();
  QString name = FileNameOf(title_);
  if (format == TExportFormat::Rtf) name += ".rtf";
  if (format == TExportFormat::Pdf) name += ".pdf";
  return QDir(folder).filePath(name);
}

void ExportDialog::FormatChanged() {
  if (path_->text() != suggested_) {
    // The user's own path: only its document extension follows the format.
    QString path = path_->text();
    // chop(4) fits both extensions, dot included: "/tmp/a.pdf" becomes "/tmp/a.rtf" for RTF and
    // "/tmp/a" for the folder formats.
    for (const char* extension : {".rtf", ".pdf"}) {
      if (path.endsWith(extension, Qt::CaseInsensitive)) path.chop(4);
    }
    if (SelectedFormat() == TExportFormat::Rtf) path += ".rtf";
    if (SelectedFormat() == TExportFormat::Pdf) path += ".pdf";
    path_->setText(path);
    return;
  }
  suggested_ = SuggestedPath(SelectedFormat());
  path_->setText(suggested_);
}

void ExportDialog::BrowseClicked() {
  const TExportFormat format = SelectedFormat();
  const QString filter = format == TExportFormat::Rtf   ? "RTF documents (*.rtf)"
                         : format == TExportFormat::Pdf ? "PDF documents (*.pdf)"
                                                        : "Folders (*)";
  // The overwrite question is left to ExportClicked(), which also covers a typed path; otherwise
  // the user would be asked twice.
  const QString chosen = QFileDialog::getSaveFileName(this, "Export to", path_->text(), filter, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
  if (!chosen.isEmpty()) path_->setText(chosen);
}

void ExportDialog::ExportClicked() {
  if (path_->text().trimmed().isEmpty()) {
    QMessageBox::warning(this, "Export", "Choose where to save the export.");
    path_->setFocus();
    return;
  }
  TExportJob job = Job();
  const QString target = QString::fromStdString(job.output.string());
  if (OutputExists(target)) {
    if (QMessageBox::question(this, "Export",
                              QStringLiteral("\"%1\" exists already. Replace it?").arg(target)) !=
        QMessageBox::Yes) {
      return;
    }
    job.replace = true;
  }
  std::size_t count = 0;
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    count = RunExport(job, WritePdfExport);
    QApplication::restoreOverrideCursor();
  } catch (const std::exception& error) {
    // The override cursor must come off on this path too, and before the message box, which would
    // otherwise show under the wait cursor.
    QApplication::restoreOverrideCursor();
    QMessageBox::critical(this, "Export", QStringLiteral("The export failed: %1").arg(QString::fromStdString(error.what())));
    return;
  }
  // The path goes in last because a later arg() would replace a "%1" that happened to stand in it.
  QMessageBox::information(this, "Export",
                           QStringLiteral("Exported %1 %2 to \"%3\".")
                               .arg(count)
                               .arg(count == 1 ? "topic" : "topics")
                               .arg(target));
  accept();
}

}  // namespace tarvalo::gui
