/*
 * Turns on-disc entries into FileEntry objects, reads the data they describe, and encodes new
 * entries. read_file_entry first follows indirect entries to the real one, then decodes its
 * header, and finally either copies the embedded data or lets collect_extents walk the allocation
 * descriptors. read_entry_data uses the finished entry and checks there that its extents cover
 * information_length. The encoders fill a block the caller supplies and seal its tag as the last
 * step, using the offsets that the reading half expects.
 */
#include "udf/file_entry.h"

#include "bytes.h"
#include "image_file.h"
#include "isolib/isolib.h"
#include "udf/volume.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace isolib::udf {

using bytes::le16;
using bytes::le32;
using bytes::le64;
using bytes::put_le16;
using bytes::put_le32;
using bytes::put_le64;

namespace {

// Up to 16 indirect entries are followed; a 17th in the same chain is reported as a loop.
constexpr int kMaxIndirections = 16;
constexpr std::size_t kMaxExtents = std::size_t(1) << 20;
constexpr std::size_t kMaxContinuations = std::size_t(1) << 16;
constexpr std::size_t kFileEntryHeader = 176;
constexpr std::size_t kModificationTime = 84;          // in a file entry
constexpr std::size_t kExtendedModificationTime = 92;  // in an extended file entry

enum class AdType : std::uint8_t { short_ad = 0, long_ad = 1, ext_ad = 2, embedded = 3 };

std::string at_block(BlockAddress where) { return "the file entry at block " + std::to_string(where.block); }

// The decoded descriptor at p, of the kind `type`; short ones lie in `own`.
std::pair<ExtentLength, BlockAddress> decode_ad(const std::uint8_t* p, AdType type, std::uint16_t own)
{
    // The length and type share the first four bytes in all three kinds, so they are decoded
    // before the switch.
    const ExtentLength length = decode_extent_length(le32(p));
    switch (type) {
    case AdType::short_ad:
        // A short descriptor has no partition number, so it takes the partition of the entry it
        // belongs to.
        return {length, {le32(p + 4), own}};
    case AdType::long_ad:
        return {length, {le32(p + 4), le16(p + 8)}};
    default:  // ext_ad: lengths (12 bytes), then the address
        return {length, {le32(p + 12), le16(p + 16)}};
    }
}

std::size_t ad_size(AdType type)
{
    return type == AdType::short_ad ? kShortAdSize : type == AdType::long_ad ? kLongAdSize : kExtAdSize;
}

// Collects the extents of a descriptor list and of every allocation extent it continues into.
void collect_extents(const LogicalVolume& volume, FileEntry& entry, AdType type, const std::uint8_t* area,
                     std::size_t length)
{
    // Holds the partition and block of each continuation taken, so that a chain leading back to
    // one of them is caught instead of being walked forever.
    std::set<std::pair<std::uint16_t, std::uint32_t>> visited;
    // area points into this buffer after the first continuation, so it must outlive the inner
    // loop's pass.
    std::vector<std::uint8_t> holder;
    const std::size_t size = ad_size(type);
    for (;;) {
        std::optional<BlockAddress> next;
        // A partial descriptor at the end is ignored: with 8-byte short ones and a length of 20,
        // those at 0 and 8 are read and the last 4 bytes skipped.
        for (std::size_t offset = 0; offset + size <= length; offset += size) {
            const auto [extent, where] = decode_ad(area + offset, type, entry.address.partition);
            // Leaving here keeps next empty, so the whole walk ends. It also means that add_extent
            // never gets an empty extent from this loop.
            if (extent.bytes == 0) break;  // the list ends early
            if (extent.type == ExtentType::continuation) {
                // A continuation is the last descriptor used from its area; what follows it there
                // is not looked at.
                next = where;
                break;
            }
            if (entry.extents().size() >= kMaxExtents) damaged(at_block(entry.address) + " has too many extents");
            entry.add_extent({extent.type, where, extent.bytes});
        }
        if (!next) return;
        if (visited.size() >= kMaxContinuations || !visited.insert({next->partition, next->block}).second)
            damaged("the allocation descriptors of " + at_block(entry.address) + " run in a loop");
        // Replacing the holder invalidates area, which is set again below once the new block's tag
        // and length have been checked.
        holder = volume.read_block(*next);
        if (!tag_is(holder.data(), holder.size(), TagId::allocation_extent, next->block))
            damaged("an allocation extent of " + at_block(entry.address) + " is missing");
        length = le32(holder.data() + 20);
        if (length > holder.size() - kAllocationExtentHeader)
            damaged("an allocation extent of " + at_block(entry.address) + " is larger than its block");
        area = holder.data() + kAllocationExtentHeader;
    }
}

}  // namespace

std::uint64_t FileEntry::recorded_bytes() const
{
    if (embedded) return embedded_data().size();
    std::uint64_t total = 0;
    for (const DataExtent& extent : extents()) total += extent.bytes;
    return total;
}

// first_.bytes == 0 means that nothing is stored yet. Adding A, B and C puts A in first_, then
// makes the tail {A, B}, then {A, B, C}. Copying first_ into the tail matters because extents()
// returns only the tail once it has any.
void FileEntry::add_extent(const DataExtent& extent)
{
    if (first_.bytes == 0) {
        first_ = extent;
        return;
    }
    Tail& tail = tail_.make();
    if (tail.extents.empty()) tail.extents.push_back(first_);
    tail.extents.push_back(extent);
}

void FileEntry::set_embedded_data(std::span<const std::uint8_t> data)
{
    // With no tail, embedded_data() is already empty, so none is made. An existing tail still goes
    // through assign, which clears old data.
    if (data.empty() && !tail_.get()) return;
    tail_.make().embedded_data.assign(data.begin(), data.end());
}

FileEntry read_file_entry(const LogicalVolume& volume, BlockAddress where)
{
    // The block just read lives until the call returns, and the entry copies what it keeps, so no
    // span into it is left behind.
    return read_file_entry(volume, where, volume.read_block(where));
}

FileEntry read_file_entry(const LogicalVolume& volume, BlockAddress where, std::span<const std::uint8_t> first_block)
{
    FileEntry entry;
    entry.address = where;
    std::span<const std::uint8_t> block = first_block;
    std::vector<std::uint8_t> indirect;  // the block an indirect entry leads to
    std::optional<Tag> tag;
    for (int hop = 0;; ++hop) {
        // The first pass uses the caller's block; later ones reuse indirect, which keeps the bytes
        // behind the span alive for the decoding after the loop.
        if (hop > 0) block = indirect = volume.read_block(where);
        tag = read_tag(block.data(), block.size());
        // The tag must name the block it was read from, so a stale or misplaced descriptor is not
        // taken for the entry.
        if (!tag || tag->location != where.block) damaged("there is no file entry at block " + std::to_string(where.block));
        if (tag->id != std::uint16_t(TagId::indirect_entry)) break;
        // entry.address still holds the starting block here, so the message names the start of the
        // chain. It moves to the final block only after the loop.
        if (hop >= kMaxIndirections) damaged("indirect entries at block " + std::to_string(entry.address.block) + " run in a loop");
        where = decode_long_ad(block.data() + 36).where;
    }
    const bool extended = tag->id == std::uint16_t(TagId::extended_file_entry);
    if (!extended && tag->id != std::uint16_t(TagId::file_entry))
        damaged("there is no file entry at block " + std::to_string(where.block));
    entry.address = where;

    const std::uint8_t* p = block.data();
    entry.file_type = p[27];
    // The low three bits give the descriptor kind. Values 4 to 7 have no enumerator and end in the
    // last branch below.
    const auto ad_type = AdType(le16(p + 34) & 7);
    entry.information_length = le64(p + 56);
    entry.set_modified(decode_timestamp(p + (extended ? kExtendedModificationTime : kModificationTime)));
    const std::size_t header = extended ? kExtendedEntryHeader : kFileEntryHeader;
    // The two lengths are the last eight bytes of either header: 208 and 212 before byte 216, or
    // 168 and 172 before byte 176.
    const std::uint32_t ea_length = le32(p + (extended ? 208 : 168));
    const std::uint32_t ad_length = le32(p + (extended ? 212 : 172));
    // The sum is made in 64 bits so that two large 32-bit lengths cannot wrap round to a small
    // one. In a 2048-byte block, an extended entry with 100 bytes of attributes has room for 1732
    // bytes of descriptors.
    if (std::uint64_t(header) + ea_length + ad_length > block.size())
        damaged(at_block(where) + " is larger than its block");
    const std::uint8_t* area = p + header + ea_length;

    if (ad_type == AdType::embedded) {
        if (entry.information_length > ad_length)
            damaged(at_block(where) + " records " + std::to_string(entry.information_length) +
                    " bytes but holds only " + std::to_string(ad_length));
        entry.embedded = true;
        // Only information_length bytes are kept, even if the descriptor area is longer.
        entry.set_embedded_data({area, std::size_t(entry.information_length)});
    } else if (std::uint8_t(ad_type) <= std::uint8_t(AdType::ext_ad)) {
        collect_extents(volume, entry, ad_type, area, ad_length);
    } else {
        damaged(at_block(where) + " uses an unknown kind of allocation descriptor");
    }
    return entry;
}

std::vector<std::uint8_t> read_entry_data(const LogicalVolume& volume, const FileEntry& entry, std::uint64_t limit)
{
    // Checked before anything is reserved, so a damaged length cannot cause a huge allocation.
    if (entry.information_length > limit)
        damaged(at_block(entry.address) + " is too large to read (" + std::to_string(entry.information_length) +
                " bytes)");
    if (entry.embedded) return {entry.embedded_data().begin(), entry.embedded_data().end()};
    std::vector<std::uint8_t> data;
    data.reserve(std::size_t(entry.information_length));
    std::uint64_t left = entry.information_length;
    for (const DataExtent& extent : entry.extents()) {
        if (left == 0) break;
        // The last extent may reach past the end of the data. For 3000 bytes in two extents of
        // 2048, this takes 2048 and then 952.
        const std::uint64_t take = std::min<std::uint64_t>(left, extent.bytes);
        if (extent.type == ExtentType::recorded) {
            for (const ByteRun& run : volume.resolve(extent.where, take)) {
                const std::size_t at = data.size();
                data.resize(at + std::size_t(run.length));
                volume.image().read_at(run.offset, data.data() + at, std::size_t(run.length));
            }
        } else {
            // Extents that are not recorded have no data to fetch and read as zeros.
            data.resize(data.size() + std::size_t(take), 0);
        }
        left -= take;
    }
    if (left > 0)
        damaged(at_block(entry.address) + " records " + std::to_string(entry.information_length) +
                " bytes but its allocation descriptors hold only " + std::to_string(entry.recorded_bytes()));
    return data;
}

// ------------------------------------------------------------- writing --
void encode_extended_file_entry(std::uint8_t* block, const EntryFields& fields, std::uint32_t location)
{
    // Fields not set below, such as the top half of the flags, rely on the block being zeroed
    // beforehand.
    std::uint8_t* p = block;
    // ICB tag: strategy 4, one entry, the file type, the kind of allocation descriptors.
    put_le16(p + 20, 4);
    put_le16(p + 24, 1);
    p[27] = std::uint8_t(fields.file_type);
    put_le16(p + 34, std::uint16_t(fields.ad_kind));

    put_le32(p + 36, 0xFFFFFFFF);  // owner: unknown
    put_le32(p + 40, 0xFFFFFFFF);  // group: unknown
    put_le32(p + 44, fields.permissions);
    put_le16(p + 48, fields.link_count);
    put_le64(p + 56, fields.information_length);
    put_le64(p + 64, fields.information_length);  // object size: no named streams
    put_le64(p + 72, fields.blocks_recorded);
    // One time fills all four stamps; the one at 92 is what read_file_entry takes as the
    // modification time.
    for (const std::size_t time : {80, 92, 104, 116}) encode_timestamp(p + time, fields.modified);
    put_le32(p + 128, 1);  // checkpoint
    encode_implementation_regid(p + 168);
    put_le64(p + 200, fields.unique_id);
    // With no extended attributes, the descriptors start right after the header.
    put_le32(p + 208, 0);
    put_le32(p + 212, std::uint32_t(fields.descriptors.size()));
    // The descriptors must fit behind the 216-byte header: 114 long ones take 1824 bytes and end
    // at byte 2040 of a 2048-byte block.
    if (!fields.descriptors.empty())
        std::memcpy(p + kExtendedEntryHeader, fields.descriptors.data(), fields.descriptors.size());
    // Comes last because a UDF tag carries a checksum of the bytes that follow it.
    seal_tag(p, TagId::extended_file_entry, location, kExtendedEntryHeader + fields.descriptors.size());
}

void encode_allocation_extent(std::uint8_t* block, const std::vector<std::uint8_t>& descriptors,
                              std::uint32_t location)
{
    put_le32(block + 16, 0);
    // collect_extents reads this length back to know how far the descriptors run.
    put_le32(block + 20, std::uint32_t(descriptors.size()));
    if (!descriptors.empty()) std::memcpy(block + kAllocationExtentHeader, descriptors.data(), descriptors.size());
    seal_tag(block, TagId::allocation_extent, location, kAllocationExtentHeader + descriptors.size());
}

}  // namespace isolib::udf
