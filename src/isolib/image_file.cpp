/*
 * Opens one image and serves bounded reads and copies from it. The constructor fixes the size
 * once, and later calls measure their ranges against that value rather than asking the file again.
 * Sector reads pass through read() to read_at(), while copy_to() makes its own range check and
 * hands the bytes to the shared copy routines. In fuzz builds a memory image can take the
 * descriptor's place.
 */
#include "image_file.h"

#include "damage.h"
#include "file_copy.h"
#include "isolib/isolib.h"
#include "isolib/regular_file.h"
#include "sys_error.h"
#if defined(VARDEX_FUZZ_BUILD)
#include "fuzz/memory_image.h"
#endif

#include <unistd.h>

namespace isolib {

namespace {
// Shorter runs are copied whole: looking for their holes costs more calls
// than the holes could save.
constexpr std::uint64_t kHoleWorthLooking = 256U << 10;
}  // namespace

ImageFile::ImageFile(const std::string& path) : path_(path)
{
#if defined(VARDEX_FUZZ_BUILD)
    // With a memory image, fd_ stays -1 and sparse_ false, so reads and copies must branch on
    // memory_ before they reach the descriptor.
    if ((memory_ = fuzz::memory_image_for(path))) {
        size_ = memory_->size();
        return;
    }
#endif
    // Never blocks: a FIFO or a device given as the image is refused, not waited on.
    const RegularFile file = open_regular_file(path);
    if (file.not_regular)
        throw ImageLibraryInvalidInput(path + " is " + non_regular_kind(file.status.st_mode) + ", not an image file");
    if (file.fd < 0) throw system_failure<ImageLibraryInvalidInput>(Access::reading, "Cannot open " + path, file.error);
    fd_ = file.fd;
    size_ = std::uint64_t(file.status.st_size);
    // st_blocks counts units of 512 bytes: 1000 blocks hold 512000 bytes, so a file of 1048576
    // bytes counts as sparse.
    sparse_ = std::uint64_t(file.status.st_blocks) * 512 < size_;
}

ImageFile::~ImageFile()
{
    if (fd_ >= 0) ::close(fd_);
}

bool ImageFile::contains(std::uint64_t offset, std::uint64_t length) const
{
    // Subtracting avoids a sum that could wrap. With size 100, offset 90 and length 2^64 - 50, the
    // sum would wrap to 40 and pass, but 100 - 90 leaves only 10. An empty range at the very end
    // is inside.
    return offset <= size_ && length <= size_ - offset;
}

void ImageFile::read_at(std::uint64_t offset, void* buffer, std::size_t length) const
{
    if (!contains(offset, length))
        damaged("a structure lies beyond the end of the file");
#if defined(VARDEX_FUZZ_BUILD)
    if (memory_) return memory_->read(offset, buffer, length);
#endif
    // The range fitted the size taken at opening, so an early end means the file has shrunk since.
    if (const int failure = read_exactly(fd_, offset, buffer, length)) {
        if (failure == kEndedEarly) throw ImageLibraryInvalidInput("The image file ended early: " + path_);
        throw system_failure<ImageLibraryInternalError>(Access::reading, "Cannot read " + path_, failure);
    }
}

std::vector<std::uint8_t> ImageFile::read(std::uint64_t offset, std::size_t length) const
{
    // Allocated before read_at() checks the range, so callers must bound a length that comes from
    // the image.
    std::vector<std::uint8_t> data(length);
    read_at(offset, data.data(), length);
    return data;
}

std::vector<std::uint8_t> ImageFile::read_sectors(std::uint64_t first_sector, std::size_t count,
                                                  std::uint32_t sector_size) const
{
    const std::uint64_t offset = first_sector * sector_size;
    // A coarse bound that keeps the allocation near the file's size; read_at() makes the exact
    // check. For 5000 bytes and 2048-byte sectors, a count of 3 passes here, but its 6144 bytes
    // are refused there.
    if (first_sector > size_ / sector_size + 1 || count > size_ / sector_size + 1)
        damaged("a structure lies beyond the end of the file");
    return read(offset, count * sector_size);
}

void ImageFile::copy_to(std::uint64_t offset, std::uint64_t length, int out_fd, const CopyPacer& pacer,
                        std::optional<std::uint64_t> out_offset) const
{
    if (!contains(offset, length))
        damaged("file data lies beyond the end of the file");
#if defined(VARDEX_FUZZ_BUILD)
    if (memory_) return memory_->copy_to(offset, length, out_fd, pacer, out_offset);
#endif
    naming_failures(path_, {}, [&] {
        if (sparse_ && length >= kHoleWorthLooking)
            copy_range_keeping_holes(fd_, offset, length, out_fd, out_offset, pacer);
        else
            copy_range(fd_, offset, length, out_fd, out_offset, pacer);
    });
}

}  // namespace isolib
