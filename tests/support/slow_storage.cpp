// Loaded with LD_PRELOAD into a program under test, makes its disk behave
// like slow or simple storage:
// - VARDEX_SLOW_WRITES_US_PER_MIB: every write, pwrite or copy_file_range
//   into a regular file moves at most kPiece bytes, after a pause of so many
//   microseconds per MiB it carries. The threads take the disk in the order
//   they ask for it, as one disk's queue serves them: a thread that lets go
//   and asks again waits behind the others. The program sees short writes,
//   which it must handle anyway. Writes to terminals, pipes and sockets go
//   at full speed.
// - VARDEX_SLOW_WRITES_MIN_US: the least pause of such a write, so that many
//   small files are slowed too.
// - VARDEX_SLOW_WRITES_TELL=1: after each such write, a line
//   "slow storage wrote N" on standard error, so that a test can set what
//   the program reports beside the data it had written by then.
// - VARDEX_NO_TMPFILE=1: unnamed temporary files (O_TMPFILE) are refused, as
//   on vfat, exFAT or NFS (replaced_open.cpp).
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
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

bool tells_writes()
{
    static const bool tells = std::getenv("VARDEX_SLOW_WRITES_TELL") != nullptr;
    return tells;
}

// One disk, served in the order asked: each writer draws a ticket and waits
// for its number.
class Disk {
public:
    class Turn {
    public:
        explicit Turn(Disk& disk) : disk_(disk)
        {
            std::unique_lock lock(disk_.mutex_);
            const std::uint64_t ticket = disk_.next_ticket_++;
            disk_.turn_changed_.wait(lock, [&] { return disk_.serving_ == ticket; });
        }
        ~Turn()
        {
            {
                const std::lock_guard lock(disk_.mutex_);
                ++disk_.serving_;
            }
            disk_.turn_changed_.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        Disk& disk_;
    };

private:
    std::mutex mutex_;
    std::condition_variable turn_changed_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

Disk& disk()
{
    static Disk one_disk;
    return one_disk;
}

void tell_written(ssize_t bytes)
{
    static const auto real_write = preload::next<ssize_t (*)(int, const void*, size_t)>("write");
    char line[64];
    const int length = std::snprintf(line, sizeof line, "slow storage wrote %zd\n", bytes);
    if (length > 0) (void)real_write(STDERR_FILENO, line, std::size_t(length));
}

// Runs `call` with at most kPiece of `count`, after the pause those bytes
// take, when `fd` is a regular file.
template <class Call>
auto paced(int fd, std::size_t count, Call call)
{
    if (!slowed() || !is_regular_file(fd)) return call(count);
    const std::size_t piece = std::min(count, kPiece);
    const std::uint64_t pause = std::max(least_micros(), micros_per_mib() * piece / (1U << 20));
    const Disk::Turn turn(disk());
    std::this_thread::sleep_for(std::chrono::microseconds(pause));
    const auto written = call(piece);
    if (written > 0 && tells_writes()) tell_written(written);
    return written;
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
