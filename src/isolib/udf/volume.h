// The logical volume of a UDF file system as a reader sees it: found through
// the recognition sequence, an anchor and the volume descriptor sequence, with
// its partition maps turned into a translation from block addresses to bytes
// of the image file.
#pragma once

#include "udf/structures.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace isolib {
class ImageFile;
}

namespace isolib::udf {

// A run of consecutive bytes in the image file.
struct ByteRun {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Throws ImageLibraryInvalidInput with text that says the UDF structures are damaged.
[[noreturn]] void damaged(const std::string& what);

class LogicalVolume {
public:
    // True when the volume recognition sequence names a UDF file system.
    static bool recognised(const ImageFile& image);

    // Reads the volume descriptors and partition maps; throws
    // ImageLibraryInvalidInput when they are damaged or of an unsupported kind.
    explicit LogicalVolume(const ImageFile& image);
    ~LogicalVolume();
    LogicalVolume(const LogicalVolume&) = delete;
    LogicalVolume& operator=(const LogicalVolume&) = delete;

    const ImageFile& image() const { return image_; }

    // The logical volume identifier, as UTF-8.
    const std::string& label() const { return label_; }

    // Where the file set descriptor lies.
    BlockAddress file_set() const { return file_set_; }

    // The bytes of the image that hold `length` bytes from `where` on;
    // throws when any of them lies outside its partition or the image.
    std::vector<ByteRun> resolve(BlockAddress where, std::uint64_t length) const;

    // One whole logical block: 2048 bytes, or 512, 1024 or 4096 on volumes
    // made for other media.
    std::vector<std::uint8_t> read_block(BlockAddress where) const;
    std::uint32_t block_size() const { return block_size_; }
    // Where the block at `where` starts in the image file; throws when
    // read_block would refuse it.
    std::uint64_t block_offset(BlockAddress where) const;

private:
    struct Partition;
    std::uint16_t physical_beneath(std::size_t index) const;
    void map_metadata_partition(std::size_t index);
    void map_virtual_partition(std::size_t index);
    // Hands the bytes of `blocks` blocks from `where` on to add, run by run.
    using RunSink = std::function<void(const ByteRun& run)>;
    void resolve_blocks(BlockAddress where, std::uint64_t blocks, const RunSink& add, int depth) const;
    // Refuses a run of bytes that lies beyond the end of the image.
    void check_in_image(std::uint64_t offset, std::uint64_t length) const;

    const ImageFile& image_;
    std::uint32_t block_size_ = kBlockSize;
    std::vector<std::unique_ptr<Partition>> partitions_;  // by partition reference
    BlockAddress file_set_;
    std::string label_;
};

}  // namespace isolib::udf
