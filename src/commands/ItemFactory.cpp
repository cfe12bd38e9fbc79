/*
 * Builds standard items for the document tree, filling in the icon, kind, path, tooltip and origin
 * through data roles. The three public makers choose the path, icon source and origin, then go
 * through one private builder, so an item carries the same basic roles wherever it came from.
 * Callers own the returned item until they release it into a parent.
 */
#include "commands/ItemFactory.h"

#include "iso/PathText.h"
#include "ui/DocumentItems.h"
#include "ui/ExIconProvider.h"
#include "ui/ExtViews.h"
#include "ui/ItemRoles.h"
#include "workers/WorkerRecords.h"

#include <QFileInfo>
#include <QStandardItem>
#include <QStyle>

// The factory keeps a reference to the tree, so it must not outlive it.
ItemFactory::ItemFactory(const ExtTreeView& tree)
    : tree_(tree), folder_icon_(tree.style()->standardIcon(QStyle::SP_DirIcon))
{
}

std::unique_ptr<QStandardItem> ItemFactory::entry(const QString& name, bool is_folder, const QString& path,
                                                  const QString& icon_path, const QString& origin) const
{
    auto item = std::make_unique<QStandardItem>(name);
    // Only a file reads icon_path; a folder takes the icon fetched at construction, which is why
    // created_folder can pass an empty one.
    item->setIcon(is_folder ? folder_icon_ : tree_.icon_provider->icon(QFileInfo(icon_path)));
    item->setData(is_folder ? QStringLiteral("folder") : QStringLiteral("file"), ITEM_KIND_ROLE);
    item->setData(path, ITEM_PATH_ROLE);
    item->setData(item_tooltip_text(name, is_folder, path_text::readable_local(path)), ITEM_TOOLTIP_ROLE);
    item->setData(origin, ITEM_ORIGIN_ROLE);
    return item;
}

std::unique_ptr<QStandardItem> ItemFactory::image_entry(const QString& name, bool is_folder,
                                                        const QString& path) const
{
    // The icon comes from the bare name: entries of the image never touch the local disk.
    return entry(name, is_folder, path, name, QStringLiteral("original"));
}

std::unique_ptr<QStandardItem> ItemFactory::added_entry(const AddedItemRecord& record) const
{
    const QString local_path = normalised_local_path(record.source_path);
    auto item = entry(record.name, record.is_dir, local_path, local_path, QStringLiteral("added"));
    // The item's path is the local source, so the place in the image needs a role of its own.
    item->setData(record.target_path, ITEM_TARGET_PATH_ROLE);
    return item;
}

std::unique_ptr<QStandardItem> ItemFactory::created_folder(const QString& name, const QString& path) const
{
    auto item = entry(name, true, path, QString(), QStringLiteral("added"));
    item->setData(true, ITEM_CREATED_ROLE);
    return item;
}
