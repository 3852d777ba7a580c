// TMainWindow: Tarvalo's main window. It makes the Qt controls (the topic tree and the
// bookmark grid on the left pages; on the right pages the tutorial view and the Example and
// Notes editors, each under its formatting bar and ruler; the hidden List grid, the tool bar,
// the menus and the status bar), hands them to the main window's logic (TMainForm), the
// formatting bars' logic (TBox1) and the Edit menu's actions (TEditActions), and keeps its
// geometry and splitter in the settings store. It holds no logic of its own: every command
// runs in the logic, behind its error display.
//
// Each text page's bar works on that page's view through the RichTextView interface (the
// Example and Notes bars through the views' links to their memo fields) and keeps that
// page's ruler in step; the Example ruler draws its guide line over the Example editor.
#pragma once

#include <QMainWindow>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <array>
#include <memory>
#include <string>

#include "app/edit_actions.h"
#include "app/filtered_tree_view.h"
#include "app/main_form.h"
#include "gui/format_bar.h"
#include "gui/find_bar.h"
#include "gui/qt_controls.h"
#include "gui/qt_rich_text_view.h"
#include "gui/ruler_widget.h"
#include "gui/qt_data_grid.h"
#include "gui/qt_tree_view.h"
#include "gui/search_panel.h"
#include "gui/title_filter_box.h"
#include "platform/ui/settings_store.h"

namespace tarvalo {
class TSearchUpdater;
struct TSearchResult;
}  // namespace tarvalo

namespace tarvalo::gui {

class TMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // executablePath: the program's path, which gives the data directory; settingsDirectory:
  // where the settings store keeps its file.
  // start: the data directory and topic table the command line names, if any.
  TMainWindow(const std::string& executablePath, const std::string& settingsDirectory,
              TStartOptions start = {});
  ~TMainWindow() override;

  // Shows the window as it was left, maximised on the first start; runs FormShow.
  void ShowAsLeft();

  TMainForm& Form() { return *form_; }
  QtTreeView& TopicTree() { return *topicTree_; }
  QtDataGrid& BookmarkGrid() { return *bookmarkGrid_; }
  QtDataGrid& TopicGrid() { return *topicGrid_; }
  // The text pages' views; each one's Widget() is the editor placed in its page.
  QtRichTextView& TutorView() { return *tutorView_; }
  QtRichTextView& ExampleEditor() { return *exampleEditor_; }
  QtRichTextView& NotesEditor() { return *notesEditor_; }
  // The formatting bar and the ruler of a text page (rpTutor, rpExample or rpNotes).
  TFormatBar& FormatBar(TRightPage page) { return *textPages_.at(page).bar; }
  TRulerWidget& Ruler(TRightPage page) { return *textPages_.at(page).ruler; }
  QTabWidget& LeftPages() { return *leftTabs_; }
  QTabWidget& RightPages() { return *rightTabs_; }
  QtStatusBar& Status() { return *statusBar_; }
  QSplitter& Splitter() { return *splitter_; }
  QToolBar& MainToolBar() { return *toolBar_; }
  TitleFilterBox& TitleFilter() { return *titleFilter_; }
  FindBar& PageFind() { return *findBar_; }
  SearchPanel& Search() { return *searchPanel_; }
  // The index work of the topic table open now; null while none is.
  TSearchUpdater* SearchUpdater() { return searchUpdater_.get(); }

  // The commands, by the name of their handler in the logic.
  struct Commands {
    std::unique_ptr<QtAction> fileNew, fileOpen, fileSave, fileSaveAs, filePrint, filePrintSetup,
        fileExit, import, prior, next, setBookmark, goBookmark, deleteBookmark, newFont,
        cancelFont, expandAll, collapseAll;
    std::unique_ptr<QtAction> newButton, printButton;
    std::unique_ptr<QtAction> cut, copy, paste, bold, italic, underline;
    std::unique_ptr<QtAction> help, helpIndex, about;
  };
  Commands& Actions() { return commands_; }
  // Find in page, its next and previous place, and the full-text search (Edit menu).
  struct SearchCommands {
    QAction *find = nullptr, *findNext = nullptr, *findPrevious = nullptr, *searchTopics = nullptr;
  };
  SearchCommands& SearchActions() { return searchCommands_; }
  // File > Import book...: a documentation book or a folder of pages into a new topic table.
  QAction* ImportBookAction() { return importBook_; }
  // File > Export...: the current topic (or its branch) written as HTML, Markdown, RTF or PDF.
  QAction* ExportAction() { return exportAction_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void MakeCommands();
  void MakeWidgets();
  void MakeMenusAndToolBar();
  void RestoreSettings();
  void SaveWindowSettings();
  // The text page's view, bar and ruler, on the page widget that holds them.
  void MakeTextPage(TRightPage page, QtRichTextView* view);
  void BindFormatBars();
  void SetTabOrder();
  // The view of the text page that holds the keyboard focus (in its view, bar or ruler).
  platform::RichTextView* FocusedView() const;
  // Search: the index of the open topic table kept up to date beside the window.
  void MakeSearch();
  void WatchTopicTable();
  void TickIndex();
  void TopicStored(int id);
  void OpenSearchResult(const TSearchResult& result, const std::string& query);
  FindPage CurrentFindPage() const;
  // Export: the dialog over the current topic.
  void ExportTopics();
  // Import book: the dialog, the import, and the offer to open what it made.
  void ImportBook();

  std::string settingsDirectory_;
  platform::SettingsStore settings_;
  QAction* importBook_ = nullptr;
  Commands commands_;
  QAction* exportAction_ = nullptr;

  QSplitter* splitter_ = nullptr;
  QTabWidget* leftTabs_ = nullptr;
  QTabWidget* rightTabs_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QtTreeView* topicTree_ = nullptr;
  QtDataGrid* bookmarkGrid_ = nullptr;
  QtDataGrid* topicGrid_ = nullptr;
  QtRichTextView* tutorView_ = nullptr;
  QtRichTextView* exampleEditor_ = nullptr;
  QtRichTextView* notesEditor_ = nullptr;
  struct TTextPage {
    QWidget* page = nullptr;
    TFormatBar* bar = nullptr;
    TRulerWidget* ruler = nullptr;
    QtRichTextView* view = nullptr;
  };
  std::array<TTextPage, 3> textPages_{};

  QtShell shell_;
  std::unique_ptr<QtStatusBar> statusBar_;
  std::unique_ptr<QtPageControl> leftPages_;
  std::unique_ptr<QtPageControl> rightPages_;
  std::unique_ptr<QtFileDialog> fileDialog_;
  std::unique_ptr<QtFontDialog> fontDialog_;
  std::unique_ptr<QtMessageBox> messageBox_;
  std::unique_ptr<QtColorDialog> colorDialog_;
  std::unique_ptr<QtPrintDialog> printDialog_;
  std::unique_ptr<TFontBoxes> notesFontBoxes_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<TEditActions> editActions_;
  QMetaObject::Connection focusChanged_;

  std::unique_ptr<TFilteredTreeView> filteredTree_;
  TitleFilterBox* titleFilter_ = nullptr;
  FindBar* findBar_ = nullptr;
  SearchPanel* searchPanel_ = nullptr;
  SearchCommands searchCommands_;
  std::unique_ptr<TSearchUpdater> searchUpdater_;
  QTimer indexTimer_;
  QTimer watchTimer_;
  std::optional<int> deleting_;  // the topic being deleted, for its removal from the index
  bool gaugeShown_ = false;
};

}  // namespace tarvalo::gui
