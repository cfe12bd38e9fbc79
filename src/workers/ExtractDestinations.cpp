/*
 * Builds each entry's local path from the last component of its base path, its relative path and,
 * for a file, its own name, checking the names before they are joined. Results are kept by entry
 * index. A file in the same folder as the last one worked out whole reuses that folder and prefix,
 * so runs of neighbouring files cost one check and one join each.
 */
#include "workers/ExtractDestinations.h"

#include <QVarLengthArray>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "iso/EntryNames.h"
#include "iso/PathText.h"

namespace {

bool is_file(const ExtractItemInfo& item) { return item.type == QLatin1String("file"); }

// A name that can only ever name one entry inside its folder.
QStringView checked_name(QStringView name)
{
    // Plain names pass on this quick test; the others are refused only if unsafe_name_reason gives
    // a reason.
    const bool plain = !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
                       !name.contains(u'\\') && !name.contains(QChar(0));
    if (!plain && !entry_names::unsafe_name_reason(name.toString()).isEmpty())
        throw std::runtime_error(
            (QStringLiteral("Unsafe name in the image: \"") + entry_names::printable(name.toString()) +
             QLatin1Char('"'))
                .toStdString());
    return name;
}

// Whether two files go into one folder: below the same base, by the same
// relative folder.
bool in_one_folder(const ExtractItemInfo& a, const ExtractItemInfo& b)
{
    // Without a slash lastIndexOf gives -1, raised to 0 here, so the folder part is empty.
    const auto folder_part = [](const QString& relative) {
        return QStringView(relative).left(std::max<qsizetype>(0, relative.lastIndexOf(QLatin1Char('/'))));
    };
    // Emptiness is compared too: "" and "a.txt" both have an empty folder part, yet with base
    // "/docs" and target "/out" the first file lands in "/out", the second in "/out/docs".
    return a.base_path == b.base_path && a.relative_path.isEmpty() == b.relative_path.isEmpty() &&
           folder_part(a.relative_path) == folder_part(b.relative_path);
}

}  // namespace

ExtractDestinations::ExtractDestinations(const QList<ExtractItemInfo>& items, QString target_dir)
    : items_(items), target_dir_(std::move(target_dir)), destinations_(std::size_t(items.size()))
{
}

QString ExtractDestinations::of(const ExtractItemInfo& item, const QString& target_dir)
{
    // For a file "b.txt" with base "/docs", relative path "a/b.txt" and target "/out", the parts
    // are docs, a, b.txt and the result is "/out/docs/a/b.txt".
    QVarLengthArray<QStringView, 16> parts;
    if (!item.base_path.isEmpty())
        parts.append(QStringView(item.base_path).mid(item.base_path.lastIndexOf(QLatin1Char('/')) + 1));
    if (!item.relative_path.isEmpty())
        for (const QStringView part : QStringView(item.relative_path).tokenize(u'/')) parts.append(part);
    for (const QStringView part : parts) checked_name(part);
    if (is_file(item)) {
        // A file lands under its own name, never beside the target folder.
        if (!parts.isEmpty()) parts.removeLast();
        parts.append(checked_name(item.name));
    }
    QString destination = target_dir;
    for (const QStringView part : parts) {
        if (!destination.endsWith(QLatin1Char('/'))) destination += QLatin1Char('/');
        destination += part;
    }
    return destination;
}

bool ExtractDestinations::lies_below(const QString& path, const QString& folder)
{
    // The character after the prefix must be a slash, so "/a/bc" is not below "/a/b"; nor is a
    // folder below itself.
    return path.size() > folder.size() && path.startsWith(folder) &&
           (folder.endsWith(QLatin1Char('/')) || path.at(folder.size()) == QLatin1Char('/'));
}

const ExtractDestinations::Destination& ExtractDestinations::at(int index)
{
    Destination& destination = destinations_.at(std::size_t(index));
    // An empty path marks an entry not worked out yet. A name that throws leaves it empty, so
    // asking again throws again.
    if (!destination.path.isEmpty()) return destination;
    const ExtractItemInfo& item = items_.at(index);
    // The shared folder's parts were checked when last_file_ was worked out; only the file's own
    // name still needs it.
    if (is_file(item) && last_file_ && in_one_folder(item, *last_file_)) {
        // Files of one folder differ only in their own name.
        destination.name = checked_name(item.name).toString();
        destination.folder = last_file_folder_;
        destination.path = last_file_prefix_ + destination.name;
        return destination;
    }
    QString path = of(item, target_dir_);
    destination.folder = path_text::local_parent(path);
    destination.name = path_text::local_name(path);
    destination.path = std::move(path);
    if (is_file(item)) {
        last_file_ = &item;
        last_file_folder_ = destination.folder;
        last_file_prefix_ = destination.path.left(destination.path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return destination;
}
