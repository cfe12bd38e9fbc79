// The one routine that moves file data: from a source descriptor's byte range
// to a destination descriptor, with the kernel's copy facility where it works
// and plain reads and writes where it does not. It never touches bytes outside
// the range it is given, and polls the cancel flag between chunks.
#pragma once

#include "isolib/isolib.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace isolib {

// Returned by read_exactly, and held by a TransferFailure, for a source that
// ended before the bytes it should have held.
inline constexpr int kEndedEarly = -1;

// A copy that failed at one of its ends. The routines here see descriptors
// only; a caller that knows the files adds their names on the way up
// (naming_source, naming_destination), so that the text ends up naming the
// file and the reason, as in "Cannot write /home/me/disc.iso: No space left
// on device". Unnamed, it still tells what failed.
class TransferFailure : public ImageLibraryInternalError {
public:
    enum class End {
        source,       // reading the source
        destination,  // writing the destination
        between,      // the kernel's copy, which does not say which end failed
    };
    TransferFailure(End end, int error, std::string source = {}, std::string destination = {});

    // The same failure with a name given to an end that has none yet.
    TransferFailure naming_source(const std::string& name) const;
    TransferFailure naming_destination(const std::string& name) const;

private:
    End end_;
    int error_;  // an errno, or kEndedEarly
    std::string source_, destination_;
};

struct CopyPacer {
    const std::atomic<bool>* cancel = nullptr;          // set -> OperationCancelled
    std::function<void(std::uint64_t bytes)> advanced;  // called after each chunk
    // Plain reads and writes rather than the kernel's copy: where several
    // threads write into one file, whose writes take turns, each thread's
    // reads then go on beside the others' writes.
    bool through_buffer = false;
};

// Runs `step`; a TransferFailure out of it gets these names for the ends
// it has none for yet (an empty name gives none).
template <class Step>
void naming_failures(const std::string& source, const std::string& destination, Step&& step)
{
    try {
        step();
    } catch (const TransferFailure& failure) {
        throw failure.naming_source(source).naming_destination(destination);
    }
}

// Closes the descriptor it holds when it goes out of scope.
struct FdCloser {
    int fd;
    ~FdCloser();
};

// Throws OperationCancelled when the pacer's cancel flag is set.
void poll(const CopyPacer& pacer);

// Copies exactly `length` bytes from src_fd at src_offset to dst_fd, at
// dst_offset when given, else at (and advancing) dst_fd's file offset.
// A source that ends early and I/O errors throw TransferFailure.
void copy_range(int src_fd, std::uint64_t src_offset, std::uint64_t length, int dst_fd,
                std::optional<std::uint64_t> dst_offset, const CopyPacer& pacer = {});

// The same, leaving the source's holes (the ranges the file system holds no
// blocks for) as holes in the destination, so that a sparse file stays
// sparse: at dst_offset the destination must already read as zeros there (a
// file made at its full length); at the file offset, skip_zeros makes them.
// Only the source's data is read.
void copy_range_keeping_holes(int src_fd, std::uint64_t src_offset, std::uint64_t length, int dst_fd,
                              std::optional<std::uint64_t> dst_offset, const CopyPacer& pacer = {});

// Writes `length` zero bytes at dst_offset (or the file offset).
void write_zeros(int dst_fd, std::uint64_t length, std::optional<std::uint64_t> dst_offset,
                 const CopyPacer& pacer = {});

// Leaves `length` bytes at dst_fd's file offset unwritten, a hole that reads
// as zeros: the offset moves on, and the file grows to it when the hole ends
// the file. A destination that cannot seek gets the zeros written instead.
void skip_zeros(int dst_fd, std::uint64_t length, const CopyPacer& pacer = {});

// Reads exactly `length` bytes from src_fd at src_offset into `buffer`.
// Returns 0, the errno of a failed read, or kEndedEarly when the source ends
// first; the caller words the failure.
int read_exactly(int src_fd, std::uint64_t src_offset, void* buffer, std::size_t length);
// The same for a source file's data: a failure throws as copy_range does.
void read_source_exactly(int src_fd, std::uint64_t src_offset, void* buffer, std::size_t length);

// Writes a whole buffer, retrying short writes.
void write_all(int dst_fd, const void* data, std::size_t length, std::optional<std::uint64_t> dst_offset);

}  // namespace isolib
