/*
 * Builds TreeNodeRecord trees from the listing of an image or from a local folder. original_nodes
 * and added_folder recurse through their source and leave iso_path empty. save_root then puts such
 * nodes under one root and derives the image paths of the whole tree from the names, so it comes
 * last.
 */
#include "SaveTrees.h"

#include <QDir>
#include <QFileInfo>

namespace {
void fill_iso_paths(TreeNodeRecord& node, const QString& parent_iso_path)
{
    for (TreeNodeRecord& child : node.children) {
        // The root passes an empty parent path, so its child "docs" gets "/docs" and a file in
        // that "/docs/a.txt".
        child.iso_path = parent_iso_path + QLatin1Char('/') + child.name;
        fill_iso_paths(child, child.iso_path);
    }
}
}  // namespace

TreeNodeRecord save_node(const QString& type, const QString& name, const QString& path, const QString& source,
                         QList<TreeNodeRecord> children)
{
    return TreeNodeRecord{name, type, path, source, QString(), std::move(children)};
}

TreeNodeRecord save_root(QList<TreeNodeRecord> children)
{
    TreeNodeRecord root = save_node(QStringLiteral("folder"), QStringLiteral("ROOT"), QStringLiteral("///"), QString(),
                                    std::move(children));
    // This needs the children in place; the root's own iso_path stays empty.
    fill_iso_paths(root, QString());
    return root;
}

QList<TreeNodeRecord> original_nodes(const QList<ListingRecord>& entries)
{
    QList<TreeNodeRecord> nodes;
    for (const ListingRecord& entry : entries)
        nodes << save_node(entry.is_dir ? QStringLiteral("folder") : QStringLiteral("file"), entry.name, entry.path,
                           QStringLiteral("original"), original_nodes(entry.children));
    return nodes;
}

TreeNodeRecord added_folder(const QString& local_folder)
{
    QList<TreeNodeRecord> children;
    for (const QFileInfo& entry :
         QDir(local_folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (entry.isDir())
            children << added_folder(entry.filePath());
        else
            children << save_node(QStringLiteral("file"), entry.fileName(), entry.filePath(), QStringLiteral("added"));
    }
    return save_node(QStringLiteral("folder"), QFileInfo(local_folder).fileName(), local_folder,
                     QStringLiteral("added"), children);
}
