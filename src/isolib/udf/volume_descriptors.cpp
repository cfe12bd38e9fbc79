/*
 * Translates the descriptors of a UDF volume between plain structs and fixed byte offsets in a
 * block. The descriptor encoders write their fields from byte 16 on and call seal_tag as their
 * last step, because the tag in the first 16 bytes carries a CRC of what follows it. Bytes an
 * encoder does not set keep what the block held, so the caller hands in a zeroed block. The
 * decoders do not look at the tag, so the caller has to know which descriptor a block holds before
 * picking one. Among them only the logical volume decoder throws, since its map table has a
 * recorded length and count that must be tested first.
 */
#include "udf/volume_descriptors.h"

#include "bytes.h"
#include "isolib/isolib.h"
#include "udf/volume.h"

namespace isolib::udf {

using bytes::le16;
using bytes::le32;
using bytes::put_le16;
using bytes::put_le32;
using bytes::put_le64;

namespace {

constexpr std::size_t kDescriptorLength = 512;
// The integrity extent at 432 takes 8 bytes and is the last fixed field, so the maps begin at 440.
constexpr std::size_t kMapTable = 440;
constexpr std::uint32_t kMaxPartitionMaps = 64;
constexpr std::uint8_t kPhysicalMapLength = 6;
constexpr std::uint8_t kTypeTwoMapLength = 64;

// The length comes first and the sector second, matching the member order of ExtentAd that the
// braces rely on.
ExtentAd decode_extent_ad(const std::uint8_t* p) { return {le32(p), le32(p + 4)}; }
void encode_extent_ad(std::uint8_t* p, const ExtentAd& extent)
{
    put_le32(p, extent.length);
    put_le32(p + 4, extent.sector);
}

}  // namespace

// --------------------------------------------------------------- anchor --
AnchorPointer decode_anchor(const std::uint8_t* block)
{
    return {decode_extent_ad(block + 16), decode_extent_ad(block + 24)};
}

void encode_anchor(std::uint8_t* block, const AnchorPointer& anchor, std::uint32_t sector)
{
    encode_extent_ad(block + 16, anchor.main_sequence);
    encode_extent_ad(block + 24, anchor.reserve_sequence);
    seal_tag(block, TagId::anchor, sector, kDescriptorLength);
}

// ------------------------------------------------------------ partition --
PartitionDescriptor decode_partition(const std::uint8_t* block)
{
    // The values follow the member order of PartitionDescriptor, so reordering that struct would
    // silently swap fields here. The flags at 20 are skipped, which is why the 16-bit number is
    // read from 22.
    return {le32(block + 16), le16(block + 22), le32(block + 188), le32(block + 192)};
}

void encode_partition(std::uint8_t* block, const PartitionDescriptor& partition, std::uint32_t sector)
{
    put_le32(block + 16, partition.sequence_number);
    put_le16(block + 20, 1);  // space allocated
    put_le16(block + 22, partition.number);
    const std::uint8_t no_suffix[8] = {};
    encode_regid(block + 24, "+NSR03", no_suffix);
    put_le32(block + 184, 1);  // read only
    put_le32(block + 188, partition.start);
    put_le32(block + 192, partition.length);
    encode_implementation_regid(block + 196);
    seal_tag(block, TagId::partition, sector, kDescriptorLength);
}

// ------------------------------------------------------- logical volume --
LogicalVolumeDescriptor decode_logical_volume(const std::uint8_t* block)
{
    LogicalVolumeDescriptor volume;
    volume.sequence_number = le32(block + 16);
    volume.label = decode_dstring(block + 84, 128);
    volume.block_size = le32(block + 212);
    volume.file_set = decode_long_ad(block + 248);
    volume.integrity = decode_extent_ad(block + 432);

    const std::uint32_t table_length = le32(block + 264);
    const std::uint32_t count = le32(block + 268);
    // Both values come from the image, so they are bounded before any use: the end computed below
    // then stays inside kBlockSize bytes, and the loop runs at most 64 times. The table may reach
    // past byte 512, so the caller's buffer must hold kBlockSize bytes.
    if (table_length > kBlockSize - kMapTable || count > kMaxPartitionMaps)
        damaged("the partition map table does not fit its descriptor");
    // A table of 70 bytes with one physical and one metadata map ends at 510: the maps start at
    // 440 and 446, and the second ends exactly there, which is allowed.
    const std::size_t end = kMapTable + table_length;
    std::size_t offset = kMapTable;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The type and length bytes must lie in the table before they can be read.
        if (offset + 2 > end) damaged("the partition map table is shorter than its maps");
        const std::uint8_t* map = block + offset;
        const std::uint8_t type = map[0];
        const std::uint8_t length = map[1];
        // At least 6 bytes let a physical map's number at 4 be read. The lower limit also keeps
        // the loop moving, since a length of 0 would decode the same map again.
        if (length < kPhysicalMapLength || offset + length > end) damaged("a partition map has an impossible length");
        PartitionMap entry;
        if (type == 1) {
            entry.kind = PartitionMap::Kind::physical;
            entry.number = le16(map + 4);
        } else if (type == 2 && length >= kTypeTwoMapLength) {
            // The 64 bytes demanded above cover every read in this branch, the furthest being the
            // mirror file's block at 44 to 47.
            const std::string kind = regid_identifier(map + 4);
            entry.number = le16(map + 38);
            if (kind == "*UDF Sparable Partition") {
                entry.kind = PartitionMap::Kind::sparable;
            } else if (kind == "*UDF Metadata Partition") {
                entry.kind = PartitionMap::Kind::metadata;
                entry.metadata_file = le32(map + 40);
                entry.mirror_file = le32(map + 44);
            } else if (kind == "*UDF Virtual Partition") {
                entry.kind = PartitionMap::Kind::virtual_table;
            } else {
                throw ImageLibraryInvalidInput("UDF partitions of the kind \"" + kind + "\" are not supported");
            }
        } else {
            // A map of type 2 shorter than 64 bytes also ends here, so the message can name type
            // 2.
            throw ImageLibraryInvalidInput("UDF partition maps of type " + std::to_string(type) + " are not supported");
        }
        volume.maps.push_back(entry);
        // Steps by the recorded length, so a map longer than its known fields is passed over
        // whole. Bytes left in the table after the last counted map are ignored.
        offset += length;
    }
    return volume;
}

void encode_logical_volume(std::uint8_t* block, const LogicalVolumeDescriptor& volume, std::uint32_t sector)
{
    put_le32(block + 16, volume.sequence_number);
    encode_charspec(block + 20);
    encode_dstring(block + 84, 128, volume.label);
    put_le32(block + 212, volume.block_size);
    encode_domain_regid(block + 216);
    encode_long_ad(block + 248, volume.file_set);
    encode_implementation_regid(block + 272);
    encode_extent_ad(block + 432, volume.integrity);

    // Writes each map where the decoder looks for it, in the order of volume.maps. That order
    // matters, because block addresses name a partition by its index in this list.
    std::uint8_t* map = block + kMapTable;
    for (const PartitionMap& entry : volume.maps) {
        if (entry.kind == PartitionMap::Kind::physical) {
            map[0] = 1;
            map[1] = kPhysicalMapLength;
            put_le16(map + 2, 1);  // volume sequence number
            put_le16(map + 4, entry.number);
        } else {  // only metadata partitions are written
            map[0] = 2;
            map[1] = kTypeTwoMapLength;
            encode_udf_regid(map + 4, "*UDF Metadata Partition");
            // The volume sequence number again, which a type 2 map holds at 36, behind its
            // identifier.
            put_le16(map + 36, 1);
            put_le16(map + 38, entry.number);
            put_le32(map + 40, entry.metadata_file);
            put_le32(map + 44, entry.mirror_file);
            put_le32(map + 48, 0xFFFFFFFF);  // no bitmap file: read only
            // The allocation unit takes 32 bits and the alignment unit 16, so kMetadataUnit has to
            // stay below 65536 for the cast to keep its value.
            put_le32(map + 52, kMetadataUnit);
            put_le16(map + 56, std::uint16_t(kMetadataUnit));
            map[58] = 0;  // the mirror shares the metadata file's blocks
        }
        // Both branches have just stored their length in map[1]: 6 for a physical map, 64 for a
        // metadata map.
        map += map[1];
    }
    // The length and count stand before the table at 264 and 268 but are known only once the maps
    // are laid out.
    const auto table_length = std::uint32_t(map - (block + kMapTable));
    put_le32(block + 264, table_length);
    put_le32(block + 268, std::uint32_t(volume.maps.size()));
    // Seals exactly the bytes in use: with one physical and one metadata map that is 440 + 70 =
    // 510.
    seal_tag(block, TagId::logical_volume, sector, kMapTable + table_length);
}

// ------------------------------------------------------- written only --
void encode_primary_volume(std::uint8_t* block, const VolumeIdentity& identity, std::uint32_t sector)
{
    put_le32(block + 16, 0);  // sequence number
    encode_dstring(block + 24, 32, identity.label);
    put_le16(block + 56, 1);  // volume sequence number, of 1
    put_le16(block + 58, 1);
    put_le16(block + 60, 2);  // interchange level, of 3
    put_le16(block + 62, 3);
    put_le32(block + 64, 1);  // character sets: CS0 only
    put_le32(block + 68, 1);
    // The volume set gets 128 bytes, while the label above has only 32 here, against 128 in the
    // logical volume descriptor.
    encode_dstring(block + 72, 128, identity.volume_set);
    encode_charspec(block + 200);
    encode_charspec(block + 264);
    const std::uint8_t no_suffix[8] = {};
    encode_regid(block + 344, "*Vardex", no_suffix);
    encode_timestamp(block + 376, identity.recorded);
    encode_implementation_regid(block + 388);
    seal_tag(block, TagId::primary_volume, sector, kDescriptorLength);
}

void encode_implementation_use(std::uint8_t* block, const VolumeIdentity& identity, std::uint32_t sector)
{
    put_le32(block + 16, 1);  // sequence number
    encode_udf_regid(block + 20, "*UDF LV Info");
    encode_charspec(block + 52);
    encode_dstring(block + 116, 128, identity.label);
    encode_implementation_regid(block + 352);
    seal_tag(block, TagId::implementation_use, sector, kDescriptorLength);
}

void encode_unallocated_space(std::uint8_t* block, std::uint32_t sequence_number, std::uint32_t sector)
{
    put_le32(block + 16, sequence_number);
    put_le32(block + 20, 0);  // no free extents: the volume is full
    // The 16-byte tag and the two 4-byte fields make 24 bytes. With no extents listed, nothing
    // follows them.
    seal_tag(block, TagId::unallocated_space, sector, 24);
}

void encode_terminating(std::uint8_t* block, std::uint32_t location)
{
    // The descriptor has no fields of its own; the tag alone ends a sequence.
    seal_tag(block, TagId::terminating, location, kDescriptorLength);
}

void encode_integrity(std::uint8_t* block, const IntegrityDescriptor& integrity, std::uint32_t sector)
{
    // A 32-byte identifier, two 4-byte counts and three 2-byte revisions: 32 + 8 + 6 = 46.
    constexpr std::uint32_t kUseLength = 46;
    const auto partitions = std::uint32_t(integrity.sizes.size());
    encode_timestamp(block + 16, integrity.recorded);
    put_le32(block + 28, 1);  // closed
    put_le64(block + 40, integrity.next_unique_id);
    put_le32(block + 72, partitions);
    put_le32(block + 76, kUseLength);
    // Two arrays follow the fixed fields, first the free blocks of all partitions and then all
    // their sizes. With two partitions the free counts lie at 80 and 84, the sizes at 88 and 92.
    std::uint8_t* table = block + 80;
    for (std::uint32_t k = 0; k < partitions; ++k) {
        put_le32(table + 4 * k, 0);  // free blocks
        put_le32(table + 4 * (partitions + k), integrity.sizes[k]);
    }
    // The implementation use starts behind both arrays, at 96 for two partitions, which gives a
    // sealed length of 80 + 16 + 46 = 142.
    std::uint8_t* use = table + 8 * partitions;
    encode_implementation_regid(use);
    put_le32(use + 32, integrity.files);
    put_le32(use + 36, integrity.folders);
    put_le16(use + 40, integrity.minimum_read_revision);
    put_le16(use + 42, kWrittenRevision);  // minimum write revision
    put_le16(use + 44, kWrittenRevision);  // maximum write revision
    seal_tag(block, TagId::integrity, sector, 80 + 8 * partitions + kUseLength);
}

// ------------------------------------------------------------- file set --
BlockAddress decode_file_set_root(const std::uint8_t* block) { return decode_long_ad(block + 400).where; }

// The file set lies inside a partition, so location is its block number there, not a sector of the
// image.
void encode_file_set(std::uint8_t* block, const VolumeIdentity& identity, BlockAddress root, std::uint32_t location)
{
    encode_timestamp(block + 16, identity.recorded);
    put_le16(block + 28, 3);  // interchange level, of 3
    put_le16(block + 30, 3);
    put_le32(block + 32, 1);  // character sets: CS0 only
    put_le32(block + 36, 1);
    encode_charspec(block + 48);
    encode_dstring(block + 112, 128, identity.label);
    encode_charspec(block + 240);
    encode_dstring(block + 304, 32, identity.label);
    // One recorded block that holds the root folder's entry. decode_file_set_root reads the same
    // 16 bytes and keeps only the address.
    encode_long_ad(block + 400, {{kBlockSize, ExtentType::recorded}, root, 0});
    encode_domain_regid(block + 416);
    seal_tag(block, TagId::file_set, location, kDescriptorLength);
}

}  // namespace isolib::udf
