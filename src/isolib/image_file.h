// Read-only access to an image file with every range checked against the
// file's size. All reads of image data go through here, so a length or an
// extent taken from a hostile image can never read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace isolib {

struct CopyPacer;
namespace fuzz {
class MemoryImage;
}

class ImageFile {
public:
    static constexpr std::uint32_t kSectorSize = 2048;

    // Opens path read-only; throws ImageLibraryInvalidInput when it cannot.
    explicit ImageFile(const std::string& path);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    std::uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // True when [offset, offset + length) lies inside the file.
    bool contains(std::uint64_t offset, std::uint64_t length) const;

    // Reads exactly length bytes; throws ImageLibraryInvalidInput when the
    // range is outside the file or the read comes up short.
    void read_at(std::uint64_t offset, void* buffer, std::size_t length) const;
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) const;
    std::vector<std::uint8_t> read_sectors(std::uint64_t first_sector, std::size_t count,
                                           std::uint32_t sector_size = kSectorSize) const;

    // Writes [offset, offset + length) to out_fd at out_offset, or appends it
    // at out_fd's offset, through the one copy routine; throws like read_at()
    // when the range is outside the file. Safe on several threads at once.
    // Where the image file is sparse, its holes stay holes in out_fd (which,
    // at out_offset, must read as zeros where nothing is written).
    void copy_to(std::uint64_t offset, std::uint64_t length, int out_fd, const CopyPacer& pacer,
                 std::optional<std::uint64_t> out_offset = std::nullopt) const;

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool sparse_ = false;  // the file system holds fewer blocks than its size needs
#if defined(VARDEX_FUZZ_BUILD)
    std::shared_ptr<const fuzz::MemoryImage> memory_;  // the image lies in memory, not in a file
#endif
};

}  // namespace isolib
