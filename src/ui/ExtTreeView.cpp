/*
 * Holds the document as a tree and adds local files and folders to it. A drop on either view goes
 * through add_dropped_urls(), which checks each name, then add_to_tree() walks the path on disk
 * and add_walked() turns the result into items with make_added_item(). root_item is shared with
 * the list view; it is set to null when its item goes, and without it drops are refused. A drop on
 * the tree that added something emits entries_dropped before it marks the document as changed, so
 * the list can rebuild itself.
 */
#include "ui/ExtTreeView.h"

#include "app/Logger.h"
#include "commands/ActionHandler.h"
#include "iso/EntryNames.h"
#include "iso/PathText.h"
#include "ui/Dialogs.h"
#include "ui/DocumentItems.h"
#include "ui/ItemRoles.h"
#include "ui/MainWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolTip>
#include <QUrl>

#include <exception>
#include <stdexcept>
#include <utility>

namespace {

Logger& logger()
{
    static Logger& named = get_logger("ExtViews");
    return named;
}

QString text_of(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// "/a/b/" names the folder b: the name is taken without trailing "/".
QString without_trailing_separators(QString path)
{
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    // "/a/b//" becomes "/a/b"; a lone "/" is kept, so the result is empty just for empty input.
    return path;
}

// The local path of a dropped URL, its bytes kept even where they are not
// UTF-8 (QUrl::toLocalFile would put U+FFFD in their place); empty for a URL
// that names no local file.
QString local_path_of(const QUrl& url)
{
    const QString plain = url.toLocalFile();
    // A URL with a host, as for a network share, keeps the text Qt made, since url.path() lacks
    // the host.
    if (plain.isEmpty() || !url.host().isEmpty()) return plain;
    // The fully encoded path is plain ASCII, so toLatin1() loses nothing, and decoding it gives
    // the raw bytes of the name: "%E9" becomes the single byte E9.
    return path_text::local_text(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

}  // namespace

ExtTreeView::ExtTreeView()
{
    setAcceptDrops(true);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDefaultDropAction(Qt::CopyAction);
    setMouseTracking(true);

    model = new QStandardItemModel(this);
    setModel(model);
    setHeaderHidden(true);

    icon_provider = std::make_unique<ExIconProvider>();

    // mouseDoubleClickEvent() opens and closes folders itself.
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    setToolTip(QString());
    setToolTipDuration(-1);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    const int n = style()->pixelMetric(QStyle::PM_SmallIconSize);
    setIconSize(QSize(n, n));

    // root_item must never outlive its item.
    connect(model, &QStandardItemModel::modelAboutToBeReset, this, [this] { root_item = nullptr; });
    // The signal comes before the removal, while root_item->row() can still be read.
    connect(model, &QStandardItemModel::rowsAboutToBeRemoved, this, &ExtTreeView::forget_root_item_if_removed);
}

ExtTreeView::~ExtTreeView() = default;

void ExtTreeView::forget_root_item_if_removed(const QModelIndex& parent, int first, int last)
{
    // The root is a top-level row, so a removal under a valid parent cannot take it.
    if (!root_item || parent.isValid()) return;
    const int row = root_item->row();
    if (row >= first && row <= last) root_item = nullptr;
}

// ---- adding local files and folders -----------------------------------------------

bool ExtTreeView::_check_name_exists(const QStandardItem* parent_item, const QString& new_name) const
{
    return entry_name_taken(parent_item, new_name);
}

// Adds one path with what lies below it and returns what the walk left out. A name that cannot be
// used throws before the disk is walked. Clashes with existing children are not tested here;
// add_dropped_urls() does that first.
QList<SkippedEntry> ExtTreeView::add_to_tree(QStandardItem* parent_item, const QString& file_path)
{
    const QString path = without_trailing_separators(file_path);
    const QString name = path_text::readable_local(path_text::local_name(path));
    if (!is_acceptable_entry_name(name))
        throw std::runtime_error(("Failed to add item to tree: " + invalid_name_text(name)).toStdString());
    const LocalWalk walk = walk_local_paths({path});
    add_walked(parent_item, walk);
    return walk.skipped;
}

void ExtTreeView::add_walked(QStandardItem* parent_item, const LocalWalk& walk)
{
    if (!parent_item) throw std::runtime_error("Failed to add item to tree: no folder to add to");
    std::vector<QStandardItem*> items;  // by index of the walk's entries
    items.reserve(std::size_t(walk.entries.size()));
    for (const WalkedEntry& entry : walk.entries) {
        // A parent must come before its children in the walk, since items holds just the entries
        // made so far. With entry 0 a folder of parent -1 and entry 1 of parent 0, the folder goes
        // into parent_item and entry 1 into the folder.
        QStandardItem* parent = entry.parent < 0 ? parent_item : items[std::size_t(entry.parent)];
        std::unique_ptr<QStandardItem> item = make_added_item(entry);
        // The pointer is noted before release(), after which the parent item owns the new one.
        items.push_back(item.get());
        parent->appendRow(item.release());
    }
}

std::unique_ptr<QStandardItem> ExtTreeView::make_added_item(const WalkedEntry& entry) const
{
    const QString path = normalised_local_path(entry.source_path);
    auto item = std::make_unique<QStandardItem>(entry.name);
    if (entry.is_dir) {
        item->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
        item->setData("folder", ITEM_KIND_ROLE);
    } else {
        item->setIcon(icon_provider->icon(QFileInfo(path)));
        item->setData("file", ITEM_KIND_ROLE);
    }
    // The role holds the walk's path, changed no further than into normal form; the readable form
    // is for display in the tooltip.
    item->setData(path, ITEM_PATH_ROLE);
    item->setData(item_tooltip_text(entry.name, entry.is_dir, path_text::readable_local(path)), ITEM_TOOLTIP_ROLE);
    item->setData("added", ITEM_ORIGIN_ROLE);
    return item;
}

int ExtTreeView::add_dropped_urls(QStandardItem* target, const QList<QUrl>& urls, QWidget* message_parent)
{
    int added = 0;
    QList<SkippedEntry> skipped;
    for (const QUrl& url : urls) {
        const QString path = without_trailing_separators(local_path_of(url));
        // A URL that names no local file, such as a web address, is passed over without a message.
        if (path.isEmpty()) continue;
        const QString name = path_text::readable_local(path_text::local_name(path));

        if (!is_acceptable_entry_name(name)) {
            logger().warning("Refused dropped item with an unusable name: '" + entry_names::printable(name) + "'");
            Dialogs::warning(message_parent, INVALID_NAME_TITLE, invalid_name_text(name));
            continue;
        }
        // Tested anew for each URL, so it also sees what this same drop has added: of /x/a.txt and
        // /y/A.txt the first goes in and the second is refused.
        if (_check_name_exists(target, name)) {
            logger().warning("Item with name '" + entry_names::printable(name) + "' already exists");
            Dialogs::warning(message_parent, "Duplicate Item",
                             "An item named '" + name +
                                 "' already exists in this location.\n\nPlease try one of the following:\n"
                                 "- Choose a different name\n- Select a different destination folder\n"
                                 "- Remove the existing item first");
            continue;
        }
        try {
            const int rows_before = target->rowCount();
            skipped += add_to_tree(target, path);
            // If the walk leaves out the dropped path itself, nothing is thrown and no row
            // appears, so the row count tells whether it went in. A folder counts as one however
            // much it holds.
            if (target->rowCount() > rows_before) ++added;
        } catch (const std::exception& error) {
            logger().error("Failed to add dropped item " + entry_names::printable(path) + ": " + text_of(error));
            Dialogs::critical(message_parent, "Error", "Failed to add " + name + ": " + text_of(error));
        }
    }
    warn_about_skipped_entries(message_parent, skipped, logger());
    return added;
}

// ---- events ------------------------------------------------------------------------------

void ExtTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const QStandardItem* item = item_at(*model, index);
    if (item && item->data(ITEM_KIND_ROLE).toString() == "folder") {
        if (isExpanded(index))
            collapse(index);
        else
            expand(index);
    }
}

void ExtTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (root_item && event->mimeData()->hasUrls())
        event->accept();
    else
        event->ignore();
}

void ExtTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    const QStandardItem* item = item_at(*model, indexAt(event->position().toPoint()));
    const bool over_folder = item && (item == root_item || item->data(ITEM_KIND_ROLE).toString() == "folder");
    // Empty space around the items stands for the root, as folder_taking_drop() has it for a null
    // item in dropEvent().
    if ((!item && root_item) || over_folder)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ExtTreeView::dropEvent(QDropEvent* event)
{
    try {
        if (event->source() == this || !root_item) {
            event->ignore();
            return;
        }
        QStandardItem* target = folder_taking_drop(item_at(*model, indexAt(event->position().toPoint())), root_item);

        const QList<QUrl> urls = event->mimeData()->urls();
        if (urls.isEmpty()) {
            event->ignore();
            return;
        }
        if (add_dropped_urls(target, urls, this) > 0) {
            emit entries_dropped(target->index());
            if (EventsHandler* handler = events_handler_of(this)) handler->set_changes_state(true);
        }
        event->acceptProposedAction();
    } catch (const std::exception& error) {
        logger().error("Failed to add dropped item: " + text_of(error));
        event->ignore();
    }
}

bool ExtTreeView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QStandardItem* item = item_at(*model, indexAt(help->pos()));
        const QString text = item ? item->data(ITEM_TOOLTIP_ROLE).toString() : QString();
        if (!text.isEmpty()) {
            // The help position is relative to the viewport, so it is mapped to the screen for
            // showText().
            QToolTip::showText(viewport()->mapToGlobal(help->pos()), plain_tooltip(text), viewport());
            return true;
        }
        QToolTip::hideText();
    }
    return QTreeView::viewportEvent(event);
}
