/*
 * Moves bytes between descriptors and turns a failed system call into an exception that carries
 * the end it happened at and its errno. copy_range first lets kernel_copy try and does the whole
 * range through a buffer when that returns 0; copy_range_keeping_holes finds the data stretches
 * with lseek and gives each one to copy_range. The destination position travels as an optional:
 * with a value, writes go to that offset and leave the descriptor's own offset alone; without one,
 * the descriptor's offset moves. The chunked copy loops poll the cancel flag before a chunk and
 * report progress after it.
 */
#include "file_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace isolib {

namespace {

std::string failure_text(TransferFailure::End end, int error, const std::string& source,
                         const std::string& destination)
{
    using End = TransferFailure::End;
    // kEndedEarly is no errno, so strerror has no text for it and it is worded before the call
    // below.
    if (end == End::source && error == kEndedEarly)
        return source.empty() ? "A source file ended before its recorded length"
                              : "Cannot read " + source + ": it ended before its recorded length";
    const std::string reason = std::strerror(error);
    switch (end) {
    case End::source:
        return (source.empty() ? "Cannot read file data" : "Cannot read " + source) + ": " + reason;
    case End::destination:
        return (destination.empty() ? "Cannot write" : "Cannot write " + destination) + ": " + reason;
    case End::between:
        break;
    }
    std::string text = "Cannot copy " + (source.empty() ? std::string("file data") : source);
    if (!destination.empty()) text += " into " + destination;
    return text + ": " + reason;
}

// The kernel's copy does not say which end failed: only a full disk is
// surely the destination's.
FailureKind failure_kind_of(TransferFailure::End end, int error)
{
    using End = TransferFailure::End;
    if (error == kEndedEarly) return FailureKind::other;
    switch (end) {
    case End::source: return failure_kind(Access::reading, error);
    case End::destination: return failure_kind(Access::writing, error);
    case End::between: break;
    }
    const FailureKind written = failure_kind(Access::writing, error);
    return written == FailureKind::disk_full ? written : FailureKind::other;
}

}  // namespace

// The base is initialized before the members, so the text and the kind are made from the names
// before these are moved from.
TransferFailure::TransferFailure(End end, int error, std::string source, std::string destination)
    : ImageLibraryInternalError(failure_text(end, error, source, destination), failure_kind_of(end, error)),
      end_(end),
      error_(error),
      source_(std::move(source)),
      destination_(std::move(destination))
{
}

TransferFailure TransferFailure::naming_source(const std::string& name) const
{
    // A new object rather than a changed one, since the text is worded in the constructor. A name
    // already there stays, so the caller nearest to the failure wins.
    return {end_, error_, source_.empty() ? name : source_, destination_};
}

TransferFailure TransferFailure::naming_destination(const std::string& name) const
{
    return {end_, error_, source_, destination_.empty() ? name : destination_};
}

FdCloser::~FdCloser() { ::close(fd); }

void poll(const CopyPacer& pacer)
{
    // Relaxed order will do: the flag is only a signal, and nothing else is read on the strength
    // of it.
    if (pacer.cancel && pacer.cancel->load(std::memory_order_relaxed)) throw OperationCancelled();
}

namespace {

constexpr std::uint64_t kChunk = 8ULL << 20;  // between two polls of the cancel flag
constexpr std::size_t kBufferSize = 1U << 20;  // for the read/write fall-back

// Plain write of n bytes at *offset (advanced), or at the descriptor's offset.
void write_chunk(int fd, const char* data, std::size_t n, std::optional<std::uint64_t>& offset)
{
    std::size_t done = 0;
    // One call may take fewer bytes than asked. With n = 10 and a first write of 4, the second
    // round writes 6 from data + 4, and *offset has moved by 4, so the caller's position matches
    // what was written.
    while (done < n) {
        const ssize_t w = offset ? ::pwrite(fd, data + done, n - done, off_t(*offset))
                                 : ::write(fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw TransferFailure(TransferFailure::End::destination, errno);
        }
        done += std::size_t(w);
        if (offset) *offset += std::uint64_t(w);
    }
}

// Which end a failure of the kernel's copy lies at, where its error tells.
TransferFailure::End end_of_copy_failure(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
        return TransferFailure::End::destination;
    default:
        return TransferFailure::End::between;
    }
}

// Returns the bytes copied by the kernel, or 0 when the kernel facility cannot
// serve this pair of descriptors (the caller falls back to read/write).
std::uint64_t kernel_copy(int src_fd, std::uint64_t src_offset, std::uint64_t length, int dst_fd,
                          std::optional<std::uint64_t>& dst_offset, const CopyPacer& pacer,
                          bool& source_ended)
{
#if defined(__linux__)
    std::uint64_t done = 0;
    while (done < length) {
        poll(pacer);
        loff_t in = loff_t(src_offset + done);
        // The kernel moves in and out, but both are made afresh each round from done and
        // *dst_offset, which are what counts. As in is passed, src_fd's own offset is neither used
        // nor moved.
        loff_t out = dst_offset ? loff_t(*dst_offset) : 0;
        const std::size_t want = std::size_t(std::min(kChunk, length - done));
        const ssize_t n = ::copy_file_range(src_fd, &in, dst_fd, dst_offset ? &out : nullptr, want, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // These errors mean the fall-back only while nothing has been copied: a return of 0
            // tells copy_range to do the whole range itself. After a first chunk the same errors
            // throw.
            if (done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                              errno == EOPNOTSUPP || errno == EBADF || errno == EPERM))
                return 0;
            throw TransferFailure(end_of_copy_failure(errno), errno);
        }
        if (n == 0) {
            // No bytes for a non-zero request means the source is at its end. The flag keeps this
            // apart from the 0 that asks for the fall-back.
            source_ended = true;
            return done;
        }
        done += std::uint64_t(n);
        if (dst_offset) *dst_offset += std::uint64_t(n);
        if (pacer.advanced) pacer.advanced(std::uint64_t(n));
    }
    return done;
#else
    (void)src_fd; (void)src_offset; (void)length; (void)dst_fd; (void)dst_offset; (void)pacer;
    (void)source_ended;
    return 0;
#endif
}

}  // namespace

void copy_range(int src_fd, std::uint64_t src_offset, std::uint64_t length, int dst_fd,
                std::optional<std::uint64_t> dst_offset, const CopyPacer& pacer)
{
    bool source_ended = false;
    // Either everything is copied here or nothing is, as other outcomes throw, so the loop below
    // starts at 0 or does not run.
    std::uint64_t done =
        pacer.through_buffer ? 0 : kernel_copy(src_fd, src_offset, length, dst_fd, dst_offset, pacer, source_ended);
    if (source_ended) throw TransferFailure(TransferFailure::End::source, kEndedEarly);

    // The buffer is no larger than what is left: a range of 3000 bytes gets 3000, not a whole
    // kBufferSize. With nothing left, none is allocated.
    const std::size_t buffer_size = std::size_t(std::min<std::uint64_t>(kBufferSize, length - done));
    const std::unique_ptr<char[]> buffer(done < length ? new char[buffer_size] : nullptr);
    while (done < length) {
        poll(pacer);
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer_size, length - done));
        read_source_exactly(src_fd, src_offset + done, buffer.get(), want);
        write_chunk(dst_fd, buffer.get(), want, dst_offset);
        done += want;
        if (pacer.advanced) pacer.advanced(want);
    }
}

void copy_range_keeping_holes(int src_fd, std::uint64_t src_offset, std::uint64_t length, int dst_fd,
                              std::optional<std::uint64_t> dst_offset, const CopyPacer& pacer)
{
    const std::uint64_t end = src_offset + length;
    const auto leave_hole = [&](std::uint64_t bytes) {
        if (bytes == 0) return;
        // skip_zeros polls and reports progress itself, so this returns before the lines below
        // would count the bytes again.
        if (!dst_offset) return skip_zeros(dst_fd, bytes, pacer);
        poll(pacer);
        *dst_offset += bytes;
        if (pacer.advanced) pacer.advanced(bytes);
    };
    std::uint64_t at = src_offset;
    // For a 12288-byte file with data only at 4096 to 8192: the first round leaves a hole of 4096,
    // copies 4096 and sets at to 8192; the second gets ENXIO, leaves the last 4096 as a hole and
    // returns.
    while (at < end) {
        off_t data = ::lseek(src_fd, off_t(at), SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO) return copy_range(src_fd, at, end - at, dst_fd, dst_offset, pacer);  // no hole support here
            data = off_t(end);  // only a hole is left
        }
        // The next data may lie beyond the range asked for, so the hole is cut off at end.
        const std::uint64_t data_start = std::min<std::uint64_t>(std::uint64_t(data), end);
        leave_hole(data_start - at);
        if (data_start >= end) return;
        // The end of a file counts as a hole, so data that runs up to it still gets an answer.
        const off_t hole = ::lseek(src_fd, data, SEEK_HOLE);
        std::uint64_t data_end = hole < 0 ? end : std::min<std::uint64_t>(std::uint64_t(hole), end);
        // Without this, at would not move forward and the loop could go round for ever.
        if (data_end <= data_start) data_end = end;  // the file changed under us: copy the rest
        copy_range(src_fd, data_start, data_end - data_start, dst_fd, dst_offset, pacer);
        // copy_range takes the offset by value, so it is moved on here.
        if (dst_offset) *dst_offset += data_end - data_start;
        at = data_end;
    }
}

void write_zeros(int dst_fd, std::uint64_t length, std::optional<std::uint64_t> dst_offset,
                 const CopyPacer& pacer)
{
    // Made once and only read afterwards, so threads can share it.
    static const std::vector<char> zeros(kBufferSize, 0);
    std::uint64_t done = 0;
    while (done < length) {
        poll(pacer);
        const std::size_t n = std::size_t(std::min<std::uint64_t>(zeros.size(), length - done));
        write_chunk(dst_fd, zeros.data(), n, dst_offset);
        done += n;
        if (pacer.advanced) pacer.advanced(n);
    }
}

void skip_zeros(int dst_fd, std::uint64_t length, const CopyPacer& pacer)
{
    poll(pacer);
    const off_t at = ::lseek(dst_fd, 0, SEEK_CUR);
    if (at < 0) {
        // ESPIPE is a pipe or socket, which has no offset to move. Other errors are real failures.
        if (errno != ESPIPE) throw TransferFailure(TransferFailure::End::destination, errno);
        write_zeros(dst_fd, length, std::nullopt, pacer);
        return;
    }
    // Tested by subtraction, since at + length could overflow the signed off_t.
    if (length > std::uint64_t(std::numeric_limits<off_t>::max() - at))
        throw ImageLibraryInvalidInput("A file is larger than any file can be");
    const off_t end = at + off_t(length);
    struct stat status {};
    if (::fstat(dst_fd, &status) != 0) throw TransferFailure(TransferFailure::End::destination, errno);
    // Moving the offset past the end does not make a file longer, so a hole at the end has to be
    // added by ftruncate. A file that already reaches end is left alone, as ftruncate would cut
    // off what lies behind it.
    if (status.st_size < end && ::ftruncate(dst_fd, end) != 0)
        throw TransferFailure(TransferFailure::End::destination, errno);
    if (::lseek(dst_fd, end, SEEK_SET) < 0) throw TransferFailure(TransferFailure::End::destination, errno);
    if (pacer.advanced) pacer.advanced(length);
}

int read_exactly(int src_fd, std::uint64_t src_offset, void* buffer, std::size_t length)
{
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        // pread leaves the descriptor's offset alone, so threads may read from one descriptor at
        // once.
        const ssize_t n = ::pread(src_fd, out + done, length - done, off_t(src_offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return kEndedEarly;
        done += std::size_t(n);
    }
    return 0;
}

void read_source_exactly(int src_fd, std::uint64_t src_offset, void* buffer, std::size_t length)
{
    if (const int failure = read_exactly(src_fd, src_offset, buffer, length))
        throw TransferFailure(TransferFailure::End::source, failure);
}

void write_all(int dst_fd, const void* data, std::size_t length, std::optional<std::uint64_t> dst_offset)
{
    write_chunk(dst_fd, static_cast<const char*>(data), length, dst_offset);
}

}  // namespace isolib
