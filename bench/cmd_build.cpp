// vardex-bench build SRCDIR OUT [--joliet] [--rr] [--udf] [--volume ID]
// [--publisher ID] [--progress]: a new image whose root holds the contents
// of SRCDIR, written as the editor's save of a new image writes it: the save
// tree of the folder, run through the save worker on a thread of its own.
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "BenchCommand.h"
#include "iso/ISOHandler.h"
#include "SaveReport.h"
#include "workers/SaveRun.h"

namespace {

// The folder's entries as the editor's add puts them in the document: origin
// "added", the local path as path. Links to folders (which may loop) and
// anything that is neither file nor folder (a pipe would never end) are left
// out with a warning.
QList<TreeNodeRecord> added_entries(const QString& folder, const QString& iso_folder)
{
    QList<TreeNodeRecord> nodes;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        TreeNodeRecord node;
        node.name = entry.fileName();
        node.path = entry.absoluteFilePath();
        node.source = QStringLiteral("added");
        node.iso_path = iso_folder + QLatin1Char('/') + node.name;
        if (entry.isDir() && !entry.isSymLink()) {
            node.type = QStringLiteral("folder");
            node.children = added_entries(node.path, node.iso_path);
        } else if (entry.isFile()) {
            node.type = QStringLiteral("file");
        } else {
            const char* const what = entry.isDir() ? "a link to a folder" : "not a file or folder";
            std::fprintf(stderr, "warning: left out (%s): %s\n", what, one_line(node.path).toUtf8().constData());
            continue;
        }
        nodes << node;
    }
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
    info.tree_data.children = added_entries(source.absoluteFilePath(), QString());
    info.iso_info.volume_identifier = args.value(QStringLiteral("volume"));
    info.iso_info.publisher_identifier = args.value(QStringLiteral("publisher"));
    choose_trees(info, args.flag(QStringLiteral("joliet")), args.flag(QStringLiteral("rr")),
                 args.flag(QStringLiteral("udf")));

    save_and_report(make_handler(), info, args.flag(QStringLiteral("progress")));
}
