// File > Export...: the export dialog over the topic the window shows.
// Xapian's header before Qt's.
#include "app/search_index.h"

#include <QMessageBox>
#include <exception>

#include "app/topic_text.h"
#include "gui/export_dialog.h"
#include "gui/main_window.h"

namespace tarvalo::gui {

void TMainWindow::ExportTopics() {
  try {
    tarn::TTarnTable& table = form_->TopicTable();
    if (!table.Active() || table.IsEmpty() || table.FieldByName("ID").IsNull()) {
      QMessageBox::information(this, "Export", "There is no topic to export.");
      return;
    }
    const int topicID = table.FieldByName("ID").AsInteger();
    const QString title = QString::fromStdString(TitleToUtf8(table.FieldByName("Topic").AsString()));
    ExportDialog dialog(TopicTablePath(table.DatabaseName(), table.TableName()), topicID, title, this);
    dialog.exec();
  } catch (...) {
    form_->HandleException(std::current_exception());
  }
}

}  // namespace tarvalo::gui
