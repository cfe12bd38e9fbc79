#include "ui/ExtTreeView.h"

#include "app/Logger.h"
#include "commands/ActionHandler.h"
#include "ui/Dialogs.h"
#include "ui/DocumentItems.h"
#include "ui/ItemRoles.h"
#include "ui/MainWindow.h"

#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolTip>
#include <QUrl>

#include <sys/stat.h>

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
    return path;
}

bool is_inside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + '/');
}

// The identity of a folder on disk, which no link or mount can disguise.
std::pair<quint64, quint64> folder_identity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {0, 0};
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

}  // namespace

// The state of one add_to_tree call: the folder it started from, the
// folders currently being walked (to recognise loops) and the folders
// walked already (links to them are not walked again, so that links
// inside the added folder can never multiply its contents).
struct ExtTreeView::Walk {
    QString top_folder;  // canonical path of the added folder; empty for a file
    QSet<std::pair<quint64, quint64>> open_folders;
    QSet<std::pair<quint64, quint64>> walked_folders;
};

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
    connect(model, &QStandardItemModel::rowsAboutToBeRemoved, this, &ExtTreeView::forget_root_item_if_removed);
}

ExtTreeView::~ExtTreeView() = default;

void ExtTreeView::forget_root_item_if_removed(const QModelIndex& parent, int first, int last)
{
    if (!root_item || parent.isValid()) return;
    const int row = root_item->row();
    if (row >= first && row <= last) root_item = nullptr;
}

// ---- adding local files and folders -----------------------------------------------

bool ExtTreeView::_check_name_exists(const QStandardItem* parent_item, const QString& new_name) const
{
    if (!parent_item) return false;
    const QString wanted = new_name.toLower();
    for (int row = 0; row < parent_item->rowCount(); ++row) {
        const QStandardItem* child = parent_item->child(row, 0);
        if (child && child->text().toLower() == wanted) return true;
    }
    return false;
}

void ExtTreeView::add_to_tree(QStandardItem* parent_item, const QString& file_path)
{
    const QString path = without_trailing_separators(file_path);
    const QString name = QFileInfo(path).fileName();
    if (!is_acceptable_entry_name(name))
        throw std::runtime_error(("Failed to add item to tree: " + invalid_name_text(name)).toStdString());

    Walk walk;
    const QFileInfo info(path);
    if (info.isDir()) walk.top_folder = info.canonicalFilePath();
    add_entry(parent_item, path, walk);
}

void ExtTreeView::add_entry(QStandardItem* parent_item, const QString& file_path, Walk& walk)
{
    QStandardItem* item = nullptr;
    QString path;
    bool is_folder = false;
    try {
        if (!parent_item) throw std::runtime_error("no folder to add to");
        const QFileInfo info(file_path);
        const QString name = info.fileName();
        is_folder = info.isDir();
        path = normalised_local_path(file_path);

        auto made = std::make_unique<QStandardItem>(name);
        if (is_folder) {
            made->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
            made->setData("folder", ITEM_KIND_ROLE);
        } else {
            made->setIcon(icon_provider->icon(info));
            made->setData("file", ITEM_KIND_ROLE);
        }
        made->setData(path, ITEM_PATH_ROLE);
        made->setData(item_tooltip_text(name, is_folder, path), ITEM_TOOLTIP_ROLE);
        made->setData("added", ITEM_ORIGIN_ROLE);
        item = made.get();
        parent_item->appendRow(made.release());
    } catch (const std::exception& error) {
        throw std::runtime_error(("Failed to add item to tree: " + text_of(error)).toStdString());
    }
    if (is_folder) add_folder_contents(item, path, walk);
}

void ExtTreeView::add_folder_contents(QStandardItem* folder_item, const QString& folder_path, Walk& walk)
{
    const auto identity = folder_identity(folder_path);
    if (walk.open_folders.contains(identity)) {
        logger().warning("Skipped link loop at " + folder_path);
        return;
    }
    if (walk.walked_folders.contains(identity)) {
        logger().warning("Skipped folder added once already: " + folder_path);
        return;
    }
    walk.open_folders.insert(identity);
    walk.walked_folders.insert(identity);

    try {
        if (!QFileInfo(folder_path).isReadable()) throw std::runtime_error("Permission denied");
        QDirIterator entries(folder_path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (entries.hasNext()) {
            entries.next();
            const QFileInfo entry = entries.fileInfo();
            const QString entry_path = folder_path + '/' + entry.fileName();
            if (!is_acceptable_entry_name(entry.fileName())) {
                logger().warning("Skipped entry with an unusable name: " + entry_path);
                continue;
            }
            if (entry.isSymLink() && !is_inside(entry.canonicalFilePath(), walk.top_folder)) {
                logger().warning("Skipped link leading out of the added folder: " + entry_path);
                continue;
            }
            if (entry.isDir() && walk.open_folders.contains(folder_identity(entry_path))) {
                logger().warning("Skipped link loop at " + entry_path);
                continue;
            }
            if (entry.isSymLink() && entry.isDir() && walk.walked_folders.contains(folder_identity(entry_path))) {
                logger().warning("Skipped link to a folder added once already: " + entry_path);
                continue;
            }
            add_entry(folder_item, entry_path, walk);
        }
    } catch (const std::exception& error) {
        logger().error("Failed to scan directory " + folder_path + ": " + text_of(error));
    }
    walk.open_folders.remove(identity);
}

int ExtTreeView::add_dropped_urls(QStandardItem* target, const QList<QUrl>& urls, QWidget* message_parent)
{
    int added = 0;
    for (const QUrl& url : urls) {
        const QString path = without_trailing_separators(url.toLocalFile());
        if (path.isEmpty()) continue;
        const QString name = path.mid(path.lastIndexOf('/') + 1);

        if (!is_acceptable_entry_name(name)) {
            logger().warning("Refused dropped item with an unusable name: '" + name + "'");
            Dialogs::warning(message_parent, INVALID_NAME_TITLE, invalid_name_text(name));
            continue;
        }
        if (_check_name_exists(target, name)) {
            logger().warning("Item with name '" + name + "' already exists");
            Dialogs::warning(message_parent, "Duplicate Item",
                             "An item named '" + name +
                                 "' already exists in this location.\n\nPlease try one of the following:\n"
                                 "- Choose a different name\n- Select a different destination folder\n"
                                 "- Remove the existing item first");
            continue;
        }
        try {
            add_to_tree(target, path);
            ++added;
        } catch (const std::exception& error) {
            logger().error("Failed to add dropped item: " + text_of(error));
            Dialogs::critical(message_parent, "Error", "Failed to add " + name + ": " + text_of(error));
        }
    }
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
            QToolTip::showText(viewport()->mapToGlobal(help->pos()), plain_tooltip(text), viewport());
            return true;
        }
        QToolTip::hideText();
    }
    return QTreeView::viewportEvent(event);
}
