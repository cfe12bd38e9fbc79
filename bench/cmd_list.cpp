// vardex-bench list IMAGE [--tree iso|joliet|rr|udf]: every entry below the
// root in pre-order, then the counts.
#include "BenchCommand.h"
#include "iso/ISOHandler.h"

namespace {

void print_entries(const QList<ListingRecord>& entries)
{
    for (const ListingRecord& entry : entries) {
        if (entry.is_dir) {
            print_line(QStringLiteral("d ") + one_line(entry.path));
            print_entries(entry.children);
        } else {
            print_line(QStringLiteral("f ") + QString::number(entry.size) + QLatin1Char(' ') + one_line(entry.path));
        }
    }
}

}  // namespace

void run_list(const BenchArgs& args)
{
    const std::shared_ptr<ISOHandler> handler = make_handler();
    OpenIsoResult result = handler->open_iso(args.positional.at(0));
    if (args.has_value(QStringLiteral("tree"))) {
        handler->use_tree(parse_tree(args.value(QStringLiteral("tree"))));
        result.entries = handler->_get_directory_contents(QStringLiteral("/"));
        const ItemCounts counts = ISOHandler::_count_items(result.entries);
        result.file_count = counts.files;
        result.dir_count = counts.dirs;
    }
    print_image_notes(*handler);
    print_entries(result.entries);
    print_line(QStringLiteral("files %1 dirs %2").arg(result.file_count).arg(result.dir_count));
}
