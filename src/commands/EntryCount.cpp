#include "commands/EntryCount.h"

#include <QDir>
#include <QFileInfo>

namespace entry_count {
namespace {

// Walks the folder top-down without entering symbolic links to folders found
// beneath it and skipping folders that cannot be read. Adds to `count` what
// `counts` says of each entry until `limit` is reached.
template <typename CountsEntry>
void walk(const QString& folder, qsizetype& count, qsizetype limit, const CountsEntry& counts)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (count >= limit) return;
        const bool is_folder = entry.isDir();
        count += counts(is_folder);
        if (is_folder && !entry.isSymLink()) walk(entry.filePath(), count, limit, counts);
    }
}

}  // namespace

qsizetype for_files(const QStringList& chosen_paths, qsizetype limit)
{
    qsizetype count = 0;
    for (const QString& path : chosen_paths) {
        if (count >= limit) break;
        ++count;
        if (QFileInfo(path).isDir()) walk(path, count, limit, [](bool is_folder) { return is_folder ? 0 : 1; });
    }
    return std::min(count, limit);
}

qsizetype for_folder(const QString& folder, qsizetype limit)
{
    qsizetype count = 1;
    walk(folder, count, limit, [](bool) { return 1; });
    return std::min(count, limit);
}

}  // namespace entry_count
