#include "iso/FileDataCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "iso/EntryNames.h"
#include "iso/SystemFailure.h"

namespace safe_files {

void set_modification_time(int fd, std::int64_t seconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ::futimens(fd, times);
}

std::int64_t copy_file_data(int source, int target, const QString& source_name, const QString& target_name,
                            const std::function<void(std::uint64_t bytes)>& advanced)
{
    std::int64_t copied = 0;
    // A MiB at a time: little against the cost of moving it, and often
    // enough for the progress of one large file to move smoothly.
    constexpr std::size_t kChunk = 1U << 20;
    for (;;) {
        const ssize_t n = ::copy_file_range(source, nullptr, target, nullptr, kChunk, 0);
        if (n > 0) {
            copied += n;
            if (advanced) advanced(std::uint64_t(n));
            continue;
        }
        if (n == 0) return copied;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            // The kernel's copy does not say which end failed: a full disk
            // or a quota is the target's, anything else is told of both.
            const int error = errno;
            if (error == ENOSPC || error == EDQUOT || error == EFBIG) fail(QStringLiteral("Cannot write"), target_name, error);
            fail(QStringLiteral("Cannot copy %1 into").arg(entry_names::printable(source_name)), target_name, error,
                 isolib::FailureKind::other);
        }
        break;  // this pair of files needs plain reads and writes
    }
    std::string buffer(kChunk, '\0');
    for (;;) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n == 0) return copied;
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            fail(QStringLiteral("Cannot read"), source_name, error, isolib::failure_kind(isolib::Access::reading, error));
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(target, buffer.data() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                fail(QStringLiteral("Cannot write"), target_name, errno);
            }
            done += w;
        }
        copied += n;
        if (advanced) advanced(std::uint64_t(n));
    }
}

}  // namespace safe_files
