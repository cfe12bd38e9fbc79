// The descriptors that describe a UDF volume: the anchor, the volume
// descriptor sequence, the integrity descriptor and the file set descriptor.
// Those a reader needs are decoded beside their encoding; the others are
// only written.
#pragma once

#include "udf/structures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace isolib::udf {

// An extent of whole sectors outside any partition.
struct ExtentAd {
    std::uint32_t length = 0;  // bytes
    std::uint32_t sector = 0;
};

// --------------------------------------------------------------- anchor --
struct AnchorPointer {
    ExtentAd main_sequence;
    ExtentAd reserve_sequence;
};
AnchorPointer decode_anchor(const std::uint8_t* block);
void encode_anchor(std::uint8_t* block, const AnchorPointer& anchor, std::uint32_t sector);

// ------------------------------------------------------------ partition --
struct PartitionDescriptor {
    std::uint32_t sequence_number = 0;
    std::uint16_t number = 0;
    std::uint32_t start = 0;   // first sector
    std::uint32_t length = 0;  // sectors
};
PartitionDescriptor decode_partition(const std::uint8_t* block);
void encode_partition(std::uint8_t* block, const PartitionDescriptor& partition, std::uint32_t sector);

// ------------------------------------------------------- logical volume --
// A metadata partition written here is allocated and aligned in units of this many blocks.
inline constexpr std::uint32_t kMetadataUnit = 32;

struct PartitionMap {
    enum class Kind { physical, sparable, metadata, virtual_table };
    Kind kind = Kind::physical;
    std::uint16_t number = 0;         // the partition descriptor it lies in
    std::uint32_t metadata_file = 0;  // metadata: blocks of the metadata file and its mirror
    std::uint32_t mirror_file = 0;
};

struct LogicalVolumeDescriptor {
    std::uint32_t sequence_number = 0;
    std::string label;  // UTF-8: the logical volume identifier
    std::uint32_t block_size = kBlockSize;
    LongAd file_set;
    ExtentAd integrity;
    std::vector<PartitionMap> maps;
};
// Throws ImageLibraryInvalidInput when the map table is impossible or names
// a kind of partition this reader does not know.
LogicalVolumeDescriptor decode_logical_volume(const std::uint8_t* block);
void encode_logical_volume(std::uint8_t* block, const LogicalVolumeDescriptor& volume, std::uint32_t sector);

// ------------------------------------------------------- written only --
struct VolumeIdentity {
    std::string label;            // UTF-8
    std::string volume_set;       // UTF-8, its first 16 characters unique
    std::int64_t recorded = 0;    // seconds since the epoch, UTC
};
void encode_primary_volume(std::uint8_t* block, const VolumeIdentity& identity, std::uint32_t sector);
void encode_implementation_use(std::uint8_t* block, const VolumeIdentity& identity, std::uint32_t sector);
void encode_unallocated_space(std::uint8_t* block, std::uint32_t sequence_number, std::uint32_t sector);
void encode_terminating(std::uint8_t* block, std::uint32_t location);

struct IntegrityDescriptor {
    std::int64_t recorded = 0;
    std::uint64_t next_unique_id = 0;
    std::vector<std::uint32_t> sizes;  // blocks, per partition reference
    std::uint32_t files = 0;
    std::uint32_t folders = 0;
    std::uint16_t minimum_read_revision = 0;
};
// A closed integrity descriptor.
void encode_integrity(std::uint8_t* block, const IntegrityDescriptor& integrity, std::uint32_t sector);

// ------------------------------------------------------------- file set --
// Where the root folder's entry is, read from a file set descriptor.
BlockAddress decode_file_set_root(const std::uint8_t* block);
void encode_file_set(std::uint8_t* block, const VolumeIdentity& identity, BlockAddress root, std::uint32_t location);

}  // namespace isolib::udf
