/*
 * Keeps whole images in memory as runs of bytes, with zeros wherever no run lies, and lets two
 * fixed paths stand for them. One path gives the image last passed to set_memory_image, the other
 * the output last kept by keep_memory_output; other paths give null. Both sit in static slots
 * without a lock, so setting and looking up must not overlap between threads.
 */
#include "fuzz/memory_image.h"

#include "file_copy.h"
#include "isolib/isolib.h"
#include "sys_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace isolib::fuzz {

namespace {
std::shared_ptr<const MemoryImage>& current()
{
    // Empty until the first set_memory_image, so a lookup before that gives null.
    static std::shared_ptr<const MemoryImage> image;
    return image;
}

std::shared_ptr<const MemoryImage>& written()
{
    static std::shared_ptr<const MemoryImage> image;
    return image;
}
}  // namespace

// The runs only point at their bytes; keep owns them, where given, for as long as the image lives.
MemoryImage::MemoryImage(std::uint64_t size, std::vector<MemoryRun> runs, std::shared_ptr<const void> keep)
    : size_(size), runs_(std::move(runs)), keep_(std::move(keep))
{
}

void MemoryImage::read(std::uint64_t offset, void* buffer, std::size_t length) const
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::memset(out, 0, length);
    const std::uint64_t end = offset + length;
    // Finds the first run that ends after offset, which needs the runs sorted and not overlapping.
    // With runs at 0 to 10 and 20 to 30, a read from 5 to 25 copies 5 bytes to out and 5 to out +
    // 15; the gap keeps its zeros.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), offset,
                                [](std::uint64_t at, const MemoryRun& r) { return at < r.offset + r.length; });
    for (; run != runs_.end() && run->offset < end; ++run) {
        const std::uint64_t from = std::max(offset, run->offset);
        const std::uint64_t to = std::min(end, run->offset + run->length);
        std::memcpy(out + (from - offset), run->data + (from - run->offset), std::size_t(to - from));
    }
}

void MemoryImage::copy_to(std::uint64_t offset, std::uint64_t length, int out_fd, const CopyPacer& pacer,
                          std::optional<std::uint64_t> out_offset) const
{
    // One buffer for every copy: a fresh large one per copy costs more than the copy.
    constexpr std::size_t kChunk = 64U << 10;
    thread_local std::vector<std::uint8_t> buffer(kChunk);
    for (std::uint64_t done = 0; done < length;) {
        poll(pacer);
        const auto n = std::size_t(std::min<std::uint64_t>(kChunk, length - done));
        read(offset + done, buffer.data(), n);
        // write_all takes the offset by value, so done is added each time.
        write_all(out_fd, buffer.data(), n, out_offset ? std::optional<std::uint64_t>(*out_offset + done) : std::nullopt);
        done += n;
        if (pacer.advanced) pacer.advanced(n);
    }
}

std::shared_ptr<const MemoryImage> memory_image_for(const std::string& path)
{
    if (path == kMemoryImagePath) return current();
    if (is_memory_output(path)) {
        if (!written()) throw ImageLibraryInvalidInput("Nothing has been written to " + path);
        return written();
    }
    return nullptr;
}

bool is_memory_output(const std::string& path) { return path == kMemoryOutputPath; }

int create_memory_output()
{
    // The caller owns the descriptor, which is closed on exec.
    const int fd = ::memfd_create("vardex-written-image", MFD_CLOEXEC);
    if (fd < 0) throw ImageLibraryInternalError(sys_error_text("Cannot create a file in memory", errno));
    return fd;
}

void keep_memory_output(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw ImageLibraryInternalError(sys_error_text("Cannot read the file in memory", errno));
    const auto size = std::size_t(status.st_size);
    std::vector<MemoryRun> runs;
    std::shared_ptr<const void> mapping;
    // mmap refuses a length of 0, so an empty output becomes an image without runs.
    if (size > 0) {
        void* const bytes = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (bytes == MAP_FAILED) throw ImageLibraryInternalError(sys_error_text("Cannot map the file in memory", errno));
        // The mapping outlasts the descriptor and is undone when the last holder of the image lets
        // go.
        mapping.reset(bytes, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
        runs.push_back({0, static_cast<const std::uint8_t*>(bytes), size});
    }
    written() = std::make_shared<const MemoryImage>(size, std::move(runs), std::move(mapping));
}

void set_memory_image(std::uint64_t size, const MemoryRun* runs, std::size_t count)
{
    // Copies the list of runs but not their bytes, which the caller must keep in place while the
    // image is in use.
    current() = std::make_shared<const MemoryImage>(size, std::vector<MemoryRun>(runs, runs + count));
}

}  // namespace isolib::fuzz
