#include "gui/pdf_export.h"

#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include "app/export/combined_document.h"
#include "gui/rich_text_document_converter.h"

namespace tarvalo::gui {

void WritePdfExport(const TExportSet& set, const std::filesystem::path& file) {
  QTextDocument document;
  ToQTextDocument(CombinedDocument(set), document);
  const QString path = QString::fromStdString(file.string());
  {
    QPdfWriter writer(path);
    // The printing of an unpaginated document keeps a margin of 2 cm itself, with the page
    // number in the bottom margin; the page adds none of its own.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    writer.setResolution(300);
    writer.setCreator("Tarvalo");
    if (!set.topics.empty()) writer.setTitle(QString::fromStdString(set.topics.front().title));
    document.print(&writer);
  }
  // QPdfWriter says nothing of a file it could not write.
  if (QFileInfo(path).size() == 0) {
    throw EExportError("cannot write \"" + file.string() + "\"");
  }
}

}  // namespace tarvalo::gui
