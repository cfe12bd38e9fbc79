#include "reader.h"

#include "bytes.h"
#include "ecma119.h"
#include "file_data.h"
#include "image_limits.h"
#include "path_names.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_set>

namespace isolib {

namespace {

constexpr const char* kInvalidRoot = "the root folder record is invalid";
// The buffer folders are read into is kept up to this size.
constexpr std::uint64_t kKeptFolderBuffer = std::uint64_t(1) << 20;

[[noreturn]] void damaged(const std::string& what)
{
    throw ImageLibraryInvalidInput("The image is damaged: " + what);
}

[[noreturn]] void not_found(const std::string& path) { throw ImageLibraryInvalidInput("Could not find path " + path); }

// Data stored compressed in a form this library does not read is refused:
// its stored bytes are never handed out as the file's content.
void check_compression(const zisofs::Marker& marker, const std::string& path)
{
    if (!marker.readable()) throw ImageLibraryInvalidInput("Cannot read " + path + ": " + marker.why_unreadable());
}

bool is_special_mode(std::uint32_t mode)
{
    const std::uint32_t type = mode & 0170000;
    return type == 0020000 || type == 0060000 || type == 0010000 || type == 0140000;
}


// How many records a folder's data can hold, counted by their length bytes
// alone: room to make before the records are read, never more than the data
// could hold.
std::size_t records_at_most(std::span<const std::uint8_t> data)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < data.size();) {
        const std::size_t length = data[pos];
        if (length == 0) {
            pos = (pos / limits::kSector + 1) * limits::kSector;
            continue;
        }
        if (length <= ecma119::kRecordFixedBytes) break;
        ++count;
        pos += length;
    }
    return count;
}

// Where a folder's records lie (OpenedImage::Location).
struct FolderPlace {
    std::uint32_t sector = 0;
    std::uint32_t length = 0;
};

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

// What keeps the folder at `at` from being read as the root folder: its
// records must lie in the file and begin with its own "." record, as every
// folder's do. Empty when nothing does.
std::string root_folder_problem(const ImageFile& file, FolderPlace at)
{
    if (at.length == 0) return "the root folder has no records";
    if (at.length > limits::kMaxDirectoryBytes) return "the root folder is larger than any real folder";
    if (!file.contains(std::uint64_t(at.sector) * limits::kSector, limits::sectors_for(at.length) * limits::kSector))
        return "the root folder lies beyond the end of the file";
    const auto first = file.read_sectors(at.sector, 1);
    const auto dot = decoded_or_none(first.data(), first.size());
    if (dot && dot->identifier == ecma119::kDotIdentifier && dot->extent + dot->ear_length == at.sector) return {};
    return "the root folder's records do not begin with its own \".\" record";
}

// Whether a record that does not name a folder is one all the same: its
// Rock Ridge entries call it a folder, and its data begins as a folder's
// records do, with its own "." record.
bool folder_flag_lost(const ImageFile& file, const susp::RockRidgeFacts& facts, const Extent& extent)
{
    return facts.mode && (*facts.mode & 0170000) == 0040000 && !facts.child_link &&
           root_folder_problem(file, {extent.sector, extent.length}).empty();
}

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
    iso_root_record_ = root_record(iso_root_);
    if (!iso_root.damage.empty()) damages_.push_back({Tree::iso, iso_root.damage, iso_root.recovered});
    bool another_tree = udf_ != nullptr;
    if (joliet_root) {
        const FoundRoot found = find_root(*file_, *joliet_root);
        joliet_root_ = Location{found.at.sector, found.at.length};
        joliet_root_record_ = root_record(*joliet_root_);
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

void OpenedImage::check_tree(Tree tree) const
{
    if (tree == Tree::iso && !has_iso_) throw ImageLibraryInvalidInput("This image has no ISO 9660 names; use its UDF names");
    if (tree == Tree::joliet && !has_joliet()) throw ImageLibraryInvalidInput("Cannot fetch a joliet_path from a non-Joliet ISO");
    if (tree == Tree::rr && !has_rock_ridge()) throw ImageLibraryInvalidInput("Cannot fetch a rr_path from a non-Rock Ridge ISO");
    if (tree == Tree::udf && !has_udf()) throw ImageLibraryInvalidInput("Cannot fetch a udf_path from a non-UDF ISO");
}

// ------------------------------------------------------ directories --
const OpenedImage::DirectoryPtr& OpenedImage::directory(Hierarchy h, Location at)
{
    const auto key = std::make_pair(int(h), at.sector);
    if (auto it = directories_.find(key); it != directories_.end()) return it->second;
    return directories_.emplace(key, parse_directory(h, at)).first->second;
}

OpenedImage::DirectoryPtr OpenedImage::parse_directory(Hierarchy h, Location at)
{
    // Sector 0 lies in the system area: only a root whose record is invalid
    // is placed there.
    if (at.length == 0) damaged(at.sector == 0 ? kInvalidRoot : "a folder has no records");
    if (at.length > limits::kMaxDirectoryBytes) damaged("a folder is larger than any real folder");
    const std::uint64_t bytes = limits::sectors_for(at.length) * limits::kSector;
    if (!file_->contains(std::uint64_t(at.sector) * limits::kSector, bytes))
        damaged("a folder lies beyond the end of the file");
    // The folders of a real image never overlap, so together they fit in the
    // file; folders that share their records would be read over and over.
    directory_bytes_ += bytes;
    if (directory_bytes_ > file_->size()) damaged("its folders take more room than the whole image");
    // Folders are read into one buffer, which grows to the largest; a folder
    // larger than most is read into a buffer of its own, let go of at once.
    std::vector<std::uint8_t> large;
    std::vector<std::uint8_t>& buffer = bytes <= kKeptFolderBuffer ? folder_data_ : large;
    if (buffer.size() < bytes) buffer.resize(bytes);
    const std::span<std::uint8_t> data(buffer.data(), bytes);
    file_->read_at(std::uint64_t(at.sector) * limits::kSector, data.data(), data.size());

    const bool with_susp = h == Hierarchy::iso && susp_.present;
    auto dir = std::make_shared<Directory>();
    dir->entries.reserve(records_at_most(data));
    // Where each record's names begin in the text, which grows as they are
    // read: the records learn where their names lie once it is whole.
    struct Names {
        std::size_t at = 0;
        std::size_t identifier_size = 0;
    };
    std::vector<Names> names;
    names.reserve(dir->entries.capacity());
    const auto identifier_of = [&](std::size_t entry) {
        return std::string_view(dir->text).substr(names[entry].at, names[entry].identifier_size);
    };
    constexpr std::size_t kNoChain = SIZE_MAX;
    std::size_t chain = kNoChain;  // the entry of an unfinished multi-extent file
    std::vector<std::size_t> folders_without_flag;  // entries read as folders though their records do not say so
    std::size_t index = 0;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t sector_end = (pos / limits::kSector + 1) * limits::kSector;
        const auto view = ecma119::decode_record(data.data() + pos, data.size() - pos);
        if (!view) {
            pos = sector_end;
            continue;
        }
        pos += view->length;
        const std::size_t this_index = index++;
        if (++records_parsed_ > limits::kMaxRecordsPerImage) damaged("it holds more records than any real image");

        const bool dot = this_index == 0 && view->identifier == ecma119::kDotIdentifier;
        const bool dotdot = this_index == 1 && view->identifier == ecma119::kDotDotIdentifier;
        if (view->flags & ecma119::kAssociated) continue;

        // Entries that cannot be read cost their own record's facts only: the
        // Rock Ridge view of the folder names the damage, the other trees
        // read the record as its ISO 9660 fields give it.
        susp::RockRidgeFacts facts;
        bool entries_damaged = false;
        if (with_susp) {
            const std::size_t skip = (dot && h == Hierarchy::iso && at.sector == iso_root_.sector) ? susp_.sp_offset : susp_.skip;
            if (view->system_use_length > skip) {
                try {
                    facts = susp::parse(view->system_use + skip, view->system_use_length - skip, *file_);
                } catch (const ImageLibraryInvalidInput& e) {
                    facts = {};
                    entries_damaged = true;
                    if (dir->damaged_entries.empty()) dir->damaged_entries = e.what();
                }
            }
        }

        std::string_view identifier = view->identifier;
        if (h == Hierarchy::joliet && !dot && !dotdot && identifier.size() % 2) identifier.remove_suffix(1);
        const bool is_dir = (view->flags & ecma119::kDirectory) != 0;
        const Extent extent{view->extent + view->ear_length, view->data_length};

        if (chain != kNoChain) {
            Record& first = dir->entries[chain].record;
            const std::string_view first_identifier = identifier_of(chain);
            if (identifier != first_identifier || is_dir)
                damaged("the sections of " + std::string(first_identifier) + " are broken");
            if (1 + first.later_extents().size() >= limits::kMaxFileSections) damaged("a file has too many sections");
            first.add_later_extent(extent);
            if (!(view->flags & ecma119::kMultiExtent)) chain = kNoChain;
            continue;
        }

        // A record whose folder flag is lost, where its Rock Ridge entries
        // call it a folder and its data begins as a folder's records do (its
        // own "." record): read as the folder it is, and said so.
        const bool flag_lost = !is_dir && !dot && !dotdot && folder_flag_lost(*file_, facts, extent);
        Record& record = dir->entries.emplace_back().record;
        names.push_back({dir->text.size(), identifier.size()});
        dir->text.append(identifier);
        record.kind = dot ? Record::Kind::dot
                    : dotdot ? Record::Kind::dotdot
                    : is_dir || flag_lost ? Record::Kind::directory
                             : Record::Kind::file;
        record.extent = extent;
        record.set_mtime(facts.modified ? facts.modified : view->time);
        if (facts.any) {
            // Where Rock Ridge gives no name, the ISO 9660 name stands, as readers show it.
            const std::string_view name =
                facts.has_name ? std::string_view(facts.name) : path_names::without_version(identifier);
            dir->text.append(name);
            record.rr_named = facts.has_name;
            record.set_rock_ridge(name.size(), facts.symlink, std::move(facts.symlink_target));
            record.special = facts.mode && is_special_mode(*facts.mode);
        }
        if (record.kind == Record::Kind::file) record.set_compression(std::move(facts.compression));
        if (record.kind == Record::Kind::directory) {
            if (view->flags & ecma119::kMultiExtent) damaged("a folder is marked as having sections");
            if (extent.sector == at.sector) damaged("a folder lists itself as its own child");
            const auto key = std::make_pair(int(h), extent.sector);
            const auto [it, fresh] = parents_.emplace(key, at);
            if (!fresh && it->second.sector != at.sector) damaged("a folder is linked from two places");
        } else if (record.kind == Record::Kind::file && (view->flags & ecma119::kMultiExtent)) {
            chain = dir->entries.size() - 1;
        }
        if (flag_lost) folders_without_flag.push_back(dir->entries.size() - 1);
        record.set_child_link(facts.child_link);
        record.relocated = facts.relocated;
        record.entries_damaged = entries_damaged;
        if (facts.child_link && record.kind == Record::Kind::directory) damaged("a relocation placeholder is a folder");
    }
    if (chain != kNoChain) damaged("the sections of " + std::string(identifier_of(chain)) + " do not end");
    // A folder's records begin with its own "." record: a folder whose data
    // does not is not a folder's records at all.
    if (dir->entries.empty() || dir->entries.front().record.kind != Record::Kind::dot ||
        dir->entries.front().record.extent.sector != at.sector)
        damaged("a folder's records do not begin with its own \".\" record");
    for (const std::size_t i : folders_without_flag)
        dir->entries[i].record.set_read_note("its record does not name a folder, though its Rock Ridge entries do and "
                                             "its data begins as a folder's records: read as a folder");
    dir->text.shrink_to_fit();
    for (std::size_t i = 0; i < dir->entries.size(); ++i)
        dir->entries[i].record.place_names(dir->text.data() + names[i].at, names[i].identifier_size);
    return dir;
}

std::shared_ptr<const Record> OpenedImage::relocated_directory(const Record& placeholder)
{
    const std::uint32_t target = *placeholder.child_link();
    const auto first = file_->read_sectors(target, 1);
    const auto dot = ecma119::decode_record(first.data(), first.size());
    if (!dot || dot->identifier != ecma119::kDotIdentifier || dot->extent != target)
        damaged("a relocated folder cannot be found where its placeholder points");
    // It keeps the placeholder's names, which lie in the same folder's text.
    auto record = std::make_shared<Record>(placeholder);
    record->kind = Record::Kind::directory;
    record->extent = Extent{target, dot->data_length};
    record->drop_later_extents();
    record->drop_symlink();
    return record;
}

bool OpenedImage::is_relocation_directory(const Entry& e)
{
    const Record& r = e.record;
    if (r.kind != Record::Kind::directory) return false;
    const std::string_view name = r.has_rr() ? r.rr_name() : r.identifier();
    if (name != "rr_moved" && name != ".rr_moved" && name != "RR_MOVED") return false;
    try {
        const Directory& moved = *directory(Hierarchy::iso, {r.extent.sector, r.extent.length});
        return std::all_of(moved.entries.begin(), moved.entries.end(), [](const Entry& c) {
            return c.record.kind == Record::Kind::dot || c.record.kind == Record::Kind::dotdot || c.record.relocated;
        });
    } catch (const ImageLibraryInvalidInput&) {
        return false;
    }
}

std::vector<std::shared_ptr<const Record>> OpenedImage::view(Tree tree, const DirectoryPtr& dir, Location at)
{
    if (tree == Tree::rr && !dir->damaged_entries.empty()) throw ImageLibraryInvalidInput(dir->damaged_entries);
    std::vector<std::shared_ptr<const Record>> files = files_shown(tree, dir, at);
    if (tree != Tree::rr) return files;
    std::vector<std::shared_ptr<const Record>> out;
    out.reserve(dir->entries.size());
    for (std::size_t i = 0; i < dir->entries.size(); ++i) {
        const Entry& e = dir->entries[i];
        std::shared_ptr<const Record>& recorded = files[i];
        if (e.record.relocated) continue;
        // Every folder stands in one place of the Rock Ridge tree: where it
        // is recorded, or where a placeholder moves it; never in both.
        if (const std::optional<std::uint32_t> child_link = e.record.child_link()) {
            const auto [it, fresh] = relocation_owners_.emplace(*child_link, at.sector);
            if (!fresh && it->second != at.sector) damaged("a relocated folder is linked from two places");
            if (shown_in_place_.count(*child_link)) damaged("a relocated folder is also shown in its own place");
            out.push_back(relocated_directory(e.record));
            continue;
        }
        if (at.sector == iso_root_.sector && is_relocation_directory(e)) continue;
        if (e.record.kind == Record::Kind::directory) {
            const std::uint32_t sector = e.record.extent.sector;
            if (relocation_owners_.count(sector)) damaged("a relocated folder is also shown in its own place");
            shown_in_place_.insert(sector);
        }
        out.push_back(std::move(recorded));
    }
    return out;
}

const OpenedImage::ListingPtr& OpenedImage::listing_of(Tree tree, Location at)
{
    const auto key = std::make_pair(int(tree), at.sector);
    if (auto it = listings_.find(key); it != listings_.end()) return it->second;
    if (tree == Tree::rr && susp_.damaged) damaged("the SP entry that announces its Rock Ridge entries is invalid");
    const Hierarchy h = tree == Tree::joliet ? Hierarchy::joliet : Hierarchy::iso;
    auto folder = std::make_shared<FolderListing>();
    folder->directory = directory(h, at);
    const std::vector<std::shared_ptr<const Record>> shown = view(tree, folder->directory, at);
    const auto is_named = [](const std::shared_ptr<const Record>& r) { return !r->is_dot() && !r->is_dotdot(); };
    std::vector<path_names::ReadName> recorded;
    recorded.reserve(shown.size());
    for (const auto& r : shown) {
        // A record made for this view alone (not one of the folder's) is kept with it.
        if (r.owner_before(folder->directory) || folder->directory.owner_before(r)) folder->made.push_back(r);
        if (!is_named(r)) continue;
        path_names::ReadName name = recorded_name(*r, tree);
        if (tree == Tree::rr && !(r->rr_named && name.valid))
            if (std::optional<path_names::ReadName> other = other_tree_name(*r, at)) name = std::move(*other);
        recorded.push_back(std::move(name));
    }
    folder->names = path_names::FolderNames(std::move(recorded));

    folder->records.reserve(shown.size());
    for (const auto& r : shown)
        if (!is_named(r)) folder->records.emplace_back(*r, nullptr, 0);
    folder->first_child = folder->records.size();
    for (const auto& r : shown)
        if (is_named(r)) folder->records.emplace_back(*r, &folder->names, folder->records.size() - folder->first_child);
    return listings_.emplace(key, std::move(folder)).first->second;
}

path_names::ReadName OpenedImage::recorded_name(const Record& record, Tree tree)
{
    const bool file = record.kind == Record::Kind::file;
    if (tree == Tree::rr && record.has_rr()) return path_names::read_utf8(record.rr_name());
    if (tree == Tree::joliet) {
        path_names::ReadName read = path_names::read_utf16be(record.identifier());
        if (file) read.text.resize(path_names::joliet_file_name(read.text).size());
        return read;
    }
    const std::string_view identifier = record.identifier();
    return path_names::read_utf8(file ? path_names::without_version(identifier) : identifier);
}

std::string plain_name_form(std::string_view name)
{
    std::string form;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
        if (kept) form += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        else if (form.empty() || form.back() != '_') form += '_';
    }
    return form;
}

namespace {

using EntryKey = std::vector<std::uint64_t>;
using Candidate = EntryCandidate;

EntryKey file_key(std::uint64_t offset, std::uint64_t length)
{
    if (length == 0) return {};
    return {0, offset, length};
}

EntryKey folder_key(std::vector<std::uint64_t> file_offsets)
{
    if (file_offsets.empty()) return {};
    // Writers mostly lay a folder's files out in the order they list them.
    if (!std::is_sorted(file_offsets.begin(), file_offsets.end())) std::sort(file_offsets.begin(), file_offsets.end());
    EntryKey key{1};
    key.insert(key.end(), file_offsets.begin(), file_offsets.end());
    return key;
}

// The entries of one folder in two trees that are the same entry, as pairs of
// positions: those whose keys match one to one, and of each kind the one
// entry left on each side.
std::vector<std::pair<std::size_t, std::size_t>> pair_entries(const std::vector<Candidate>& a,
                                                              const std::vector<Candidate>& b)
{
    std::map<EntryKey, std::vector<std::size_t>> a_keyed, b_keyed;
    std::vector<std::size_t> a_left[2], b_left[2];
    for (std::size_t i = 0; i < a.size(); ++i)
        (a[i].key.empty() ? a_left[a[i].dir] : a_keyed[a[i].key]).push_back(i);
    for (std::size_t i = 0; i < b.size(); ++i)
        (b[i].key.empty() ? b_left[b[i].dir] : b_keyed[b[i].key]).push_back(i);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const auto& [key, positions] : a_keyed) {
        const auto twin = b_keyed.find(key);
        if (positions.size() == 1 && twin != b_keyed.end() && twin->second.size() == 1) {
            pairs.emplace_back(positions.front(), twin->second.front());
            b_keyed.erase(twin);
        } else {
            for (const std::size_t i : positions) a_left[a[i].dir].push_back(i);
        }
    }
    for (const auto& [key, positions] : b_keyed)
        for (const std::size_t i : positions) b_left[b[i].dir].push_back(i);
    for (int kind = 0; kind < 2; ++kind)
        if (a_left[kind].size() == 1 && b_left[kind].size() == 1) pairs.emplace_back(a_left[kind][0], b_left[kind][0]);
    // The folders left, by a name alone on each side.
    if (a_left[1].size() > 1 || b_left[1].size() > 1) {
        std::map<std::string, std::vector<std::size_t>> a_named, b_named;
        for (const std::size_t i : a_left[1])
            if (!a[i].name.empty()) a_named[a[i].name].push_back(i);
        for (const std::size_t i : b_left[1])
            if (!b[i].name.empty()) b_named[b[i].name].push_back(i);
        for (const auto& [name, positions] : a_named)
            if (const auto twin = b_named.find(name);
                positions.size() == 1 && twin != b_named.end() && twin->second.size() == 1)
                pairs.emplace_back(positions.front(), twin->second.front());
    }
    return pairs;
}

}  // namespace

std::optional<path_names::ReadName> OpenedImage::other_tree_name(const Record& record, Location folder)
{
    std::optional<path_names::ReadName> udf = udf_name(record, folder);
    std::optional<path_names::ReadName> joliet = joliet_name(record, folder);
    // A UDF name cut short gives way to the Joliet name it was cut from.
    if (udf && !(joliet && path_names::is_shortened_form(udf->text, joliet->text))) return udf;
    return joliet ? joliet : udf;
}

// ---- the Joliet hierarchy
std::optional<path_names::ReadName> OpenedImage::joliet_name(const Record& record, Location folder)
{
    if (!joliet_root_) return std::nullopt;
    const std::optional<Location> twin = joliet_twin(folder);
    if (!twin) return std::nullopt;
    pair_joliet_folders(folder, *twin);
    const auto found = joliet_records_.find(&record);
    if (found == joliet_records_.end()) return std::nullopt;
    path_names::ReadName name = recorded_name(*found->second, Tree::joliet);
    if (!name.valid || name.text.empty()) return std::nullopt;
    return name;
}

// The twin in another tree of `folder`, a folder of hierarchy `h`: its
// parents' twins are found from the root down, and each is paired with its
// own folders (`pair`) on the way, which records the next twin in `twins`.
template <class Twin, class Pair>
std::optional<Twin> OpenedImage::twin_through_parents(Hierarchy h, Location folder, const Twin& root_twin,
                                                      const std::map<std::uint32_t, Twin>& twins, Pair pair)
{
    const std::uint32_t root = h == Hierarchy::iso ? iso_root_.sector : joliet_root_->sector;
    std::vector<Location> ancestry{folder};  // the folder and its parents, up to the root
    while (ancestry.back().sector != root) {
        if (ancestry.size() > limits::kMaxPathDepth + 1) return std::nullopt;
        const auto parent = parents_.find({int(h), ancestry.back().sector});
        if (parent == parents_.end()) return std::nullopt;
        ancestry.push_back(parent->second);
    }
    Twin twin = root_twin;
    for (std::size_t i = ancestry.size() - 1; i > 0; --i) {
        pair(ancestry[i], twin);
        const auto found = twins.find(ancestry[i - 1].sector);
        if (found == twins.end()) return std::nullopt;
        twin = found->second;
    }
    return twin;
}

std::optional<OpenedImage::Location> OpenedImage::joliet_twin(Location folder)
{
    if (!joliet_root_) return std::nullopt;
    return twin_through_parents(Hierarchy::iso, folder, *joliet_root_, joliet_folders_,
                                [this](Location iso, Location joliet) { pair_joliet_folders(iso, joliet); });
}

std::vector<const OpenedImage::Entry*> OpenedImage::named_entries(Location folder)
{
    // Folders moved by Rock Ridge, and the folder they are moved into, stand
    // elsewhere in the other trees.
    std::vector<const Entry*> named;
    const bool root = folder.sector == iso_root_.sector;
    for (const Entry& e : directory(Hierarchy::iso, folder)->entries)
        if ((e.record.kind == Record::Kind::file || e.record.kind == Record::Kind::directory) && !e.record.relocated &&
            !e.record.child_link() && !(root && is_relocation_directory(e)))
            named.push_back(&e);
    return named;
}

EntryCandidate OpenedImage::recorded_candidate(Hierarchy h, const Record& r)
{
    Candidate candidate;
    candidate.dir = r.kind == Record::Kind::directory;
    if (!candidate.dir) {
        candidate.key = file_key(std::uint64_t(r.extent.sector) * limits::kSector, r.length());
        return candidate;
    }
    candidate.name = plain_name_form(h == Hierarchy::joliet ? recorded_name(r, Tree::joliet).text
                                     : r.has_rr()           ? std::string(r.rr_name())
                                                            : std::string(r.identifier()));
    try {
        std::vector<std::uint64_t> offsets;
        for (const Entry& child : directory(h, {r.extent.sector, r.extent.length})->entries)
            if (child.record.kind == Record::Kind::file && child.record.length() > 0)
                offsets.push_back(std::uint64_t(child.record.extent.sector) * limits::kSector);
        candidate.key = folder_key(std::move(offsets));
    } catch (const ImageLibraryInvalidInput&) {
    }
    return candidate;
}

void OpenedImage::pair_joliet_folders(Location iso_folder, Location joliet_folder)
{
    if (!joliet_paired_.insert(iso_folder.sector).second) return;
    try {
        const std::vector<const Entry*> iso = named_entries(iso_folder);
        std::vector<const Record*> joliet;
        for (const Entry& e : directory(Hierarchy::joliet, joliet_folder)->entries)
            if (e.record.kind == Record::Kind::file || e.record.kind == Record::Kind::directory)
                joliet.push_back(&e.record);
        std::vector<Candidate> a, b;
        for (const Entry* e : iso) a.push_back(recorded_candidate(Hierarchy::iso, e->record));
        for (const Record* r : joliet) b.push_back(recorded_candidate(Hierarchy::joliet, *r));
        for (const auto& [i, j] : pair_entries(a, b)) {
            const Record& mine = iso[i]->record;
            joliet_records_.emplace(&mine, joliet[j]);
            if (mine.kind != Record::Kind::directory) continue;
            const Location twin{joliet[j]->extent.sector, joliet[j]->extent.length};
            joliet_folders_.emplace(mine.extent.sector, twin);
        }
    } catch (const ImageLibraryInvalidInput&) {
        // A damaged Joliet folder gives no names.
    }
}

// ---- the UDF tree
std::optional<path_names::ReadName> OpenedImage::udf_name(const Record& record, Location folder)
{
    if (!udf_) return std::nullopt;
    const std::optional<std::string> twin = udf_twin(folder);
    if (!twin) return std::nullopt;
    pair_udf_folders(folder, *twin);
    const auto found = udf_names_.find(&record);
    if (found == udf_names_.end()) return std::nullopt;
    return path_names::ReadName{found->second, true};
}

std::optional<std::string> OpenedImage::udf_twin(Location folder)
{
    if (!udf_) return std::nullopt;
    return twin_through_parents(Hierarchy::iso, folder, std::string("/"), udf_folders_,
                                [this](Location iso, const std::string& udf) { pair_udf_folders(iso, udf); });
}

EntryCandidate OpenedImage::udf_candidate(const DirectoryRecord& record, const std::string& path)
{
    Candidate candidate;
    candidate.dir = record.is_dir();
    if (candidate.dir) candidate.name = plain_name_form(record.name());
    try {
        if (!candidate.dir) {
            if (record.is_symlink() || record.is_special()) return candidate;
            if (const auto offset = udf_->data_start(record, path))
                candidate.key = file_key(*offset, record.data_length());
            return candidate;
        }
        candidate.key = folder_key(udf_->file_data_starts(path));
    } catch (const ImageLibraryInvalidInput&) {
    }
    return candidate;
}

void OpenedImage::pair_udf_folders(Location iso_folder, const std::string& udf_folder)
{
    if (!udf_paired_.insert(iso_folder.sector).second) return;
    try {
        const std::vector<const Entry*> iso = named_entries(iso_folder);
        std::vector<RecordPtr> udf;
        for (RecordPtr& child : udf_->list_children(udf_folder))
            if (!child->is_dotdot()) udf.push_back(std::move(child));
        std::vector<Candidate> a, b;
        for (const Entry* e : iso) a.push_back(recorded_candidate(Hierarchy::iso, e->record));
        for (const RecordPtr& r : udf) b.push_back(udf_candidate(*r, text::joined_path(udf_folder, r->name())));
        for (const auto& [i, j] : pair_entries(a, b)) {
            const Record& mine = iso[i]->record;
            const std::string name = udf[j]->name();
            if (!udf[j]->renamed()) udf_names_.emplace(&mine, name);
            if (mine.kind != Record::Kind::directory) continue;
            const std::string twin = text::joined_path(udf_folder, name);
            udf_folders_.emplace(mine.extent.sector, twin);
        }
    } catch (const ImageLibraryInvalidInput&) {
        // A damaged UDF folder gives no names.
    }
}

// ---- UDF names cut short
namespace {

// The names of one folder of another tree that might be fuller forms of a
// UDF name, sorted, so that each UDF name looks only at those that begin alike.
std::vector<const ListedRecord*> sorted_names(std::span<const ListedRecord> children,
                                              const std::function<bool(const ListedRecord&)>& faithful)
{
    std::vector<const ListedRecord*> names;
    for (const ListedRecord& child : children)
        if (!child.renamed() && faithful(child)) names.push_back(&child);
    std::sort(names.begin(), names.end(),
              [](const ListedRecord* a, const ListedRecord* b) { return a->name_view() < b->name_view(); });
    return names;
}

}  // namespace

const ListedRecord* OpenedImage::fuller_form(const std::vector<const ListedRecord*>& sorted, Hierarchy h,
                                            const DirectoryRecord& udf, const std::string& path,
                                            std::optional<EntryCandidate>& udf_entry)
{
    // Every cut-short form begins with at least the name's first character.
    constexpr std::size_t kLookedAtMost = 64;
    const std::string name = udf.name();
    const std::string_view start = std::string_view(name).substr(0, 1);
    auto at = std::lower_bound(sorted.begin(), sorted.end(), start,
                               [](const ListedRecord* n, std::string_view s) { return n->name_view() < s; });
    const ListedRecord* twin = nullptr;
    for (std::size_t looked = 0; at != sorted.end() && (*at)->name_view().starts_with(start); ++at) {
        if (++looked > kLookedAtMost) return nullptr;
        const ListedRecord& other = **at;
        if (other.is_dir() != udf.is_dir() || !path_names::is_shortened_form(name, other.name_view())) continue;
        if (!udf_entry) udf_entry = udf_candidate(udf, path);
        if (recorded_candidate(h, other.record()).key != udf_entry->key) continue;
        if (twin) return nullptr;  // several: none is sure
        twin = &other;
    }
    return twin;
}

void OpenedImage::find_fuller_udf_names(const std::string& folder, const std::vector<RecordPtr>* listed,
                                        UdfFolderNames& names)
{
    try {
        // The Joliet names, and the ISO 9660 names where they are not mapped
        // forms (those never extend a UDF name: the comparison keeps case).
        // Sorted when a UDF name is first not found among them as it is.
        const FolderListing* joliet = names.joliet ? &listing(Tree::joliet, *names.joliet) : nullptr;
        const FolderListing* iso = names.iso ? &listing(Tree::iso, *names.iso) : nullptr;
        std::optional<std::vector<const ListedRecord*>> joliet_names, iso_names;
        const auto joliet_sorted = [&]() -> const std::vector<const ListedRecord*>& {
            if (!joliet_names)
                joliet_names = sorted_names(joliet->children(), [](const ListedRecord& j) {
                    return recorded_name(j.record(), Tree::joliet).valid;
                });
            return *joliet_names;
        };
        const auto iso_sorted = [&]() -> const std::vector<const ListedRecord*>& {
            if (!iso_names)
                iso_names = sorted_names(iso->children(),
                                         [](const ListedRecord& i) { return recorded_name(i.record(), Tree::iso).valid; });
            return *iso_names;
        };

        const std::vector<RecordPtr> own_listing = listed ? std::vector<RecordPtr>() : udf_->list_children(folder);
        const std::vector<RecordPtr>& udf = listed ? *listed : own_listing;
        // The names taken in the folder: made when a fuller name is first found.
        std::optional<std::set<std::string, std::less<>>> taken;
        std::size_t position = 0;  // among the children: the other trees mostly list them in the same order
        for (const RecordPtr& r : udf) {
            if (r->is_dotdot()) continue;
            const std::size_t likely = position++;
            if (r->renamed()) continue;
            const std::string name = r->name();
            // A tree that names it alike gives nothing more.
            const bool look_in_joliet = joliet && !joliet->names.find(name, likely);
            const bool look_in_iso = iso && !iso->names.find(name, likely);
            if (!look_in_joliet && !look_in_iso) continue;
            const std::string path = text::joined_path(folder, name);
            std::optional<EntryCandidate> mine;
            const ListedRecord* from_joliet =
                look_in_joliet ? fuller_form(joliet_sorted(), Hierarchy::joliet, *r, path, mine) : nullptr;
            const ListedRecord* from_iso =
                look_in_iso ? fuller_form(iso_sorted(), Hierarchy::iso, *r, path, mine) : nullptr;
            // The Joliet name first, unless it is itself cut short of the ISO 9660 name.
            const ListedRecord* twin = from_joliet;
            if (from_iso && (!twin || path_names::is_shortened_form(twin->name_view(), from_iso->name_view())))
                twin = from_iso;
            if (!twin) continue;
            if (!taken) {
                taken.emplace();
                for (const RecordPtr& sibling : udf)
                    if (!sibling->is_dotdot()) taken->insert(sibling->name());
            }
            std::string shown(twin->name_view());
            if (!taken->insert(shown).second) continue;  // a sibling's name: the UDF name stays
            names.recorded.emplace(shown, name);
            names.shown.emplace(name, std::move(shown));
        }
    } catch (const ImageLibraryInvalidInput&) {
        // A folder the trees cannot read gives no fuller names.
        names.shown.clear();
        names.recorded.clear();
    }
}

std::optional<OpenedImage::Location> OpenedImage::twin_folder_named(Tree tree, const std::optional<Location>& parent,
                                                                    const UdfPath& folder)
{
    if (!parent) return std::nullopt;
    try {
        const FolderListing& other = listing(tree, *parent);
        // The name shown, or, where it came from another tree, the UDF name
        // where both trees name the folder alike.
        std::optional<std::size_t> at = other.names.find(folder.shown_name);
        if (!at && folder.fuller) at = other.names.find(folder.recorded_name);
        if (!at) return std::nullopt;
        const Record& found = other.child(*at).record();
        if (found.kind != Record::Kind::directory) return std::nullopt;
        return Location{found.extent.sector, found.extent.length};
    } catch (const ImageLibraryInvalidInput&) {
        return std::nullopt;
    }
}

OpenedImage::UdfPath OpenedImage::udf_path(const std::string& shown_path)
{
    UdfPath at;
    if (!joliet_root_ && !has_iso_) {
        at.recorded = shown_path;
        return at;
    }
    text::PathComponents parts(shown_path);
    for (std::optional<std::string_view> part = parts.next(); part; part = parts.next()) {
        UdfFolderNames& names = udf_folder_names(at);
        const auto fuller = names.recorded.find(*part);
        std::string recorded(*part);
        if (fuller != names.recorded.end()) recorded = fuller->second;
        else if (names.shown.count(recorded)) throw ImageLibraryInvalidInput("Path not found in the UDF tree: " + shown_path);
        at.recorded = text::joined_path(at.recorded, recorded);
        at.parent = &names;
        at.shown_name = std::string(*part);
        at.recorded_name = std::move(recorded);
        at.fuller = fuller != names.recorded.end();
    }
    return at;
}

OpenedImage::UdfFolderNames& OpenedImage::udf_folder_names(const UdfPath& folder, const std::vector<RecordPtr>* listed)
{
    std::unique_ptr<UdfFolderNames>& names =
        folder.parent ? folder.parent->folders[folder.recorded_name] : udf_root_names_;
    if (!names) {
        names = std::make_unique<UdfFolderNames>();
        if (folder.parent) {
            names->joliet = twin_folder_named(Tree::joliet, folder.parent->joliet, folder);
            names->iso = twin_folder_named(Tree::iso, folder.parent->iso, folder);
        } else {
            names->joliet = joliet_root_;
            if (has_iso_) names->iso = iso_root_;
        }
        if (names->joliet || names->iso) find_fuller_udf_names(folder.recorded, listed, *names);
    }
    return *names;
}

// ---------------------------------------------------------- look-ups --
namespace {

// The folders a look-up has gone through, to tell a path that leads back
// into itself. Most paths are short: their folders stay on the stack.
class FolderTrail {
public:
    explicit FolderTrail(std::uint32_t root) { enter(root); }

    // False when the look-up has been in that folder already.
    bool enter(std::uint32_t sector)
    {
        if (std::find(near_.begin(), near_.begin() + near_count_, sector) != near_.begin() + near_count_) return false;
        if (near_count_ < near_.size()) {
            near_[near_count_++] = sector;
            return true;
        }
        return far_.insert(sector).second;
    }

private:
    std::array<std::uint32_t, 16> near_{};
    std::size_t near_count_ = 0;
    std::unordered_set<std::uint32_t> far_;
};

}  // namespace

std::shared_ptr<const OpenedImage::Root> OpenedImage::root_record(Location at)
{
    auto root = std::make_shared<Root>();
    root->record.kind = Record::Kind::directory;
    root->record.place_names(ecma119::kDotIdentifier.data(), ecma119::kDotIdentifier.size());
    root->record.extent = Extent{at.sector, at.length};
    return root;
}

OpenedImage::Resolved OpenedImage::resolve(const TreePath& path)
{
    check_tree(path.tree);
    if (text::PathComponents::count(path.path) > limits::kMaxPathDepth) not_found(path.path);

    const bool joliet = path.tree == Tree::joliet;
    const Location root_at = joliet ? *joliet_root_ : iso_root_;
    const std::shared_ptr<const Root>& root = joliet ? joliet_root_record_ : iso_root_record_;
    // A record of a listing, as recorded and as shown: both keep the listing.
    const auto listed = [](const ListingPtr& listing, const ListedRecord& shown) -> Resolved {
        return {std::shared_ptr<const Record>(listing, &shown.record()), RecordPtr(listing, &shown)};
    };
    text::PathComponents parts(path.path);
    std::optional<std::string_view> part = parts.next();
    if (!part) {
        // The root's own "." record carries its Rock Ridge facts.
        const ListingPtr& root_listing = listing_of(path.tree, root_at);
        if (!root_listing->records.empty() && root_listing->records.front().is_dot())
            return listed(root_listing, root_listing->records.front());
        return {std::shared_ptr<const Record>(root, &root->record), RecordPtr(root, &root->shown)};
    }

    // Paths mostly come folder by folder: a file in the folder of the last
    // path found is looked up there at once.
    const std::string_view whole(path.path);
    const std::size_t last_slash = whole.rfind('/');
    const std::string_view last_name = last_slash == std::string_view::npos ? std::string_view() : whole.substr(last_slash + 1);
    if (last_folder_ && last_folder_->tree == path.tree && !last_name.empty() &&
        whole.substr(0, last_slash) == last_folder_->path) {
        const ListingPtr& folder = last_folder_->listing;
        if (const std::optional<std::size_t> position = folder->names.find(last_name)) {
            const ListedRecord& child = folder->child(*position);
            if (child.record().kind == Record::Kind::file) return listed(folder, child);
        }
    }

    FolderTrail trail(root_at.sector);
    const Record* folder_record = &root->record;
    const ListingPtr* found_in = nullptr;
    const ListedRecord* found = nullptr;
    for (; part; part = parts.next()) {
        if (folder_record->kind == Record::Kind::file) not_found(path.path);
        const ListingPtr& folder = listing_of(path.tree, {folder_record->extent.sector, folder_record->extent.length});
        const std::optional<std::size_t> position = folder->names.find(*part);
        if (!position) not_found(path.path);
        found_in = &folder;
        found = &folder->child(*position);
        folder_record = &found->record();
        if (folder_record->kind == Record::Kind::directory && !trail.enter(folder_record->extent.sector))
            damaged("the folder " + path.path + " points back at one of its parents");
    }
    if (!last_name.empty()) last_folder_ = LastFolder{path.tree, std::string(whole.substr(0, last_slash)), *found_in};
    return listed(*found_in, *found);
}

std::vector<RecordPtr> OpenedImage::list_children(const TreePath& folder)
{
    if (folder.tree == Tree::udf) {
        check_tree(Tree::udf);
        const UdfPath at = udf_path(folder.path);
        std::vector<RecordPtr> children = udf_->list_children(at.recorded);
        if (!joliet_root_ && !has_iso_) return children;
        const UdfFolderNames& names = udf_folder_names(at, &children);
        for (RecordPtr& child : children) {
            if (child->is_dotdot()) continue;
            const std::string name = child->name();
            child = udf_file_shown(std::move(child), text::joined_path(at.recorded, name));
            if (const auto fuller = names.shown.find(name); fuller != names.shown.end() && !child->renamed())
                child = std::make_shared<const FullerNamedRecord>(std::move(child), fuller->second);
        }
        return children;
    }
    const auto record = resolve(folder).record;
    if (record->kind == Record::Kind::file) throw ImageLibraryInvalidInput("Path " + folder.path + " is not a directory");
    const ListingPtr& listed = listing_of(folder.tree, {record->extent.sector, record->extent.length});
    std::vector<RecordPtr> records;
    records.reserve(listed->records.size());
    for (const ListedRecord& r : listed->records) records.emplace_back(listed, &r);
    return records;
}

RecordPtr OpenedImage::get_record(const TreePath& path)
{
    if (path.tree == Tree::udf) {
        check_tree(Tree::udf);
        const UdfPath at = udf_path(path.path);
        RecordPtr record = udf_->get_record(at.recorded);
        record = udf_file_shown(std::move(record), at.recorded);
        if (at.fuller) record = std::make_shared<const FullerNamedRecord>(std::move(record), at.shown_name);
        return record;
    }
    return resolve(path).shown;
}

void OpenedImage::check_data(const Record& record, Tree tree)
{
    if (record.is_dir()) throw ImageLibraryInvalidInput("Cannot write out a directory");
    if (tree != Tree::joliet && record.is_symlink())
        throw ImageLibraryInvalidInput("Symlinks have no data associated with them");
    if (record.special) throw ImageLibraryInvalidInput("Cannot write out a file without data");
}

bool OpenedImage::data_in_image(const Record& record) const
{
    const auto in_image = [this](const Extent& e) {
        return e.length == 0 || file_->contains(std::uint64_t(e.sector) * limits::kSector, e.length);
    };
    const std::vector<Extent>& later = record.later_extents();
    return in_image(record.extent) && std::all_of(later.begin(), later.end(), in_image);
}

void OpenedImage::check_file(const TreePath& path)
{
    if (path.tree == Tree::udf) {
        check_tree(Tree::udf);
        udf_->check_file(udf_path(path.path).recorded);
        file_data(path);  // what it lays out may still be refused
        return;
    }
    // Data that runs past the end of the image, and stored data that
    // contradicts its mark, are refused where the data is laid out.
    file_data(path);
}

std::shared_ptr<const FileData> OpenedImage::file_data(const TreePath& path)
{
    DataLayout layout;
    if (path.tree == Tree::udf) {
        check_tree(Tree::udf);
        const std::string recorded = udf_path(path.path).recorded;
        layout = udf_->data_layout(recorded);
        layout.compression = udf_form(layout).compression;
    } else {
        const auto record = resolve(path).record;
        check_data(*record, path.tree);
        if (!data_in_image(*record)) damaged("the data of " + path.path + " lies beyond the end of the file");
        const auto add_run = [&](const Extent& e) {
            if (e.length == 0) return;
            layout.runs.push_back({DataRun::Kind::image, std::uint64_t(e.sector) * limits::kSector, e.length});
        };
        add_run(record->extent);
        for (const Extent& e : record->later_extents()) add_run(e);
        layout.size = record->length();
        layout.compression = record->compression();
        layout.modified = record->mtime();
    }
    if (layout.compression) {
        check_compression(*layout.compression, path.path);
        layout.size = *layout.compression->size;
        layout.path = path.path;
    }
    auto data = std::make_shared<const ImageFileData>(file_, std::move(layout));
    // A mark that the stored data contradicts (a size of 0 on data that holds
    // some, among others) fails here, where a file of no content would not
    // be copied at all.
    data->check_compressed_start();
    return data;
}

}  // namespace isolib
