#include "metadata_area.h"

#include "file_copy.h"
#include "image_limits.h"
#include "isolib/isolib.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>
#include <utility>

namespace isolib {

namespace {

// Sectors left empty are written when fewer than this lie between filled
// ones, so that the metadata goes out in few large writes.
constexpr std::uint32_t kMinimumSkippedRun = 16;

// The zeroed pages of the last small area a thread wrote, kept for its next
// one: images are often written one after another (saves, the fuzzer), and
// clearing the few sectors an area filled in costs much less than mapping,
// faulting in and unmapping fresh pages every time.
constexpr std::size_t kKeptBytes = std::size_t(4) << 20;

struct SparePages {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;

    SparePages() = default;
    SparePages(const SparePages&) = delete;
    SparePages& operator=(const SparePages&) = delete;
    ~SparePages() { release(); }

    void release()
    {
        if (bytes) ::munmap(bytes, size);
        bytes = nullptr;
        size = 0;
    }
};

thread_local SparePages spare;

}  // namespace

MetadataArea::MetadataArea(std::uint32_t end) : end_(end), handed_out_(end, false)
{
    if (end_ == 0) return;
    if (spare.bytes && spare.size >= size()) {
        sectors_ = std::exchange(spare.bytes, nullptr);
        mapped_bytes_ = std::exchange(spare.size, 0);
        return;
    }
    void* const mapped = ::mmap(nullptr, size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    sectors_ = static_cast<std::uint8_t*>(mapped);
    mapped_bytes_ = size();
}

MetadataArea::~MetadataArea()
{
    if (!sectors_) return;
    if (mapped_bytes_ > kKeptBytes || spare.size > mapped_bytes_) {
        ::munmap(sectors_, mapped_bytes_);
        return;
    }
    for (std::uint32_t i = 0; i < end_; ++i)
        if (handed_out_[i]) std::memset(sectors_ + std::size_t(i) * kSectorSize, 0, kSectorSize);
    spare.release();
    spare.bytes = sectors_;
    spare.size = mapped_bytes_;
}

std::uint8_t* MetadataArea::at(std::uint32_t sector, std::size_t bytes)
{
    const std::uint64_t past = sector + limits::sectors_for(bytes);
    if (sector >= end_ || past > end_)
        throw ImageLibraryInternalError("The image layout puts metadata at sectors " + std::to_string(sector) + " to " +
                                        std::to_string(past) + ", beyond its end at " + std::to_string(end_));
    for (std::uint64_t s = sector; s < past; ++s) handed_out_[s] = true;
    return sectors_ + std::size_t(sector) * kSectorSize;
}

void MetadataArea::put(std::uint32_t sector, const std::uint8_t* data, std::size_t length)
{
    std::memcpy(at(sector, length), data, length);
}

template <class Run>
void MetadataArea::for_each_run(Run&& run) const
{
    // The sectors handed out go out in runs, split where many others lie
    // between them.
    std::uint32_t run_start = 0;
    std::uint32_t run_end = 0;  // past the last sector handed out in the run so far
    for (std::uint32_t i = 0; i < end_; ++i) {
        if (!handed_out_[i]) continue;
        if (i - run_end >= kMinimumSkippedRun) {
            if (run_end > run_start) run(run_start, run_end);
            run_start = i;
        }
        run_end = i + 1;
    }
    if (run_end > run_start) run(run_start, run_end);
}

void MetadataArea::write_to(int fd, std::size_t piece, const std::function<void(std::uint64_t)>& written) const
{
    const std::uint32_t piece_sectors = std::uint32_t(std::clamp<std::size_t>(piece / kSectorSize, 1, end_ ? end_ : 1));
    for_each_run([&](std::uint32_t first, std::uint32_t past) {
        for (std::uint32_t at = first; at < past; at += piece_sectors) {
            const std::size_t bytes = std::size_t(std::min(past - at, piece_sectors)) * kSectorSize;
            write_all(fd, sectors_ + std::size_t(at) * kSectorSize, bytes, std::uint64_t(at) * kSectorSize);
            if (written) written(bytes);
        }
    });
}

std::uint64_t MetadataArea::bytes_to_write() const
{
    std::uint64_t bytes = 0;
    for_each_run(
        [&bytes](std::uint32_t first, std::uint32_t past) { bytes += std::uint64_t(past - first) * kSectorSize; });
    return bytes;
}

}  // namespace isolib
