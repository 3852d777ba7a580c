// The main window's search: the title filter, find in page, the search panel and the index
// of the open topic table, kept up to date beside the window.
// Xapian's header before Qt's.
#include "app/search_query.h"
#include "app/search_updater.h"

#include <QDockWidget>
#include <cstdio>

#include "app/page_find.h"
#include "gui/main_window.h"
#include "gui/page_highlights.h"

namespace tarvalo::gui {
namespace {

// How often the window looks whether another program changed its topic table.
constexpr int kWatchInterval = 2000;
// How often the window takes in the progress of the index work while there is some.
constexpr int kIndexInterval = 40;

}  // namespace

void TMainWindow::MakeSearch() {
  for (QtRichTextView* view : {tutorView_, exampleEditor_, notesEditor_}) {
    ClearHighlightsOnChange(*view->Widget());
  }
  searchPanel_ = new SearchPanel([this] { return searchUpdater_.get(); },
                                 [this] { return topicTree_->Selected(); }, this);
  searchPanel_->OnOpen = [this](const TSearchResult& result, const std::string& query) {
    OpenSearchResult(result, query);
  };
  addDockWidget(Qt::RightDockWidgetArea, searchPanel_);
  searchPanel_->hide();
  connect(searchCommands_.find, &QAction::triggered, this, [this] { findBar_->Open(); });
  connect(searchCommands_.findNext, &QAction::triggered, this, [this] { findBar_->FindNext(); });
  connect(searchCommands_.findPrevious, &QAction::triggered, this,
          [this] { findBar_->FindPrevious(); });
  connect(searchCommands_.searchTopics, &QAction::triggered, this,
          [this] { searchPanel_->Open(); });

  // The window's own posts and deletes are indexed topic by topic as soon as they are stored.
  tarn::TTarnTable& table = form_->TopicTable();
  auto afterPost = table.AfterPost;
  table.AfterPost = [this, afterPost](platform::TDataSet& data) {
    std::optional<int> id;
    try {
      id = data.FieldByName("ID").AsInteger();
    } catch (...) {
    }
    if (id) TopicStored(*id);
    if (afterPost) afterPost(data);
  };
  auto beforeDelete = table.BeforeDelete;
  table.BeforeDelete = [this, beforeDelete](platform::TDataSet& data) {
    if (beforeDelete) beforeDelete(data);
    try {
      deleting_ = data.FieldByName("ID").AsInteger();
    } catch (...) {
      deleting_.reset();
    }
  };
  auto afterDelete = table.AfterDelete;
  table.AfterDelete = [this, afterDelete](platform::TDataSet& data) {
    if (deleting_) TopicStored(*std::exchange(deleting_, std::nullopt));
    if (afterDelete) afterDelete(data);
  };

  indexTimer_.setInterval(kIndexInterval);
  connect(&indexTimer_, &QTimer::timeout, this, [this] { TickIndex(); });
  watchTimer_.setInterval(kWatchInterval);
  connect(&watchTimer_, &QTimer::timeout, this, [this] { WatchTopicTable(); });
  watchTimer_.start();
  WatchTopicTable();
}

void TMainWindow::WatchTopicTable() {
  tarn::TTarnTable& table = form_->TopicTable();
  try {
    if (!table.Active()) {
      searchUpdater_.reset();
      return;
    }
    const std::string path = TopicTablePath(table.DatabaseName(), table.TableName());
    if (!searchUpdater_ || searchUpdater_->Index().TablePath() != path) {
      // Another topic table was opened (or the first one): its own index.
      searchUpdater_ = std::make_unique<TSearchUpdater>(TSearchIndex(path));
      searchUpdater_->OnUpdated = [this] {
        if (searchPanel_->isVisible() && !searchPanel_->Query().text().isEmpty()) {
          searchPanel_->Search();
        }
      };
      searchUpdater_->OnProblem = [](int id, const std::string& problem) {
        std::fprintf(stderr, "tarvalo: topic %d is searched by what could be read: %s\n", id,
                     problem.c_str());
      };
      searchUpdater_->Opened();
    } else {
      searchUpdater_->Poll();
    }
  } catch (...) {
    // The index is a cache: without one the window works on, and the search finds nothing.
    searchUpdater_.reset();
    return;
  }
  if (searchUpdater_->Busy()) TickIndex();
}

void TMainWindow::TopicStored(int id) {
  if (!searchUpdater_) return;
  searchUpdater_->Posted(id);
  TickIndex();
}

void TMainWindow::TickIndex() {
  const bool busy = searchUpdater_ && searchUpdater_->Tick();
  const std::optional<int> percent = busy ? searchUpdater_->Percent() : std::nullopt;
  if (percent) {
    statusBar_->SetGauge(*percent);
    gaugeShown_ = true;
  } else if (gaugeShown_) {
    statusBar_->SetGauge(0);
    gaugeShown_ = false;
  }
  if (busy && !indexTimer_.isActive()) indexTimer_.start();
  if (!busy) indexTimer_.stop();
}

FindPage TMainWindow::CurrentFindPage() const {
  QWidget* page = rightTabs_->currentWidget();
  for (const TTextPage& text : textPages_) {
    if (page == text.page) return FindPage{text.view, text.view->Widget()};
  }
  return {};
}

void TMainWindow::OpenSearchResult(const TSearchResult& result, const std::string& query) {
  // The tree shows the topic: a title filter that hides it goes.
  if (!filteredTree_->Shows(result.id)) titleFilter_->clear();
  leftPages_->SetActivePage(lpTopics);
  if (!topicTree_->Select(result.id)) return;  // gone from the table since it was indexed
  topicTree_->scrollTo(topicTree_->IndexOf(result.id));
  const TRightPage page = PageOfField(result.field);
  rightPages_->SetActivePage(page);
  QtRichTextView* view = page == rpExample ? exampleEditor_
                            : page == rpNotes ? notesEditor_
                                              : tutorView_;
  THitWords words;
  try {
    words = QueryHitWords(query);
  } catch (const ESearchQueryError&) {
    return;
  }
  const TTopicField field = result.field == TTopicField::Title ? TTopicField::Tutorial : result.field;
  const std::string text = view->Text();
  const std::vector<TTextRange> hits = CodePointRanges(text, FindHits(text, words.Of(field)));
  if (findBar_->isVisible()) findBar_->Close();
  if (!hits.empty()) {
    view->SetCaret(hits.front().start);
    view->Widget()->ensureCursorVisible();
  }
  HighlightRanges(*view, *view->Widget(), hits);
}

}  // namespace tarvalo::gui
