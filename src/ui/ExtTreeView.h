// The left pane: the document, every folder and file of the image beneath
// one root item, as a tree. The view owns the document model and the icon
// provider, opens and closes folders on a double click, shows each item's
// tooltip text and takes local files and folders dropped from outside.
#pragma once

#include "iso/LocalWalk.h"
#include "ui/ExIconProvider.h"

#include <QTreeView>

#include <memory>

class QStandardItem;
class QStandardItemModel;
class QUrl;

class ExtTreeView : public QTreeView {
    Q_OBJECT
public:
    ExtTreeView();
    ~ExtTreeView() override;

    // Appends the local file or folder at file_path as the last child of
    // parent_item, a folder with everything beneath it, as the walk of local
    // paths takes them (LocalWalk.h); returns what the walk left out. Does
    // not test for duplicates, mark the document changed, expand or select.
    // Throws std::runtime_error "Failed to add item to tree: ..." for a name
    // that cannot be an entry.
    QList<SkippedEntry> add_to_tree(QStandardItem* parent_item, const QString& file_path);
    // Appends the entries of a walk below parent_item.
    void add_walked(QStandardItem* parent_item, const LocalWalk& walk);

    // True when a direct child of parent_item has this name: the document's
    // one rule for names that clash (entry_name_taken).
    bool _check_name_exists(const QStandardItem* parent_item, const QString& new_name) const;

    // Adds the local files and folders of a drop into target, one by one:
    // refused names and duplicates get a warning, failures an error box (with
    // message_parent as parent) and the others go on; at the end one warning
    // names every entry the walk left out. Returns how many were added.
    int add_dropped_urls(QStandardItem* target, const QList<QUrl>& urls, QWidget* message_parent);

    // The selected indexes, for the commands and the other view.
    using QTreeView::selectedIndexes;

    QStandardItemModel* model = nullptr;              // the document; child of the view
    std::unique_ptr<ExIconProvider> icon_provider;
    // The document's root item, or null while no document is open. Set by
    // the commands that start a document; cleared when the model is emptied.
    QStandardItem* root_item = nullptr;

signals:
    // A drop onto the tree added entries to this folder (an index of model).
    void entries_dropped(const QModelIndex& folder);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    std::unique_ptr<QStandardItem> make_added_item(const WalkedEntry& entry) const;
    void forget_root_item_if_removed(const QModelIndex& parent, int first, int last);
};
