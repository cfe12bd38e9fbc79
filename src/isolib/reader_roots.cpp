// Opening an image: the volume descriptors, each tree's root folder (found
// through the path table where the root record does not lead to one), the
// damages found at open, and whether the image records Rock Ridge (the root's
// own "." record tells).
#include "reader.h"

#include "bytes.h"
#include "ecma119.h"
#include "image_limits.h"
#include "reader_internal.h"

#include <array>
#include <string_view>

namespace isolib {

namespace {

// What a volume descriptor records of its tree's root folder: the root
// record, and the path tables, whose first record names the root folder too.
struct RecordedRoot {
    std::array<std::uint8_t, ecma119::kRootRecordBytes> record{};
    std::uint32_t l_path_table = 0;  // sectors, 0 for none
    std::uint32_t m_path_table = 0;
};

RecordedRoot recorded_root(const std::uint8_t* descriptor)
{
    RecordedRoot root;
    root.record = ecma119::decode_root_record(descriptor);
    root.l_path_table = bytes::le32(descriptor + 140);
    root.m_path_table = bytes::be32(descriptor + 148);
    return root;
}

// The record at `p` (`room` bytes), or none where it cannot be decoded.
std::optional<ecma119::RecordView> decoded_or_none(const std::uint8_t* p, std::size_t room)
{
    try {
        return ecma119::decode_record(p, room);
    } catch (const ImageLibraryInvalidInput&) {
        return std::nullopt;
    }
}

constexpr const char* kInvalidRoot = "the root folder record is invalid";

// Whether `record` is the "." or ".." record (`identifier`) of the folder
// whose records start at `sector`: it names that sector.
bool names_folder(const std::optional<ecma119::RecordView>& record, std::string_view identifier, std::uint32_t sector)
{
    return record && record->identifier == identifier && record->extent + record->ear_length == sector;
}

// What keeps the records at `at` from being read as the folder `folder`
// ("the root folder"), and, for a root, from being a root's.
std::string start_problem(const ImageFile& file, FolderPlace at, const std::string& folder, bool root)
{
    if (at.length == 0) return folder + " has no records";
    if (at.length > limits::kMaxDirectoryBytes) return folder + " is larger than any real folder";
    if (!file.contains(std::uint64_t(at.sector) * limits::kSector, limits::sectors_for(at.length) * limits::kSector))
        return folder + " lies beyond the end of the file";
    const auto first = file.read_sectors(at.sector, 1);
    const auto dot = decoded_or_none(first.data(), first.size());
    if (!names_folder(dot, ecma119::kDotIdentifier, at.sector))
        return folder + "'s records do not begin with its own \".\" record";
    if (!root) return {};
    // A root is its own parent; a subfolder's ".." names the folder above it.
    const auto dotdot = decoded_or_none(first.data() + dot->length, first.size() - dot->length);
    if (!names_folder(dotdot, ecma119::kDotDotIdentifier, at.sector))
        return folder + "'s \"..\" record names another folder, as a subfolder's does";
    return {};
}

}  // namespace

std::string folder_start_problem(const ImageFile& file, FolderPlace at)
{
    return start_problem(file, at, "the folder", false);
}

std::string root_folder_problem(const ImageFile& file, FolderPlace at)
{
    return start_problem(file, at, "the root folder", true);
}

namespace {

// The root folder that the first record of a path table names, where its
// records begin as a root's do; its length is its own "." record's.
std::optional<FolderPlace> root_from_path_table(const ImageFile& file, const RecordedRoot& recorded)
{
    for (const bool big_endian : {false, true}) {
        const std::uint32_t table = big_endian ? recorded.m_path_table : recorded.l_path_table;
        std::array<std::uint8_t, 10> first{};  // the root's record: 8 bytes and its identifier, padded
        if (table == 0 || !file.contains(std::uint64_t(table) * limits::kSector, first.size())) continue;
        file.read_at(std::uint64_t(table) * limits::kSector, first.data(), first.size());
        const std::uint32_t extent = big_endian ? bytes::be32(first.data() + 2) : bytes::le32(first.data() + 2);
        const std::uint16_t parent = big_endian ? bytes::be16(first.data() + 6) : bytes::le16(first.data() + 6);
        if (first[0] != 1 || first[8] != 0 || parent != 1) continue;
        const std::uint64_t sector = std::uint64_t(extent) + first[1];
        if (sector > UINT32_MAX || !file.contains(sector * limits::kSector, limits::kSector)) continue;
        const auto bytes = file.read_sectors(sector, 1);
        const auto dot = decoded_or_none(bytes.data(), bytes.size());
        if (!dot) continue;
        const FolderPlace at{std::uint32_t(sector), dot->data_length};
        if (root_folder_problem(file, at).empty()) return at;
    }
    return std::nullopt;
}

// Where a tree's root folder is: `at` is where listing starts (the place
// recorded where it can be decoded, else none: an invalid root is read as
// a folder without records, see parse_directory).
struct FoundRoot {
    FolderPlace at;
    bool sound = false;     // a root folder's records lie at `at`
    std::string damage;     // what is wrong with the root record; empty when intact
    bool recovered = false; // found through the path table

    // Why the root folder cannot be read, where it was not found.
    std::string unfound() const
    {
        return sound ? std::string() : damage + ", and the path table leads to no root folder either";
    }
};

FoundRoot find_root(const ImageFile& file, const RecordedRoot& recorded)
{
    FoundRoot found;
    const auto root = decoded_or_none(recorded.record.data(), recorded.record.size());
    if (!root) {
        found.damage = kInvalidRoot;
    } else if (!(root->flags & ecma119::kDirectory)) {
        found.damage = "the root folder record does not name a folder";
    } else {
        found.at = {root->extent + root->ear_length, root->data_length};
        found.damage = root_folder_problem(file, found.at);
    }
    if (found.damage.empty()) {
        found.sound = true;
    } else if (const std::optional<FolderPlace> recovered = root_from_path_table(file, recorded)) {
        found.at = *recovered;
        found.sound = true;
        found.recovered = true;
    }
    return found;
}

}  // namespace

OpenedImage::OpenedImage(const std::string& path) : file_(std::make_shared<const ImageFile>(path))
{
    const std::uint64_t sectors = file_->size() / limits::kSector;
    std::optional<PrimaryVolumeDescriptor> primary;
    RecordedRoot primary_root;
    std::optional<RecordedRoot> joliet_root;
    std::array<std::uint8_t, limits::kSector> bytes;
    for (int i = 0; i < limits::kMaxVolumeDescriptors; ++i) {
        const std::uint64_t sector = ecma119::kFirstDescriptorSector + std::uint64_t(i);
        if (sector >= sectors) break;
        file_->read_at(sector * limits::kSector, bytes.data(), bytes.size());
        if (!ecma119::is_descriptor(bytes.data())) break;
        if (bytes[0] == ecma119::kTerminator) break;
        if (bytes[0] == ecma119::kBootRecord &&
            std::string_view(reinterpret_cast<const char*>(bytes.data()) + ecma119::kBootSystemOffset,
                             ecma119::kElToritoSystem.size()) == ecma119::kElToritoSystem)
            el_torito_ = true;
        if (bytes[0] == ecma119::kPrimary && !primary) {
            primary = ecma119::decode_primary_fields(bytes.data());
            primary_root = recorded_root(bytes.data());
        }
        if (bytes[0] == ecma119::kSupplementary && bytes[6] == 1 && !joliet_root &&
            ecma119::joliet_level(ecma119::decode_escape_sequences(bytes.data())))
            joliet_root = recorded_root(bytes.data());
    }

    // A damaged UDF tree beside intact ISO 9660 trees leaves the image readable
    // through those; without them the damage is the answer.
    std::optional<std::string> udf_damage;
    try {
        udf_ = udf::UdfTree::open(*file_);
    } catch (const ImageLibraryInvalidInput& e) {
        if (!primary) throw;
        udf_damage = e.what();
    }
    if (!primary) {
        if (udf_) {
            // A UDF volume without ISO 9660 names: its label is the logical volume's.
            pvd_.volume_identifier = udf_->volume_label();
            return;
        }
        throw ImageLibraryInvalidInput(path + " is not an ISO 9660 image: it has no primary volume descriptor");
    }
    if (primary->logical_block_size() != limits::kSector)
        throw ImageLibraryInvalidInput("Unsupported logical block size " + std::to_string(primary->logical_block_size()) +
                                       " in " + path);

    has_iso_ = true;
    pvd_ = std::move(*primary);

    // A root record that does not lead to a root folder: the path table,
    // which names the root folder too, may lead to it. Where it does not,
    // the damage costs its own tree only where another tree of the image
    // can be read: listing the damaged tree then names the damage. With no
    // such tree the damage is the answer.
    const FoundRoot iso_root = find_root(*file_, primary_root);
    iso_root_ = {iso_root.at.sector, iso_root.at.length};
    iso_root_sound_ = iso_root.sound;
    iso_root_record_ = root_record(iso_root_, iso_root.unfound());
    if (!iso_root.damage.empty()) damages_.push_back({Tree::iso, iso_root.damage, iso_root.recovered});
    bool another_tree = udf_ != nullptr;
    if (joliet_root) {
        const FoundRoot found = find_root(*file_, *joliet_root);
        joliet_root_ = Location{found.at.sector, found.at.length};
        joliet_root_record_ = root_record(*joliet_root_, found.unfound());
        another_tree = another_tree || found.sound;
        if (!found.damage.empty()) damages_.push_back({Tree::joliet, found.damage, found.recovered});
    }
    if (udf_damage) damages_.push_back({Tree::udf, *udf_damage, false});
    if (!iso_root.sound) {
        if (!another_tree) damaged(iso_root.damage);
        return;
    }

    // Rock Ridge: an SP entry in the root's "." record and Rock Ridge entries.
    file_->read_at(std::uint64_t(iso_root_.sector) * limits::kSector, bytes.data(), bytes.size());
    if (const auto dot = ecma119::decode_record(bytes.data(), bytes.size())) {
        susp_ = susp::detect(dot->system_use, dot->system_use_length);
        // An SP entry that is damaged announces Rock Ridge all the same:
        // listing that tree names the damage, and the other trees (the ISO
        // 9660 names at least) stand in for it.
        rock_ridge_ = susp_.damaged;
        if (susp_.present) {
            try {
                const auto facts = susp::parse(dot->system_use + susp_.sp_offset,
                                               dot->system_use_length - susp_.sp_offset, *file_);
                rock_ridge_ = facts.rrip_extension || facts.any;
            } catch (const ImageLibraryInvalidInput&) {
                // The root's own entries are damaged. Where another tree can
                // stand in, the image records Rock Ridge all the same and
                // listing that tree names the damage.
                if (!another_tree) throw;
                rock_ridge_ = true;
            }
        }
    }
}

OpenedImage::~OpenedImage() = default;

std::shared_ptr<const OpenedImage::Root> OpenedImage::root_record(Location at, std::string unfound)
{
    auto root = std::make_shared<Root>();
    root->unfound = std::move(unfound);
    root->record.kind = Record::Kind::directory;
    root->record.place_names(ecma119::kDotIdentifier.data(), ecma119::kDotIdentifier.size());
    root->record.extent = Extent{at.sector, at.length};
    return root;
}

}  // namespace isolib
