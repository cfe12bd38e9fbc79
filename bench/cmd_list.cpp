// vardex-bench list IMAGE [--tree iso|joliet|rr|udf]: every entry below the
// root in pre-order, then the counts.
#include <charconv>
#include <cstdio>
#include <iterator>

#include "BenchCommand.h"
#include "iso/ISOHandler.h"

namespace {

// The lines of the entries are gathered and written some thousands at a
// time: a listing may hold hundreds of thousands.
constexpr qsizetype kWrittenAtOnce = qsizetype(1) << 16;

void write_lines(QString& lines)
{
    const QByteArray bytes = lines.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), bench_out());
    lines.resize(0);
}

void add_entries(QString& lines, const QList<ListingRecord>& entries)
{
    for (const ListingRecord& entry : entries) {
        if (entry.is_dir) {
            lines += u"d ";
        } else {
            char digits[24];
            const std::to_chars_result size = std::to_chars(std::begin(digits), std::end(digits), entry.size);
            lines += u"f ";
            lines += QLatin1StringView(digits, size.ptr);
            lines += u' ';
        }
        lines += one_line(entry.path);
        lines += u'\n';
        if (lines.size() >= kWrittenAtOnce) write_lines(lines);
        if (entry.is_dir) add_entries(lines, entry.children);
    }
}

void print_entries(const QList<ListingRecord>& entries)
{
    QString lines;
    add_entries(lines, entries);
    write_lines(lines);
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
