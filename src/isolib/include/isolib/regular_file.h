// Opening a file that must be a regular file, without ever blocking on one
// that is not: a FIFO or a device put where a file was expected would
// otherwise hang open() for good, out of reach of any cancel flag. Header
// only, so the library and the program share one definition.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace isolib {

struct RegularFile {
    int fd = -1;               // read-only, blocking again; the caller closes it
    int error = 0;             // errno of a failed open() or fstat()
    bool not_regular = false;  // it opened, but is a folder, FIFO, device or socket
    struct stat status {};
};

// Opens path read-only with O_NONBLOCK, checks that it is a regular file and
// clears O_NONBLOCK again. On failure fd is -1 and error or not_regular says
// why; status holds the file's type when not_regular is set.
inline RegularFile open_regular_file(const std::string& path, int extra_flags = 0)
{
    RegularFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extra_flags);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    if (::fstat(fd, &file.status) != 0) {
        file.error = errno;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(file.status.st_mode)) {
        file.not_regular = true;
        ::close(fd);
        return file;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        file.error = errno;
        ::close(fd);
        return file;
    }
    file.fd = fd;
    return file;
}

// What a file that is not a regular file is, for messages: "a folder",
// "a FIFO", "a device", "a socket", "a symbolic link" or "not a regular file".
inline const char* non_regular_kind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

}  // namespace isolib
