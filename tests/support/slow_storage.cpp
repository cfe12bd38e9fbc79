// Loaded with LD_PRELOAD into a program under test, makes its disk behave
// like slow or simple storage:
// - VARDEX_SLOW_WRITES_US_PER_MIB: each write, pwrite or copy_file_range into
//   a regular file first sleeps for so many microseconds per MiB it carries
//   (at least one MiB's worth, so that many small files are slowed too).
//   Writes to terminals, pipes and sockets go at full speed.
// - VARDEX_NO_TMPFILE=1: unnamed temporary files (O_TMPFILE) are refused, as
//   on vfat, exFAT or NFS.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

namespace {

std::uint64_t delay_per_mib()
{
    static const std::uint64_t value = [] {
        const char* text = std::getenv("VARDEX_SLOW_WRITES_US_PER_MIB");
        return text ? std::strtoull(text, nullptr, 10) : 0ULL;
    }();
    return value;
}

void slow_down(int fd, std::size_t bytes)
{
    const std::uint64_t per_mib = delay_per_mib();
    struct stat status {};
    if (per_mib == 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
    const std::uint64_t mib = bytes / (1U << 20) + 1;
    const std::uint64_t us = per_mib * mib;
    const timespec pause{time_t(us / 1000000), long(us % 1000000) * 1000};
    ::nanosleep(&pause, nullptr);
}

bool refuse_unnamed(int flags)
{
#if defined(O_TMPFILE)
    static const bool refused = std::getenv("VARDEX_NO_TMPFILE") != nullptr;
    return refused && (flags & O_TMPFILE) == O_TMPFILE;
#else
    (void)flags;
    return false;
#endif
}

template <class Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using OpenAt = int (*)(int, const char*, int, ...);

int open_at(OpenAt real, int folder, const char* path, int flags, va_list arguments)
{
    if (refuse_unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const bool has_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    return has_mode ? real(folder, path, flags, mode_t(va_arg(arguments, int))) : real(folder, path, flags);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t length)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    slow_down(fd, length);
    return real(fd, data, length);
}

ssize_t pwrite(int fd, const void* data, size_t length, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    slow_down(fd, length);
    return real(fd, data, length, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t length, off64_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    slow_down(fd, length);
    return real(fd, data, length, offset);
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length, unsigned flags)
{
    static const auto real =
        next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
    slow_down(out, length);
    return real(in, in_offset, out, out_offset, length, flags);
}

int openat(int folder, const char* path, int flags, ...)
{
    static const auto real = next<OpenAt>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const int fd = open_at(real, folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}

int openat64(int folder, const char* path, int flags, ...)
{
    static const auto real = next<OpenAt>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const int fd = open_at(real, folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}
}
