// Loaded with LD_PRELOAD into a program under test, makes its disk behave
// like slow or simple storage:
// - VARDEX_SLOW_WRITES_US_PER_MIB: every write, pwrite or copy_file_range
//   into a regular file moves at most kPiece bytes, after a pause of so many
//   microseconds per MiB it carries. The pauses of all threads take turns, as
//   on one disk. The program sees short writes, which it must handle anyway.
//   Writes to terminals, pipes and sockets go at full speed.
// - VARDEX_SLOW_WRITES_MIN_US: the least pause of such a write, so that many
//   small files are slowed too.
// - VARDEX_NO_TMPFILE=1: unnamed temporary files (O_TMPFILE) are refused, as
//   on vfat, exFAT or NFS (replaced_open.cpp).
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ReplacedOpen.h"

namespace {

constexpr std::size_t kPiece = 256 * 1024;

std::uint64_t setting(const char* name)
{
    const char* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : 0ULL;
}

std::uint64_t micros_per_mib()
{
    static const std::uint64_t value = setting("VARDEX_SLOW_WRITES_US_PER_MIB");
    return value;
}

std::uint64_t least_micros()
{
    static const std::uint64_t value = setting("VARDEX_SLOW_WRITES_MIN_US");
    return value;
}

bool slowed() { return micros_per_mib() > 0 || least_micros() > 0; }

bool is_regular_file(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

std::mutex& disk()
{
    static std::mutex one_disk;
    return one_disk;
}

// Runs `call` with at most kPiece of `count`, after the pause those bytes
// take, when `fd` is a regular file.
template <class Call>
auto paced(int fd, std::size_t count, Call call)
{
    if (!slowed() || !is_regular_file(fd)) return call(count);
    const std::size_t piece = std::min(count, kPiece);
    const std::uint64_t pause = std::max(least_micros(), micros_per_mib() * piece / (1U << 20));
    const std::lock_guard lock(disk());
    std::this_thread::sleep_for(std::chrono::microseconds(pause));
    return call(piece);
}

}  // namespace

bool preload::refuses_unnamed_file()
{
    static const bool refused = std::getenv("VARDEX_NO_TMPFILE") != nullptr;
    return refused;
}

extern "C" {

ssize_t write(int fd, const void* data, size_t count)
{
    static const auto real = preload::next<ssize_t (*)(int, const void*, size_t)>("write");
    return paced(fd, count, [&](size_t n) { return real(fd, data, n); });
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset)
{
    static const auto real = preload::next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return paced(fd, count, [&](size_t n) { return real(fd, data, n, offset); });
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset)
{
    static const auto real = preload::next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return paced(fd, count, [&](size_t n) { return real(fd, data, n, offset); });
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t count, unsigned flags)
{
    static const auto real = preload::next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
    return paced(out, count, [&](size_t n) { return real(in, in_offset, out, out_offset, n, flags); });
}

}  // extern "C"
