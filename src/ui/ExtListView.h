// The right pane: copies of the children of the folder selected in the tree.
// A double click on a folder opens it in the tree, the Delete key asks the
// command handler to delete what is selected, and local files and folders
// dropped here go into the tree's current folder.
#pragma once

#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>

class ExtTreeView;
class QStandardItem;
class QStandardItemModel;

class ExtListView : public QListView {
    Q_OBJECT
public:
    explicit ExtListView(ExtTreeView* tree_view);

    // Rebuilds the list from the children of the tree item at tree_index (an
    // index of the tree's model); an index without an item leaves it empty.
    void update_list_view_from_tree(const QModelIndex& tree_index);

    // Rebuilds the list from the folder it mirrors; empty when that folder
    // has left the document.
    void refresh();

    // True when the tree's first selected item is the root or a folder.
    bool is_tree_selected_folder_or_root() const;

    // The document items that the selected entries were copied from, in the
    // order of the selection. An entry whose item has left the document
    // since the list was built has none.
    QList<QPersistentModelIndex> selected_tree_items() const;

    ExtTreeView* const tree_view;
    // The selected indexes, for the commands and the other view.
    using QListView::selectedIndexes;

    QStandardItemModel* model = nullptr;  // the list's own copies; child of the view

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The tree item an entry was copied from (invalid once it left the tree).
    QModelIndex tree_index_of(const QStandardItem* entry) const;
    // The first tree item, depth first, whose path role equals path.
    QModelIndex first_tree_item_with_path(const QVariant& path) const;
    void clear_mirror();
    void empty_if_mirrored_folder_goes(const QModelIndex& parent, int first, int last);
    void refresh_if_mirrored(const QModelIndex& folder);

    QPersistentModelIndex mirrored_folder;
    QHash<const QStandardItem*, QPersistentModelIndex> tree_items;  // entry -> its tree item
};
