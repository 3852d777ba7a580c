/*
 * Connects the window's controls to three tables: the topics, the bookmarks and the source of an
 * import. Control events enter through Guarded, which turns exceptions into a message box, and
 * then run a handler that usually moves the topic table's cursor. The tree link answers cursor
 * moves by selecting the matching node, and a selection in the tree moves the cursor and shows the
 * topic's content. Flags shared by the handlers break this circle and decide whether a shown topic
 * enters the history. Pending edits have to be stored before the topic table is closed or its
 * displays are detached.
 */
#include "app/main_form.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/content_display.h"
#include "app/data_directory.h"
#include "app/topic_link.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"

namespace tarvalo {
namespace {

constexpr const char* kRepairCaption = "Repair";
constexpr const char* kRepairQuestion =
    "The topic table is damaged. Repair it now? Every topic whose record is whole is kept; the "
    "damaged files stay beside the table as backups (.DBK, .IBK, .BBK).";

// The errors of a table whose headers, records, BLOB chains or index pages are damaged.
bool IsDamageError(uint16_t code) {
  // For other codes OpenTopicTableOfferingRepair passes the error on without offering a repair.
  return code == tarn::errHeaderCorrupt || code == tarn::errRecordBuffersCorrupt ||
         code == tarn::errBlobBuffersCorrupt || code == tarn::errIndexBuffersCorrupt;
}

// What a repair did, in a few lines a user can read.
std::string RepairSummary(const tarn::TDataFile::TRepairReport& report) {
  std::string text = "The topic table was repaired: " + std::to_string(report.LiveRecords) +
                     " topics kept, " + std::to_string(report.Dropped.size()) + " dropped, " +
                     std::to_string(report.Changed.size()) + " with a damaged value cleared.";
  for (const auto& dropped : report.Dropped) {
    text += "\r\nDropped record " + std::to_string(dropped.RecordNumber) + ": " + dropped.Reason;
  }
  for (const auto& changed : report.Changed) {
    // An entry without a field name leaves out the comma too: "Record 7, Topic: reason" becomes
    // "Record 7: reason".
    text += "\r\nRecord " + std::to_string(changed.RecordNumber) +
            (changed.Field.empty() ? std::string() : ", " + changed.Field) + ": " + changed.Reason;
  }
  if (!report.Backups.empty()) {
    text += "\r\nThe damaged files are kept as:";
    for (const std::string& backup : report.Backups) text += "\r\n  " + backup;
  }
  return text;
}

using platform::TDataSet;
using platform::Variant;

// Sets a flag for a scope and puts the given value back at its end, also on an exception.
class TFlagScope {
 public:
  // The end value is the one given by the caller, not the value found on entry. With (recordFlag_,
  // false, true) the flag is true afterwards even if it was false before.
  TFlagScope(bool& flag, bool during, bool after) : flag_(flag), after_(after) { flag_ = during; }
  ~TFlagScope() { flag_ = after_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool after_;
};

// The data-aware displays of a dataset stop following it for a scope.
class TControlsDisabled {
 public:
  // Detaching and attaching are paired by the scope, so an exception in a loop over the rows
  // cannot leave the displays detached.
  explicit TControlsDisabled(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
  ~TControlsDisabled() { dataSet_.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet& dataSet_;
};

// The directory and file name of a path chosen in a file dialog.
struct TChosenFile {
  std::string directory;  // ends in a separator
  std::string fileName;
};

TChosenFile SplitChosenFile(const std::string& path) {
  std::filesystem::path chosen(path);
  // "/data/a.dat" gives "/data/" and "a.dat"; a bare "a.dat" gives "./" and "a.dat". The root
  // directory already ends in a separator and gets no second one.
  std::string directory = chosen.parent_path().string();
  if (directory.empty()) directory = ".";
  if (directory.back() != '/') directory += '/';
  return {directory, chosen.filename().string()};
}

std::optional<int> FieldInteger(TDataSet& table, const char* name) {
  platform::TField& field = table.FieldByName(name);
  // Null is kept apart from 0, so that a caller can choose its own default or treat the row as
  // having no ID.
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

std::size_t FieldByteLength(TDataSet& table, const char* name) {
  platform::TField& field = table.FieldByName(name);
  // A null field and an empty one both count as 0 bytes, so the page icons do not tell them apart.
  return field.IsNull() ? 0 : field.AsString().size();
}

// The fields of the topic table in the order the application lists them, and those that an
// import copies onto a topic that exists (ID, Notes and Code keep the user's values).
constexpr const char* kTopicFields[] = {"Parent", "ID",       "Sequence", "Status",  "Topic",
                                        "Notes",  "Modified", "Content",  "Example", "Code"};
// Status is among the copied fields, so a topic that the import updates takes over the status it
// has in the source.
constexpr const char* kImportedOverExisting[] = {"Parent",   "Topic",    "Content", "Example",
                                                 "Sequence", "Modified", "Status"};

}  // namespace

// ---- Paths ------------------------------------------------------------------------------

std::string DataDirectoryOf(const std::string& executablePath) {
  // A path without a directory part gives "./", so a file name can be appended to the result
  // directly.
  std::string directory = std::filesystem::path(executablePath).parent_path().string();
  if (directory.empty()) directory = ".";
  if (directory.back() != '/') directory += '/';
  return directory;
}

std::string CurrentExecutablePath() {
  std::error_code error;
  // On Linux this link names the running binary itself, whatever the working directory is and
  // however the program was called.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("Cannot find the program's own path: " + error.message());
  return path.string();
}

// ---- The tree's link to the topic table ---------------------------------------------------

// The topic tree as a data-aware display of the topic table: reloaded when the table opens
// or the displays are attached again, following the cursor on every other change.
class TMainForm::TTreeLink : public platform::TDataLink {
 public:
  explicit TTreeLink(TMainForm& form) : form_(form) {}

 protected:
  // On closing, both the tree model and the nodes on screen are emptied, so no node of the old
  // table can still be selected.
  void ActiveChanged() override {
    if (Active()) {
      form_.Guarded([this] { form_.LoadTopicTree(); });
    } else {
      form_.tree_.Clear();
      form_.controls_.topicTree.SetNodes({});
    }
  }
  void LayoutChanged() override {
    form_.Guarded([this] { form_.LoadTopicTree(); });
  }
  // A cursor move needs just a new selection. Reloading here would read the whole table for each
  // step through it.
  void DataSetChanged() override {
    form_.Guarded([this] { form_.SyncTreeToCursor(); });
  }
  // A change to a single field does not touch the tree; the tree is reloaded once the row has been
  // posted.
  void RecordChanged(platform::TField*) override {}

 private:
  TMainForm& form_;
};

// ---- Construction -------------------------------------------------------------------------

TMainForm::TMainForm(TMainFormControls controls, std::string executablePath, TStartOptions start)
    : controls_(std::move(controls)),
      executablePath_(std::move(executablePath)),
      start_(std::move(start)),
      topicTable_(std::make_unique<tarn::TTarnTable>()),
      bookmarkTable_(std::make_unique<tarn::TTarnTable>()),
      importTable_(std::make_unique<tarn::TTarnTable>()),
      fontDialogFont_{"MS Sans Serif", 8, 0, platform::kBlack},
      treeLink_(std::make_unique<TTreeLink>(*this)),
      exampleLink_(controls_.exampleEditor),
      notesLink_(controls_.notesEditor) {
  // The order matters: the sources, displays and event handlers are in place before FormCreate
  // opens the tables, so opening the topic table already fills the tree through its link.
  topicTable_->SetName("Table1");
  bookmarkTable_->SetName("Table2");
  importTable_->SetName("Table3");
  for (tarn::TTarnTable* table : {topicTable_.get(), bookmarkTable_.get(), importTable_.get()}) {
    ApplyTableSettings(*table);
  }
  topicSource_.SetDataSet(topicTable_.get());
  bookmarkSource_.SetDataSet(bookmarkTable_.get());
  SetUpControls();
  SetUpActions();
  WireEvents();
  // An error during start-up is shown as a message and does not leave the constructor, so the
  // window object exists even without an open table.
  Guarded([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
  // Runs while the editors are still attached, because pending notes can be stored only as long as
  // their editor is linked to the table.
  Guarded([this] { FormDestroy(); });
  // The displays let go of the tables before the tables close.
  controls_.bookmarkGrid.SetDataSource(nullptr);
  controls_.topicGrid.SetDataSource(nullptr);
  exampleLink_.SetDataSource(nullptr);
  notesLink_.SetDataSource(nullptr);
  treeLink_->SetDataSource(nullptr);
  // Both hooks capture this window, so they are taken off before its members are destroyed.
  topicTable_->AfterPost = nullptr;
  topicTable_->AfterDelete = nullptr;
  // The controls may outlive the window: they must not call into it any more.
  TMainFormActions& a = controls_.actions;
  for (platform::Action* action :
       {&a.fileNew, &a.fileOpen, &a.fileSave, &a.fileSaveAs, &a.filePrint, &a.filePrintSetup,
        &a.fileExit, &a.import, &a.prior, &a.next, &a.setBookmark, &a.goBookmark,
        &a.deleteBookmark, &a.newFont, &a.cancelFont, &a.expandAll, &a.collapseAll}) {
    // The handlers hold a pointer to this window. An action triggered after its destruction would
    // otherwise call into freed memory.
    action->OnExecute = nullptr;
  }
  controls_.topicTree.OnChange = nullptr;
  controls_.topicTree.OnClick = nullptr;
  controls_.topicTree.OnNodeDropped = nullptr;
  controls_.tutorView.OnLinkClick = nullptr;
  controls_.bookmarkGrid.OnDblClick = nullptr;
}

void TMainForm::ApplyTableSettings(tarn::TTarnTable& table) {
  table.SetLockRetryCount(15);
  table.SetLockWaitTime(100);
  table.SetForceBufferFlush(false);
  // A starting value that callers replace with the real directory. SetDatabaseName therefore has
  // to come after this method, or the directory would be lost.
  table.SetDatabaseName(".\\");
}

void TMainForm::SetUpControls() {
  platform::TreeViewOptions treeOptions;
  treeOptions.selectedIcon = kSelectedTopicIcon;
  treeOptions.showHints = true;
  treeOptions.indent = 19;
  treeOptions.keyboardDelete = false;
  controls_.topicTree.SetOptions(treeOptions);

  controls_.leftPages.AddPage("Topics", -1);
  controls_.leftPages.AddPage("Bookmarks", -1);
  controls_.rightPages.AddPage("Tutor", kPageWithContentIcon);
  controls_.rightPages.AddPage("Example", kEmptyPageIcon);
  controls_.rightPages.AddPage("Notes", kEmptyPageIcon);
  controls_.rightPages.AddPage("List", -1);
  // The pages are addressed through the rp constants, so adding or moving a page above has to be
  // matched there.
  controls_.rightPages.SetPageVisible(rpList, false);

  controls_.statusBar.SetPanels(MainStatusPanels());

  controls_.tutorView.SetReadOnly(true);
  controls_.tutorView.SetAutoLinkDetection(true);
  // The example is for reading only, while the notes editor stays writable. That is why a topic
  // can have an edit pending that must be stored before the table closes.
  exampleLink_.SetReadOnly(true);
  exampleLink_.SetFieldName("Example");
  exampleLink_.SetDataSource(&topicSource_);
  notesLink_.SetFieldName("Notes");
  notesLink_.SetDataSource(&topicSource_);

  controls_.bookmarkGrid.SetColumns({{"ID", "ID", 34, platform::ColumnAlignment::Centre},
                                     {"Topic", "Topic", 363, platform::ColumnAlignment::Left}});
  controls_.bookmarkGrid.SetDataSource(&bookmarkSource_);
  controls_.topicGrid.SetColumns({{"ID", "ID", 40, platform::ColumnAlignment::Right},
                                  {"Parent", "Parent", 40, platform::ColumnAlignment::Right},
                                  {"Sequence", "Sequence", 40, platform::ColumnAlignment::Right},
                                  {"Status", "Status", 40, platform::ColumnAlignment::Right},
                                  {"Topic", "Topic", 300, platform::ColumnAlignment::Left}});
  controls_.topicGrid.SetDataSource(&topicSource_);

  // The topic table is still closed at this point, so attaching the tree loads nothing yet.
  treeLink_->SetDataSource(&topicSource_);
}

void TMainForm::SetUpActions() {
  struct TSetting {
    platform::Action& action;
    const char* caption;
    const char* hint;
    const char* shortCut;
    void (TMainForm::*handler)();
  };
  TMainFormActions& a = controls_.actions;
  const TSetting settings[] = {
      {a.fileNew, "&New", "New|Create a new file", "Ctrl+N", &TMainForm::FileNew1Execute},
      {a.fileOpen, "&Open", "Open|Open a file", "Ctrl+O", &TMainForm::FileOpen1Execute},
      {a.fileSave, "&Save", "Save|Save current file", "Ctrl+S", nullptr},
      {a.fileSaveAs, "Save &As...", "Save As|Save current file with different name", "", nullptr},
      {a.filePrint, "Print", "Print the Tree", "", nullptr},
      {a.filePrintSetup, "Print Setup", "", "", nullptr},
      {a.fileExit, "E&xit", "Exit|Exit application", "", &TMainForm::FileExit1Execute},
      {a.import, "Import new records", "Import new records", "", &TMainForm::btnImportClick},
      {a.prior, "Prior", "Prior Topic", "", &TMainForm::actPriorExecute},
      {a.next, "Next", "Next Topic", "", &TMainForm::actNextExecute},
      {a.setBookmark, "Set Bookmark", "Set Bookmark", "", &TMainForm::tbtnSetBookmarkClick},
      {a.goBookmark, "Go to Bookmark", "Go to Bookmark", "", &TMainForm::tbtnGoBookmarkClick},
      {a.deleteBookmark, "Delete Bookmark", "Delete Bookmark", "",
       &TMainForm::tbtnDeleteBookmarkClick},
      {a.newFont, "Set New Font", "Set your own Font", "", &TMainForm::tbtnNewFontClick},
      {a.cancelFont, "Cancel New Font", "Use original fonts", "", &TMainForm::tbtnCancelFontClick},
      {a.expandAll, "Expand All", "Expand All", "", &TMainForm::tbtnExpandAllClick},
      {a.collapseAll, "Collapse All", "Collapse All", "", &TMainForm::tbtnCollapseAllClick},
  };
  for (const TSetting& setting : settings) {
    setting.action.SetCaption(setting.caption);
    setting.action.SetHint(setting.hint);
    setting.action.SetShortCut(setting.shortCut);
    // An entry without a handler gets an empty function, so OnExecute can be called for every
    // action in the list.
    setting.action.OnExecute = setting.handler != nullptr ? GuardedHandler(setting.handler)
                                                          : std::function<void()>([] {});
  }
  UpdateHistoryActions();
}

void TMainForm::WireEvents() {
  controls_.topicTree.OnChange = [this](int key) {
    Guarded([this, key] { TreeSelectionChanged(key); });
  };
  controls_.topicTree.OnClick = GuardedHandler(&TMainForm::kwDBTreeView1Click);
  controls_.topicTree.OnNodeDropped = [this](const platform::TreeDrop& drop) {
    // Capturing `drop` by reference is sound because Guarded runs the handler before it returns.
    Guarded([this, &drop] { TreeNodeDropped(drop); });
  };
  controls_.tutorView.OnLinkClick = [this](const std::string& link, bool& openByShell) {
    Guarded([&] { DBRichEdit3URLOpen(link, openByShell); });
  };
  controls_.bookmarkGrid.OnDblClick = GuardedHandler(&TMainForm::dbgDBGrid1DblClick);
  // Posts and deletes change the data behind the tree; while the displays are detached the
  // tree waits until they are attached again.
  auto reload = [this](TDataSet& table) {
    // Copying a branch or importing posts many rows with the displays detached. Without this test
    // each of those posts would read the whole table again.
    if (!table.ControlsDisabled()) Guarded([this] { LoadTopicTree(); });
  };
  topicTable_->AfterPost = reload;
  topicTable_->AfterDelete = reload;
}

void TMainForm::Guarded(const std::function<void()>& handler) {
  try {
    // The handler runs at once on the caller's stack. After a failure the caller simply goes on,
    // so steps that depend on the handler's success belong inside it.
    handler();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

std::function<void()> TMainForm::GuardedHandler(void (TMainForm::*handler)()) {
  return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
}

void TMainForm::HandleException(std::exception_ptr error) {
  try {
    // Rethrowing lets the catch clauses sort the error by type. EAbort is the silent way to stop a
    // command and shows nothing; it has to be caught before std::exception. An exception of a type
    // outside both clauses leaves this method again.
    std::rethrow_exception(error);
  } catch (const platform::EAbort&) {
  } catch (const std::exception& e) {
    controls_.messageBox.Show(e.what(), kApplicationTitle,
                              static_cast<platform::MessageButtons>(platform::MessageButton::Ok),
                              platform::MessageIcon::Error);
  }
}

void TMainForm::Show() {
  if (shown_) return;
  // Set before FormShow runs, so the work is done once even if it fails or if Show is called again
  // from within it.
  shown_ = true;
  Guarded([this] { FormShow(); });
}

// ---- Start-up and shutdown ----------------------------------------------------------------

void TMainForm::FormCreate() {
  history_.Clear();
  UpdateHistoryActions();
  if (start_.dataDirectory.empty()) {
    dataDirectory_ = ChooseDataDirectory(executablePath_);
  } else {
    dataDirectory_ = start_.dataDirectory;
    // The code that follows takes the directory to end in a separator; "/data" becomes "/data/".
    if (dataDirectory_.back() != '/') dataDirectory_ += '/';
  }
  if (start_.topicFile.empty()) {
    OpenTopicTable(dataDirectory_);
  } else {
    // A table that cannot be opened is reported; the bookmarks and settings still load.
    Guarded([this] { OpenTopicFile(start_.topicFile); });
  }
  EnsureBookmarkTable(dataDirectory_);
  // The override starts from its defaults, then the stored settings are read into it, and only
  // then is it applied to the editors.
  font_ = TFontOverride{};
  LoadSettings();
  ChangeSettings();
  // ChangeSettings returns early when no override is in force and does not touch the notes editor,
  // so the notes get their base font here in either case.
  ApplyOverrideToNotesEditor();
}

void TMainForm::OpenTopicTable(const std::string& directory) {
  topicTable_->SetDatabaseName(directory);
  topicTable_->SetTableName(kTopicTableFile);
  // A missing table is no error: the window starts with the topic table closed, and the handlers
  // that need a record test for that.
  if (!topicTable_->Exists()) return;
  // Sets the order by parent and sequence in which LoadTopicTree later reads the rows.
  topicTable_->SetIndexFieldNames(kTopicIndexFields);
  OpenTopicTableOfferingRepair();
}

// A topic table that damage keeps from opening is offered for repair: the repair keeps every
// topic whose record is whole and leaves the damaged files beside it as backups. Declined, or
// when the error is no damage, the error goes on to the error display as before.
void TMainForm::OpenTopicTableOfferingRepair() {
  try {
    topicTable_->Open();
    return;
  } catch (const tarn::ETarnEngineError& error) {
    // A plain `throw` passes on the engine's original error, here and when the user declines, so
    // the caller sees the same type and code as without the offer.
    if (!IsDamageError(error.Code())) throw;
    const std::string question = std::string(error.what()) + "\r\n\r\n" + kRepairQuestion;
    if (controls_.messageBox.Show(question, kRepairCaption,
                                  platform::MessageButton::Yes | platform::MessageButton::No,
                                  platform::MessageIcon::Warning) != platform::MessageButton::Yes) {
      throw;
    }
  }
  // Reached only after the user said yes. The repair and the second Open stand outside the try
  // block, so a failure there goes to the caller and no second offer is made.
  const tarn::TDataFile::TRepairReport report = topicTable_->RepairTable(false);
  topicTable_->Open();
  controls_.messageBox.Show(RepairSummary(report), kRepairCaption,
                            static_cast<platform::MessageButtons>(platform::MessageButton::Ok),
                            platform::MessageIcon::Information);
}

void TMainForm::EnsureBookmarkTable(const std::string& directory) {
  bookmarkTable_->SetDatabaseName(directory);
  bookmarkTable_->SetTableName(kBookmarkTableFile);
  // The table that creates the files is exclusive and local to CreateBookmarkTable. It is gone
  // when that method returns, before bookmarkTable_ opens the files.
  if (!bookmarkTable_->Exists()) CreateBookmarkTable(directory);
  bookmarkTable_->Open();
}

void TMainForm::CreateBookmarkTable(const std::string& directory) {
  tarn::TTarnTable table;
  ApplyTableSettings(table);
  table.SetDatabaseName(directory);
  table.SetTableName(kNewBookmarkTableFile);
  table.SetExclusive(true);
  if (table.Exists()) return;
  platform::TFieldDefs& fields = table.FieldDefs();
  fields.Clear();
  // The engine numbers this column itself, which is why setting a bookmark fills in just the
  // topic's ID and title.
  fields.Add("ID", platform::ftAutoInc);
  // A word holds 0 to 65535, so a topic with a larger ID cannot be bookmarked.
  fields.Add("TopicID", platform::ftWord);
  fields.Add("Topic", platform::ftString, 100);
  fields.Add("Note", platform::ftString, 100);
  platform::TIndexDefs& indexes = table.IndexDefs();
  indexes.Clear();
  indexes.Add("", "ID", platform::ixPrimary | platform::ixUnique);
  table.CreateTable();
}

void TMainForm::CreateTopicTable(const std::string& directory, const std::string& fileName) {
  tarn::TTarnTable table;
  ApplyTableSettings(table);
  table.SetDatabaseName(directory);
  table.SetTableName(fileName);
  table.SetExclusive(true);
  // Names, order, types and the title size of 250 repeat the schema in topic_table.cc. A change to
  // one has to be made in the other, or tables from the two sources would differ.
  platform::TFieldDefs& fields = table.FieldDefs();
  fields.Clear();
  fields.Add("Parent", platform::ftInteger);
  fields.Add("ID", platform::ftInteger);
  fields.Add("Sequence", platform::ftInteger);
  fields.Add("Status", platform::ftInteger);
  fields.Add("Topic", platform::ftString, 250);
  fields.Add("Notes", platform::ftMemo);
  fields.Add("Modified", platform::ftDate);
  fields.Add("Content", platform::ftMemo);
  fields.Add("Example", platform::ftMemo);
  fields.Add("Code", platform::ftMemo);
  platform::TIndexDefs& indexes = table.IndexDefs();
  indexes.Clear();
  indexes.Add("", "ID", platform::ixPrimary | platform::ixUnique);
  indexes.Add("ParentTopic", kTopicIndexFields, platform::ixCaseInsensitive);
  table.CreateTable();
}

void TMainForm::FormShow() {
  // Runs without an open table as well; the view is then given no content.
  ShowTopicContent();
  if (topicTable_->Active()) {
    topicTable_->Refresh();
    LoadTopicTree();
  }
  for (TBox1* bar : controls_.formatBars) {
    // A bar is changed only if it has an editor and that editor is read-only, since there is
    // nothing to clear in such a text.
    if (bar->RichEditor() != nullptr && bar->RichEditor()->ReadOnly()) bar->ShowClearButton(false);
  }
}

void TMainForm::FormDestroy() {
  history_.Clear();
  // Both pending rows are the user's work: a failure to store the one does not drop the other.
  std::exception_ptr failure;
  try {
    StorePendingTopicEdit();
  } catch (...) {
    failure = std::current_exception();
  }
  StorePendingBookmark();
  // Thrown again after the bookmark has been dealt with, so the destructor's Guarded still reports
  // the lost topic edit.
  if (failure) std::rethrow_exception(failure);
}

void TMainForm::StorePendingBookmark() {
  // A bookmark set and not yet stored is kept like the notes are; a row whose topic could
  // not be taken (an ID above 65535) names nothing and is dropped.
  TDataSet& bookmarks = *bookmarkTable_;
  if (!bookmarks.Active()) return;
  // In any other state no row is pending, and there is nothing to post or cancel.
  if (bookmarks.State() != platform::dsInsert && bookmarks.State() != platform::dsEdit) return;
  if (bookmarks.FieldByName("TopicID").IsNull()) {
    bookmarks.Cancel();
  } else {
    bookmarks.Post();
  }
}

void TMainForm::StorePendingTopicEdit() {
  // Notes typed into the editor are the user's work: an edit of a topic still pending when
  // the topic table closes is stored rather than dropped.
  if (topicTable_->Active() && topicTable_->State() == platform::dsEdit) {
    // Must run before the table is closed or its displays are detached. FileNew1Execute,
    // OpenTopicFile, ImportRecords and FormDestroy call it for that reason.
    topicTable_->CheckBrowseMode();
  }
}

// ---- The topic tree -----------------------------------------------------------------------

void TMainForm::LoadTopicTree() {
  TDataSet& table = *topicTable_;
  // The loop below moves the cursor of the very table the tree follows. The flag stops
  // notifications caused by that from starting a second load inside the first.
  if (loadingTree_ || !table.Active()) return;
  // Walking the rows would leave the one being edited. The tree can wait, because posting the row
  // triggers a reload.
  if (table.State() == platform::dsEdit || table.State() == platform::dsInsert) return;
  {
    TFlagScope loading(loadingTree_, true, false);
    // Declared after `loading`, so it is destroyed first: attaching the displays again notifies
    // the tree link while loadingTree_ is still true, and that call returns at once. In the
    // opposite order the load would start itself over again. Displays that were already detached
    // by a caller stay so.
    std::optional<TControlsDisabled> detached;
    if (!table.ControlsDisabled()) detached.emplace(table);
    const platform::TBookmark position = table.GetBookmark();
    tree_.BeginLoad();
    for (table.First(); !table.Eof(); table.Next()) {
      TTopicRow row;
      row.ID = FieldInteger(table, "ID");
      // A row without a parent is taken as a child of 0, while a missing ID stays missing and is
      // left to the tree model.
      row.Parent = FieldInteger(table, "Parent").value_or(0);
      row.Topic = table.FieldByName("Topic").AsString();
      row.Status = FieldInteger(table, "Status");
      tree_.AddRow(row);
    }
    tree_.EndLoad();
    controls_.topicTree.SetNodes(tree_.ViewNodes());
    // No bookmark was available, so there is no place to return to and the first row is taken.
    if (position.empty()) {
      table.First();
    } else {
      table.GotoBookmark(position);
    }
  }
  // Called after the block has ended, since SyncTreeToCursor does nothing while loadingTree_ is
  // set.
  SyncTreeToCursor();
}

void TMainForm::SyncTreeToCursor() {
  // While a selection made in the tree moves the cursor, the tree already shows where the
  // cursor is going.
  if (loadingTree_ || selectingInTree_) return;
  // If this selection comes back as a change event, TreeSelectionChanged finds the cursor already
  // on that ID and just shows the topic.
  if (std::optional<int> id = CurrentTopicID()) controls_.topicTree.Select(*id);
}

bool TMainForm::TopicHasRecord() { return topicTable_->Active() && !topicTable_->IsEmpty(); }

std::optional<int> TMainForm::CurrentTopicID() {
  if (!TopicHasRecord()) return std::nullopt;
  return FieldInteger(*topicTable_, "ID");
}

void TMainForm::TreeSelectionChanged(int key) {
  // The cursor moves only if it is not on the topic yet, which ends the exchange between tree and
  // table. A current row with a null ID counts as different from any key. A row being inserted is
  // not left.
  if (TopicHasRecord() && topicTable_->State() != platform::dsInsert && CurrentTopicID() != key) {
    TFlagScope selecting(selectingInTree_, true, false);
    LocateTopic(key);
  }
  kwDBTreeView1Change();
}

void TMainForm::LocateTopic(int id) {
  if (!topicTable_->Active()) return;
  // The result is dropped: a bookmark, link or history entry whose topic no longer exists raises
  // no message here.
  topicTable_->Locate("ID", {Variant(static_cast<std::int32_t>(id))}, platform::loPartialKey);
}

void TMainForm::kwDBTreeView1Change() {
  ShowTopicContent();
  const bool hasRecord = TopicHasRecord();
  controls_.rightPages.SetPageImage(
      rpExample, ExamplePageIcon(hasRecord ? FieldByteLength(*topicTable_, "Example") : 0));
  controls_.rightPages.SetPageImage(
      rpNotes, NotesPageIcon(hasRecord ? FieldByteLength(*topicTable_, "Notes") : 0));
  // ShowTopicContent has just replaced the text in its original fonts, so an override in force has
  // to be applied anew for each topic shown.
  if (!font_.InForce()) return;
  ApplyOverrideToView(controls_.tutorView);
  if (controls_.notesFontBoxes != nullptr) {
    controls_.notesFontBoxes->SetFontNameText(font_.name);
    controls_.notesFontBoxes->SetFontSizeText(std::to_string(font_.size));
  }
  ApplyOverrideToNotesEditor();
}

void TMainForm::kwDBTreeView1Click() {
  // From the first click on the tree, the topics shown are recorded in the history. Moves through
  // links and the history buttons also leave the flag set.
  if (!recordFlag_) recordFlag_ = true;
}

void TMainForm::tbtnExpandAllClick() { controls_.topicTree.ExpandAll(); }

void TMainForm::tbtnCollapseAllClick() {
  // Collapsing can move the selection to a parent node. While the flag is set, ShowTopicContent
  // returns at once, so such a move neither changes the text nor enters the history.
  TFlagScope collapsing(collapsing_, true, false);
  controls_.topicTree.CollapseAll();
}

void TMainForm::TreeNodeDropped(const platform::TreeDrop& drop) {
  TDataSet& table = *topicTable_;
  if (!table.Active()) return;
  // A topic never goes below itself: that would cut its branch off the tree (a move) or
  // copy a branch into itself without end (a copy).
  if (tree_.IsInSubtree(drop.targetKey, drop.sourceKey)) return;
  if (!table.Locate("ID", {Variant(static_cast<std::int32_t>(drop.sourceKey))},
                    platform::loPartialKey)) {
    return;
  }
  if (!drop.copy) {
    table.Edit();
    // Only the parent changes; ID and Sequence stay. The post then reloads the tree through
    // AfterPost.
    table.FieldByName("Parent").SetAsInteger(drop.targetKey);
    table.Post();
    return;
  }
  CopyBranch(drop.sourceKey, drop.targetKey);
}

void TMainForm::CopyBranch(int sourceKey, int targetKey) {
  TDataSet& table = *topicTable_;
  // Every topic of the branch gets the next free ID; a copied child names its copied parent.
  const std::vector<int> branch = tree_.SubtreeKeys(sourceKey);
  std::map<int, int> newIDs;
  // With a highest key of 20 and a branch of 5, 7 and 8, the copies become 21, 22 and 23. If 7
  // hangs below 5, its copy gets parent 21, and the copy of 5 gets the drop target. The lower
  // bound of 0 makes the first new ID at least 1.
  int nextID = std::max(tree_.MaxKey(), 0);
  // All IDs are given out before the first row is copied, so a child can look up its parent's new
  // ID in the map.
  for (int key : branch) newIDs[key] = ++nextID;
  {
    TControlsDisabled detached(table);
    for (int key : branch) {
      if (!table.Locate("ID", {Variant(static_cast<std::int32_t>(key))}, platform::loPartialKey)) {
        continue;
      }
      // The values are taken out first because Append moves the table to a new, empty row, and the
      // source row can then no longer be read.
      std::vector<Variant> values;
      for (const char* name : kTopicFields) values.push_back(table.FieldByName(name).AsVariant());
      table.Append();
      for (std::size_t i = 0; i < std::size(kTopicFields); ++i) {
        table.FieldByName(kTopicFields[i]).SetAsVariant(values[i]);
      }
      // ID and Parent were copied along with the other fields and are replaced here, before the
      // post, so the primary index never sees a duplicate ID.
      table.FieldByName("ID").SetAsInteger(newIDs[key]);
      table.FieldByName("Parent").SetAsInteger(
          key == sourceKey ? targetKey : newIDs.at(tree_.ParentValue(key)));
      table.Post();
    }
  }
  // The posts above did not reload the tree because the displays were detached. It has to contain
  // the new topics before the cursor goes to the top of the copy.
  LoadTopicTree();
  LocateTopic(newIDs[sourceKey]);
}

// ---- Topic content ------------------------------------------------------------------------

void TMainForm::ShowTopicContent() {
  if (collapsing_) return;
  // Recording happens as part of showing, so a move that must not be recorded has to clear
  // recordFlag_ around it.
  if (recordFlag_) actAddExecute();
  // Stays unset when there is no record or the field is null, which DisplayContent can tell apart
  // from an empty text.
  std::optional<std::string> content;
  if (TopicHasRecord()) {
    platform::TField& field = topicTable_->FieldByName("Content");
    if (!field.IsNull()) content = field.AsString();
  }
  DisplayContent(content, controls_.tutorView, controls_.statusBar);
}

// ---- Bookmarks, links and history ---------------------------------------------------------

void TMainForm::tbtnSetBookmarkClick() {
  TDataSet& topics = *topicTable_;
  TDataSet& bookmarks = *bookmarkTable_;
  // The new row is not posted here. It stays pending, and StorePendingBookmark stores it at the
  // latest when the window is destroyed.
  bookmarks.Append();
  bookmarks.FieldByName("TopicID").SetAsInteger(topics.FieldByName("ID").AsInteger());
  bookmarks.FieldByName("Topic").SetAsString(
      topics.FieldByName("Topic").AsString().substr(0, kBookmarkTopicSize));
}

void TMainForm::tbtnGoBookmarkClick() {
  LocateTopic(bookmarkTable_->FieldByName("TopicID").AsInteger());
}

void TMainForm::dbgDBGrid1DblClick() { tbtnGoBookmarkClick(); }

void TMainForm::tbtnDeleteBookmarkClick() {
  bookmarkTable_->Delete();
  bookmarkTable_->Refresh();
}

void TMainForm::DBRichEdit3URLOpen(const std::string& link, bool& openByShell) {
  // Any other link leaves openByShell as the view set it, so the view decides what happens to it.
  if (!IsTopicLink(link)) return;
  openByShell = false;
  // Showing the target would record it, and the call at the end records it again. With recording
  // off during the move, the visit is added by that one call, and the flag is true afterwards.
  TFlagScope notRecorded(recordFlag_, false, true);
  LocateTopic(TopicLinkTarget(link));
  actAddExecute();
}

void TMainForm::actAddExecute() {
  // Without a current topic nothing is added, but the buttons are still brought up to date.
  if (std::optional<int> id = CurrentTopicID()) history_.Add(*id);
  UpdateHistoryActions();
}

void TMainForm::actPriorExecute() {
  if (!history_.CanPrior()) return;
  // Stepping back must not count as a new visit, or the move itself would change the history being
  // stepped through. Recording is on again when the method ends.
  TFlagScope notRecorded(recordFlag_, false, true);
  const int id = history_.Prior();
  UpdateHistoryActions();
  LocateTopic(id);
}

void TMainForm::actNextExecute() {
  if (!history_.CanNext()) return;
  // As in actPriorExecute, the flag is cleared before the cursor moves, because it is that move
  // which shows the topic.
  TFlagScope notRecorded(recordFlag_, false, true);
  const int id = history_.Next();
  UpdateHistoryActions();
  LocateTopic(id);
}

void TMainForm::UpdateHistoryActions() {
  controls_.actions.prior.SetEnabled(history_.CanPrior());
  controls_.actions.next.SetEnabled(history_.CanNext());
}

// ---- File commands ------------------------------------------------------------------------

void TMainForm::FileNew1Execute() {
  platform::FileDialogOptions options;
  options.title = "New topic table";
  options.filter = kTableFileFilter;
  options.defaultExtension = "dat";
  options.pathMustExist = true;
  options.overwritePrompt = true;
  std::optional<std::string> path =
      controls_.fileDialog.Execute(platform::FileDialogKind::Save, options);
  // A cancelled dialog returns before anything is stored or closed, so the open table is
  // untouched.
  if (!path) return;
  const TChosenFile chosen = SplitChosenFile(*path);
  StorePendingTopicEdit();
  // Closed before the new files are made, since the user may have chosen the very file that is
  // open and creation asks for exclusive use.
  topicTable_->Close();
  CreateTopicTable(chosen.directory, chosen.fileName);
  topicTable_->SetDatabaseName(chosen.directory);
  topicTable_->SetTableName(chosen.fileName);
  topicTable_->SetIndexFieldNames(kTopicIndexFields);
  topicTable_->Open();
  // The history holds bare IDs, which would point at unrelated topics in another table.
  history_.Clear();
  UpdateHistoryActions();
}

void TMainForm::FileOpen1Execute() {
  platform::FileDialogOptions options;
  options.filter = kTableFileFilter;
  options.defaultExtension = "*.dat";
  std::optional<std::string> path =
      controls_.fileDialog.Execute(platform::FileDialogKind::Open, options);
  if (path) OpenTopicFile(*path);
  history_.Clear();
  UpdateHistoryActions();
}

void TMainForm::OpenTopicFile(const std::string& path) {
  const TChosenFile chosen = SplitChosenFile(path);
  // Storing comes first, while the old table and its name are still in place. The new name is set
  // only on the closed table.
  StorePendingTopicEdit();
  topicTable_->Close();
  topicTable_->SetDatabaseName(chosen.directory);
  topicTable_->SetTableName(chosen.fileName);
  topicTable_->SetIndexFieldNames(kTopicIndexFields);
  OpenTopicTableOfferingRepair();
}

void TMainForm::FileExit1Execute() {
  // The callback is optional; without one the command does nothing.
  if (controls_.closeWindow) controls_.closeWindow();
}

void TMainForm::btnImportClick() {
  platform::FileDialogOptions options;
  options.filter = kTableFileFilter;
  options.defaultExtension = "*.dat";
  std::optional<std::string> path =
      controls_.fileDialog.Execute(platform::FileDialogKind::Open, options);
  if (!path) return;
  const TChosenFile chosen = SplitChosenFile(*path);
  tarn::TTarnTable& source = *importTable_;
  source.SetDatabaseName(chosen.directory);
  source.SetTableName(chosen.fileName);
  // Outside the try block: if the source cannot be opened, the topic table has not been touched
  // and needs no clean-up.
  source.Open();
  try {
    ImportRecords(source);
  } catch (...) {
    // The import stops at the failure: what was stored before it stays; the row it was
    // working on is dropped, and the displays follow the topic table again.
    if (topicTable_->Active()) topicTable_->Cancel();
    source.Close();
    // The failure may have come before ImportRecords detached the displays, for example while
    // storing the pending notes. Enabling is therefore done only if they really are detached.
    if (topicTable_->ControlsDisabled()) topicTable_->EnableControls();
    throw;
  }
}

void TMainForm::ImportRecords(tarn::TTarnTable& source) {
  TDataSet& topics = *topicTable_;
  // The notes editor can write its pending change only while it is attached.
  StorePendingTopicEdit();
  topics.DisableControls();
  // Topics marked as new by an earlier import become plain first, so after this import the mark is
  // found just on rows that bring it from the source.
  for (topics.First(); !topics.Eof(); topics.Next()) {
    // Only the last row of the import is posted explicitly. The rows before it, here and in the
    // loop below, are left in edit state when the cursor moves on, and rely on the dataset storing
    // them on that move.
    topics.Edit();
    platform::TField& status = topics.FieldByName("Status");
    if (!status.IsNull() && status.AsInteger() == kNewTopicStatus) {
      status.SetAsInteger(kPlainTopicStatus);
    }
  }
  for (source.First(); !source.Eof(); source.Next()) {
    const Variant id = source.FieldByName("ID").AsVariant();
    // The ID decides between update and insert. An existing topic takes over the listed fields and
    // keeps the user's notes; an unknown ID is appended with all ten fields.
    if (topics.Locate("id", {id}, platform::loPartialKey)) {
      topics.Edit();
      for (const char* name : kImportedOverExisting) {
        topics.FieldByName(name).SetAsVariant(source.FieldByName(name).AsVariant());
      }
    } else {
      topics.Append();
      for (const char* name : kTopicFields) {
        topics.FieldByName(name).SetAsVariant(source.FieldByName(name).AsVariant());
      }
    }
  }
  // After the last source row no further move follows that could store it. With an empty source
  // there may be nothing pending, hence the test of the state.
  if (topics.State() == platform::dsEdit || topics.State() == platform::dsInsert) topics.Post();
  source.Close();
  topics.Close();
  topics.Open();
  topics.First();
  // Attached only after the table has been reopened and placed on its first row, so the tree is
  // loaded from the finished result and not from stages in between.
  topics.EnableControls();
}

// ---- Font override ------------------------------------------------------------------------

void TMainForm::LoadSettings() { LoadFontOverride(controls_.settings, font_); }

void TMainForm::SaveSettings() { SaveFontOverride(controls_.settings, font_); }

void TMainForm::ApplyOverrideToView(platform::RichTextView& view) {
  // The font change works on the selection, so the whole text is selected first. Setting the caret
  // to the start afterwards removes the selection.
  view.SelectAll();
  view.ChangeFont(platform::FormatTarget::Selection, font_.Change());
  view.SetCaret(0);
}

void TMainForm::ApplyOverrideToNotesEditor() {
  // Changes the editor's base font instead of formatting a selection, so the user's own selection
  // in the notes is not used.
  controls_.notesEditor.ChangeBaseFont(font_.Change());
}

void TMainForm::ChangeSettings() {
  if (!font_.InForce()) return;
  ApplyOverrideToView(controls_.tutorView);
  ApplyOverrideToView(controls_.exampleEditor);
}

void TMainForm::tbtnNewFontClick() {
  std::optional<platform::TextFont> chosen =
      controls_.fontDialog.Execute(fontDialogFont_, platform::FontDialogOptions{});
  if (!chosen) return;
  // Remembered so that the dialog opens next time with this choice. Only name and size go into the
  // override; the other properties picked in the dialog are not applied to the texts.
  fontDialogFont_ = *chosen;
  font_.size = chosen->size;
  font_.name = chosen->name;
  ChangeSettings();
  SaveSettings();
}

void TMainForm::tbtnCancelFontClick() {
  font_ = TFontOverride{};
  ChangeSettings();
  // The reset override is saved too, so the cancelled font does not come back at the next start.
  SaveSettings();
}

}  // namespace tarvalo
