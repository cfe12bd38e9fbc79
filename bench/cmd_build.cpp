// vardex-bench build SRCDIR OUT [--joliet] [--rr] [--udf] [--volume ID]
// [--publisher ID] [--progress]: a new image whose root holds the contents
// of SRCDIR, written as the editor's save of a new image writes it: the save
// tree of the folder, run through the save worker on a thread of its own.
#include <QFileInfo>

#include "BenchCommand.h"
#include "iso/EntryNames.h"
#include "iso/ISOHandler.h"
#include "iso/LocalWalk.h"
#include "SaveReport.h"
#include "workers/SaveRun.h"

namespace {

// The save tree of one walked entry and of everything below it.
TreeNodeRecord node_of(const LocalWalk& walk, qsizetype index, const QList<QList<qsizetype>>& children,
                       const QString& iso_folder)
{
    const WalkedEntry& entry = walk.entries.at(index);
    TreeNodeRecord node =
        save_tree_node(entry.name, entry.is_dir, entry.source_path, QStringLiteral("added"), iso_folder);
    for (const qsizetype child : children.at(index)) node.children << node_of(walk, child, children, node.iso_path);
    return node;
}

// The folder's entries as the editor's add puts them in the document:
// origin "added", the local path as path, taken by the editor's own walk of
// local paths. What the walk leaves out is named on standard error.
QList<TreeNodeRecord> added_entries(const QString& folder)
{
    const LocalWalk walk = walk_folder_contents(folder);
    for (const SkippedEntry& skipped : walk.skipped)
        print_warning(QStringLiteral("left out (") + skipped.reason + QStringLiteral("): ") +
                      entry_names::printable(skipped.path));

    QList<QList<qsizetype>> children(walk.entries.size());
    QList<qsizetype> top;
    for (qsizetype i = 0; i < walk.entries.size(); ++i) {
        const qsizetype parent = walk.entries.at(i).parent;
        (parent < 0 ? top : children[parent]) << i;
    }
    QList<TreeNodeRecord> nodes;
    for (const qsizetype index : top) nodes << node_of(walk, index, children, QString());
    return nodes;
}

}  // namespace

void run_build(const BenchArgs& args)
{
    const QFileInfo source(args.positional.at(0));
    if (!source.isDir()) throw BenchError(QStringLiteral("not a folder: ") + args.positional.at(0));

    SaveInfo info;
    info.output_file = QFileInfo(args.positional.at(1)).absoluteFilePath();
    info.tree_data = save_tree_root();
    info.tree_data.children = added_entries(source.absoluteFilePath());
    info.iso_info.volume_identifier = args.value(QStringLiteral("volume"));
    info.iso_info.publisher_identifier = args.value(QStringLiteral("publisher"));
    choose_trees(info, args.flag(QStringLiteral("joliet")), args.flag(QStringLiteral("rr")),
                 args.flag(QStringLiteral("udf")));

    save_and_report(make_handler(), info, args.flag(QStringLiteral("progress")));
}
