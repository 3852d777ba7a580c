// TMainForm: the main window's logic. It owns the three table components (the topic table,
// the bookmark table and the import table), the topic tree and the topic history, and works
// the controls it is given: the topic tree view, the tutorial view, the Example and Notes
// editors (bound to their memo fields), the status bar, the two page controls, the bookmark
// grid, the actions of the menus and tool bars, the common dialogs, the message box of the
// standard error display and the settings store of the font override.
//
// Life: the constructor sets the controls up and runs FormCreate; the window runs FormShow
// when it is first shown (Show); the destructor runs FormDestroy and releases the tables.
// Every event of a control reaches its handler through the standard error display: an
// exception that leaves the handler ends it and is shown in a message box with the
// exception's text (EAbort silently). The handlers are public so that a caller can run them
// directly; called that way, their exceptions pass to the caller.
//
// The topic tree follows the topic table: it is reloaded (LoadTopicTree) when the table
// opens, after a post or delete, after a refresh and when the data-aware displays are
// attached again; on every other move of the cursor the node of the current record is
// selected (SyncTreeToCursor). A selection in the tree moves the cursor, and then the tree's
// change handler shows the topic.
//
// Invariants:
//   - the Prior action is enabled exactly when the history's position is above 0, the Next
//     action exactly when it is below the newest entry;
//   - while the topic table is closed the tree view shows no node;
//   - collapsing_ is true only while CollapseAll runs; recordFlag_ says whether a change of
//     topic shown by the tree's change handler is added to the history.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/font_override.h"
#include "app/format_bar.h"
#include "app/topic_history.h"
#include "app/topic_tree.h"
#include "engine/dataset/tarn_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/action.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/font_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/page_control.h"
#include "platform/ui/rich_text_field_link.h"
#include "platform/ui/rich_text_view.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tree_view.h"

namespace tarvalo {

inline constexpr const char* kApplicationTitle = "Tarvalo";
inline constexpr const char* kMainFormCaption = "OVIK Tarvalo";
inline constexpr const char* kTopicTableFile = "Teknar-E.DAT";
inline constexpr const char* kBookmarkTableFile = "Bookmark.DAT";
// The name the bookmark table is created with when it is missing.
inline constexpr const char* kNewBookmarkTableFile = "Bookmark.dat";
inline constexpr const char* kTopicIndexFields = "Parent;Sequence";
inline constexpr const char* kTableFileFilter = "OVIK Tarvalo Files|*.dat|All Files (*.*)|*.*";
inline constexpr int kNewTopicStatus = 17;
inline constexpr int kPlainTopicStatus = 1;
inline constexpr std::size_t kBookmarkTopicSize = 100;

// Pages of the two page controls.
enum TLeftPage : std::size_t { lpTopics = 0, lpBookmarks = 1 };
enum TRightPage : std::size_t { rpTutor = 0, rpExample = 1, rpNotes = 2, rpList = 3 };

// The font name and size boxes of the Notes formatting bar.
class TFontBoxes {
 public:
  virtual ~TFontBoxes() = default;
  virtual void SetFontNameText(const std::string& name) = 0;
  virtual void SetFontSizeText(const std::string& size) = 0;
};

// The commands of the menus and tool bars.
struct TMainFormActions {
  platform::Action& fileNew;
  platform::Action& fileOpen;
  platform::Action& fileSave;
  platform::Action& fileSaveAs;
  platform::Action& filePrint;
  platform::Action& filePrintSetup;
  platform::Action& fileExit;
  platform::Action& import;
  platform::Action& prior;
  platform::Action& next;
  platform::Action& setBookmark;
  platform::Action& goBookmark;
  platform::Action& deleteBookmark;
  platform::Action& newFont;
  platform::Action& cancelFont;
  platform::Action& expandAll;
  platform::Action& collapseAll;
};

struct TMainFormControls {
  platform::TreeView& topicTree;
  platform::RichTextView& tutorView;
  platform::RichTextView& exampleEditor;
  platform::RichTextView& notesEditor;
  platform::StatusBar& statusBar;
  platform::PageControl& leftPages;
  platform::PageControl& rightPages;
  platform::DataGrid& bookmarkGrid;
  platform::DataGrid& topicGrid;  // the hidden "List" page
  TMainFormActions actions;
  platform::FileDialog& fileDialog;
  platform::FontDialog& fontDialog;
  platform::MessageBox& messageBox;
  platform::SettingsStore& settings;
  TFontBoxes* notesFontBoxes = nullptr;  // none: the Notes bar has no font boxes
  std::function<void()> closeWindow;     // Exit closes the main window
  // The formatting bars of the text pages; FormShow hides Delete Content on those whose
  // editor is read-only.
  std::vector<TBox1*> formatBars = {};
};

// The directory of the executable file, ending in a path separator.
std::string DataDirectoryOf(const std::string& executablePath);
// The full path of the running program.
std::string CurrentExecutablePath();

// What the command line asks of the start.
struct TStartOptions {
  std::string dataDirectory;  // empty: the one ChooseDataDirectory picks
  std::string topicFile;      // a topic table's data file to open; empty: the data directory's
};

class TMainForm {
 public:
  // executablePath: the program's full path, which gives the data directory unless `start`
  // names one.
  TMainForm(TMainFormControls controls, std::string executablePath, TStartOptions start = {});
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // The window is shown for the first time: FormShow, once.
  void Show();

  // ---- Start-up and shutdown ----
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void OpenTopicTable(const std::string& directory);
  void EnsureBookmarkTable(const std::string& directory);
  // Creates the bookmark table in the directory unless it exists.
  static void CreateBookmarkTable(const std::string& directory);
  // Creates an empty topic table (data file `fileName` in `directory`).
  static void CreateTopicTable(const std::string& directory, const std::string& fileName);

  // ---- The topic tree ----
  void LoadTopicTree();
  void SyncTreeToCursor();
  void kwDBTreeView1Change();
  void kwDBTreeView1Click();
  void tbtnExpandAllClick();
  void tbtnCollapseAllClick();

  // ---- Topic content ----
  void ShowTopicContent();

  // ---- Bookmarks, links and history ----
  void tbtnSetBookmarkClick();
  void tbtnGoBookmarkClick();
  void dbgDBGrid1DblClick();
  void tbtnDeleteBookmarkClick();
  // openByShell arrives true; the handler clears it for a topic link.
  void DBRichEdit3URLOpen(const std::string& link, bool& openByShell);
  void actAddExecute();
  void actPriorExecute();
  void actNextExecute();

  // ---- File commands ----
  void FileNew1Execute();
  void FileOpen1Execute();
  // Opens the topic table whose data file is `path` (its name matched without regard to case),
  // as Open does with the file chosen.
  void OpenTopicFile(const std::string& path);
  void FileExit1Execute();
  void btnImportClick();

  // ---- Font override ----
  void LoadSettings();
  void SaveSettings();
  void ChangeSettings();
  void tbtnNewFontClick();
  void tbtnCancelFontClick();

  // ---- State ----
  const std::string& DataDirectory() const { return dataDirectory_; }
  tarn::TTarnTable& TopicTable() { return *topicTable_; }
  tarn::TTarnTable& BookmarkTable() { return *bookmarkTable_; }
  const TTopicHistory& History() const { return history_; }
  const TFontOverride& FontOverride() const { return font_; }
  bool RecordFlag() const { return recordFlag_; }
  // The Example and Notes editors' links to their memo fields.
  platform::RichTextFieldLink& ExampleLink() { return exampleLink_; }
  platform::RichTextFieldLink& NotesLink() { return notesLink_; }

  // The standard error display: shows the exception's text (nothing for EAbort).
  void HandleException(std::exception_ptr error);

 private:
  class TTreeLink;

  void SetUpControls();
  void SetUpActions();
  void WireEvents();
  static void ApplyTableSettings(tarn::TTarnTable& table);
  // Runs an event handler through the standard error display.
  void Guarded(const std::function<void()>& handler);
  std::function<void()> GuardedHandler(void (TMainForm::*handler)());

  bool TopicHasRecord();
  std::optional<int> CurrentTopicID();
  // Locates the topic by ID; a topic that does not exist moves nothing.
  void LocateTopic(int id);
  void TreeSelectionChanged(int key);
  void TreeNodeDropped(const platform::TreeDrop& drop);
  void UpdateHistoryActions();
  void ApplyOverrideToView(platform::RichTextView& view);
  void ApplyOverrideToNotesEditor();
  void ImportRecords(tarn::TTarnTable& source);
  void StorePendingTopicEdit();
  void OpenTopicTableOfferingRepair();
  void StorePendingBookmark();
  // Appends a copy of the topic and its whole branch below the target, under new IDs.
  void CopyBranch(int sourceKey, int targetKey);

  TMainFormControls controls_;
  std::string executablePath_;
  TStartOptions start_;
  std::string dataDirectory_;

  std::unique_ptr<tarn::TTarnTable> topicTable_;
  std::unique_ptr<tarn::TTarnTable> bookmarkTable_;
  std::unique_ptr<tarn::TTarnTable> importTable_;
  platform::TDataSource topicSource_;
  platform::TDataSource bookmarkSource_;

  TTopicTree tree_;
  TTopicHistory history_;
  TFontOverride font_;
  platform::TextFont fontDialogFont_;

  bool recordFlag_ = false;
  bool collapsing_ = false;
  bool loadingTree_ = false;
  bool selectingInTree_ = false;
  bool shown_ = false;

  // Last: the links detach from the data sources before those go.
  std::unique_ptr<TTreeLink> treeLink_;
  platform::RichTextFieldLink exampleLink_;
  platform::RichTextFieldLink notesLink_;
};

}  // namespace tarvalo
