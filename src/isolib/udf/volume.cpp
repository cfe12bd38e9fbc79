/*
 * Turns addresses in a UDF volume, given as a partition reference and a block, into byte ranges of
 * the image. Opening a volume goes from an anchor to a volume descriptor sequence, then to the
 * logical volume's partition maps, which become partitions_ in map order. Physical partitions are
 * filled in first, because metadata and virtual ones are mapped by reading files that lie in them.
 * From then on resolve(), block_offset() and read_block() go through resolve_blocks(), which
 * passes the other kinds down to the physical partition beneath. recognised() is a separate test
 * on the recognition area and needs no open volume.
 */
#include "udf/volume.h"

#include "bytes.h"
#include "image_file.h"
#include "isolib/isolib.h"
#include "udf/file_entry.h"
#include "udf/volume_descriptors.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string_view>

namespace isolib::udf {

using bytes::le16;
using bytes::le32;

namespace {

constexpr std::uint64_t kRecognitionStart = 32768;
constexpr std::uint32_t kMaxRecognitionDescriptors = 64;
constexpr std::uint32_t kAnchorSector = 256;
constexpr int kMaxSequencePointers = 64;  // volume descriptor pointers followed
constexpr std::uint32_t kMaxSequenceDescriptors = 4096;
constexpr std::uint64_t kMaxVirtualTableScan = 1 << 20;  // blank blocks passed looking for the table
constexpr std::uint64_t kMaxVirtualTableBytes = std::uint64_t(64) << 20;
constexpr std::uint8_t kVirtualTableFileType = 248;
// The block sizes a volume may be recorded in, the usual one first.
constexpr std::uint32_t kBlockSizes[] = {2048, 512, 1024, 4096};
// Room for any volume descriptor this reader decodes.
constexpr std::size_t kDescriptorBytes = 2048;

// Byte 0 is the structure type, so the name begins at byte 1. The view points into `block` and
// must not outlive it.
std::string_view identifier_at(const std::uint8_t* block) { return {reinterpret_cast<const char*>(block + 1), 5}; }

// The latest logical volume descriptor and partition descriptors of one
// volume descriptor sequence (the highest sequence number wins).
struct DescriptorSet {
    std::vector<std::uint8_t> logical_volume;  // decoded once chosen: decoding may refuse it
    std::uint32_t logical_volume_number = 0;
    std::map<std::uint16_t, PartitionDescriptor> partitions;

    // Says only that both kinds were seen. Whether each partition map has its descriptor is
    // checked by the LogicalVolume constructor.
    bool complete() const { return !logical_volume.empty() && !partitions.empty(); }
};

// The descriptor that starts at `block` (of `block_size` bytes), with the
// blocks after it that a descriptor longer than one block runs into; at
// least kDescriptorBytes, zero-filled past the end of the image.
std::vector<std::uint8_t> read_descriptor(const ImageFile& image, std::uint64_t block, std::uint32_t block_size)
{
    // `block` must begin inside the image, or the subtraction below wraps round; callers check
    // contains() first. For the last 512-byte block of an image, 512 bytes are read and the other
    // 1536 stay zero.
    const std::uint64_t offset = block * block_size;
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(block_size, kDescriptorBytes), 0);
    const std::uint64_t available = std::min<std::uint64_t>(bytes.size(), image.size() - offset);
    image.read_at(offset, bytes.data(), std::size_t(available));
    return bytes;
}

// Collects into `set` what the sequence holds and returns quietly wherever it ends or stops making
// sense. The set may then be incomplete, which the caller tests with complete().
void read_sequence(const ImageFile& image, ExtentAd extent, std::uint32_t block_size, DescriptorSet& set)
{
    std::uint32_t remaining = extent.length / block_size;
    std::uint32_t sector = extent.sector;
    int pointers = 0;
    // `seen` counts pointer descriptors too, so the walk ends even where a long chain of extents
    // leads on.
    for (std::uint32_t seen = 0; remaining > 0 && seen < kMaxSequenceDescriptors; ++seen) {
        if (!image.contains(std::uint64_t(sector) * block_size, block_size)) return;
        auto block = read_descriptor(image, sector, block_size);
        const auto tag = read_tag(block.data(), block.size());
        // The tag records the sector it was written for, so a stale or copied block found
        // elsewhere ends the walk as well.
        if (!tag || tag->location != sector) return;  // an untagged sector ends the sequence
        const std::uint32_t number = le32(block.data() + 16);
        // A descriptor longer than a block takes the blocks it runs into.
        const std::uint32_t taken = std::max<std::uint32_t>(1, (kTagSize + tag->crc_length + block_size - 1) / block_size);
        switch (TagId(tag->id)) {
        case TagId::volume_pointer:
            // The pointer replaces the rest of the current extent, and `continue` skips the
            // advance at the bottom, which would step past the first sector of the new one. The
            // count stops pointers that lead round in a circle.
            if (++pointers > kMaxSequencePointers) return;
            remaining = le32(block.data() + 20) / block_size;
            sector = le32(block.data() + 24);
            continue;
        case TagId::terminating:
            return;
        case TagId::logical_volume:
            // With equal numbers the later descriptor wins: numbers 1, 3, 2 leave 3, while 3, 3
            // leave the second. `block` is moved from here, so whatever else is needed of it must
            // be read above.
            if (set.logical_volume.empty() || number >= set.logical_volume_number) {
                set.logical_volume = std::move(block);
                set.logical_volume_number = number;
            }
            break;
        case TagId::partition: {
            const PartitionDescriptor partition = decode_partition(block.data());
            const auto known = set.partitions.find(partition.number);
            // Sequence numbers are compared for each partition number separately, so a newer
            // descriptor of one partition does not displace another partition's.
            if (known == set.partitions.end() || partition.sequence_number >= known->second.sequence_number)
                set.partitions[partition.number] = partition;
            break;
        }
        default:
            break;
        }
        // With 512-byte blocks, a 16-byte tag and a CRC length of 1000, the descriptor takes (16 +
        // 1000 + 511) / 512 = 2 blocks. The subtraction is capped because `remaining` is unsigned
        // and must stop at 0.
        sector += taken;
        remaining -= std::min(remaining, taken);
    }
}

// The descriptor set that the first usable anchor leads to: its main
// sequence, else its reserve sequence; and the block size the anchor is
// recorded in.
std::pair<DescriptorSet, std::uint32_t> read_descriptors(const ImageFile& image)
{
    bool anchor_found = false;
    for (const std::uint32_t block_size : kBlockSizes) {
        const std::uint64_t blocks = image.size() / block_size;
        // An image of 1000 blocks is tried at blocks 256, 999 and 743. The size tests below keep
        // the subtractions from wrapping on small images.
        std::array<std::uint64_t, 3> anchors{kAnchorSector};
        std::size_t anchor_count = 1;
        if (blocks > 0) anchors[anchor_count++] = blocks - 1;
        if (blocks > 256) anchors[anchor_count++] = blocks - 1 - 256;
        for (const std::uint64_t sector : std::span(anchors).first(anchor_count)) {
            if (sector > 0xFFFFFFFFULL || !image.contains(sector * block_size, block_size)) continue;
            const auto block = read_descriptor(image, sector, block_size);
            // The recorded location also settles the block size: byte 524288 is sector 256 in
            // blocks of 2048 but sector 1024 in blocks of 512, so an anchor matches only when read
            // in its own size.
            if (!tag_is(block.data(), block_size, TagId::anchor, std::uint32_t(sector))) continue;
            anchor_found = true;
            const AnchorPointer anchor = decode_anchor(block.data());
            for (const ExtentAd& extent : {anchor.main_sequence, anchor.reserve_sequence}) {
                // A fresh set for each extent, so that descriptors of a broken main sequence are
                // never mixed with those of the reserve.
                DescriptorSet set;
                read_sequence(image, extent, block_size, set);
                if (set.complete()) return {std::move(set), block_size};
            }
        }
        // An anchor fixes the block size, so other sizes are not tried even when its sequences
        // were incomplete.
        if (anchor_found) break;
    }
    if (!anchor_found) damaged("no anchor volume descriptor pointer was found");
    damaged("no complete volume descriptor sequence was found");
}

}  // namespace

// Always throws, and callers rely on that to end their paths. The exception type matters:
// map_metadata_partition() catches it to turn to the mirror file.
void damaged(const std::string& what)
{
    throw ImageLibraryInvalidInput("The UDF file system of the image is damaged: " + what);
}

// One entry of partitions_. Addresses name it by its index there, the partition reference, which
// is not the same as `number`. `kind` decides which of the fields below mean anything.
struct LogicalVolume::Partition {
    using Kind = PartitionMap::Kind;  // sparable partitions are read as physical ones
    struct Run {
        std::uint64_t first = 0;  // first block of the run in this partition
        std::uint64_t blocks = 0;
        // Counted from the start of the physical partition beneath, not from the start of the
        // image.
        std::uint32_t physical_block = 0;
        bool recorded = true;
    };

    Kind kind = Kind::physical;
    std::uint16_t number = 0;
    // physical
    std::uint64_t start_sector = 0;
    std::uint64_t length = 0;  // blocks
    // metadata and virtual: the physical partition beneath
    std::uint16_t physical = 0;
    // metadata: the blocks of the metadata file (or of its mirror)
    std::uint32_t main_file = 0;
    std::uint32_t mirror_file = 0;
    std::vector<Run> runs;
    // virtual: the physical block of every virtual one
    std::vector<std::uint32_t> table;
};

// Accepts the image only when an NSR descriptor follows BEA01 with no TEA01 in between. An unknown
// name ends the pass: with 4096-byte blocks the first pass finds nothing known at byte 34816, and
// the second finds the next descriptor at 36864.
bool LogicalVolume::recognised(const ImageFile& image)
{
    // The descriptors lie 2048 bytes apart from byte 32768 on, a block apart
    // where blocks are larger.
    for (const std::uint64_t stride : {2048U, 4096U}) {
        bool extended_area = false;
        for (std::uint32_t k = 0; k < kMaxRecognitionDescriptors; ++k) {
            const std::uint64_t offset = kRecognitionStart + k * stride;
            if (!image.contains(offset, 8)) break;
            std::array<std::uint8_t, 8> head;
            image.read_at(offset, head.data(), head.size());
            const std::string_view id = identifier_at(head.data());
            if (id == "BEA01") {
                extended_area = true;
            } else if (id == "TEA01") {
                extended_area = false;
            } else if (id == "NSR02" || id == "NSR03") {
                if (extended_area) return true;
            } else if (id != "CD001" && id != "CDW02" && id != "BOOT2") {
                break;
            }
        }
    }
    return false;
}

LogicalVolume::LogicalVolume(const ImageFile& image) : image_(image)
{
    const auto [set, block_size] = read_descriptors(image);
    block_size_ = block_size;
    const LogicalVolumeDescriptor volume = decode_logical_volume(set.logical_volume.data());
    if (volume.block_size != block_size_)
        damaged("the logical volume's blocks of " + std::to_string(volume.block_size) +
                " bytes differ from the " + std::to_string(block_size_) + " bytes its anchor is recorded in");
    if (volume.maps.empty()) damaged("the logical volume has no partition");

    // Entries are added in map order, because the index becomes the partition reference that
    // addresses use.
    for (const PartitionMap& map : volume.maps) {
        auto partition = std::make_unique<Partition>();
        partition->kind = map.kind == PartitionMap::Kind::sparable ? PartitionMap::Kind::physical : map.kind;
        partition->number = map.number;
        partition->main_file = map.metadata_file;
        partition->mirror_file = map.mirror_file;
        if (partition->kind == Partition::Kind::physical) {
            // A pressed or copied image has no defects to spare: a sparable partition reads as recorded.
            const auto descriptor = set.partitions.find(map.number);
            if (descriptor == set.partitions.end())
                damaged("a partition map names partition " + std::to_string(map.number) + ", which has no descriptor");
            partition->start_sector = descriptor->second.start;
            partition->length = descriptor->second.length;
        }
        partitions_.push_back(std::move(partition));
    }
    // A second pass, since physical_beneath() searches the whole list and the mapping reads file
    // entries through it; a physical partition may come after the one that lies on it.
    for (std::size_t index = 0; index < partitions_.size(); ++index) {
        if (partitions_[index]->kind == Partition::Kind::metadata) map_metadata_partition(index);
        if (partitions_[index]->kind == Partition::Kind::virtual_table) map_virtual_partition(index);
    }
    file_set_ = volume.file_set.where;
    label_ = volume.label;
}

// Defined here, where Partition is complete, as destroying the owned partitions requires.
LogicalVolume::~LogicalVolume() = default;

// Returns the reference (index) of the first physical partition with the same number, ready for
// use in a BlockAddress.
std::uint16_t LogicalVolume::physical_beneath(std::size_t index) const
{
    for (std::size_t ref = 0; ref < partitions_.size(); ++ref)
        if (partitions_[ref]->kind == Partition::Kind::physical && partitions_[ref]->number == partitions_[index]->number)
            return std::uint16_t(ref);
    damaged("a partition map has no physical partition beneath it");
}

void LogicalVolume::map_metadata_partition(std::size_t index)
{
    Partition& metadata = *partitions_[index];
    metadata.physical = physical_beneath(index);

    auto load = [&](std::uint32_t location, std::uint8_t expected_type) {
        // Addressed through the physical partition, as the metadata partition has no runs yet.
        const FileEntry entry = read_file_entry(*this, {location, metadata.physical});
        if (entry.file_type != expected_type || entry.embedded)
            damaged("the metadata file at block " + std::to_string(location) + " is not one");
        std::vector<Partition::Run> runs;
        std::uint64_t next = 0;
        for (const DataExtent& extent : entry.extents()) {
            if (extent.where.partition != metadata.physical) damaged("the metadata file leaves its partition");
            const std::uint64_t blocks = extent.bytes / block_size_;
            // Extents not recorded are kept too, so that later runs keep their place: after 32
            // blocks the next run begins at 32 whatever the first one's type. resolve_blocks()
            // refuses blocks in them.
            runs.push_back({next, blocks, extent.where.block, extent.type == ExtentType::recorded});
            next += blocks;
        }
        return runs;
    };
    try {
        metadata.runs = load(metadata.main_file, 250);
    } catch (const ImageLibraryInvalidInput& main_error) {
        try {
            metadata.runs = load(metadata.mirror_file, 251);  // the mirror stands in for a damaged main file
        } catch (const ImageLibraryInvalidInput&) {
            // With both files unusable, the main file's error is the one reported.
            throw main_error;
        }
    }
}

void LogicalVolume::map_virtual_partition(std::size_t index)
{
    Partition& partition = *partitions_[index];
    partition.physical = physical_beneath(index);
    const Partition& physical = *partitions_[partition.physical];

    // The table's entry is the last block written: the last one of the image
    // that is not blank, within the physical partition.
    const std::uint32_t size = block_size_;
    // One past the last candidate block, counted from the start of the image. The loop searches
    // backwards from here in chunks of up to 64 blocks.
    std::uint64_t end = std::min(image_.size() / size, physical.start_sector + physical.length);
    std::optional<std::uint64_t> last;
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t scanned = 0; !last && end > physical.start_sector && scanned < kMaxVirtualTableScan;) {
        const std::uint64_t count = std::min<std::uint64_t>({64, end - physical.start_sector, kMaxVirtualTableScan - scanned});
        chunk = image_.read((end - count) * size, std::size_t(count * size));
        for (std::uint64_t k = count; k-- > 0 && !last;) {
            const auto* block = chunk.data() + k * size;
            // With `end` 1000, `count` 64 and `k` 60 this is block 996. It becomes relative to the
            // partition only when the entry is read.
            if (std::any_of(block, block + size, [](std::uint8_t b) { return b != 0; })) last = end - count + k;
        }
        end -= count;
        scanned += count;
    }
    if (!last) damaged("the virtual allocation table is missing");

    const FileEntry entry = read_file_entry(*this, {std::uint32_t(*last - physical.start_sector), partition.physical});
    const std::vector<std::uint8_t> data = read_entry_data(*this, entry, kMaxVirtualTableBytes);
    std::size_t first = 0;
    std::size_t end_of_entries = data.size();
    if (entry.file_type == kVirtualTableFileType) {
        if (data.size() < 2 || le16(data.data()) > data.size()) damaged("the virtual allocation table is damaged");
        first = le16(data.data());  // after its header
    } else {
        // The older form: the entries, then "*UDF Virtual Alloc Tbl" and the previous table's place.
        if (data.size() < 36 || regid_identifier(data.data() + data.size() - 36) != "*UDF Virtual Alloc Tbl")
            damaged("the virtual allocation table is missing");
        end_of_entries = data.size() - 36;
    }
    // The position in the table is the virtual block number. Leftover bytes too few for an entry
    // are dropped: 10 bytes give 2 entries.
    for (std::size_t at = first; at + 4 <= end_of_entries; at += 4) partition.table.push_back(le32(data.data() + at));
}

// Hands `add` the byte runs of the blocks in order, neither merged nor checked against the image;
// callers do that. `depth` is 0 for an outside call and 1 beneath another partition, where only a
// physical one is accepted, so recursion cannot go on.
void LogicalVolume::resolve_blocks(BlockAddress where, std::uint64_t blocks, const RunSink& add, int depth) const
{
    if (where.partition >= partitions_.size())
        damaged("an address names partition reference " + std::to_string(where.partition) + ", which does not exist");
    const Partition& partition = *partitions_[where.partition];
    if (partition.kind == Partition::Kind::physical) {
        if (std::uint64_t(where.block) + blocks > partition.length)
            damaged("an extent at block " + std::to_string(where.block) + " runs past the end of its partition");
        // Block 10 of a partition starting at sector 272, in blocks of 2048, begins at byte 282 *
        // 2048 = 577536.
        add({(partition.start_sector + where.block) * block_size_, blocks * block_size_});
        return;
    }
    if (depth > 0) damaged("a partition lies inside another one that is not physical");
    if (partition.kind == Partition::Kind::virtual_table) {
        // Taken one at a time, as neighbouring virtual blocks may lie anywhere in the physical
        // partition.
        for (std::uint64_t k = 0; k < blocks; ++k) {
            const std::uint64_t block = where.block + k;
            if (block >= partition.table.size() || partition.table[block] == 0xFFFFFFFF)
                damaged("block " + std::to_string(block) + " of the virtual partition does not exist");
            resolve_blocks({partition.table[block], partition.physical}, 1, add, depth + 1);
        }
        return;
    }
    std::uint64_t block = where.block;
    std::uint64_t left = blocks;
    auto run = partition.runs.begin();
    while (left > 0) {
        // The search resumes at the run last used, which works because runs ascend and `block`
        // only grows.
        run = std::find_if(run, partition.runs.end(),
                           [&](const Partition::Run& r) { return block >= r.first && block < r.first + r.blocks; });
        if (run == partition.runs.end() || !run->recorded)
            damaged("block " + std::to_string(block) + " of the metadata partition does not exist");
        // For a run of 16 blocks from 32 at physical block 500, block 40 with 20 left takes 8 from
        // physical block 508; the other 12 are looked up from block 48.
        const std::uint64_t take = std::min(left, run->first + run->blocks - block);
        const std::uint64_t physical = run->physical_block + (block - run->first);
        if (physical > 0xFFFFFFFFULL) damaged("the metadata file runs past its partition");
        resolve_blocks({std::uint32_t(physical), partition.physical}, take, add, depth + 1);
        block += take;
        left -= take;
    }
}

std::vector<ByteRun> LogicalVolume::resolve(BlockAddress where, std::uint64_t length) const
{
    std::vector<ByteRun> runs;
    // Needed before runs.back() below, which must not meet an empty list.
    if (length == 0) return runs;
    resolve_blocks(where, (length + block_size_ - 1) / block_size_, [&runs](const ByteRun& run) {
        if (!runs.empty() && runs.back().offset + runs.back().length == run.offset)
            runs.back().length += run.length;
        else
            runs.push_back(run);
    }, 0);
    // 5000 bytes in blocks of 2048 resolve to 3 blocks, 6144 bytes, so 1144 are cut from the last
    // run. The excess is less than a block, and the run holds at least one. The outer remainder
    // makes it 0 for whole blocks.
    std::uint64_t excess = (block_size_ - length % block_size_) % block_size_;
    runs.back().length -= excess;
    // Checked after the cut, so an image that ends inside the last block passes if the bytes asked
    // for are there.
    for (const ByteRun& run : runs) check_in_image(run.offset, run.length);
    return runs;
}

std::vector<std::uint8_t> LogicalVolume::read_block(BlockAddress where) const
{
    return image_.read(block_offset(where), block_size_);
}

std::uint64_t LogicalVolume::block_offset(BlockAddress where) const
{
    // One block is one run: found without making a list of runs.
    std::uint64_t offset = 0;
    resolve_blocks(where, 1, [&offset](const ByteRun& run) { offset = run.offset; }, 0);
    // Unlike resolve(), this requires the whole block to lie in the image, since read_block()
    // reads all of it.
    check_in_image(offset, block_size_);
    return offset;
}

void LogicalVolume::check_in_image(std::uint64_t offset, std::uint64_t length) const
{
    if (!image_.contains(offset, length)) damaged("an extent lies beyond the end of the image");
}

}  // namespace isolib::udf
