// QtTreeView: the topic tree as a QTreeView over a QStandardItemModel, implementing
// platform::TreeView. Each item holds its node's key; the selected node shows the selected
// icon. Dragging a node and dropping it on another reports the drop (a copy while Ctrl is
// held) and never changes the model itself: the owner rewrites the data and hands back the
// new nodes.
//
// Invariants: keys are unique; items_ maps every key shown to its item, so that selecting by
// key finds the item at once; while settingNodes_ the selection signals raise no event.
#pragma once

#include <QMimeData>
#include <QStandardItemModel>
#include <QTreeView>
#include <map>
#include <unordered_map>

#include "platform/ui/tree_view.h"

namespace tarvalo::gui {

class QtTreeView : public QTreeView, public platform::TreeView {
  Q_OBJECT

 public:
  static constexpr const char* kDragFormat = "application/x-tarvalo-topic";

  explicit QtTreeView(QWidget* parent = nullptr);

  void SetOptions(const platform::TreeViewOptions& options) override;
  void SetNodes(std::vector<platform::TreeNode> roots) override;
  const std::vector<platform::TreeNode>& Nodes() const override { return roots_; }
  bool Select(int key) override;
  std::optional<int> Selected() const override;
  void ExpandAll() override;
  void CollapseAll() override;
  bool IsExpanded(int key) const override;

  // What a drop of the dragged data at the position (in the viewport) does: the drop event
  // comes here. Returns whether the drop was accepted.
  bool Drop(const QMimeData& data, const QPoint& position, Qt::KeyboardModifiers modifiers);

  // The model index of the node's item; invalid when there is none.
  QModelIndex IndexOf(int key) const;

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QStandardItem* MakeItem(const platform::TreeNode& node);
  void RememberExpanded(std::map<int, bool>& expanded) const;
  void CurrentChanged(const QModelIndex& current, const QModelIndex& previous);
  void ShowIcon(QStandardItem* item, bool selected);
  std::optional<platform::TreeDrop> DropAt(const QMimeData& data, const QPoint& position,
                                           Qt::KeyboardModifiers modifiers) const;
  bool IsInSubtreeOf(int candidate, int key) const;

  QStandardItemModel model_;
  platform::TreeViewOptions options_;
  std::vector<platform::TreeNode> roots_;
  std::unordered_map<int, QStandardItem*> items_;
  std::unordered_map<int, std::optional<int>> icons_;
  bool settingNodes_ = false;
};

}  // namespace tarvalo::gui
