// Xapian's header before Qt's (the window owns the index work).
#include "app/search_updater.h"

#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cstdio>

#include "app/page_find.h"
#include "gui/about_box.h"
#include "gui/icons.h"
#include "gui/import_book_dialog.h"
#include "gui/page_highlights.h"

namespace tarvalo::gui {
namespace {

// Where the window keeps its place between runs.
constexpr const char* kWindowKey = "Software\\OVIK Tarvalo\\Window";

// The Notes bar's font boxes, which the font override fills when it is in force.
class TBarFontBoxes : public TFontBoxes {
 public:
  // Holds the bar by reference, so it has to be made after the Notes page has its bar and must be
  // gone before that bar is. As a member of the window it is destroyed before Qt deletes the child
  // widgets.
  explicit TBarFontBoxes(TFormatBarView& bar) : bar_(bar) {}
  void SetFontNameText(const std::string& name) override { bar_.SetFontNameText(name); }
  void SetFontSizeText(const std::string& size) override { bar_.SetFontSizeText(size); }

 private:
  TFormatBarView& bar_;
};

}  // namespace

// The steps build on each other: the menus take the actions that MakeCommands makes, the logic
// receives the widgets, and the bars, the search and the settings then need form_. Moving one of
// them up means dereferencing a pointer that is still null.
TMainWindow::TMainWindow(const std::string& executablePath, const std::string& settingsDirectory,
                         TStartOptions start)
    : settingsDirectory_(settingsDirectory), settings_(settingsDirectory) {
  setWindowTitle(kMainFormCaption);
  setWindowIcon(ProgramIcon());
  MakeCommands();
  MakeWidgets();
  MakeMenusAndToolBar();
  // Collects references to what the three Make calls above have created, so each of those objects
  // must outlive form_; the destructor sees to that.
  TMainFormControls controls{
      *filteredTree_,
      *tutorView_,
      *exampleEditor_,
      *notesEditor_,
      *statusBar_,
      *leftPages_,
      *rightPages_,
      *bookmarkGrid_,
      *topicGrid_,
      TMainFormActions{*commands_.fileNew, *commands_.fileOpen, *commands_.fileSave,
                       *commands_.fileSaveAs, *commands_.filePrint, *commands_.filePrintSetup,
                       *commands_.fileExit, *commands_.import, *commands_.prior, *commands_.next,
                       *commands_.setBookmark, *commands_.goBookmark, *commands_.deleteBookmark,
                       *commands_.newFont, *commands_.cancelFont, *commands_.expandAll,
                       *commands_.collapseAll},
      *fileDialog_,
      *fontDialog_,
      *messageBox_,
      settings_,
      notesFontBoxes_.get(),
      [this] { close(); },
      {&textPages_[rpTutor].bar->Box(), &textPages_[rpExample].bar->Box(),
       &textPages_[rpNotes].bar->Box()}};
  // The views report their own failures through the same error display as the logic.
  auto errorDisplay = [this](std::exception_ptr error) {
    // form_ is null until the logic is built, and again once the destructor resets it, while the
    // views can still report. An error that arrives then is dropped.
    if (form_) form_->HandleException(error);
  };
  for (QtRichTextView* view : {tutorView_, exampleEditor_, notesEditor_}) view->onError = errorDisplay;
  bookmarkGrid_->onError = errorDisplay;
  topicGrid_->onError = errorDisplay;
  // From here on form_ may be dereferenced. BindFormatBars takes the memo field links from it and
  // MakeSearch its topic table.
  form_ = std::make_unique<TMainForm>(std::move(controls), executablePath, std::move(start));
  BindFormatBars();
  // Wraps the topic table's AfterPost, BeforeDelete and AfterDelete handlers around whatever is
  // set at this moment. A handler assigned later without chaining would cut the index off from the
  // window's own changes.
  MakeSearch();

  editActions_ = std::make_unique<TEditActions>(
      TEditActionSet{*commands_.cut, *commands_.copy, *commands_.paste, *commands_.bold,
                     *commands_.italic, *commands_.underline},
      [this] { return FocusedView(); }, errorDisplay);
  SetUpHelpActions({*commands_.help, *commands_.helpIndex, *commands_.about});
  commands_.about->OnExecute = [this] { ShowAboutBox(this, shell_); };
  SetUpHiddenToolButton(*commands_.newButton, *commands_.fileNew);
  SetUpHiddenToolButton(*commands_.printButton, *commands_.filePrint);
  // Short cuts of their own for the commands a user reaches most often without a mouse (the
  // logic gives them none).
  commands_.prior->qaction()->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  commands_.next->qaction()->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
  // The connection is kept so that the destructor can cut it first. Qt would drop it by itself
  // only in the QObject destructor, after editActions_ has already been destroyed, and focus can
  // still move while the child widgets go.
  focusChanged_ = connect(qApp, &QApplication::focusChanged, this, [this] {
      if (editActions_) editActions_->Update();
    });
  for (QtRichTextView* view : {tutorView_, exampleEditor_, notesEditor_}) {
    connect(view->Widget(), &QTextEdit::selectionChanged, this, [this] {
      if (editActions_) editActions_->Update();
    });
    // Moving the caret with nothing selected changes no selection, yet the bold, italic and
    // underline at the caret may differ. Hence both signals refresh the edit actions.
    connect(view->Widget(), &QTextEdit::cursorPositionChanged, this, [this] {
      if (editActions_) editActions_->Update();
    });
  }
  // Comes last because it needs the splitter with both sides in place, and form_ to show a
  // failure.
  RestoreSettings();
}

// Takes the parts down by hand, since the reverse order of the members would be wrong:
// filteredTree_ is declared after form_ and would go first, although the logic holds a reference
// to it. The timers are stopped after form_ because a post or delete reaching TopicStored can
// start indexTimer_ again, and the updater goes last because both timers' handlers use it.
TMainWindow::~TMainWindow() {
  disconnect(focusChanged_);
  editActions_.reset();
  form_.reset();
  indexTimer_.stop();
  watchTimer_.stop();
  searchUpdater_.reset();
}

void TMainWindow::MakeCommands() {
  auto make = [this](const char* icon = "") { return std::make_unique<QtAction>(this, icon); };
  commands_.fileNew = make("document-new");
  commands_.fileOpen = make("document-open");
  commands_.fileSave = make("document-save");
  commands_.fileSaveAs = make("document-save-as");
  commands_.filePrint = make("document-print");
  commands_.filePrintSetup = make();
  commands_.fileExit = make("application-exit");
  commands_.import = make("document-import");
  commands_.prior = make("go-previous");
  commands_.next = make("go-next");
  commands_.setBookmark = make("bookmark-new");
  commands_.goBookmark = make("go-jump");
  commands_.deleteBookmark = make("edit-delete");
  commands_.newFont = make("preferences-desktop-font");
  commands_.cancelFont = make("edit-clear");
  commands_.expandAll = make("list-add");
  commands_.collapseAll = make("list-remove");
  // Second actions with the icons of fileNew and filePrint. The tool bar shows these two while the
  // File menu shows the others, and the constructor ties each pair together.
  commands_.newButton = make("document-new");
  commands_.printButton = make("document-print");
  commands_.cut = make("edit-cut");
  commands_.copy = make("edit-copy");
  commands_.paste = make("edit-paste");
  commands_.bold = make("format-text-bold");
  commands_.italic = make("format-text-italic");
  commands_.underline = make("format-text-underline");
  commands_.help = make("help-contents");
  commands_.helpIndex = make();
  commands_.about = make("help-about");
}

// Builds from the inside out: dialogs, pages, page controls, then the splitter as central widget.
// The Qt parents own the widgets held as plain pointers; the unique_ptr members are adapters and
// dialogs that the window destroys itself.
void TMainWindow::MakeWidgets() {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  leftTabs_ = new QTabWidget(splitter_);
  // The right side: the pages, and the find bar beneath them.
  auto* rightSide = new QWidget(splitter_);
  auto* rightLayout = new QVBoxLayout(rightSide);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  rightTabs_ = new QTabWidget(rightSide);
  leftTabs_->setIconSize(QSize(16, 16));
  rightTabs_->setIconSize(QSize(16, 16));
  // The dialogs and the message box come before the text pages, because MakeTextPage dereferences
  // them to fill each bar's services.
  fileDialog_ = std::make_unique<QtFileDialog>(this);
  fontDialog_ = std::make_unique<QtFontDialog>(this);
  messageBox_ = std::make_unique<QtMessageBox>(this);
  colorDialog_ = std::make_unique<QtColorDialog>(this);
  printDialog_ = std::make_unique<QtPrintDialog>(this);
  // The Topics page: the title filter above the tree.
  auto* topicsPage = new QWidget(leftTabs_);
  auto* topicsLayout = new QVBoxLayout(topicsPage);
  topicsLayout->setContentsMargins(2, 3, 2, 0);
  topicsLayout->setSpacing(3);
  topicTree_ = new QtTreeView(topicsPage);
  // The logic is given this wrapper and not the tree itself, so the title filter and the logic
  // work on the same filtered view.
  filteredTree_ = std::make_unique<TFilteredTreeView>(*topicTree_);
  titleFilter_ = new TitleFilterBox(*filteredTree_, topicsPage);
  topicsLayout->addWidget(titleFilter_);
  topicsLayout->addWidget(topicTree_, 1);
  bookmarkGrid_ = new QtDataGrid("ID", leftTabs_);
  // The three views start without a parent. MakeTextPage hands each one, and its editor, to a page
  // that then owns it.
  tutorView_ = new QtRichTextView;
  exampleEditor_ = new QtRichTextView;
  notesEditor_ = new QtRichTextView;
  MakeTextPage(rpTutor, tutorView_);
  MakeTextPage(rpExample, exampleEditor_);
  MakeTextPage(rpNotes, notesEditor_);
  // Needs the Notes bar, so it has to follow MakeTextPage(rpNotes, ...).
  notesFontBoxes_ = std::make_unique<TBarFontBoxes>(*textPages_[rpNotes].bar);
  topicGrid_ = new QtDataGrid("ID", rightTabs_);
  leftPages_ = std::make_unique<QtPageControl>(*leftTabs_, std::vector<QWidget*>{topicsPage, bookmarkGrid_});
  // The grid is the fourth page here but has no entry in textPages_. While it is in front,
  // CurrentFindPage therefore returns an empty FindPage.
  rightPages_ = std::make_unique<QtPageControl>(
      *rightTabs_, std::vector<QWidget*>{textPages_[rpTutor].page, textPages_[rpExample].page,
                                         textPages_[rpNotes].page, topicGrid_});
  // The find bar gets a function instead of a page, so that its answer follows the tab in front at
  // the time of asking.
  findBar_ = new FindBar([this] { return CurrentFindPage(); }, rightSide);
  rightLayout->addWidget(rightTabs_, 1);
  rightLayout->addWidget(findBar_);
  // Both widgets already joined the splitter through their parent. Adding one again moves it to
  // the end, so these two calls settle the left side as index 0 and the right side as index 1,
  // which the stretch factors below rely on.
  splitter_->addWidget(leftTabs_);
  splitter_->addWidget(rightSide);
  // Extra width goes to the right side. Starting from 440 and 660, a splitter that grows by 200
  // ends near 440 and 860.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setChildrenCollapsible(false);
  // The bookmark grid's two columns fit the left side without scrolling.
  splitter_->setSizes({440, 660});
  setCentralWidget(splitter_);
  statusBar_ = std::make_unique<QtStatusBar>(*statusBar());
  statusBar()->setSizeGripEnabled(true);
  // Qt links the tab order only between widgets of one window, so this waits until every page has
  // its parent.
  SetTabOrder();
}

// Fills the entry of textPages_ for this page. The array has three places, so at() throws for a
// page that is not a text page.
void TMainWindow::MakeTextPage(TRightPage page, QtRichTextView* view) {
  TTextPage& text = textPages_.at(page);
  text.page = new QWidget(rightTabs_);
  text.view = view;
  // There may be no primary screen; the bar is then told 96 dots per inch.
  QScreen* screen = QGuiApplication::primaryScreen();
  TFormatBarServices services{*fileDialog_,
                              *colorDialog_,
                              *printDialog_,
                              *messageBox_,
                              [this](std::exception_ptr error) {
                                if (form_) form_->HandleException(error);
                              },
                              InstalledFontNames,
                              screen != nullptr ? screen->logicalDotsPerInchX() : 96.0,
                              platform::Color{255, 255, 255}};
  QTextEdit* editor = view->Widget();
  view->SetShell(&shell_);
  // Tab leaves the editor for the page's bar, as everywhere else in the window.
  editor->setTabChangesFocus(true);
  // Replaces the white set above with the editor's own background from its palette. It must happen
  // before services is moved into the bar.
  const QColor window = editor->palette().color(QPalette::Base);
  services.windowColor = platform::Color{static_cast<std::uint8_t>(window.red()),
                                         static_cast<std::uint8_t>(window.green()),
                                         static_cast<std::uint8_t>(window.blue())};
  text.bar = new TFormatBar(std::move(services), text.page);
  text.ruler = new TRulerWidget(text.page);
  // The editor and then the view join the page after its bar and ruler, so that the page
  // deletes them last: the bar lets go of the view and the ruler of its guide over the
  // editor's viewport while both still exist.
  editor->setParent(text.page);
  view->setParent(text.page);
  auto* layout = new QVBoxLayout(text.page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(text.bar);
  layout->addWidget(text.ruler);
  layout->addWidget(editor, 1);
}

// Joins each bar to its view, ruler and memo field. It cannot be part of MakeTextPage, because the
// field links come from form_, which is built later from those same pages.
void TMainWindow::BindFormatBars() {
  textPages_[rpExample].ruler->SetGuideViewport(exampleEditor_->Widget()->viewport());
  for (TRightPage page : {rpTutor, rpExample, rpNotes}) {
    TTextPage& text = textPages_.at(page);
    TBox1& box = text.bar->Box();
    // The bar moves the ruler's markers when the caret moves; the widget follows them.
    TRulerWidget* ruler = text.ruler;
    // The handler already on the view is moved out and called first by the new one, so nothing is
    // lost. If there was none, chained is empty and is skipped.
    std::function<void()> chained = std::move(text.view->OnSelectionChange);
    text.view->OnSelectionChange = [ruler, chained] {
      if (chained) chained();
      ruler->Sync();
    };
    box.SetRuler(&ruler->Ruler());
    // The tutorial page has no link, so its bar works on the view alone and gets null here.
    platform::RichTextFieldLink* link = page == rpExample ? &form_->ExampleLink()
                                        : page == rpNotes ? &form_->NotesLink()
                                                          : nullptr;
    box.SetRichEditor(text.view, link);
    ruler->Sync();
    // The right marker stands at the ruler's width less the paragraph's right indent.
    connect(ruler, &TRulerWidget::Resized, this, [&box, ruler] {
      // The markers are placed anew for the changed width before Sync; the other way round the
      // widget would show the old places.
      box.Run([&box] { box.SelectionChange(); });
      ruler->Sync();
    });
  }
}

void TMainWindow::SetTabOrder() {
  // Tab goes from the tree (or the grid) to the pages on the right and back. On a text page
  // it reaches the view, then the bar's buttons as one stop (the arrow keys move between
  // them) and its two boxes.
  setTabOrder(leftTabs_, titleFilter_);
  setTabOrder(titleFilter_, topicTree_);
  setTabOrder(topicTree_, bookmarkGrid_);
  setTabOrder(bookmarkGrid_, rightTabs_);
  // last carries over from one page to the next, so the three pages form one chain. A bar that
  // returns A, B gives view, A, B, then the next page's view.
  QWidget* last = rightTabs_;
  for (const TTextPage& text : textPages_) {
    QList<QWidget*> chain = text.bar->FocusChain();
    chain.prepend(text.view->Widget());
    for (QWidget* next : chain) {
      setTabOrder(last, next);
      last = next;
    }
  }
  setTabOrder(last, topicGrid_);
}

void TMainWindow::ImportBook() {
  // The gui:: is needed: inside the class the plain name finds this method and not the free
  // function. The handler catches here, so that a table that will not open is shown by the error
  // display instead of throwing into the import code.
  gui::ImportBook(this, form_->DataDirectory(), [this](const std::string& dataFile) {
    try {
      form_->OpenTopicFile(dataFile);
    } catch (...) {
      form_->HandleException(std::current_exception());
    }
  });
}

// Makes the import, export and search actions as well as the menus. The handlers connected here
// use form_, which does not exist yet, but they run only when the user triggers them.
void TMainWindow::MakeMenusAndToolBar() {
  Commands& c = commands_;
  QMenu* file = menuBar()->addMenu("&File");
  for (QtAction* action : {c.fileNew.get(), c.fileOpen.get(), c.fileSave.get(), c.fileSaveAs.get()}) {
    file->addAction(action->qaction());
  }
  file->addSeparator();
  file->addAction(c.import->qaction());
  importBook_ = file->addAction(QIcon::fromTheme("document-import"), "Import &book...");
  importBook_->setObjectName("importBook");
  connect(importBook_, &QAction::triggered, this, [this] { ImportBook(); });
  exportAction_ = file->addAction(QIcon::fromTheme("document-export"), "&Export...");
  connect(exportAction_, &QAction::triggered, this, [this] { ExportTopics(); });
  file->addSeparator();
  file->addAction(c.filePrint->qaction());
  file->addAction(c.filePrintSetup->qaction());
  file->addSeparator();
  file->addAction(c.fileExit->qaction());
  QMenu* edit = menuBar()->addMenu("&Edit");
  for (QtAction* action : {c.cut.get(), c.copy.get(), c.paste.get()}) edit->addAction(action->qaction());
  edit->addSeparator();
  for (QtAction* action : {c.bold.get(), c.italic.get(), c.underline.get()}) {
    edit->addAction(action->qaction());
  }
  edit->addSeparator();
  // The search actions are only created here; MakeSearch connects them later and dereferences all
  // four.
  SearchCommands& f = searchCommands_;
  f.find = edit->addAction(QIcon::fromTheme("edit-find"), "&Find...");
  f.find->setShortcut(QKeySequence::Find);
  f.findNext = edit->addAction("Find &Next");
  f.findNext->setShortcut(QKeySequence(Qt::Key_F3));
  f.findPrevious = edit->addAction("Find &Previous");
  f.findPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  f.searchTopics = edit->addAction(QIcon::fromTheme("system-search"), "&Search Topics...");
  f.searchTopics->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  // The tool bar's commands also live in menus, so that the keyboard reaches every one.
  QMenu* go = menuBar()->addMenu("&Go");
  go->addAction(c.prior->qaction());
  go->addAction(c.next->qaction());
  go->addSeparator();
  for (QtAction* action : {c.setBookmark.get(), c.goBookmark.get(), c.deleteBookmark.get()}) {
    go->addAction(action->qaction());
  }
  QMenu* view = menuBar()->addMenu("&View");
  view->addAction(c.expandAll->qaction());
  view->addAction(c.collapseAll->qaction());
  view->addSeparator();
  view->addAction(c.newFont->qaction());
  view->addAction(c.cancelFont->qaction());
  menuBar()->addMenu("&Other");
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction(c.help->qaction());
  help->addAction(c.helpIndex->qaction());
  help->addSeparator();
  help->addAction(c.about->qaction());

  toolBar_ = addToolBar("Main");
  toolBar_->setObjectName("MainToolBar");
  toolBar_->setIconSize(QSize(16, 16));
  toolBar_->setMovable(false);
  // Takes newButton and printButton where the File menu has fileNew and filePrint.
  for (QtAction* action : {c.newButton.get(), c.fileOpen.get(), c.printButton.get(), c.import.get()}) {
    toolBar_->addAction(action->qaction());
  }
  toolBar_->addSeparator();
  for (QtAction* action : {c.prior.get(), c.next.get()}) toolBar_->addAction(action->qaction());
  toolBar_->addSeparator();
  for (QtAction* action : {c.setBookmark.get(), c.goBookmark.get(), c.deleteBookmark.get()}) {
    toolBar_->addAction(action->qaction());
  }
  toolBar_->addSeparator();
  for (QtAction* action : {c.expandAll.get(), c.collapseAll.get()}) toolBar_->addAction(action->qaction());
  toolBar_->addSeparator();
  for (QtAction* action : {c.newFont.get(), c.cancelFont.get()}) toolBar_->addAction(action->qaction());
  toolBar_->addSeparator();
  for (QtAction* action : {c.help.get(), c.about.get()}) toolBar_->addAction(action->qaction());
}

// Focus anywhere inside a page counts, so a user who has moved to the bar still edits that page's
// text. With the focus in the tree, a grid or another window the result is null.
platform::RichTextView* TMainWindow::FocusedView() const {
  QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr) return nullptr;
  for (const TTextPage& text : textPages_) {
    if (text.page->isAncestorOf(focused)) return text.view;
  }
  return nullptr;
}

void TMainWindow::RestoreSettings() {
  try {
    // With no key stored, the sizes set in MakeWidgets stay. Each value is then checked by itself,
    // so one can be restored without the other.
    if (!settings_.OpenKey(kWindowKey, false)) return;
    if (settings_.ValueExists("Geometry")) {
      // The geometry is binary and the store keeps strings, hence Base64 both here and in
      // SaveWindowSettings.
      restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(settings_.ReadString("Geometry"))));
    }
    if (settings_.ValueExists("Splitter")) {
      splitter_->restoreState(QByteArray::fromBase64(QByteArray::fromStdString(settings_.ReadString("Splitter"))));
    }
    settings_.CloseKey();
  } catch (...) {
    // The logic uses the same settings_ object, so the key is closed before the error display runs
    // and is not left open for the next user of the store.
    settings_.CloseKey();
    form_->HandleException(std::current_exception());
  }
}

void TMainWindow::SaveWindowSettings() {
  try {
    settings_.OpenKey(kWindowKey, true);
    // Qt's geometry data includes the maximised state, so that needs no value of its own.
    settings_.WriteString("Geometry", saveGeometry().toBase64().toStdString());
    settings_.WriteString("Splitter", splitter_->saveState().toBase64().toStdString());
    settings_.CloseKey();
  } catch (...) {
    settings_.CloseKey();
    form_->HandleException(std::current_exception());
  }
}

// The constructor has already applied the stored geometry; this only asks whether there was one,
// to choose between show and showMaximized.
void TMainWindow::ShowAsLeft() {
  bool stored = false;
  try {
    stored = settings_.OpenKey(kWindowKey, false) && settings_.ValueExists("Geometry");
    settings_.CloseKey();
  } catch (...) {
    // A failure here is not shown. If the read itself failed, stored is still false and the window
    // opens as on a first start.
    settings_.CloseKey();
  }
  if (stored) {
    show();
  } else {
    // The first start fills the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) resize(screen->availableSize());
    showMaximized();
  }
  // Runs after the window is on screen, so what the logic does on showing finds visible controls.
  form_->Show();
}

// The place is saved here and not in the destructor, where form_ is already gone and could not
// show a failure. The Exit command comes this way too, since the logic was given close(). A failed
// save does not keep the window open.
void TMainWindow::closeEvent(QCloseEvent* event) {
  SaveWindowSettings();
  QMainWindow::closeEvent(event);
}

}  // namespace tarvalo::gui
