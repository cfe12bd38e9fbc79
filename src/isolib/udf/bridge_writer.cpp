// The UDF tree of a new bridge image. The constructor plans the metadata
// partition (file set, file entries, folder identifiers); emit() writes the
// volume structures around it once the ISO layout has placed everything.
#include "udf/udf.h"

#include "udf/file_entry.h"
#include "udf/file_identifier.h"
#include "udf/osta_name.h"
#include "udf/structures.h"
#include "udf/volume_descriptors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

namespace isolib::udf {

namespace {

// Fixed places of the volume structures, all below the first anchor.
constexpr std::uint32_t kMainSequence = BridgeWriter::kVdsFirstSector;
// Each sequence starts 32 sectors after the one before but is declared 16 long, so the reserve
// copy and the integrity sequence cannot run into their predecessors.
constexpr std::uint32_t kReserveSequence = kMainSequence + 32;
constexpr std::uint32_t kSequenceSectors = 16;
constexpr std::uint32_t kIntegritySector = kReserveSequence + 32;

// An allocation descriptor keeps its length in 30 bits, below two type bits. This is the largest
// multiple of 64 KiB that fits, so an extent ends on a block boundary; at 2048 bytes a block it is
// 524,256 blocks.
constexpr std::uint32_t kMetadataExtentBlocks = 0x3FFF0000 / kBlockSize;  // per allocation descriptor

// Partition references of the logical volume.
constexpr std::uint16_t kPhysical = 0;
// These two numbers are indexes into the partition maps of the logical volume descriptor, so they
// must follow the order in which emit_volume_structures lists the maps.
constexpr std::uint16_t kMetadata = 1;

// The root has unique id 0 and the other nodes count up from here; ids 1 to 15 stay unused.
constexpr std::uint64_t kFirstUniqueId = 16;
constexpr std::uint16_t kMinimumReadRevision = 0x0250;  // nothing here needs more than a 2.50 reader

// Permissions: read (and enter) for everyone, as on a pressed disc.
constexpr std::uint32_t kFilePermissions = 0x1084;
// Five bits serve each class of user. Bits 2, 7 and 12 grant reading to others, group and owner;
// folders add bits 0, 5 and 10, which let them be entered.
constexpr std::uint32_t kFolderPermissions = 0x14A5;

constexpr std::uint32_t blocks_for(std::uint64_t bytes)
{
    return std::uint32_t((bytes + kBlockSize - 1) / kBlockSize);
}
constexpr std::uint32_t round_up(std::uint32_t value, std::uint32_t unit) { return (value + unit - 1) / unit * unit; }

// Allocation extent blocks needed by a file of `extents` extents.
std::uint32_t continuation_blocks(std::uint64_t extents)
{
    // Once the extents outgrow the entry, its last slot becomes a link, leaving one slot fewer for
    // data; every allocation extent but the last gives up a slot in the same way. The count must
    // agree with the switching in emit_node, which fills exactly the blocks reserved here. If both
    // areas had 3 slots, 5 extents would put 2 in the entry and 3 in one block.
    if (extents <= kMaxLongAdsInEntry) return 0;
    std::uint64_t left = extents - (kMaxLongAdsInEntry - 1);
    std::uint32_t blocks = 1;
    while (left > kMaxLongAdsInExtent) {
        left -= kMaxLongAdsInExtent - 1;
        ++blocks;
    }
    return blocks;
}

// An empty file has no extents, hence no descriptors and no allocation extent blocks.
std::uint64_t extents_for(std::uint64_t length) { return (length + kMaxExtentLength - 1) / kMaxExtentLength; }

[[noreturn]] void layout_error(const std::string& what)
{
    throw ImageLibraryInternalError("The UDF tree does not fit the image layout: " + what);
}

using Block = std::vector<std::uint8_t>;

// One block that structures are encoded into one at a time, zeroed for each.
class ScratchBlock {
public:
    // The storage is the same every time, so a block must be handed to the sink before the next
    // call wipes it.
    std::uint8_t* zeroed()
    {
        bytes_.fill(0);
        return bytes_.data();
    }
    const std::uint8_t* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return kBlockSize; }

private:
    std::array<std::uint8_t, kBlockSize> bytes_{};
};

// Clears an entry's fields for the next entry, keeping the room its
// descriptors had.
void reset(EntryFields& fields)
{
    std::vector<std::uint8_t> descriptors = std::move(fields.descriptors);
    descriptors.clear();
    fields = EntryFields{};
    fields.descriptors = std::move(descriptors);
}

}  // namespace

// plan() fills this once, in the constructor; the emit functions are const and only read it, so
// the sizes reported beforehand still hold while writing. Nodes point into the caller's WriteEntry
// tree, which therefore has to stay alive and unchanged until emit() is done.
struct BridgeWriter::Impl {
    struct Node {
        const WriteEntry* entry = nullptr;
        std::size_t parent = 0;          // index in nodes; the root is its own parent
        std::string recorded_name;       // compressed; empty for the root
        std::uint32_t entry_block = 0;   // metadata block of its extended file entry
        std::uint32_t data_block = 0;    // folders: their identifiers; files: allocation extents
        std::uint32_t data_blocks = 0;
        std::uint64_t folder_bytes = 0;  // folders: bytes of their identifiers
        std::uint64_t unique_id = 0;
        std::uint16_t subfolders = 0;
        std::size_t first_child = 0, child_count = 0;  // folders: their children, one after the other in nodes
    };
    // What emitting one node after the other reuses.
    struct NodeScratch {
        ScratchBlock block;
        Block folder_data;
        EntryFields fields;
        FileIdentifier identifier;
    };

    Options options;
    // A folder's children are appended together, as one run, when the folder is visited. Their
    // block numbers and unique ids come later, when each child is itself taken from the stack.
    std::vector<Node> nodes;          // the root first, then depth first
    std::uint32_t content_blocks = 0; // used blocks of the metadata partition, the spare anchor included
    std::uint64_t next_unique_id = kFirstUniqueId;
    std::uint32_t files = 0;
    std::uint32_t folders = 0;
    // A member rather than a local so that its room is reused from folder to folder.
    std::vector<std::string_view> sorted_names;  // of the folder being planned

    void plan(const WriteEntry& root);
    bool has_repeated_name(const std::vector<const WriteEntry*>& children);
    std::uint32_t metadata_partition_blocks() const { return round_up(content_blocks, kMetadataUnit); }

    // emit() pieces
    void emit_volume_structures(const Placement& placement, const SectorSink& put) const;
    void emit_anchor(std::uint32_t sector, const SectorSink& put) const;
    void emit_metadata_files(const Placement& placement, std::uint32_t metadata_lbn, const SectorSink& put) const;
    void emit_file_set(std::uint32_t first_sector, const SectorSink& put) const;
    void emit_node(const Node& node, const Placement& placement, std::uint32_t first_sector, const SectorSink& put,
                   NodeScratch& scratch) const;
    std::string volume_set_identifier() const;
};

// Gives every node its place in the metadata partition by counting blocks in the order of the
// walk: the entry first, then the folder's identifiers or the file's allocation extents. For a
// root that holds one small file, the root's entry is block 2, its identifiers block 3, the file's
// entry block 4 and the spare anchor block 5, so content_blocks is 6.
void BridgeWriter::Impl::plan(const WriteEntry& root)
{
    nodes.push_back({});
    nodes.front().entry = &root;
    // Breadth of the walk is kept on an explicit stack: depth first, children in order.
    std::vector<std::size_t> pending = {0};
    std::uint32_t block = 2;  // 0: file set descriptor, 1: its terminator
    while (!pending.empty()) {
        const std::size_t index = pending.back();
        pending.pop_back();
        // This reference holds until children are appended below, which may reallocate the vector.
        Node& node = nodes[index];
        node.entry_block = block++;
        node.unique_id = index == 0 ? 0 : next_unique_id++;
        if (!node.entry->is_dir) {
            ++files;
            node.data_block = block;
            node.data_blocks = continuation_blocks(extents_for(node.entry->length));
            block += node.data_blocks;
            continue;
        }
        ++folders;
        // The identifier that leads to the parent has no name but still takes room, so even an
        // empty folder needs a block.
        std::uint64_t bytes = file_identifier_size(0);  // the parent entry
        // This refers to the caller's tree and not to the node, so it survives the growth of
        // nodes.
        const std::vector<const WriteEntry*>& children = node.entry->children;
        // The names seen are kept only when some name repeats, to name the first one that does.
        const bool repeats = has_repeated_name(children);
        std::set<std::string_view> names;
        const std::size_t first_child = nodes.size();
        for (const WriteEntry* child : children) {
            if (child->name.empty() || child->name.find('/') != std::string::npos ||
                child->name.find('\0') != std::string::npos)
                throw ImageLibraryInvalidInput("A UDF name may not be empty or hold \"/\": " + child->name);
            if (repeats && !names.insert(child->name).second)
                throw ImageLibraryInvalidInput("The UDF name " + child->name + " is used twice in one folder");
            Node next;
            next.entry = child;
            next.parent = index;
            next.recorded_name = compress(child->name);
            // The length of a recorded name is stored in one byte. The limit applies to the
            // compressed form, which is what the identifier carries, and not to the UTF-8 text.
            if (next.recorded_name.size() > 255)
                throw ImageLibraryInvalidInput("The UDF name is too long: " + child->name);
            bytes += file_identifier_size(next.recorded_name.size());
            nodes.push_back(std::move(next));
        }
        Node& folder = nodes[index];  // nodes may have moved
        folder.first_child = first_child;
        folder.child_count = nodes.size() - first_child;
        folder.folder_bytes = bytes;
        folder.data_block = block;
        folder.data_blocks = blocks_for(bytes);
        // Folder extents are written as short descriptors inside the entry, with no continuation,
        // so the entry must have room for them all.
        if (extents_for(bytes) > kMaxShortAdsInEntry) throw ImageLibraryInvalidInput("A UDF folder is too large");
        block += folder.data_blocks;
        for (std::size_t child = first_child; child < nodes.size(); ++child)
            if (nodes[child].entry->is_dir) ++folder.subfolders;
        // Pushed in reverse because the stack gives back the last one first; the first child is
        // then visited next, with its whole subtree before its sibling.
        for (std::size_t child = nodes.size(); child > first_child; --child) pending.push_back(child - 1);
    }
    // One more block for a spare anchor right after the last structure:
    // 7-Zip expects an anchor where the used blocks end, and in an image
    // without file data that is here.
    content_blocks = block + 1;
}

// Sorting views brings equal names side by side, which spares the usual folder without repeats
// from building a set. Names are compared byte by byte, so "A" and "a" are different.
bool BridgeWriter::Impl::has_repeated_name(const std::vector<const WriteEntry*>& children)
{
    sorted_names.clear();
    for (const WriteEntry* child : children) sorted_names.push_back(child->name);
    std::sort(sorted_names.begin(), sorted_names.end());
    return std::adjacent_find(sorted_names.begin(), sorted_names.end()) != sorted_names.end();
}

// Invalid names and oversized folders throw here, before anything is written. Planning needs no
// sector numbers, so the layout can ask for metadata_sectors() first and choose the placement
// afterwards.
BridgeWriter::BridgeWriter(const WriteEntry& root, Options options) : impl_(std::make_unique<Impl>())
{
    impl_->options = std::move(options);
    impl_->plan(root);
}

BridgeWriter::~BridgeWriter() = default;

// The start of the area is not known yet, so the worst alignment is assumed: up to kMetadataUnit -
// 1 blocks may be skipped between the two file entries and the partition.
std::uint32_t BridgeWriter::metadata_sectors() const
{
    // The metadata file's entry and its mirror, room to align the partition, the partition.
    return 2 + (kMetadataUnit - 1) + impl_->metadata_partition_blocks();
}

// Both placement checks come before the first sector is put. The range of each file's data is
// checked later, in emit_node, so a sink may already have received sectors when that one throws.
void BridgeWriter::emit(const Placement& placement, const SectorSink& put) const
{
    if (placement.vrs_sector < 17 || placement.vrs_sector + kVrsSectors > kMainSequence)
        layout_error("the volume recognition sequence must end before sector " + std::to_string(kMainSequence));
    // last_sector holds the closing anchor and is not part of the partition, so the area may end
    // right before it. The sum is made in 64 bits because a 32-bit one could wrap and pass.
    if (placement.partition_start < kFirstFreeSector || placement.metadata_sector < placement.partition_start ||
        std::uint64_t(placement.metadata_sector) + metadata_sectors() > placement.last_sector)
        layout_error("the metadata area lies outside the partition");

    const std::uint32_t files_lbn = placement.metadata_sector - placement.partition_start;
    // Block numbers (lbn) count from the partition's start. The two blocks skipped are the
    // metadata file's entry and its mirror. If files_lbn were 100 and the unit 32, 102 would round
    // up to 128.
    const std::uint32_t metadata_lbn = round_up(files_lbn + 2, kMetadataUnit);
    const std::uint32_t first_sector = placement.partition_start + metadata_lbn;

    impl_->emit_volume_structures(placement, put);
    impl_->emit_metadata_files(placement, metadata_lbn, put);
    impl_->emit_file_set(first_sector, put);
    Impl::NodeScratch scratch;
    for (const Impl::Node& node : impl_->nodes) impl_->emit_node(node, placement, first_sector, put, scratch);
    // The last used block is the one plan() reserved for this anchor; the rounding up of the
    // partition comes after it.
    impl_->emit_anchor(first_sector + impl_->content_blocks - 1, put);
}

// --------------------------------------------------- volume structures --
std::string BridgeWriter::Impl::volume_set_identifier() const
{
    // The first 16 characters must be unique: the time and a hash of the volume.
    std::uint32_t hash = 2166136261u;
    auto mix = [&](std::string_view text) {
        for (const char c : text) hash = (hash ^ std::uint8_t(c)) * 16777619u;
    };
    mix(options.volume_identifier);
    mix(std::to_string(nodes.size()) + "/" + std::to_string(content_blocks));
    char unique[17];
    // Two groups of eight hexadecimal digits and the terminating zero fill the 17 bytes exactly.
    // Only the low 32 bits of the time are used.
    std::snprintf(unique, sizeof unique, "%08x%08x", std::uint32_t(options.recording_time), hash);
    return std::string(unique) + options.volume_identifier;
}

void BridgeWriter::Impl::emit_volume_structures(const Placement& placement, const SectorSink& put) const
{
    ScratchBlock block;
    auto put_block = [&](std::uint32_t sector) { put(sector, block.data(), block.size()); };
    const VolumeIdentity identity{options.volume_identifier, volume_set_identifier(), options.recording_time};
    // The closing anchor's sector is left out, in line with the range checks in emit() and
    // emit_node.
    const std::uint32_t partition_length = placement.last_sector - placement.partition_start;
    const std::uint32_t metadata_file = placement.metadata_sector - placement.partition_start;

    // Volume recognition sequence: an extended area naming an NSR03 volume.
    for (std::uint32_t k = 0; k < BridgeWriter::kVrsSectors; ++k) {
        static constexpr std::string_view kIds[] = {"BEA01", "NSR03", "TEA01"};
        std::uint8_t* const p = block.zeroed();
        // The identifier stands after the structure type byte, which stays 0, and is followed by
        // version 1. The index k relies on kVrsSectors being no more than the three names.
        std::memcpy(p + 1, kIds[k].data(), 5);
        p[6] = 1;
        put_block(placement.vrs_sector + k);
    }

    // The volume descriptor sequence, recorded twice.
    LogicalVolumeDescriptor volume;
    volume.sequence_number = 3;
    volume.label = options.volume_identifier;
    // The file set and its terminator are blocks 0 and 1 of the metadata partition, which is why
    // plan() starts numbering at 2.
    volume.file_set = {{2 * kBlockSize, ExtentType::recorded}, {0, kMetadata}, 0};  // with its terminator
    volume.integrity = {2 * kBlockSize, kIntegritySector};
    // The position in this list is the partition reference used elsewhere: physical is 0, metadata
    // is 1. The metadata map also needs the places of the metadata file and of its mirror, one
    // block later.
    volume.maps = {{PartitionMap::Kind::physical, 0, 0, 0},
                   {PartitionMap::Kind::metadata, 0, metadata_file, metadata_file + 1}};
    // The reserve copy is encoded anew and not copied, since each descriptor is given the sector
    // it stands in.
    for (const std::uint32_t start : {kMainSequence, kReserveSequence}) {
        encode_primary_volume(block.zeroed(), identity, start);
        put_block(start);
        encode_implementation_use(block.zeroed(), identity, start + 1);
        put_block(start + 1);
        encode_partition(block.zeroed(), {2, 0, placement.partition_start, partition_length}, start + 2);
        put_block(start + 2);
        encode_logical_volume(block.zeroed(), volume, start + 3);
        put_block(start + 3);
        encode_unallocated_space(block.zeroed(), 4, start + 4);
        put_block(start + 4);
        encode_terminating(block.zeroed(), start + 5);
        put_block(start + 5);
    }

    // The integrity sequence: one closed integrity descriptor and a terminator.
    IntegrityDescriptor integrity;
    integrity.recorded = options.recording_time;
    // plan() has already moved this past the last id it gave out: with three nodes, the root has
    // 0, the others 16 and 17, and 18 is recorded.
    integrity.next_unique_id = next_unique_id;
    // Sizes are listed in the order of the partition maps. The metadata size is the rounded one,
    // equal to the length emit_metadata_files records.
    integrity.sizes = {partition_length, metadata_partition_blocks()};
    integrity.files = files;
    integrity.folders = folders;
    integrity.minimum_read_revision = kMinimumReadRevision;
    encode_integrity(block.zeroed(), integrity, kIntegritySector);
    put_block(kIntegritySector);
    encode_terminating(block.zeroed(), kIntegritySector + 1);
    put_block(kIntegritySector + 1);

    // Anchors at 256 and at the image's last sector.
    emit_anchor(BridgeWriter::kAnchorSector, put);
    emit_anchor(placement.last_sector, put);
}

// Both extents are declared as 16 sectors although six descriptors are written in each; the
// terminating one tells a reader where to stop. The anchor also records its own sector, so every
// copy has to be encoded for its place.
void BridgeWriter::Impl::emit_anchor(std::uint32_t sector, const SectorSink& put) const
{
    ScratchBlock block;
    encode_anchor(block.zeroed(),
                  {{kSequenceSectors * kBlockSize, kMainSequence}, {kSequenceSectors * kBlockSize, kReserveSequence}},
                  sector);
    put(sector, block.data(), block.size());
}

// Writes the entries of the metadata file and its mirror. Both carry the same descriptors, so they
// lead to one copy of the metadata; what is duplicated is the entry, not the tree.
void BridgeWriter::Impl::emit_metadata_files(const Placement& placement, std::uint32_t metadata_lbn,
                                             const SectorSink& put) const
{
    const std::uint32_t blocks = metadata_partition_blocks();
    EntryFields fields;
    // No folder identifier leads to these two files; they are found through the metadata partition
    // map.
    fields.link_count = 0;
    fields.information_length = std::uint64_t(blocks) * kBlockSize;
    fields.blocks_recorded = blocks;
    fields.modified = options.recording_time;
    fields.ad_kind = AdKind::short_ad;
    for (std::uint32_t done = 0; done < blocks;) {
        const std::uint32_t take = std::min(blocks - done, kMetadataExtentBlocks);
        // Checked before a descriptor is added, so a list that exactly fills the entry is still
        // accepted.
        if ((fields.descriptors.size() / kShortAdSize) >= kMaxShortAdsInEntry)
            throw ImageLibraryInvalidInput("The UDF tree holds too many entries");
        fields.descriptors.resize(fields.descriptors.size() + kShortAdSize);
        encode_short_ad(fields.descriptors.data() + fields.descriptors.size() - kShortAdSize,
                        {take * kBlockSize, ExtentType::recorded}, metadata_lbn + done);
        done += take;
    }
    const std::uint32_t main_lbn = placement.metadata_sector - placement.partition_start;
    for (const std::uint32_t k : {0u, 1u}) {
        fields.file_type = k == 0 ? FileType::metadata : FileType::metadata_mirror;
        ScratchBlock block;
        encode_extended_file_entry(block.zeroed(), fields, main_lbn + k);
        put(placement.metadata_sector + k, block.data(), block.size());
    }
}

void BridgeWriter::Impl::emit_file_set(std::uint32_t first_sector, const SectorSink& put) const
{
    const VolumeIdentity identity{options.volume_identifier, volume_set_identifier(), options.recording_time};
    ScratchBlock block;
    // The root folder's address is given within the metadata partition. The trailing 0, like the 1
    // for the terminator, is also a block number there, while put() needs the absolute sector.
    encode_file_set(block.zeroed(), identity, {nodes.front().entry_block, kMetadata}, 0);
    put(first_sector, block.data(), block.size());
    encode_terminating(block.zeroed(), 1);
    put(first_sector + 1, block.data(), block.size());
}

// Writes one node from its plan: first the folder's identifiers or the file's allocation extents,
// then the entry that describes them. Block numbers inside the structures count from the start of
// the metadata partition; adding first_sector turns them into image sectors.
void BridgeWriter::Impl::emit_node(const Node& node, const Placement& placement, std::uint32_t first_sector,
                                   const SectorSink& put, NodeScratch& scratch) const
{
    const WriteEntry& entry = *node.entry;
    EntryFields& fields = scratch.fields;
    // The scratch still holds the previous node's fields, and descriptors are appended below, so
    // without this the entry would list the previous node's extents too.
    reset(fields);
    fields.modified = entry.mtime;
    fields.unique_id = node.unique_id;

    if (entry.is_dir) {
        // The folder's identifiers: its parent first, then its children in order.
        Block& data = scratch.folder_data;
        // Whole blocks are allocated and zeroed, so the tail after the last identifier is written
        // as zeros; information_length later gives the exact number of bytes used.
        data.assign(std::size_t(node.data_blocks) * kBlockSize, 0);
        std::size_t offset = 0;
        auto add = [&](const Node& target, std::uint8_t characteristics, std::string_view name) {
            FileIdentifier& fid = scratch.identifier;
            fid.characteristics = characteristics;
            fid.icb = {{kBlockSize, ExtentType::recorded}, {target.entry_block, kMetadata},
                       std::uint32_t(target.unique_id)};
            fid.name.assign(name);
            // Identifiers are packed without regard to block boundaries, and each records the
            // block in which it begins. At 2048 bytes a block, one at offset 2100 belongs to the
            // folder's second block.
            encode_file_identifier(data.data() + offset, fid, node.data_block + std::uint32_t(offset / kBlockSize));
            // plan() summed the same sizes to get folder_bytes; if the two differed, identifiers
            // could be written past the buffer.
            offset += file_identifier_size(name.size());
        };
        // The root is its own parent, so its parent identifier leads back to itself.
        add(nodes[node.parent], kDirectory | kParent, {});
        for (std::size_t child = node.first_child; child < node.first_child + node.child_count; ++child)
            add(nodes[child], nodes[child].entry->is_dir ? kDirectory : 0, nodes[child].recorded_name);
        put(first_sector + node.data_block, data.data(), data.size());

        fields.file_type = FileType::directory;
        fields.permissions = kFolderPermissions;
        // One link comes from the folder's own name in its parent (for the root, its parent
        // identifier), and one from the parent identifier of each direct subfolder: three
        // subfolders give 4.
        fields.link_count = std::uint16_t(1 + node.subfolders);
        fields.information_length = node.folder_bytes;
        fields.blocks_recorded = node.data_blocks;
        fields.ad_kind = AdKind::short_ad;
        for (std::uint64_t done = 0; done < node.folder_bytes;) {
            const std::uint64_t take = std::min<std::uint64_t>(node.folder_bytes - done, kMaxExtentLength);
            fields.descriptors.resize(fields.descriptors.size() + kShortAdSize);
            // The division gives the extent's first block, which is right as long as
            // kMaxExtentLength is a whole number of blocks.
            encode_short_ad(fields.descriptors.data() + fields.descriptors.size() - kShortAdSize,
                            {std::uint32_t(take), ExtentType::recorded},
                            node.data_block + std::uint32_t(done / kBlockSize));
            done += take;
        }
    } else {
        const std::uint64_t first = entry.data_sector;
        const std::uint64_t blocks = (entry.length + kBlockSize - 1) / kBlockSize;
        // An empty file has no data to place, so its data_sector is not checked and goes into no
        // descriptor.
        if (entry.length > 0 && (first < placement.partition_start || first + blocks > placement.last_sector))
            layout_error("the data of " + entry.name + " lies outside the partition");

        // Data extents of at most kMaxExtentLength bytes, continued into
        // allocation extents when the entry has no room for them all.
        std::vector<Block> continuation(node.data_blocks, Block());
        // Points to the list being filled: the entry's own descriptors first, then one allocation
        // extent after another. The continuation vector has its full size from the start, so the
        // pointer stays valid.
        std::vector<std::uint8_t>* area = &fields.descriptors;
        std::size_t capacity = kMaxLongAdsInEntry;
        std::size_t used = 0;
        std::uint32_t next_extent = 0;
        auto add_ad = [&](const LongAd& ad) {
            area->resize(area->size() + kLongAdSize);
            encode_long_ad(area->data() + area->size() - kLongAdSize, ad);
            ++used;
        };
        std::uint64_t left = extents_for(entry.length);
        for (std::uint64_t done = 0; done < entry.length;) {
            // The last free slot is kept for a link unless a single extent remains, which can take
            // that slot itself. With 3 slots and 3 extents no link is written; with 4 extents the
            // third slot becomes the link and two extents follow it.
            if (used == capacity - 1 && left > 1) {
                const std::uint32_t aed = node.data_block + next_extent;
                // The link has to go into the old list before area is switched. Resetting used
                // afterwards also discards the count of the link itself.
                add_ad({{kBlockSize, ExtentType::continuation}, {aed, kMetadata}, 0});
                area = &continuation[next_extent++];
                capacity = kMaxLongAdsInExtent;
                used = 0;
            }
            const std::uint64_t take = std::min<std::uint64_t>(entry.length - done, kMaxExtentLength);
            // The data lies in the physical partition, so its block numbers count from
            // partition_start, unlike those of the metadata blocks.
            const std::uint64_t lbn = first - placement.partition_start + done / kBlockSize;
            add_ad({{std::uint32_t(take), ExtentType::recorded}, {std::uint32_t(lbn), kPhysical}, 0});
            done += take;
            --left;
        }
        // Written after the loop, when all lists are complete. The scratch block is put out before
        // it is used again for the entry below.
        for (std::uint32_t k = 0; k < node.data_blocks; ++k) {
            encode_allocation_extent(scratch.block.zeroed(), continuation[k], node.data_block + k);
            put(first_sector + node.data_block + k, scratch.block.data(), scratch.block.size());
        }

        fields.file_type = FileType::regular;
        fields.permissions = kFilePermissions;
        fields.link_count = 1;
        fields.information_length = entry.length;
        fields.blocks_recorded = blocks;
        fields.ad_kind = AdKind::long_ad;
    }
    encode_extended_file_entry(scratch.block.zeroed(), fields, node.entry_block);
    put(first_sector + node.entry_block, scratch.block.data(), scratch.block.size());
}

}  // namespace isolib::udf
