#include "metadata_area.h"

#include "file_copy.h"
#include "isolib/isolib.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace isolib {

MetadataArea::MetadataArea(std::uint32_t packed_first, std::uint32_t end)
    : packed_first_(std::min(packed_first, end)),
      end_(end),
      packed_(std::size_t(end_ - packed_first_) * kSectorSize, 0)
{
}

std::uint8_t* MetadataArea::at(std::uint32_t sector)
{
    if (sector >= end_)
        throw ImageLibraryInternalError("The image layout puts metadata at sector " + std::to_string(sector) +
                                        ", beyond its end at " + std::to_string(end_));
    if (sector >= packed_first_) return packed_.data() + std::size_t(sector - packed_first_) * kSectorSize;
    return loose_.try_emplace(sector, Sector{}).first->second.data();
}

void MetadataArea::put(std::uint32_t sector, const std::uint8_t* data, std::size_t length)
{
    for (std::size_t done = 0; done < length; done += kSectorSize, ++sector)
        std::memcpy(at(sector), data + done, std::min<std::size_t>(kSectorSize, length - done));
}

void MetadataArea::write_to(int fd) const
{
    // Loose sectors that follow one another go out in one write.
    std::vector<std::uint8_t> run;
    std::uint32_t run_first = 0;
    const auto flush = [&] {
        if (!run.empty()) write_all(fd, run.data(), run.size(), std::uint64_t(run_first) * kSectorSize);
        run.clear();
    };
    for (const auto& [sector, bytes] : loose_) {
        if (run.empty() || sector != run_first + run.size() / kSectorSize) {
            flush();
            run_first = sector;
        }
        run.insert(run.end(), bytes.begin(), bytes.end());
    }
    flush();
    if (!packed_.empty()) write_all(fd, packed_.data(), packed_.size(), std::uint64_t(packed_first_) * kSectorSize);
}

}  // namespace isolib
