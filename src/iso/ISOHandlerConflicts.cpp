// The extraction conflict check: which local paths an extraction of some
// entries into a folder would overwrite. Reads only; creates nothing.
#include "iso/ISOHandler.h"

#include <QFileInfo>

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"
#include "iso/PathText.h"

using handler_support::logger;

namespace {

bool exists_locally(const QString& path)
{
    // A dangling link is something that stands there, too.
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is missing; isSymLink() looks at the
    // link itself.
    return info.exists() || info.isSymLink();
}

QString last_name_of(const QString& path)
{
    // "/docs/sub/" gives "sub", a name without any slash is returned whole, and "/" gives an empty
    // text.
    QString trimmed = path;
    while (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Appends the conflicts below one folder. A folder that cannot be read is
// logged and adds what was found before; its parent goes on.
void collect_conflicts(isolib::ImageLibrary& library, isolib::Tree tree, const QString& iso_path,
                       const QString& target_path, int depth, QStringList& conflicts)
{
    // The try covers one folder, the depth check included, so a folder nested too deep is logged
    // and left out like an unreadable one. Conflicts already appended stay in the caller's list.
    try {
        if (depth > handler_support::kMaxFolderDepth)
            throw std::runtime_error("folders nest deeper than " + std::to_string(handler_support::kMaxFolderDepth) +
                                     " levels");
        for (const isolib::RecordPtr& child : library.list_children({tree, iso_path.toStdString()})) {
            if (!child || child->is_dot() || child->is_dotdot()) continue;
            const QString name = entry_names::record_name(*child);
            // Never extracted: names that cannot stand, links and special files.
            if (!entry_names::unsafe_name_reason(name).isEmpty() || child->is_symlink() || child->is_special())
                continue;
            const QString local = path_text::normalize_local_path(path_text::join_local_path(target_path, name));
            const QString child_iso = path_text::join_image_path(iso_path, name);
            // A folder is not reported itself, even when it exists locally; only the files below
            // it can be conflicts.
            if (child->is_dir()) collect_conflicts(library, tree, child_iso, local, depth + 1, conflicts);
            else if (exists_locally(local)) conflicts.append(local);
        }
    } catch (...) {
        logger().error(QStringLiteral("Failed to check directory conflicts: ") + handler_support::current_error_text());
    }
}

}  // namespace

// Gives null both for a failed look-up and for a closed handler, with the reason logged, so
// callers need only test the pointer.
isolib::RecordPtr ISOHandler::_get_record(const QString& path)
{
    try {
        if (!iso) throw std::runtime_error("The image handler has been closed");
        return iso->get_record({active_tree(), path.toStdString()});
    } catch (...) {
        logger().error(QStringLiteral("Failed to get record for path ") + entry_names::printable(path) + QStringLiteral(": ") +
                       handler_support::current_error_text());
        return nullptr;
    }
}

QStringList ISOHandler::_check_directory_conflicts(const QString& iso_path, const QString& target_path)
{
    QStringList conflicts;
    if (!iso) {
        logger().error(QStringLiteral("Failed to check directory conflicts: The image handler has been closed"));
        return conflicts;
    }
    // Depth counts from the root of the image, not from the folder asked about, so the limit falls
    // at the same level wherever the check starts: "/a/b" starts at 2 and its subfolders are
    // checked at 3.
    const int depth = int(iso_path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
    collect_conflicts(*iso, active_tree(), iso_path, target_path, depth, conflicts);
    return conflicts;
}

// Conflicts are listed in the order of `source_paths`, and a source given twice has its conflicts
// listed twice.
ConflictCheckResult ISOHandler::check_conflicts(const QStringList& source_paths, const QString& target_dir)
{
    try {
        ConflictCheckResult result;
        for (const QString& source : source_paths) {
            const isolib::RecordPtr record = _get_record(source);
            // A source that cannot be found adds no conflict and does not stop the check;
            // _get_record has logged it.
            if (!record) continue;
            // A source is checked under its last name only: "/docs/a.txt" is looked for as "a.txt"
            // directly in `target_dir`, without "docs".
            const QString local = path_text::join_local_path(target_dir, last_name_of(source));
            if (record->is_dir()) result.conflicts += _check_directory_conflicts(source, local);
            else if (exists_locally(local)) result.conflicts.append(local);
        }
        // Set after the loop, so the flag and the list cannot disagree.
        result.has_conflicts = !result.conflicts.isEmpty();
        return result;
    } catch (...) {
        logger().error(QStringLiteral("Failed to check conflicts: ") + handler_support::current_error_text());
        throw;
    }
}
