// vardex-bench list IMAGE [--tree iso|joliet|rr|udf]: every entry below the
// root in pre-order, then the counts.
#include <charconv>
#include <cstdio>
#include <iterator>

#include "BenchCommand.h"
#include "iso/ISOHandler.h"

namespace {

// Writes a folder's line before going down into its children, which gives the pre-order. All
// levels share one batch.
void add_entries(BatchedLines& lines, const QList<ListingRecord>& entries)
{
    for (const ListingRecord& entry : entries) {
        QString& text = lines.text();
        if (entry.is_dir) {
            text += u"d ";
        } else {
            // Enough for any 64-bit number, which needs 20 characters at most. to_chars() adds no
            // terminating zero, so the text ends at size.ptr.
            char digits[24];
            const std::to_chars_result size = std::to_chars(std::begin(digits), std::end(digits), entry.size);
            text += u"f ";
            text += QLatin1StringView(digits, size.ptr);
            text += u' ';
        }
        text += one_line(entry.path);
        text += u'\n';
        lines.line_ended();
        if (entry.is_dir) add_entries(lines, entry.children);
    }
}

void print_entries(const QList<ListingRecord>& entries)
{
    // Local to this function so that its destructor writes the last lines before run_list() prints
    // the counts.
    BatchedLines lines(bench_out());
    add_entries(lines, entries);
}

}  // namespace

void run_list(const BenchArgs& args)
{
    const std::shared_ptr<ISOHandler> handler = make_handler();
    OpenIsoResult result = handler->open_iso(args.positional.at(0));
    if (args.has_value(QStringLiteral("tree"))) {
        handler->use_tree(parse_tree(args.value(QStringLiteral("tree"))));
        // The entries and counts from open_iso() belong to the tree chosen at opening, so both are
        // replaced after use_tree().
        result.entries = handler->_get_directory_contents(QStringLiteral("/"));
        const ItemCounts counts = ISOHandler::_count_items(result.entries);
        result.file_count = counts.files;
        result.dir_count = counts.dirs;
    }
    print_image_notes(*handler);
    print_entries(result.entries);
    print_line(QStringLiteral("files %1 dirs %2").arg(result.file_count).arg(result.dir_count));
}
