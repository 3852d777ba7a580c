// ExportDialog: File > Export... . Names the topic the window shows, offers "This topic" or
// "This topic and its subtopics", the format (an HTML or Markdown folder, an RTF or PDF
// document), "Include my notes" and the output path with a Browse button. Export runs the
// export and reports it in a message box: a failure keeps the dialog open with the error; an
// output that exists is replaced only when the user says so.
//
// Invariants:
//   - the path box holds the path to write; while the user has not edited it, it follows the
//     format (a folder name for HTML and Markdown, ".rtf" or ".pdf" for documents).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "app/export/topic_export.h"

namespace tarvalo::gui {

class ExportDialog : public QDialog {
  Q_OBJECT

 public:
  // tablePath: the topic table's data file; title: the topic's title (UTF-8).
  ExportDialog(std::string tablePath, int topicID, const QString& title, QWidget* parent = nullptr);

  QRadioButton& ThisTopic() { return *thisTopic_; }
  QRadioButton& WithSubtopics() { return *withSubtopics_; }
  QComboBox& Format() { return *format_; }
  QCheckBox& IncludeNotes() { return *notes_; }
  QLineEdit& OutputPath() { return *path_; }
  QPushButton& Browse() { return *browse_; }
  QPushButton& ExportButton() { return *export_; }

  // The export the dialog's settings describe.
  TExportJob Job() const;
  TExportFormat SelectedFormat() const;

 private:
  void FormatChanged();
  void BrowseClicked();
  void ExportClicked();
  QString SuggestedPath(TExportFormat format) const;

  std::string tablePath_;
  int topicID_ = 0;
  QString title_;
  QString suggested_;  // the path the dialog put in the box last
  QRadioButton* thisTopic_ = nullptr;
  QRadioButton* withSubtopics_ = nullptr;
  QComboBox* format_ = nullptr;
  QCheckBox* notes_ = nullptr;
  QLineEdit* path_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* export_ = nullptr;
};

}  // namespace tarvalo::gui
