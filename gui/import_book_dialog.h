// File > Import book...: the dialog that picks what to import (a Devhelp book installed on the
// machine, listed by title; a .devhelp2 file chosen by hand; or a folder of HTML or Markdown
// pages) and the folder the new topic table goes to (a new folder under the data directory's
// "Books", shown and changeable), and the run of the import behind a progress dialog with
// Cancel.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/import/book_import.h"

namespace tarvalo::gui {

class TImportBookDialog : public QDialog {
  Q_OBJECT

 public:
  // dataDirectory: where the "Books" folder for new tables lies.
  TImportBookDialog(const std::string& dataDirectory, QWidget* parent = nullptr);

  // What was picked; meaningful once the dialog is accepted.
  TImportSource Source() const { return source_; }
  std::filesystem::path SourcePath() const { return sourcePath_; }
  std::filesystem::path OutputFolder() const;
  // What the source is called in messages (the book's title or the folder's name).
  QString SourceName() const { return sourceName_; }

  QListWidget& Books() { return *books_; }
  QLineEdit& Target() { return *target_; }
  QPushButton& ImportButton() { return *importButton_; }
  QPushButton& BookFileButton() { return *bookFileButton_; }
  QPushButton& HtmlFolderButton() { return *htmlButton_; }
  QPushButton& MarkdownFolderButton() { return *markdownButton_; }
  // Picks a source as the buttons do after their file dialogs.
  void ChooseSource(TImportSource source, const std::filesystem::path& path, const QString& name);

 private:
  void ListInstalledBooks();
  void BookSelected();
  void ChooseBookFile();
  void ChooseFolder(TImportSource source);
  void ChangeTarget();
  // A folder under Books named after `name` that holds no table yet.
  QString NewTargetFor(const QString& name) const;

  std::filesystem::path booksFolder_;
  QListWidget* books_ = nullptr;
  QLabel* chosen_ = nullptr;
  QLineEdit* target_ = nullptr;
  QPushButton* bookFileButton_ = nullptr;
  QPushButton* htmlButton_ = nullptr;
  QPushButton* markdownButton_ = nullptr;
  QPushButton* importButton_ = nullptr;
  TImportSource source_ = TImportSource::DevhelpBook;
  std::filesystem::path sourcePath_;
  QString sourceName_;
};

// Runs `request` behind a modal progress dialog whose Cancel stops it: the result, or nothing
// when it was cancelled (nothing is then left of it). Import errors pass on.
std::optional<TImportResult> RunImportWithProgress(QWidget* parent, TImportRequest request, const QString& name);

// The whole command: the dialog, the import, the closing message with the topics and warnings,
// and the offer to open the new table, which `open` then does.
void ImportBook(QWidget* parent, const std::string& dataDirectory,
                const std::function<void(const std::string& dataFile)>& open);

}  // namespace tarvalo::gui
