// Makes the document's items for the commands: entries read from an image,
// entries of the background add and folders made with "Create Folder". Icons
// come from the tree view (its style's folder icon, its icon provider).
#pragma once

#include <QIcon>
#include <QString>

#include <memory>

class ExtTreeView;
class QStandardItem;
struct AddedItemRecord;

class ItemFactory {
public:
    explicit ItemFactory(const ExtTreeView& tree);

    // An entry of the opened image: origin "original", its image path.
    std::unique_ptr<QStandardItem> image_entry(const QString& name, bool is_folder, const QString& path) const;

    // An entry of the background add: origin "added", its normalised local
    // path and the key it will have in the image.
    std::unique_ptr<QStandardItem> added_entry(const AddedItemRecord& record) const;

    // A folder made with "Create Folder": origin "added", marked as created.
    std::unique_ptr<QStandardItem> created_folder(const QString& name, const QString& path) const;

private:
    std::unique_ptr<QStandardItem> entry(const QString& name, bool is_folder, const QString& path,
                                         const QString& icon_path, const QString& origin) const;

    const ExtTreeView& tree_;
    const QIcon folder_icon_;
};
