// Preloaded (LD_PRELOAD) into a program under test, it makes writing into
// regular files as slow as a slow disk: every write, pwrite and
// copy_file_range into a regular file moves at most kPiece bytes, after a
// pause of SLOW_WRITES_US_PER_MIB microseconds per MiB. The pauses of all
// threads take turns, as on one disk. The program sees short writes, which
// it must handle anyway; reading and other descriptors are not touched.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr std::size_t kPiece = 256 * 1024;

long micros_per_mib()
{
    static const long value = [] {
        const char* text = std::getenv("SLOW_WRITES_US_PER_MIB");
        return text ? std::atol(text) : 0L;
    }();
    return value;
}

std::mutex& disk()
{
    static std::mutex one_disk;
    return one_disk;
}

template <class Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Runs `call` with at most kPiece of `count`, after the pause those bytes
// take, when `fd` is a regular file.
template <class Call>
auto paced(int fd, std::size_t count, Call call)
{
    struct stat status {};
    if (micros_per_mib() <= 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return call(count);
    const std::size_t piece = std::min(count, kPiece);
    const std::lock_guard lock(disk());
    std::this_thread::sleep_for(std::chrono::microseconds(micros_per_mib() * long(piece) / (1L << 20)));
    return call(piece);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, std::size_t count)
{
    static const auto next = real<ssize_t (*)(int, const void*, std::size_t)>("write");
    return paced(fd, count, [&](std::size_t n) { return next(fd, data, n); });
}

ssize_t pwrite(int fd, const void* data, std::size_t count, off_t offset)
{
    static const auto next = real<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite");
    return paced(fd, count, [&](std::size_t n) { return next(fd, data, n, offset); });
}

ssize_t pwrite64(int fd, const void* data, std::size_t count, off64_t offset)
{
    static const auto next = real<ssize_t (*)(int, const void*, std::size_t, off64_t)>("pwrite64");
    return paced(fd, count, [&](std::size_t n) { return next(fd, data, n, offset); });
}

ssize_t copy_file_range(int in_fd, off64_t* in_offset, int out_fd, off64_t* out_offset, std::size_t count,
                        unsigned int flags)
{
    static const auto next =
        real<ssize_t (*)(int, off64_t*, int, off64_t*, std::size_t, unsigned int)>("copy_file_range");
    return paced(out_fd, count, [&](std::size_t n) { return next(in_fd, in_offset, out_fd, out_offset, n, flags); });
}

}  // extern "C"
