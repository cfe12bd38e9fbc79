// vardex-bench resave IMAGE OUT [--joliet] [--rr] [--udf] [--progress]: opens
// IMAGE and saves all of its entries as a new image OUT, as the editor's
// save of an opened image does: through the save worker on a thread of its
// own, the files' data copied from IMAGE itself. Without a tree flag the new
// image keeps the trees IMAGE has.
#include <QFileInfo>

#include <cstdio>

#include "BenchCommand.h"
#include "iso/ISOHandler.h"
#include "SaveReport.h"
#include "workers/SaveRun.h"

namespace {

// The image's entries as the editor's open puts them in the document: origin
// "original", the image path as path.
QList<TreeNodeRecord> original_entries(const QList<ListingRecord>& entries, const QString& iso_folder)
{
    QList<TreeNodeRecord> nodes;
    for (const ListingRecord& entry : entries) {
        TreeNodeRecord node =
            save_tree_node(entry.name, entry.is_dir, entry.path, QStringLiteral("original"), iso_folder);
        node.children = original_entries(entry.children, node.iso_path);
        nodes << node;
    }
    return nodes;
}

}  // namespace

void run_resave(const BenchArgs& args)
{
    const QString image = QFileInfo(args.positional.at(0)).absoluteFilePath();
    const std::shared_ptr<ISOHandler> handler = make_handler();
    const OpenIsoResult opened = handler->open_iso(image);
    handler->update_iso_formats();
    print_image_notes(*handler);

    SaveInfo info;
    info.output_file = QFileInfo(args.positional.at(1)).absoluteFilePath();
    info.tree_data = save_tree_root();
    info.tree_data.children = original_entries(opened.entries, QString());
    info.iso_info = handler->iso_info;
    info.original_iso = image;

    const bool joliet = args.flag(QStringLiteral("joliet"));
    const bool rr = args.flag(QStringLiteral("rr"));
    const bool udf = args.flag(QStringLiteral("udf"));
    if (joliet || rr || udf)
        choose_trees(info, joliet, rr, udf);
    else
        choose_trees(info, handler->has_joliet, handler->has_rr, handler->has_udf);

    save_and_report(handler, info, args.flag(QStringLiteral("progress")));
}
