// Xapian's header before Qt's.
#include "app/search_query.h"
#include "app/search_updater.h"
#include "app/title_filter.h"
#include "gui/search_panel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tarvalo::gui {
namespace {

// Holds a row's finished HTML, which Search stores and ResultDelegate reads.
constexpr int kHtmlRole = Qt::UserRole + 1;

// A result drawn from its HTML: the title, the path beneath it in grey and the snippet with
// the hits on a highlight.
class ResultDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Draws in two layers: the style paints the row's background and selection without any text,
  // then the HTML document is laid over it.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    QTextDocument document;
    Prepare(document, option, index);
    QAbstractTextDocumentLayout::PaintContext context;
    // This colour applies to text that the style sheet leaves uncoloured; the hits and the path
    // get theirs in Prepare.
    if (option.state & QStyle::State_Selected) {
      context.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
    } else {
      context.palette.setColor(QPalette::Text, option.palette.color(QPalette::Text));
    }
    painter->save();
    painter->translate(option.rect.topLeft());
    // The clip is given in the translated coordinates, so a row at y = 80 is clipped from 0.
    // Without it a long document could run into the next row, and without save and restore the
    // shift would carry over to what is drawn next.
    painter->setClipRect(option.rect.translated(-option.rect.topLeft()));
    document.documentLayout()->draw(painter, context);
    painter->restore();
  }

  // Lays the document out through the same Prepare as paint, so that the height reserved fits the
  // text drawn.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QTextDocument document;
    Prepare(document, option, index);
    return QSize(static_cast<int>(document.idealWidth()), static_cast<int>(document.size().height()));
  }

 private:
  static void Prepare(QTextDocument& document, const QStyleOptionViewItem& option,
                      const QModelIndex& index) {
    document.setDefaultFont(option.font);
    document.setDocumentMargin(5);
    // On the selection's colour the path stays readable in the selected text's colour.
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // Qt applies a default style sheet only to HTML set afterwards, so this must stay ahead of
    // setHtml.
    document.setDefaultStyleSheet(
        QString("b { background-color: #ffec8c; color: black; font-weight: normal; }"
                ".path { color: %1; }")
            .arg(selected ? option.palette.color(QPalette::HighlightedText).name() : "#6a6a6a"));
    document.setHtml(index.data(kHtmlRole).toString());
    // While a row is only being measured it may have no rectangle yet; the list's width less 4
    // then stands in, so a list 340 wide wraps at 336, and 300 serves when there is no widget.
    const int width = option.rect.width() > 0 ? option.rect.width()
                      : option.widget != nullptr ? option.widget->width() - 4
                                                 : 300;
    document.setTextWidth(width);
  }
};

// Titles are plain text, so a title such as A<B must be escaped to show as it was typed.
QString Escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

QString ResultHtml(const TSearchResult& result) {
  QString path;
  for (const std::string& title : result.path) {
    if (!path.isEmpty()) path += " \u203A ";
    path += Escaped(title);
  }
  QString html = "<div style='font-weight:600'>" + Escaped(result.topic) + "</div>";
  if (!path.isEmpty()) html += "<div class='path'><small>" + path + "</small></div>";
  // A hit in the title gets no snippet line, as the title already stands on top. The snippet goes
  // in as HTML, unlike the titles, so that its tags can take the highlight the style sheet gives
  // to b.
  if (!result.snippet.empty() && result.field != TTopicField::Title) {
    html += "<div><small class='path'>" + QString(TopicFieldName(result.field)) +
            ":</small> " + QString::fromStdString(result.snippet) + "</div>";
  }
  return html;
}

}  // namespace

// The updater and the selected topic are passed as functions and asked anew at each search, so the
// panel keeps no pointer to an updater that may change or be absent.
SearchPanel::SearchPanel(std::function<TSearchUpdater*()> updater,
                         std::function<std::optional<int>()> selected, QWidget* parent)
    : QDockWidget("Search Topics", parent), updater_(std::move(updater)),
      selected_(std::move(selected)) {
  setObjectName("SearchPanel");
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(6, 4, 6, 6);
  layout->setSpacing(4);
  query_ = new QLineEdit(body);
  query_->setPlaceholderText("Words, \"a phrase\", sort*, title:word");
  query_->setClearButtonEnabled(true);
  scope_ = new QComboBox(body);
  scope_->addItem("All topics");
  scope_->addItem("Selected topic and its subtopics");
  list_ = new QListWidget(body);
  list_->setItemDelegate(new ResultDelegate(list_));
  list_->setWordWrap(true);
  list_->setUniformItemSizes(false);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setAlternatingRowColors(true);
  status_ = new QLabel(body);
  status_->setWordWrap(true);
  layout->addWidget(query_);
  layout->addWidget(scope_);
  layout->addWidget(status_);
  layout->addWidget(list_, 1);
  setWidget(body);

  // Each edit restarts the timer, so letters typed 100 ms apart cause one search, 250 ms after the
  // last of them.
  typing_.setSingleShot(true);
  typing_.setInterval(250);
  connect(&typing_, &QTimer::timeout, this, [this] { Search(); });
  connect(query_, &QLineEdit::textEdited, this, [this] { typing_.start(); });
  connect(scope_, &QComboBox::currentIndexChanged, this, [this] { Search(); });
  connect(query_, &QLineEdit::returnPressed, this, [this] {
    // Enter may come before the timer has fired, when the list still belongs to an older query.
    // Searching first makes sure that the row opened answers the text in the box; with no current
    // row (-1) the first one is opened.
    if (!ShownIsCurrent()) Search();
    if (!results_.empty()) OpenRow(std::max(list_->currentRow(), 0));
  });
  connect(list_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { OpenRow(list_->row(item)); });
  query_->installEventFilter(this);
}

SearchPanel::~SearchPanel() = default;

// Compares the box with what the last Search recorded. Search records it before its early returns,
// so a query that failed or found nothing counts as shown too.
bool SearchPanel::ShownIsCurrent() const {
  return shownQuery_ == query_->text().toStdString() && shownScope_ == scope_->currentIndex();
}

void SearchPanel::Open() {
  show();
  if (!opened_) {
    // Room for a snippet's line of words beside the pages.
    opened_ = true;
    if (auto* window = qobject_cast<QMainWindow*>(parentWidget())) {
      // Done at the first opening only, so a width the user sets later is kept. A window 1200 wide
      // gives the panel 400, one 900 wide gives 340.
      window->resizeDocks({this}, {std::max(340, window->width() / 3)}, Qt::Horizontal);
    }
  }
  raise();
  query_->setFocus(Qt::ShortcutFocusReason);
  query_->selectAll();
}

void SearchPanel::Search() {
  // Drops a search still waiting on the timer, which would only repeat this one.
  typing_.stop();
  const std::string text = query_->text().toStdString();
  const int scope = scope_->currentIndex();
  // Must be read before the list is cleared and the shown query overwritten. Repeating the same
  // search keeps the current row, while a new query or scope starts at the top.
  const int keep = ShownIsCurrent() ? list_->currentRow() : 0;
  // Rows of list_ are indexes into results_, so both are emptied together; after an early return
  // below, OpenRow finds nothing to open.
  results_.clear();
  list_->clear();
  shownQuery_ = text;
  shownScope_ = scope;
  TSearchUpdater* updater = updater_();
  if (TTitleFilter::IsEmptyText(text) || updater == nullptr) {
    status_->setText(updater == nullptr ? "No topic table is open." : "");
    return;
  }
  if (updater->Enciphered()) {
    status_->setText("An enciphered topic table is not searched: its index would keep the "
                     "texts in the clear.");
    return;
  }
  TSearchRequest request{text, std::nullopt, kResultLimit};
  // 1 is the position of the branch entry in scope_, so it depends on the order of the addItem
  // calls in the constructor. For all topics the branch stays unset.
  if (scope == 1) {
    request.branch = selected_();
    if (!request.branch) {
      status_->setText("Select a topic in the tree to search its branch.");
      return;
    }
  }
  try {
    results_ = SearchTopics(updater->Index(), request);
  } catch (const ESearchQueryError& error) {
    status_->setText(QString("The query cannot be read: %1").arg(QString::fromStdString(error.what())));
    return;
  } catch (const Xapian::Error&) {
    // The index is a cache: a damaged one is built again and the search then repeated.
    updater->Damaged();
    status_->setText("The index is being built; results follow.");
    return;
  }
  for (const TSearchResult& result : results_) {
    // Constructing the item with the list appends it, which keeps row n equal to results_[n].
    auto* item = new QListWidgetItem(list_);
    item->setData(kHtmlRole, ResultHtml(result));
    item->setToolTip(QString::fromStdString(result.topic));
  }
  QString status;
  if (results_.empty()) {
    status = "No topic found.";
  } else if (results_.size() == 1) {
    status = "1 topic found.";
  } else {
    // A result count that reaches the limit may have been cut short, so the text then says that
    // these are the first ones.
    status = QString("%1%2 topics found, best first.")
                 .arg(results_.size() >= kResultLimit ? "The first " : "")
                 .arg(results_.size());
  }
  if (updater->Busy()) status += " The index is being brought up to date.";
  status_->setText(status);
  // The kept row may no longer fit: row 7 with 3 results becomes 2, and -1 for no row becomes 0.
  if (!results_.empty()) list_->setCurrentRow(std::clamp(keep, 0, static_cast<int>(results_.size()) - 1));
}

void SearchPanel::OpenRow(int row) {
  if (row < 0 || row >= static_cast<int>(results_.size()) || !OnOpen) return;
  // A copy, because OnOpen may lead to another Search, which clears results_. The query passed
  // along is the one that produced the results, even if the box has been edited since.
  const TSearchResult result = results_[static_cast<std::size_t>(row)];
  OnOpen(result, shownQuery_);
}

bool SearchPanel::eventFilter(QObject* watched, QEvent* event) {
  // Up and Down in the query box move through the results.
  if (watched == query_ && event->type() == QEvent::KeyPress && list_->count() > 0) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
      const int row = list_->currentRow() + (key == Qt::Key_Down ? 1 : -1);
      // Moving stops at both ends instead of wrapping round. The check for a non-empty list above
      // keeps the clamp's upper bound from falling below 0.
      list_->setCurrentRow(std::clamp(row, 0, list_->count() - 1));
      return true;
    }
    if (key == Qt::Key_Escape) {
      hide();
      return true;
    }
  }
  return QDockWidget::eventFilter(watched, event);
}

}  // namespace tarvalo::gui
