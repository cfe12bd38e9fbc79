#include "metadata_area.h"

#include "file_copy.h"
#include "isolib/isolib.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

namespace isolib {

namespace {

// Empty sectors are written when fewer than this follow one another, so that
// the metadata goes out in few large writes.
constexpr std::uint32_t kMinimumSkippedRun = 16;

bool is_empty(const std::uint8_t* sector)
{
    static constexpr std::array<std::uint8_t, MetadataArea::kSectorSize> kZeros{};
    return std::memcmp(sector, kZeros.data(), kZeros.size()) == 0;
}

}  // namespace

MetadataArea::MetadataArea(std::uint32_t end) : end_(end)
{
    const std::size_t bytes = std::size_t(end_) * kSectorSize;
    if (bytes == 0) return;
    sectors_.reset(static_cast<std::uint8_t*>(std::calloc(bytes, 1)));
    if (!sectors_) throw std::bad_alloc();
}

std::uint8_t* MetadataArea::at(std::uint32_t sector)
{
    if (sector >= end_)
        throw ImageLibraryInternalError("The image layout puts metadata at sector " + std::to_string(sector) +
                                        ", beyond its end at " + std::to_string(end_));
    return sectors_.get() + std::size_t(sector) * kSectorSize;
}

void MetadataArea::put(std::uint32_t sector, const std::uint8_t* data, std::size_t length)
{
    for (std::size_t done = 0; done < length; done += kSectorSize, ++sector)
        std::memcpy(at(sector), data + done, std::min<std::size_t>(kSectorSize, length - done));
}

void MetadataArea::write_to(int fd) const
{
    // The sectors go out in runs, split where many empty ones follow one
    // another.
    const auto sector_at = [&](std::uint32_t i) { return sectors_.get() + std::size_t(i) * kSectorSize; };
    const auto write_run = [&](std::uint32_t first, std::uint32_t past) {
        if (past > first)
            write_all(fd, sector_at(first), std::size_t(past - first) * kSectorSize, std::uint64_t(first) * kSectorSize);
    };
    std::uint32_t run_start = 0;
    std::uint32_t empty_start = 0;  // the first of the empty sectors that end the run so far
    for (std::uint32_t i = 0; i < end_; ++i) {
        if (!is_empty(sector_at(i))) {
            if (i - empty_start >= kMinimumSkippedRun) {
                write_run(run_start, empty_start);
                run_start = i;
            }
            empty_start = i + 1;
        }
    }
    write_run(run_start, empty_start);
}

}  // namespace isolib
