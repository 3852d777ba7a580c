// SearchPanel: the full-text search over the topic table's index (Ctrl+Shift+F). A query
// (words in any order, "quoted phrases", prefix*, title:word), a scope (all topics or the
// selected topic and its subtopics) and the results, best first, each with its title, the
// path of its ancestors and a snippet with the hits marked. Enter or a double click on a
// result opens it (OnOpen); Enter in the query box opens the selected result of the query
// shown, or searches when the text changed.
//
// The panel searches what the index holds as last committed, as the text is typed (after a
// short pause) and again whenever the index was brought up to date. A query the parser
// refuses is said in the panel; a damaged index is handed to the updater to be built again.
//
// Xapian's header must come before Qt's: this header names the search's types only; a source
// that uses them includes "app/search_query.h" first.
//
// Invariant: results_ are those of shownQuery_ and shownScope_, row for row in the list.
#pragma once

#include <QComboBox>
#include <algorithm>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>


namespace tarvalo {
class TSearchUpdater;
struct TSearchResult;
}  // namespace tarvalo

namespace tarvalo::gui {

class SearchPanel : public QDockWidget {
  Q_OBJECT

 public:
  static constexpr std::size_t kResultLimit = 100;

  // updater: the index of the table the window shows (null while none is open); selected:
  // the topic selected in the tree.
  SearchPanel(std::function<TSearchUpdater*()> updater,
              std::function<std::optional<int>()> selected, QWidget* parent = nullptr);
  ~SearchPanel() override;

  // Shows the panel with the query box focused and its text selected.
  void Open();
  // Searches again with what is typed (also when the index changed).
  void Search();

  QLineEdit& Query() { return *query_; }
  QComboBox& Scope() { return *scope_; }
  QListWidget& Results() { return *list_; }
  QLabel& Status() { return *status_; }
  const std::vector<TSearchResult>& Found() const { return results_; }

  // A result to open, and the query text that found it (for the hits to mark).
  std::function<void(const TSearchResult& result, const std::string& query)> OnOpen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenRow(int row);
  bool ShownIsCurrent() const;

  std::function<TSearchUpdater*()> updater_;
  std::function<std::optional<int>()> selected_;
  QLineEdit* query_;
  QComboBox* scope_;
  QListWidget* list_;
  QLabel* status_;
  QTimer typing_;
  std::vector<TSearchResult> results_;
  std::string shownQuery_;
  int shownScope_ = -1;
  bool opened_ = false;
};

}  // namespace tarvalo::gui
