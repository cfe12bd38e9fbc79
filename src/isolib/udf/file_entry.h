// File entries and extended file entries: what a file or folder is, how long
// it is and where its data lies. Reading follows every allocation descriptor,
// continuation extents included; writing makes extended file entries.
#pragma once

#include "rare.h"
#include "udf/structures.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace isolib::udf {

class LogicalVolume;

enum class FileType : std::uint8_t {
    directory = 4,
    regular = 5,
    block_device = 6,
    character_device = 7,
    fifo = 9,
    socket = 10,
    symlink = 12,
    metadata = 250,
    metadata_mirror = 251,
    realtime = 249,
};

// One extent of a file's data, as its allocation descriptors give it.
struct DataExtent {
    ExtentType type = ExtentType::recorded;  // never continuation
    BlockAddress where;
    std::uint32_t bytes = 0;
};

// Many entries are kept while a tree is listed: an entry with one extent
// (nearly every file) holds it in place; more extents, and data recorded
// inside the entry, are held apart.
class FileEntry {
public:
    BlockAddress address;
    std::uint8_t file_type = 0;
    bool embedded = false;               // data recorded inside the entry

private:
    bool has_modified_ = false;  // beside the small fields, so that the entry packs tight

public:
    std::uint64_t information_length = 0;

    // When it was last modified, in seconds since the epoch.
    std::optional<std::int64_t> modified() const
    {
        return has_modified_ ? std::optional<std::int64_t>(modified_) : std::nullopt;
    }
    void set_modified(std::optional<std::int64_t> seconds)
    {
        has_modified_ = seconds.has_value();
        modified_ = seconds.value_or(0);
    }

    bool is_directory() const { return file_type == std::uint8_t(FileType::directory); }
    bool is_regular() const
    {
        return file_type == std::uint8_t(FileType::regular) || file_type == std::uint8_t(FileType::realtime);
    }
    // A FIFO, a device or a socket.
    bool is_special() const
    {
        return file_type == std::uint8_t(FileType::block_device) ||
               file_type == std::uint8_t(FileType::character_device) ||
               file_type == std::uint8_t(FileType::fifo) || file_type == std::uint8_t(FileType::socket);
    }
    // Bytes that the allocation descriptors hold.
    std::uint64_t recorded_bytes() const;

    std::span<const DataExtent> extents() const
    {
        if (const Tail* tail = tail_.get(); tail && !tail->extents.empty()) return tail->extents;
        return first_.bytes != 0 ? std::span<const DataExtent>(&first_, 1) : std::span<const DataExtent>();
    }
    // Adds an extent of one byte or more (an empty one ends the list).
    void add_extent(const DataExtent& extent);
    std::span<const std::uint8_t> embedded_data() const
    {
        return tail_.get() ? std::span<const std::uint8_t>(tail_.get()->embedded_data) : std::span<const std::uint8_t>();
    }
    void set_embedded_data(std::span<const std::uint8_t> data);

private:
    struct Tail {
        std::vector<DataExtent> extents;  // every extent, where there are several
        std::vector<std::uint8_t> embedded_data;
    };
    DataExtent first_;  // no bytes: none
    Rare<Tail> tail_;
    std::int64_t modified_ = 0;
};

// Reads the entry at `where`, following indirect entries and allocation
// extent chains. Throws ImageLibraryInvalidInput for a damaged entry.
FileEntry read_file_entry(const LogicalVolume& volume, BlockAddress where);
// The same, where the logical block at `where` has been read already.
FileEntry read_file_entry(const LogicalVolume& volume, BlockAddress where, std::span<const std::uint8_t> block);

// The whole data of a small entry (a folder's identifiers), at most `limit` bytes.
std::vector<std::uint8_t> read_entry_data(const LogicalVolume& volume, const FileEntry& entry, std::uint64_t limit);

// ------------------------------------------------------------- writing --
inline constexpr std::size_t kExtendedEntryHeader = 216;
inline constexpr std::size_t kMaxLongAdsInEntry = (kBlockSize - kExtendedEntryHeader) / kLongAdSize;      // 114
inline constexpr std::size_t kMaxShortAdsInEntry = (kBlockSize - kExtendedEntryHeader) / kShortAdSize;    // 229
inline constexpr std::size_t kAllocationExtentHeader = 24;
inline constexpr std::size_t kMaxLongAdsInExtent = (kBlockSize - kAllocationExtentHeader) / kLongAdSize;  // 126

enum class AdKind : std::uint8_t { short_ad = 0, long_ad = 1 };

struct EntryFields {
    FileType file_type = FileType::regular;
    std::uint16_t link_count = 1;
    std::uint32_t permissions = 0;
    std::uint64_t information_length = 0;
    std::uint64_t blocks_recorded = 0;
    std::int64_t modified = 0;  // seconds since the epoch, UTC
    std::uint64_t unique_id = 0;
    AdKind ad_kind = AdKind::long_ad;
    std::vector<std::uint8_t> descriptors;  // encoded allocation descriptors, at most one block's room
};

// Encodes an extended file entry into a zeroed block; `location` is its own block number.
void encode_extended_file_entry(std::uint8_t* block, const EntryFields& fields, std::uint32_t location);

// Encodes an allocation extent descriptor holding `descriptors`.
void encode_allocation_extent(std::uint8_t* block, const std::vector<std::uint8_t>& descriptors,
                              std::uint32_t location);

}  // namespace isolib::udf
