#include "iso/LocalFileFacts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "iso/PathText.h"

namespace {

constexpr unsigned kMostThreads = 8;
constexpr qsizetype kFilesPerThread = 256;  // fewer files are looked at on the caller's thread

QString unreadable(int error)
{
    if (error == EACCES || error == EPERM) return QStringLiteral("cannot be read (permission denied)");
    return QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

LocalFileFacts local_file_facts(const QString& path)
{
    const std::string bytes = path_text::local_bytes(path);
    struct stat status {};
    if (::stat(bytes.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {QStringLiteral("no longer exists on disk")};
        return {unreadable(errno)};
    }
    if (S_ISDIR(status.st_mode)) return {QStringLiteral("not carried over: a folder stands there now")};
    if (!S_ISREG(status.st_mode)) return {QStringLiteral("not carried over: special file")};
    if (::access(bytes.c_str(), R_OK) != 0) return {unreadable(errno)};
    return {QString(), std::uint64_t(status.st_size), std::int64_t(status.st_mtim.tv_sec)};
}

QList<LocalFileFacts> local_file_facts(const QStringList& paths)
{
    QList<LocalFileFacts> facts(paths.size());
    LocalFileFacts* const out = facts.data();
    std::atomic<qsizetype> next{0};
    const auto look = [&] {
        for (qsizetype i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();)
            out[i] = local_file_facts(paths.at(i));
    };
    const unsigned threads = unsigned(std::clamp<qsizetype>(paths.size() / kFilesPerThread, 0,
                                                            std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads)));
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(look);
        } catch (const std::system_error&) {
            break;  // the threads there are do the work
        }
    }
    look();
    return facts;
}
