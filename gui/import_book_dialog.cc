/*
 * Asks the user what to import and where to, runs the import and reports on it. Each way of
 * picking a source, from the list or through a file dialog, ends in ChooseSource, which stores the
 * source and proposes a target folder; the change of the target text in turn decides whether
 * Import can be pressed. ImportBook drives the sequence: it shows the dialog, asks before a table
 * is replaced, runs the import with progress and offers the result for opening.
 */
#include "gui/import_book_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QVBoxLayout>
#include <system_error>

#include "app/import/devhelp_book.h"
#include "app/import/import_error.h"
#include "app/import/picture_file.h"
#include "app/import/topic_table.h"

namespace tarvalo::gui {

namespace fs = std::filesystem;

namespace {

QString Native(const fs::path& path) { return QString::fromStdString(path.string()); }

// Tells whether a file in the folder bears the table's name, ignoring case and the last extension.
// Errors end the search with false instead of throwing, so a folder that does not exist yet counts
// as holding no table, which NewTargetFor relies on.
bool HoldsTable(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (QFileInfo(Native(it->path())).completeBaseName().compare(kTopicTableName, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

// Keeps a name usable as one folder's name.
QString FolderName(QString name) {
  // A slash would make nested folders out of one name: "C/C++" becomes "C-C++".
  name.replace('/', '-');
  name = name.trimmed();
  // These names would lead to the parent folder or its own parent instead of a new folder. An
  // empty one arises when the file system's root is picked, as it has no file name. Trimming comes
  // first so that " .. " is caught too.
  if (name.isEmpty() || name == "." || name == "..") name = "Book";
  return name;
}

}  // namespace

TImportBookDialog::TImportBookDialog(const std::string& dataDirectory, QWidget* parent)
    : QDialog(parent), booksFolder_(fs::path(dataDirectory) / "Books") {
  setWindowTitle("Import book");
  auto* layout = new QVBoxLayout(this);
  auto* booksLabel = new QLabel("&Books installed on this computer:", this);
  books_ = new QListWidget(this);
  books_->setMinimumHeight(books_->fontMetrics().height() * 8);
  booksLabel->setBuddy(books_);
  layout->addWidget(booksLabel);
  layout->addWidget(books_, 1);

  auto* sources = new QHBoxLayout;
  bookFileButton_ = new QPushButton("Book &file...", this);
  htmlButton_ = new QPushButton("&HTML folder...", this);
  markdownButton_ = new QPushButton("&Markdown folder...", this);
  for (QPushButton* button : {bookFileButton_, htmlButton_, markdownButton_}) {
    // Qt makes push buttons in a dialog auto-default, so Enter on a focused one would press it;
    // switching that off leaves Enter to Import.
    button->setAutoDefault(false);
    sources->addWidget(button);
  }
  sources->addStretch(1);
  layout->addLayout(sources);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel("Import:", this), 0, 0);
  chosen_ = new QLabel("(nothing chosen)", this);
  chosen_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  chosen_->setWordWrap(true);
  form->addWidget(chosen_, 0, 1, 1, 2);
  auto* targetLabel = new QLabel("&Save to folder:", this);
  target_ = new QLineEdit(this);
  targetLabel->setBuddy(target_);
  auto* change = new QPushButton("C&hange...", this);
  change->setAutoDefault(false);
  form->addWidget(targetLabel, 1, 0);
  form->addWidget(target_, 1, 1);
  form->addWidget(change, 1, 2);
  form->setColumnStretch(1, 1);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  importButton_ = buttons->addButton("&Import", QDialogButtonBox::AcceptRole);
  importButton_->setDefault(true);
  importButton_->setEnabled(false);
  layout->addWidget(buttons);

  // The connections must be made before ListInstalledBooks runs: its selection of the first row
  // fires this signal, and that fills in the source and the target at the start.
  connect(books_, &QListWidget::currentRowChanged, this, [this] { BookSelected(); });
  // Activating a book, for instance by a double click, accepts the dialog under the same condition
  // as the Import button.
  connect(books_, &QListWidget::itemActivated, this, [this] {
    if (importButton_->isEnabled()) accept();
  });
  connect(bookFileButton_, &QPushButton::clicked, this, [this] { ChooseBookFile(); });
  connect(htmlButton_, &QPushButton::clicked, this, [this] { ChooseFolder(TImportSource::HtmlFolder); });
  connect(markdownButton_, &QPushButton::clicked, this, [this] { ChooseFolder(TImportSource::MarkdownFolder); });
  connect(change, &QPushButton::clicked, this, [this] { ChangeTarget(); });
  // Import needs both a source and a target that is more than blanks; OutputFolder trims in the
  // same way, so an accepted dialog does not yield an empty folder.
  connect(target_, &QLineEdit::textChanged, this,
          [this] { importButton_->setEnabled(!sourcePath_.empty() && !target_->text().trimmed().isEmpty()); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  ListInstalledBooks();
  // Takes the larger of the two in each direction: at least 90 average characters wide, with the
  // height left to the layout's hint.
  resize(sizeHint().expandedTo(QSize(fontMetrics().averageCharWidth() * 90, 0)));
  books_->setFocus();
}

fs::path TImportBookDialog::OutputFolder() const { return target_->text().trimmed().toStdString(); }

void TImportBookDialog::ListInstalledBooks() {
  for (const TInstalledBook& book : InstalledDevhelpBooks()) {
    auto* item = new QListWidgetItem(QString::fromStdString(book.Title), books_);
    item->setData(Qt::UserRole, Native(book.File));
    item->setToolTip(Native(book.File));
  }
  if (books_->count() == 0) {
    // The placeholder has no flags, so it cannot be selected, and BookSelected ignores items that
    // are not enabled.
    auto* item = new QListWidgetItem("(no Devhelp books are installed)", books_);
    item->setFlags(Qt::NoItemFlags);
  } else {
    books_->setCurrentRow(0);
  }
}

void TImportBookDialog::BookSelected() {
  QListWidgetItem* item = books_->currentItem();
  // There is no current item after the row is set to -1, as the file and folder choosers do;
  // returning here keeps that from touching the chosen source.
  if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
  fs::path file = item->data(Qt::UserRole).toString().toStdString();
  ChooseSource(TImportSource::DevhelpBook, file, item->text());
}

void TImportBookDialog::ChooseSource(TImportSource source, const fs::path& path, const QString& name) {
  source_ = source;
  // Has to be set before the target text below, because the handler of the text change reads it to
  // decide about the Import button.
  sourcePath_ = path;
  sourceName_ = name;
  QString kind = source == TImportSource::DevhelpBook  ? "book"
                 : source == TImportSource::HtmlFolder ? "HTML folder"
                                                       : "Markdown folder";
  // One call with three strings fills the places in a single pass, so a "%2" inside a title stays
  // as it is; chained calls would replace it.
  chosen_->setText(QString("%1 (%2, %3)").arg(name, kind, Native(path)));
  // A book loses its last extension, so "glib-2.0.devhelp2" gives "glib-2.0". A folder keeps its
  // full name, since the end of "docs-1.2" is no extension.
  QString stem = source == TImportSource::DevhelpBook ? QFileInfo(Native(path)).completeBaseName()
                                                      : QFileInfo(Native(path)).fileName();
  // Replaces whatever target was typed or picked for an earlier source.
  target_->setText(NewTargetFor(stem));
}

QString TImportBookDialog::NewTargetFor(const QString& name) const {
  fs::path base = booksFolder_ / FolderName(name).toStdString();
  fs::path folder = base;
  // Tries the plain name, then "-2", "-3" and so on: if "glib" and "glib-2" hold tables, the
  // result is "glib-3". A folder that exists without a table is taken as it is.
  for (int n = 2; HoldsTable(folder); ++n) folder = base.string() + "-" + std::to_string(n);
  return Native(folder);
}

void TImportBookDialog::ChooseBookFile() {
  QString file = QFileDialog::getOpenFileName(this, "Choose a Devhelp book", QString(),
                                              "Devhelp books (*.devhelp2);;All files (*)");
  if (file.isEmpty()) return;
  std::string title = DevhelpBookTitle(file.toStdString());
  // Clears the list's selection, as the source no longer comes from it. If the old row stayed
  // current, clicking it again would not change the row, and the user could not return to that
  // book by a click.
  books_->setCurrentRow(-1);
  ChooseSource(TImportSource::DevhelpBook, file.toStdString(),
               title.empty() ? QFileInfo(file).completeBaseName() : QString::fromStdString(title));
}

void TImportBookDialog::ChooseFolder(TImportSource source) {
  QString caption = source == TImportSource::HtmlFolder ? "Choose a folder of HTML pages"
                                                        : "Choose a folder of Markdown pages";
  QString folder = QFileDialog::getExistingDirectory(this, caption);
  if (folder.isEmpty()) return;
  books_->setCurrentRow(-1);
  // Cleaning drops a trailing slash, after which ChooseSource would find an empty folder name.
  ChooseSource(source, QDir::cleanPath(folder).toStdString(), QFileInfo(folder).fileName());
}

void TImportBookDialog::ChangeTarget() {
  QString folder = QFileDialog::getExistingDirectory(this, "Save the imported table to", target_->text());
  // A cancelled dialog returns an empty string and leaves the target alone. The folder picked may
  // hold a table; ImportBook asks about that later.
  if (!folder.isEmpty()) target_->setText(folder);
}

std::optional<TImportResult> RunImportWithProgress(QWidget* parent, TImportRequest request, const QString& name) {
  QProgressDialog progress(QString("Importing %1...").arg(name), "Cancel", 0, 1, parent);
  progress.setWindowTitle("Import book");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  // Otherwise the dialog would reset itself on reaching its maximum, and could vanish while the
  // import is still at work.
  progress.setAutoReset(false);
  progress.setAutoClose(false);
  progress.setMinimumWidth(progress.fontMetrics().averageCharWidth() * 60);
  progress.show();
  // The callback refers to the local dialog, so it may be called only while this function runs.
  // The request is a copy, and the caller's own stays without these callbacks.
  request.Progress = [&progress](const TImportProgress& at) {
    // The maximum goes first: the range starts as 0 to 1, and a value beyond it would not be
    // shown.
    progress.setMaximum(static_cast<int>(at.Total));
    progress.setValue(static_cast<int>(at.Done));
    if (!at.CurrentFile.empty()) {
      progress.setLabelText(QString("Importing %1 of %2: %3")
                                .arg(at.Done + 1)
                                .arg(at.Total)
                                .arg(QString::fromStdString(at.CurrentFile.filename().string())));
    }
    // The import occupies this thread, so clicks on Cancel and repaints are handled only here; a
    // false result then asks the import to stop.
    QApplication::processEvents();
    return !progress.wasCanceled();
  };
  request.LoadPicture = LoadPictureFile;
  try {
    return RunImport(request);
  } catch (const EImportCancelled&) {
    return std::nullopt;
  }
}

void ImportBook(QWidget* parent, const std::string& dataDirectory,
                const std::function<void(const std::string& dataFile)>& open) {
  TImportBookDialog dialog(dataDirectory, parent);
  if (dialog.exec() != QDialog::Accepted) return;
  TImportRequest request;
  request.Source = dialog.Source();
  request.Path = dialog.SourcePath();
  request.OutputFolder = dialog.OutputFolder();
  // Checked on the final folder, since the user may have replaced the proposed one. Any answer but
  // Yes ends the whole command, and Replace is set only after a Yes.
  if (HoldsTable(request.OutputFolder)) {
    auto answer = QMessageBox::question(
        parent, "Import book",
        QString("%1 holds a topic table already.\n\nReplace it with the imported one?").arg(Native(request.OutputFolder)));
    if (answer != QMessageBox::Yes) return;
    request.Replace = true;
  }
  std::optional<TImportResult> result;
  try {
    result = RunImportWithProgress(parent, request, dialog.SourceName());
  } catch (const std::exception& error) {
    QMessageBox::warning(parent, "Import book", QString("The import failed:\n%1").arg(QString::fromStdString(error.what())));
    return;
  }
  // The user cancelled, so there is nothing to report.
  if (!result) return;
  QMessageBox done(QMessageBox::Question, "Import book",
                   QString("%1 topics were imported into %2, with %3 warnings.\n\nOpen the imported table now?")
                       .arg(result->Topics)
                       .arg(QString::fromStdString(result->DataFile))
                       .arg(result->Warnings.size()),
                   QMessageBox::Yes | QMessageBox::No, parent);
  if (!result->Warnings.empty()) {
    // The warnings go one per line into the box's expandable details, which keeps the message
    // itself short however many there are.
    QStringList lines;
    for (const std::string& warning : result->Warnings) lines << QString::fromStdString(warning);
    done.setDetailedText(lines.join('\n'));
  }
  done.setDefaultButton(QMessageBox::Yes);
  if (done.exec() == QMessageBox::Yes) open(result->DataFile);
}

}  // namespace tarvalo::gui
