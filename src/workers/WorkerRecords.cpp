#include "workers/WorkerRecords.h"

#include <QStandardItem>
#include <QStringList>

#include "ui/ItemRoles.h"

CreatedItemRecord CreatedItemRecord::root()
{
    CreatedItemRecord record;
    record.name = QStringLiteral("ROOT");
    record.type = QStringLiteral("folder");
    record.path = QStringLiteral("///");
    record.is_dir = true;
    record.is_root = true;
    return record;
}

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

void register_worker_meta_types()
{
    static const bool registered = [] {
        qRegisterMetaType<CreatedItemRecord>();
        qRegisterMetaType<AddItemInfo>();
        qRegisterMetaType<AddInfo>();
        qRegisterMetaType<AddedItemRecord>();
        qRegisterMetaType<ExtractItemInfo>();
        qRegisterMetaType<ExtractInfo>();
        qRegisterMetaType<SaveInfo>();
        return true;
    }();
    (void)registered;
}
