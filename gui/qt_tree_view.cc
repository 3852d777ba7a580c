/*
 * Shows a tree of keyed nodes in a QTreeView and reports selection, clicks and drops through
 * handlers the owner sets. SetNodes rebuilds the model from the owner's nodes, and key-indexed
 * maps then lead from a key to its item and icon, while a data role leads from an index back to
 * its key. A drag carries just the source key; the drop code turns it and the node under the
 * pointer into a TreeDrop and leaves the rearranging to the owner.
 */
#include "gui/qt_tree_view.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

#include "gui/icons.h"

namespace tarvalo::gui {
namespace {

// Item data role that holds the node's key, the link from a model index back to the key maps.
constexpr int kKeyRole = Qt::UserRole + 1;

}  // namespace

QtTreeView::QtTreeView(QWidget* parent) : QTreeView(parent) {
  setModel(&model_);
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setIconSize(QSize(16, 16));
  // Must follow setModel, which gives the view a new selection model; a connection made earlier
  // would watch the old one.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          &QtTreeView::CurrentChanged);
  // A click on the node that is already current raises OnClick but no OnChange.
  connect(this, &QTreeView::clicked, this, [this] {
    if (OnClick) OnClick();
  });
}

// Indentation applies at once; a change to showHints reaches the tooltips at the next SetNodes,
// when the items are rebuilt.
void QtTreeView::SetOptions(const platform::TreeViewOptions& options) {
  options_ = options;
  setIndentation(options.indent);
}

void QtTreeView::RememberExpanded(std::map<int, bool>& expanded) const {
  for (const auto& [key, item] : items_) expanded[key] = isExpanded(item->index());
}

// Builds the item and, by recursion, its subtree. The key and the icon entry are stored before
// ShowIcon because it reads both. The caller must append the result to the model, which then owns
// it; items_ keeps plain pointers. If two nodes share a key, the maps keep the later one in
// parent-before-children order.
QStandardItem* QtTreeView::MakeItem(const platform::TreeNode& node) {
  auto* item = new QStandardItem(QString::fromStdString(node.text));
  item->setData(node.key, kKeyRole);
  if (options_.showHints) item->setToolTip(QString::fromStdString(node.hint));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                 Qt::ItemIsDropEnabled);
  items_[node.key] = item;
  icons_[node.key] = node.icon;
  ShowIcon(item, false);
  for (const platform::TreeNode& child : node.children) item->appendRow(MakeItem(child));
  return item;
}

void QtTreeView::SetNodes(std::vector<platform::TreeNode> roots) {
  // Expansion and selection are read before the clear, which deletes the items that items_ points
  // to.
  std::map<int, bool> expanded;
  RememberExpanded(expanded);
  const std::optional<int> selected = Selected();
  // Silences OnChange during the rebuild, even when the selected key is gone and the tree ends up
  // with no current node.
  settingNodes_ = true;
  model_.clear();
  items_.clear();
  icons_.clear();
  for (const platform::TreeNode& node : roots) model_.appendRow(MakeItem(node));
  // Expanded flags survive a reload; a new key takes the flag it was given.
  std::function<void(std::vector<platform::TreeNode>&)> expand =
      [&](std::vector<platform::TreeNode>& nodes) {
        for (platform::TreeNode& node : nodes) {
          // The user's state wins over the incoming flag: if node 7 was collapsed here and arrives
          // with expanded true, it stays collapsed.
          if (auto it = expanded.find(node.key); it != expanded.end()) node.expanded = it->second;
          setExpanded(items_[node.key]->index(), node.expanded);
          expand(node.children);
        }
      };
  expand(roots);
  // Moved only after the expand pass, so the stored nodes carry the flags actually applied.
  roots_ = std::move(roots);
  if (selected && items_.contains(*selected)) {
    selectionModel()->setCurrentIndex(items_[*selected]->index(),
                                      QItemSelectionModel::ClearAndSelect);
    ShowIcon(items_[*selected], true);
  } else {
    selectionModel()->clearCurrentIndex();
  }
  settingNodes_ = false;
}

QModelIndex QtTreeView::IndexOf(int key) const {
  auto it = items_.find(key);
  return it == items_.end() ? QModelIndex() : it->second->index();
}

// Opens the ancestors so that the node can be scrolled into view. OnChange follows through
// CurrentChanged unless the node was already current; an unknown key changes nothing and returns
// false.
bool QtTreeView::Select(int key) {
  const QModelIndex index = IndexOf(key);
  if (!index.isValid()) return false;
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
    expand(parent);
  }
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
  return true;
}

std::optional<int> QtTreeView::Selected() const {
  const QModelIndex current = selectionModel()->currentIndex();
  if (!current.isValid()) return std::nullopt;
  return current.data(kKeyRole).toInt();
}

void QtTreeView::ExpandAll() { expandAll(); }

// A current node below the top level would be hidden, so its top-level ancestor becomes current,
// which raises OnChange.
void QtTreeView::CollapseAll() {
  const QModelIndex current = selectionModel()->currentIndex();
  collapseAll();
  if (!current.isValid()) return;
  QModelIndex top = current;
  while (top.parent().isValid()) top = top.parent();
  if (top != current) selectionModel()->setCurrentIndex(top, QItemSelectionModel::ClearAndSelect);
}

bool QtTreeView::IsExpanded(int key) const {
  const QModelIndex index = IndexOf(key);
  if (!index.isValid()) throw std::invalid_argument("no tree node with key " + std::to_string(key));
  return isExpanded(index);
}

void QtTreeView::ShowIcon(QStandardItem* item, bool selected) {
  const int key = item->data(kKeyRole).toInt();
  const std::optional<int> icon = selected ? std::optional<int>(options_.selectedIcon) : icons_[key];
  item->setIcon(icon ? ImageListIcon(*icon) : QIcon());
}

// Icons are swapped before the early return, so they stay right during a reload as well.
void QtTreeView::CurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (previous.isValid()) ShowIcon(model_.itemFromIndex(previous), false);
  if (current.isValid()) ShowIcon(model_.itemFromIndex(current), true);
  if (settingNodes_ || !current.isValid() || current == previous) return;
  if (OnChange) OnChange(current.data(kKeyRole).toInt());
}

// Climbs from the candidate to the root, so a node counts as inside its own subtree. An unknown
// candidate gives false.
bool QtTreeView::IsInSubtreeOf(int candidate, int key) const {
  for (QModelIndex at = IndexOf(candidate); at.isValid(); at = at.parent()) {
    if (at.data(kKeyRole).toInt() == key) return true;
  }
  return false;
}

// Replaces the base version, which removes the dragged rows after a move; here the result of exec
// is ignored and the model stays as it is. The key travels as decimal text, 42 as "42", and the
// drag object takes ownership of the data.
void QtTreeView::startDrag(Qt::DropActions) {
  const QModelIndex index = currentIndex();
  if (!index.isValid()) return;
  auto* data = new QMimeData;
  data->setData(kDragFormat, QByteArray::number(index.data(kKeyRole).toInt()));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->setPixmap(model_.itemFromIndex(index)->icon().pixmap(16, 16));
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// Empty when the data has another format or no node lies under the position. Otherwise accept
// tells whether the drop is allowed: with node 2 a child of node 1, dragging 1 onto 2 or onto
// itself is refused, for a copy too, while 2 onto 1 is accepted.
std::optional<platform::TreeDrop> QtTreeView::DropAt(const QMimeData& data, const QPoint& position,
                                                     Qt::KeyboardModifiers modifiers) const {
  if (!data.hasFormat(kDragFormat)) return std::nullopt;
  const QModelIndex target = indexAt(position);
  if (!target.isValid()) return std::nullopt;
  platform::TreeDrop drop;
  drop.sourceKey = data.data(kDragFormat).toInt();
  drop.targetKey = target.data(kKeyRole).toInt();
  drop.copy = (modifiers & Qt::ControlModifier) != 0;
  drop.accept = items_.contains(drop.sourceKey) && !IsInSubtreeOf(drop.targetKey, drop.sourceKey);
  return drop;
}

// Checks the format only, since the target is not settled until the pointer moves over the nodes.
void QtTreeView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(kDragFormat)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void QtTreeView::dragMoveEvent(QDragMoveEvent* event) {
  std::optional<platform::TreeDrop> drop =
      DropAt(*event->mimeData(), event->position().toPoint(), event->modifiers());
  if (!drop || !drop->accept) {
    event->ignore();
    return;
  }
  event->setDropAction(drop->copy ? Qt::CopyAction : Qt::MoveAction);
  event->accept();
}

void QtTreeView::dropEvent(QDropEvent* event) {
  // The model never changes by itself: the owner rewrites the data and reloads the tree.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  Drop(*event->mimeData(), event->position().toPoint(), event->modifiers());
}

// OnDragDrop also hears of refused drops, with accept false; OnNodeDropped runs after it and only
// for accepted ones.
bool QtTreeView::Drop(const QMimeData& data, const QPoint& position,
                      Qt::KeyboardModifiers modifiers) {
  std::optional<platform::TreeDrop> drop = DropAt(data, position, modifiers);
  if (!drop) return false;
  if (OnDragDrop) OnDragDrop(*drop);
  if (drop->accept && OnNodeDropped) OnNodeDropped(*drop);
  return drop->accept;
}

}  // namespace tarvalo::gui
