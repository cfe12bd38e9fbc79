/*
 * Opens folders as descriptors, making the missing ones. open_folder() lets walk_path() resolve
 * the caller's path up to its last piece, then makes and opens that piece itself.
 * open_folder_below() starts from there and goes down one name at a time through open_subfolder(),
 * each step relative to the descriptor of the one before. Each final open goes through
 * open_directory(), which refuses links.
 */
#include "iso/SafeFiles.h"

#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "iso/EntryNames.h"
#include "iso/PathText.h"
#include "iso/SystemFailure.h"
#include "isolib/path_walk.h"

namespace safe_files {
namespace {

// A file stands at `at`, on the way to the folder `path` or at it.
[[noreturn]] void fail_as_a_file_stands(const QString& path, const std::string& at)
{
    throw std::runtime_error(
        QStringLiteral("Cannot create folder '%1': '%2' is a file")
            .arg(entry_names::printable(path), entry_names::printable(path_text::local_text(at)))
            .toStdString());
}

}  // namespace

int open_directory(int at, const char* name)
{
    int fd;
    // A signal can interrupt the open before it has done anything, so only EINTR is tried again;
    // any other errno is left for the caller to read.
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

UniqueFd open_folder(const QString& path)
{
    const isolib::PathEnd end = isolib::walk_path(path_text::local_bytes(path), isolib::MissingFolders::make);
    if (!end.refusal.empty())
        throw std::runtime_error(
            QStringLiteral("Cannot open folder '%1': %2")
                .arg(entry_names::printable(path), entry_names::printable(path_text::local_text(end.refusal)))
                .toStdString());
    // Tested before the general errors so that the message names the piece of the path that is a
    // file, not just the whole path.
    if (end.error == ENOTDIR) fail_as_a_file_stands(path, end.error_path);
    if (end.error_making) fail(QStringLiteral("Cannot create folder"), path_text::local_text(end.error_path), end.error);
    if (end.error != 0) fail(QStringLiteral("Cannot open folder"), path, end.error);
    if (end.exists && !S_ISDIR(end.status.st_mode)) fail_as_a_file_stands(path, end.path);
    // EEXIST is no failure: someone else may have made the folder since the walk. The open below
    // decides whether it really is one.
    if (!end.exists && ::mkdirat(end.folder.get(), end.name.c_str(), 0777) != 0 && errno != EEXIST)
        fail(QStringLiteral("Cannot create folder"), path, errno);
    const int fd = open_directory(end.folder.get(), end.name.c_str());
    if (fd < 0) fail(QStringLiteral("Cannot open folder"), path, errno);
    return UniqueFd(fd);
}

UniqueFd open_subfolder(int parent, const QString& name, const QString& shown_path)
{
    const std::string bytes = path_text::local_bytes(name);
    int fd = open_directory(parent, bytes.c_str());
    if (fd >= 0) return UniqueFd(fd);
    // Only a name with nothing at it leads here; a dangling link gives another error, so no folder
    // is made for it.
    if (errno == ENOENT) {
        if (::mkdirat(parent, bytes.c_str(), 0777) != 0 && errno != EEXIST)
            fail(QStringLiteral("Cannot create folder"), shown_path, errno);
        fd = open_directory(parent, bytes.c_str());
        if (fd >= 0) return UniqueFd(fd);
    }
    // errno comes from the first open, or from the second when the folder was just made, so no
    // call that may change it can go in between.
    if (errno == ELOOP || errno == ENOTDIR)
        throw std::runtime_error(
            QStringLiteral("Cannot create folder '%1': a file or a link stands there")
                .arg(entry_names::printable(shown_path))
                .toStdString());
    fail(QStringLiteral("Cannot create folder"), shown_path, errno);
}

UniqueFd open_folder_below(const QString& base, const QString& folder)
{
    UniqueFd current = open_folder(base);
    QString path = base;
    // `folder` must begin with the text of `base`, which is not checked here. With "/out" and
    // "/out/a//b" the pieces are "a" and "b"; with both equal there are none and the base itself
    // is returned.
    for (const QString& part : folder.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        current = open_subfolder(current.get(), part, path);
    }
    return current;
}

}  // namespace safe_files
