#include "iso/SafeFiles.h"

#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "iso/PathText.h"
#include "iso/SystemFailure.h"

namespace safe_files {

int open_directory(int at, const char* name)
{
    int fd;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

UniqueFd open_folder(const QString& path)
{
    const std::string bytes = path_text::local_bytes(path);
    int fd = ::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != ENOENT && errno != ENOTDIR) fail(QStringLiteral("Cannot open folder"), path, errno);

    // Make every missing folder from the top down; a file standing on the
    // way is named.
    std::string prefix;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t slash = bytes.find('/', start);
        if (slash == std::string::npos) slash = bytes.size();
        prefix = bytes.substr(0, slash);
        start = slash + 1;
        if (prefix.empty()) continue;
        if (::mkdir(prefix.c_str(), 0777) == 0) continue;
        if (errno != EEXIST) fail(QStringLiteral("Cannot create folder"), path_text::local_text(prefix), errno);
        struct stat existing {};
        if (::stat(prefix.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode))
            throw std::runtime_error(QStringLiteral("Cannot create folder '%1': '%2' is a file")
                                         .arg(path, path_text::local_text(prefix))
                                         .toStdString());
    }
    fd = ::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(QStringLiteral("Cannot create folder"), path, errno);
    return UniqueFd(fd);
}

UniqueFd open_subfolder(int parent, const QString& name, const QString& shown_path)
{
    const std::string bytes = path_text::local_bytes(name);
    int fd = open_directory(parent, bytes.c_str());
    if (fd >= 0) return UniqueFd(fd);
    if (errno == ENOENT) {
        if (::mkdirat(parent, bytes.c_str(), 0777) != 0 && errno != EEXIST)
            fail(QStringLiteral("Cannot create folder"), shown_path, errno);
        fd = open_directory(parent, bytes.c_str());
        if (fd >= 0) return UniqueFd(fd);
    }
    if (errno == ELOOP || errno == ENOTDIR)
        throw std::runtime_error(
            QStringLiteral("Cannot create folder '%1': a file or a link stands there").arg(shown_path).toStdString());
    fail(QStringLiteral("Cannot create folder"), shown_path, errno);
}

UniqueFd open_folder_below(const QString& base, const QString& folder)
{
    UniqueFd current = open_folder(base);
    QString path = base;
    for (const QString& part : folder.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        current = open_subfolder(current.get(), part, path);
    }
    return current;
}

}  // namespace safe_files
