/*
 * Handles two kinds of path by text alone. In image paths a backslash counts as a separator, while
 * in local paths it is an ordinary character of a name. The local byte and display conversions are
 * left to entry_names.
 */
#include "iso/PathText.h"

#include "iso/EntryNames.h"

#include <QStringList>

namespace path_text {

QString normalize_image_path(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList pieces = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The split drops the leading empty piece too, so "/" is put back here; "." and ".." stay as
    // pieces.
    return QLatin1Char('/') + pieces.join(QLatin1Char('/'));
}

QString join_image_path(const QString& folder, const QString& name)
{
    QString joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined += folder;
    if (!folder.endsWith(QLatin1Char('/'))) joined += QLatin1Char('/');
    joined += name;
    if (joined.contains(QLatin1Char('\\'))) joined.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Must follow the backslash replacement: folder "\" and name "x" give "\/x", then "//x", and
    // here "/x".
    if (joined.startsWith(QLatin1String("//"))) joined.remove(0, 1);
    return joined;
}

namespace {
// True when normalising would change nothing: no empty, "." or ".." piece
// and no trailing "/" (the common case, answered without splitting).
bool is_normal_local_path(const QString& path)
{
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) return false;
    qsizetype piece_start = 0;
    // Runs one step past the end so that the last piece is checked like those before a "/".
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != QLatin1Char('/')) continue;
        const qsizetype length = i - piece_start;
        // An empty piece at i = 0 is just the leading "/" of an absolute path.
        if (length == 0 && i != 0) return false;  // "//"
        if (length == 1 && path[piece_start] == QLatin1Char('.')) return false;
        if (length == 2 && path[piece_start] == QLatin1Char('.') && path[piece_start + 1] == QLatin1Char('.'))
            return false;
        piece_start = i + 1;
    }
    return true;
}
}  // namespace

QString normalize_local_path(const QString& path)
{
    // Comes before the shortcut, which would return "" as it is.
    if (path.isEmpty()) return QStringLiteral(".");
    if (is_normal_local_path(path)) return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList kept;
    for (const QString& piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".")) continue;
        if (piece == QLatin1String("..")) {
            // Above the root ".." is dropped, but a relative path keeps it: "/../b" gives "/b",
            // "a/../../b" gives "../b".
            if (!kept.isEmpty() && kept.last() != QLatin1String("..")) kept.removeLast();
            else if (!absolute) kept.append(piece);
            continue;
        }
        kept.append(piece);
    }
    const QString joined = kept.join(QLatin1Char('/'));
    if (absolute) return QLatin1Char('/') + joined;
    // Pieces can cancel out entirely, as in "a/..".
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

QString join_local_path(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

std::string join_local_path(const std::string& folder, const std::string& name)
{
    // back() needs a non-empty string, hence the order; an empty folder gives "/" + name.
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + '/' + name;
}

QString local_parent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QStringLiteral(".");
    // Cutting at 0 would turn the parent of "/a" into "".
    if (slash == 0) return QStringLiteral("/");
    return path.left(slash);
}

QString local_name(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

std::string local_bytes(const QString& path) { return entry_names::encode_local_name(path); }

QString local_text(std::string_view bytes) { return entry_names::decode_local_name(bytes); }

// Goes through the bytes first, so the readable form is made from what the disk held.
QString readable_local(const QString& path) { return entry_names::decode_utf8_readable(local_bytes(path)); }

}  // namespace path_text
