/*
 * Finds the file on disk that a dialog's path text stands for when that text, turned back into
 * bytes, leads nowhere. The path is rebuilt piece by piece from the root or the working directory:
 * a piece that exists as written is taken as it is, and otherwise its folder is listed for the one
 * name that decodes to the same text. Each step needs the bytes found by the one before.
 */
#include "iso/ChosenLocalPath.h"

#include "iso/PathText.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <string>

namespace {

bool exists(const std::string& bytes)
{
    struct stat status {};
    return ::lstat(bytes.c_str(), &status) == 0;
}

// The one name in `folder` that a dialog shows as `shown`; nullopt when there
// is none, or more than one.
std::optional<std::string> name_shown_as(const std::string& folder, const QString& shown)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    bool ambiguous = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (QFile::decodeName(name.c_str()) != shown) continue;
        // A second match makes the name ambiguous, and reading on after the first is what reveals
        // it.
        ambiguous = ambiguous || found.has_value();
        found = name;
    }
    ::closedir(dir);
    if (ambiguous) return std::nullopt;
    return found;
}

}  // namespace

QString found_chosen_path(const QString& chosen)
{
    if (chosen.isEmpty() || exists(path_text::local_bytes(chosen))) return chosen;

    const bool absolute = chosen.startsWith(QLatin1Char('/'));
    std::string bytes = absolute ? "/" : "";
    for (const QString& piece : chosen.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const std::string piece_bytes = path_text::local_bytes(piece);
        std::string next = bytes.empty() ? piece_bytes : path_text::join_local_path(bytes, piece_bytes);
        if (!exists(next)) {
            const std::optional<std::string> name = name_shown_as(bytes, piece);
            // One piece with no single match gives up the whole path, so a half-rebuilt one is
            // never returned.
            if (!name) return chosen;
            next = bytes.empty() ? *name : path_text::join_local_path(bytes, *name);
        }
        bytes = std::move(next);
    }
    return path_text::local_text(bytes);
}
