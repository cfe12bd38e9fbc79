/*
 * Reads a file's identity, size and modification time with one stat() call, so a stamp's fields
 * come from one look.
 */
#include "iso/FileStamp.h"

#include <sys/stat.h>

std::optional<FileStamp> file_stamp(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileStamp{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::int64_t(status.st_size),
                     std::int64_t(status.st_mtim.tv_sec), std::int64_t(status.st_mtim.tv_nsec)};
}
