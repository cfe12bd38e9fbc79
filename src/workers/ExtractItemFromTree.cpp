// The extract record of a document item; kept apart from the other records,
// which need no item model.
#include <QStandardItem>
#include <QStringList>

#include "ui/ItemRoles.h"
#include "workers/WorkerRecords.h"

ExtractItemInfo ExtractItemInfo::from_tree_item(const QStandardItem* item, const QStandardItem* root_item,
                                                const QStandardItem* base_item)
{
    ExtractItemInfo info;
    info.is_added = item->data(ITEM_ORIGIN_ROLE).toString() == QLatin1String("added");
    info.path = item->data(ITEM_PATH_ROLE).toString();

    const QStandardItem* stop_item = base_item ? base_item : root_item;
    QStringList parts;
    for (const QStandardItem* current = item; current && current != stop_item; current = current->parent())
        parts.prepend(current->text());
    info.relative_path = parts.join(QLatin1Char('/'));

    info.base_path = base_item ? base_item->data(ITEM_PATH_ROLE).toString() : QString();
    info.name = item->text();
    info.type = item->data(ITEM_KIND_ROLE).toString();
    // A folder made in the editor carries its own mark; whether its path
    // happens to exist on this disk says nothing about it.
    info.is_created = item->data(ITEM_CREATED_ROLE).toBool();
    return info;
}
