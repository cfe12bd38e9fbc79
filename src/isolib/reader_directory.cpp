// A folder's records as recorded, read once per folder and kept: the ISO
// 9660 fields of each record, its system use entries (Rock Ridge, marks of
// data stored compressed) and the sections of a file recorded in several.
#include "reader.h"

#include "ecma119.h"
#include "image_limits.h"
#include "path_names.h"
#include "reader_internal.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace isolib {

namespace {

// The buffer folders are read into is kept up to this size.
constexpr std::uint64_t kKeptFolderBuffer = std::uint64_t(1) << 20;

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

// Whether a record that does not name a folder is one all the same: its
// Rock Ridge entries call it a folder, and its data begins as a folder's
// records do, with its own "." record.
bool folder_flag_lost(const ImageFile& file, const susp::RockRidgeFacts& facts, const Extent& extent)
{
    return facts.mode && (*facts.mode & 0170000) == 0040000 && !facts.child_link &&
           folder_start_problem(file, {extent.sector, extent.length}).empty();
}

// Whether the system use area of a record (`length` bytes at `area`, `room`
// bytes readable from there to the end of its sector) hides a record after
// it: a record whose length byte is too large covers the records that
// follow. The area's own entries are passed over whole, as their bytes may
// look like anything; where no entry begins, no whole record may either.
bool hides_a_record(const std::uint8_t* area, std::size_t length, std::size_t room)
{
    for (std::size_t at = 0; at < length;) {
        if (const std::size_t entry = susp::entry_at(area + at, length - at)) {
            at += entry;
            continue;
        }
        if (ecma119::is_sound_record(area + at, room - at)) return true;
        ++at;
    }
    return false;
}

}  // namespace

const OpenedImage::DirectoryPtr& OpenedImage::directory(Hierarchy h, Location at)
{
    const auto key = std::make_pair(int(h), at.sector);
    if (auto it = directories_.find(key); it != directories_.end()) return it->second;
    // A folder that cannot be read is read once: asked for again, it fails
    // as it did, and its bytes and records count once.
    if (auto it = unreadable_directories_.find(key); it != unreadable_directories_.end())
        throw ImageLibraryInvalidInput(it->second);
    try {
        return directories_.emplace(key, parse_directory(h, at)).first->second;
    } catch (const ImageLibraryInvalidInput& e) {
        unreadable_directories_.emplace(key, e.what());
        throw;
    }
}

std::vector<std::uint32_t> OpenedImage::folders_holding(Hierarchy h, Location at) const
{
    std::vector<std::uint32_t> holding{h == Hierarchy::iso ? iso_root_.sector : joliet_root_->sector, at.sector};
    for (auto parent = parents_.find({int(h), at.sector});
         parent != parents_.end() && holding.size() <= limits::kMaxPathDepth + 1;
         parent = parents_.find({int(h), parent->second.sector}))
        holding.push_back(parent->second.sector);
    return holding;
}

OpenedImage::DirectoryPtr OpenedImage::parse_directory(Hierarchy h, Location at)
{
    if (at.length == 0) damaged("a folder has no records");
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
    // The folder and those that hold it: a folder record that leads to one
    // of them leads back, and is no second place of that folder.
    std::optional<std::vector<std::uint32_t>> holding;
    std::size_t index = 0;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t sector_end = (pos / limits::kSector + 1) * limits::kSector;
        const auto view = ecma119::decode_record(data.data() + pos, sector_end - pos);
        if (!view) {
            pos = sector_end;
            continue;
        }
        pos += view->length;
        const auto to_sector_end = std::size_t(data.data() + sector_end - view->system_use);
        if (hides_a_record(view->system_use, view->system_use_length, to_sector_end))
            damaged("a directory record's length covers the records that follow it");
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
            if (!holding) holding = folders_holding(h, at);
            const bool leads_back = std::find(holding->begin(), holding->end(), extent.sector) != holding->end();
            // Looked up, it fails as a folder that cannot be read; the folder's
            // other entries stand.
            if (!leads_back) {
                const auto [it, fresh] = parents_.emplace(std::make_pair(int(h), extent.sector), at);
                if (!fresh && it->second.sector != at.sector) damaged("a folder is linked from two places");
            }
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

}  // namespace isolib
