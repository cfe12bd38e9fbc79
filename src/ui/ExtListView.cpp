/*
 * Shows the children of one tree folder as copies and turns clicks, keys and drops on them back
 * into actions on the tree. A rebuild clears the list, remembers the folder in mirrored_folder and
 * ties each copy to its tree item in tree_items; double click and selected_tree_items() follow
 * those ties. Both are persistent indexes, so they survive row moves in the tree and turn invalid
 * when their item is removed. Signals from the tree's model and its drops keep the list in step,
 * so the tree view must be built first.
 */
#include "ui/ExtListView.h"

#include "app/Logger.h"
#include "commands/ActionHandler.h"
#include "ui/DocumentItems.h"
#include "ui/ExtTreeView.h"
#include "ui/ItemRoles.h"
#include "ui/MainWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolTip>

#include <exception>

namespace {

Logger& logger()
{
    static Logger& named = get_logger("ExtViews");
    return named;
}

// True when the removal of rows first..last under parent takes index with it.
bool removal_takes(const QModelIndex& index, const QModelIndex& parent, int first, int last)
{
    // Removing a folder takes its whole subtree, so the index and each of its ancestors is tested:
    // for a/b/c, removing the row of a matches at the third step.
    for (QModelIndex at = index; at.isValid(); at = at.parent())
        if (at.parent() == parent && at.row() >= first && at.row() <= last) return true;
    return false;
}

}  // namespace

ExtListView::ExtListView(ExtTreeView* tree) : QListView(nullptr), tree_view(tree)
{
    setAcceptDrops(true);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDefaultDropAction(Qt::CopyAction);
    setResizeMode(QListView::Adjust);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    model = new QStandardItemModel(this);
    setModel(model);

    setToolTip(QString());
    setToolTipDuration(-1);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    const int n = style()->pixelMetric(QStyle::PM_SmallIconSize);
    setIconSize(QSize(n, n));
    setFocusPolicy(Qt::StrongFocus);

    // A list showing a folder that leaves the document would show stale entries.
    connect(tree_view->model, &QStandardItemModel::rowsAboutToBeRemoved, this,
            &ExtListView::empty_if_mirrored_folder_goes);
    connect(tree_view->model, &QStandardItemModel::modelAboutToBeReset, this, &ExtListView::clear_mirror);
    // Entries dropped onto the tree into the folder shown here show here too.
    connect(tree_view, &ExtTreeView::entries_dropped, this, &ExtListView::refresh_if_mirrored);
    // Whoever empties the list, the ties of its entries go with them.
    connect(model, &QStandardItemModel::modelReset, this, [this] {
        // The reset has deleted the entries that serve as keys here. A key left behind could match
        // a new entry that gets the same address and tie it to the wrong tree item. clear_mirror()
        // relies on this handler to drop both members.
        tree_items.clear();
        mirrored_folder = QPersistentModelIndex();
    });
}

// ---- mirroring ---------------------------------------------------------------------------

void ExtListView::update_list_view_from_tree(const QModelIndex& tree_index)
{
    const QStandardItem* folder = item_at(*tree_view->model, tree_index);
    clear_mirror();
    if (!folder) return;

    mirrored_folder = tree_index;
    for (int row = 0; row < folder->rowCount(); ++row) {
        const QStandardItem* child = folder->child(row, 0);
        if (!child) continue;
        // A standard item belongs to one model at a time, so the list needs items of its own.
        // Later changes to the tree item show here after the next rebuild.
        auto* entry = new QStandardItem(child->icon(), child->text());
        entry->setData(child->data(ITEM_KIND_ROLE), ITEM_KIND_ROLE);
        entry->setData(child->data(ITEM_PATH_ROLE), ITEM_PATH_ROLE);
        entry->setData(child->data(ITEM_TOOLTIP_ROLE), ITEM_TOOLTIP_ROLE);
        model->appendRow(entry);
        tree_items.insert(entry, QPersistentModelIndex(child->index()));
    }
}

void ExtListView::clear_mirror() { model->clear(); }

void ExtListView::refresh()
{
    // Copied to a local because the rebuild clears mirrored_folder before it stores the folder
    // anew.
    const QModelIndex folder = mirrored_folder;
    if (folder.isValid())
        update_list_view_from_tree(folder);
    else
        clear_mirror();
}

void ExtListView::empty_if_mirrored_folder_goes(const QModelIndex& parent, int first, int last)
{
    // This runs before the rows go, while their parents can still be walked.
    if (mirrored_folder.isValid() && removal_takes(mirrored_folder, parent, first, last)) clear_mirror();
}

void ExtListView::refresh_if_mirrored(const QModelIndex& folder)
{
    if (mirrored_folder.isValid() && folder == mirrored_folder) refresh();
}

bool ExtListView::is_tree_selected_folder_or_root() const
{
    const QModelIndexList selected = tree_view->selectedIndexes();
    if (selected.isEmpty()) return false;
    const QStandardItem* item = item_at(*tree_view->model, selected.first());
    return item && (item == tree_view->root_item || item->data(ITEM_KIND_ROLE).toString() == "folder");
}

QList<QPersistentModelIndex> ExtListView::selected_tree_items() const
{
    QList<QPersistentModelIndex> items;
    for (const QModelIndex& index : selectedIndexes())
        if (const QModelIndex item = tree_index_of(model->itemFromIndex(index)); item.isValid()) items.append(item);
    return items;
}

QModelIndex ExtListView::tree_index_of(const QStandardItem* entry) const
{
    const auto found = tree_items.constFind(entry);
    // An entry without a tie and one whose tree item was removed both give an invalid index.
    return found == tree_items.constEnd() ? QModelIndex() : QModelIndex(*found);
}

QModelIndex ExtListView::first_tree_item_with_path(const QVariant& path) const
{
    const QModelIndex start = tree_view->model->index(0, 0);
    if (!start.isValid()) return {};
    // Asks for one hit, so the search ends at the first match; the path has to match as a whole.
    const QModelIndexList hits = tree_view->model->match(start, ITEM_PATH_ROLE, path, 1, Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

// ---- double click and Delete ----------------------------------------------------------------

void ExtListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QStandardItem* entry = item_at(*model, indexAt(event->position().toPoint()));
    if (entry && entry->data(ITEM_KIND_ROLE).toString() == "folder") {
        QModelIndex folder = tree_index_of(entry);
        // The path is the second choice because it need not be unique: the same local file added
        // to two folders gives two items with one path.
        if (!folder.isValid()) folder = first_tree_item_with_path(entry->data(ITEM_PATH_ROLE));
        if (folder.isValid()) {
            tree_view->setCurrentIndex(folder);
            tree_view->expand(folder);
            tree_view->scrollTo(folder);
            // The rebuild deletes entry, so it must not be used from here on.
            update_list_view_from_tree(folder);
        }
    }
    event->accept();
}

void ExtListView::keyPressEvent(QKeyEvent* event)
{
    // The window's Delete shortcut usually takes the key first; either way
    // the one delete command decides what goes.
    if (event->key() == Qt::Key_Delete && !selectedIndexes().isEmpty()) {
        if (EventsHandler* handler = events_handler_of(this)) handler->toolbar_delete_click();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- drag and drop ---------------------------------------------------------------------------

void ExtListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (tree_view->root_item && event->mimeData()->hasUrls())
        event->accept();
    else
        event->ignore();
}

void ExtListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls() && is_tree_selected_folder_or_root())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ExtListView::dropEvent(QDropEvent* event)
{
    // Qt does not support exceptions leaving an event handler, so they end here as a log line and
    // an ignored drop.
    try {
        QStandardItem* root = tree_view->root_item;
        if (event->source() == this || !root) {
            event->ignore();
            return;
        }
        const QModelIndex current = tree_view->currentIndex();
        // The pointer's position plays no part: the tree's current item decides. A current file
        // gives its parent folder, and no current item gives the root.
        QStandardItem* target = folder_taking_drop(item_at(*tree_view->model, current), root);

        const QList<QUrl> urls = event->mimeData()->urls();
        if (urls.isEmpty()) {
            event->ignore();
            return;
        }
        const int added = tree_view->add_dropped_urls(target, urls, this);
        update_list_view_from_tree(current);
        // Refused items leave the document as it was, so the change mark needs at least one added
        // item.
        if (added > 0) {
            if (EventsHandler* handler = events_handler_of(this)) handler->set_changes_state(true);
        }
        event->acceptProposedAction();
    } catch (const std::exception& error) {
        logger().error("Failed to add dropped item: " + QString::fromUtf8(error.what()));
        event->ignore();
    }
}

// ---- tooltips ---------------------------------------------------------------------------------

bool ExtListView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip) return QListView::viewportEvent(event);

    const auto* help = static_cast<QHelpEvent*>(event);
    const QStandardItem* entry = item_at(*model, indexAt(help->pos()));
    const QString text = entry ? entry->data(ITEM_TOOLTIP_ROLE).toString() : QString();
    // An empty area has no entry, so a tooltip still showing from a neighbour is hidden.
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), plain_tooltip(text), viewport());
    return true;
}
