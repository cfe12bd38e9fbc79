// The UDF tree of an opened image: folders listed from their file
// identifiers, paths looked up name by name, file data copied along the
// allocation descriptors of its file entry.
#include "udf/udf.h"

#include "image_file.h"
#include "udf/file_entry.h"
#include "udf/file_identifier.h"
#include "udf/osta_name.h"
#include "udf/udf_record.h"
#include "udf/volume.h"
#include "udf/volume_descriptors.h"
#include "path_names.h"
#include "text.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>

namespace isolib::udf {
namespace {

constexpr std::uint64_t kMaxFolderBytes = std::uint64_t(256) << 20;
constexpr std::size_t kFolderCacheSize = 64;                       // folders kept parsed
constexpr std::size_t kFolderCacheEntries = std::size_t(1) << 20;  // identifiers and entries kept with them
constexpr std::size_t kEntryCacheWeight = std::size_t(1) << 14;    // other file entries kept read, by their extents
// The entries of a folder's files mostly lie side by side: they are read a
// run of blocks at a time, across gaps of a few blocks, up to this much.
constexpr std::uint64_t kEntryRunBytes = std::uint64_t(256) << 10;
constexpr std::uint64_t kEntryRunGap = std::uint64_t(16) << 10;

using AddressKey = std::pair<std::uint16_t, std::uint32_t>;
AddressKey key_of(BlockAddress where) { return {where.partition, where.block}; }

// A folder's identifiers, the name each stands under in paths (none for
// the parent entry), an index of those names, and the entries they name as
// far as they have been read.
struct Folder {
    std::vector<FileIdentifier> identifiers;
    std::vector<path_names::PathName> names;
    path_names::NameIndex by_name;  // positions in identifiers
    // By position in identifiers: null where not read (yet), where there is
    // none, and for the parent entry. Entries that cannot be read are read
    // again each time, and give the same refusal.
    std::vector<std::shared_ptr<const FileEntry>> entries;
    bool entries_read = false;  // every child's entry that can be read is here
    std::size_t weight = 0;     // identifiers and entries held
    std::uint64_t used = 0;     // when it was last looked at
};

// What a path leads to: the identifier that names it (none for the root)
// with the name it stands under, its entry when it has one, and the folders
// above it, root first.
struct Located {
    std::optional<FileIdentifier> identifier;
    path_names::PathName name;
    std::shared_ptr<const FileEntry> entry;
    std::vector<AddressKey> ancestors;
};

class Tree final : public UdfTree {
public:
    explicit Tree(const ImageFile& image) : volume_(image)
    {
        const BlockAddress fsd = volume_.file_set();
        const auto block = volume_.read_block(fsd);
        if (!tag_is(block.data(), block.size(), TagId::file_set, fsd.block))
            damaged("the file set descriptor is missing");
        root_ = decode_file_set_root(block.data());
        if (!entry_at(root_)->is_directory()) damaged("the root is not a folder");
    }

    std::string volume_label() const override { return volume_.label(); }

    std::vector<RecordPtr> list_children(const std::string& path) override
    {
        Located folder = locate(path);
        if (!folder.entry || !folder.entry->is_directory())
            throw ImageLibraryInvalidInput("Not a folder in the UDF tree: " + path);
        std::vector<AddressKey>& lineage = folder.ancestors;
        lineage.push_back(key_of(folder.entry->address));

        const auto contents = folder_of(*folder.entry);
        read_child_entries(*contents);
        const auto& identifiers = contents->identifiers;
        // The records handed out share one array.
        auto records = std::make_shared<std::vector<UdfRecord>>();
        records->reserve(identifiers.size() + 1);
        records->emplace_back(parent_fields(identifiers, folder));
        for (std::size_t k = 0; k < identifiers.size(); ++k) {
            const FileIdentifier& fid = identifiers[k];
            if (fid.is_parent()) continue;
            UdfRecord record(child_fields(*contents, k));
            if (record.is_dir() && fid.icb.length.bytes != 0) {
                const AddressKey child = key_of(fid.icb.where);
                if (std::find(lineage.begin(), lineage.end(), child) != lineage.end())
                    damaged("the folder " + path + " contains itself or a folder above it");
                // A folder has one parent: one listed from several folders
                // would make a walk of the tree grow without end.
                const auto [owner, fresh] = owners_.emplace(child, lineage.back());
                if (!fresh && owner->second != lineage.back()) damaged("a folder is linked from two places");
            }
            records->push_back(std::move(record));
        }
        std::vector<RecordPtr> shown;
        shown.reserve(records->size());
        for (const UdfRecord& record : *records) shown.emplace_back(records, &record);
        return shown;
    }

    RecordPtr get_record(const std::string& path) override
    {
        const Located found = locate(path);
        if (!found.identifier) {
            UdfRecord::Fields root;
            root.directory = true;
            root.length = found.entry->information_length;
            return std::make_shared<UdfRecord>(std::move(root));
        }
        UdfRecord::Fields fields = fields_of(*found.identifier, found.name, found.entry.get());
        if (found.entry) fields.data_offset = data_offset_of(*found.entry);
        fields.entry = found.entry;
        return std::make_shared<UdfRecord>(std::move(fields));
    }

    void check_file(const std::string& path) override { entry_to_copy(path); }

    DataLayout data_layout(const std::string& path) override { return layout_of(*entry_to_copy(path)); }

    DataLayout data_layout(const DirectoryRecord& listed, const std::string& path) override
    {
        const auto* record = dynamic_cast<const UdfRecord*>(&listed);
        const FileEntry* entry = record ? record->entry() : nullptr;
        // A folder's path is looked up whole: it may lead back into itself.
        if (!entry || entry->is_directory()) return data_layout(path);
        check_copyable(*entry, path);
        return layout_of(*entry);
    }

    void copy_file(const std::string& path, int out_fd, const TransferControl& control) override
    {
        // The image outlives the tree, so the data need not share it.
        const std::shared_ptr<const ImageFile> image(std::shared_ptr<const ImageFile>(), &volume_.image());
        ImageFileData(image, data_layout(path)).copy_to(out_fd, control);
    }

private:
    DataLayout layout_of(const FileEntry& entry)
    {
        DataLayout layout;
        layout.size = entry.information_length;
        layout.modified = entry.modified;
        if (entry.embedded) {
            layout.held.assign(entry.embedded_data.begin(), entry.embedded_data.begin() + std::ptrdiff_t(layout.size));
            layout.runs.push_back({DataRun::Kind::held, 0, layout.size});
            return layout;
        }
        std::uint64_t left = layout.size;
        for (const DataExtent& extent : entry.extents) {
            if (left == 0) break;
            const std::uint64_t take = std::min<std::uint64_t>(left, extent.bytes);
            if (extent.type == ExtentType::recorded) {
                for (const ByteRun& run : volume_.resolve(extent.where, take))
                    layout.runs.push_back({DataRun::Kind::image, run.offset, run.length});
            } else {
                layout.runs.push_back({DataRun::Kind::hole, 0, take});
            }
            left -= take;
        }
        return layout;
    }

    // The entry of a file whose data can be copied, or the refusal.
    std::shared_ptr<const FileEntry> entry_to_copy(const std::string& path)
    {
        const Located found = locate(path);
        if (!found.entry) throw ImageLibraryInvalidInput("Cannot get the contents of an empty UDF File Entry");
        check_copyable(*found.entry, path);
        return found.entry;
    }

    static void check_copyable(const FileEntry& entry, const std::string& path)
    {
        if (!entry.is_regular()) throw ImageLibraryInvalidInput("Can only write out a file");
        const std::uint64_t total = entry.information_length;
        if (total > 0 && !entry.embedded && entry.extents.empty())
            throw ImageLibraryInvalidInput("Cannot write out an entry without data");
        if (entry.recorded_bytes() < total)
            damaged("the file " + path + " records " + std::to_string(total) +
                    " bytes but its allocation descriptors hold only " + std::to_string(entry.recorded_bytes()));
    }

    Located locate(const std::string& path)
    {
        Located here;
        here.entry = entry_at(root_);
        for (text::PathComponents parts(path); const auto name = parts.next();) {
            if (!here.entry || !here.entry->is_directory()) not_found(path);
            here.ancestors.push_back(key_of(here.entry->address));
            const auto contents = folder_of(*here.entry);
            const std::optional<std::size_t> match = contents->by_name.find(*name);
            if (!match) not_found(path);
            const FileIdentifier& found = contents->identifiers[*match];
            here.identifier = found;
            here.name = contents->names[*match];
            here.entry = entry_of(*contents, *match);
            if (here.entry) {
                const auto key = key_of(here.entry->address);
                if (here.entry->is_directory() &&
                    std::find(here.ancestors.begin(), here.ancestors.end(), key) != here.ancestors.end())
                    damaged("the path " + path + " leads through a folder that contains itself");
            }
        }
        return here;
    }

    [[noreturn]] static void not_found(const std::string& path)
    {
        throw ImageLibraryInvalidInput("Path not found in the UDF tree: " + path);
    }

    // The entry at `where`, read once: a walk comes by each entry again for
    // every path that goes through it. Entries that cannot be read are read
    // again each time, and give the same refusal.
    std::shared_ptr<const FileEntry> entry_at(BlockAddress where)
    {
        const auto key = key_of(where);
        if (const auto cached = entries_.find(key); cached != entries_.end()) return cached->second;
        auto entry = std::make_shared<const FileEntry>(read_file_entry(volume_, where));
        const std::size_t weight = 1 + entry->extents.size() + entry->embedded_data.size() / sizeof(DataExtent);
        if (entries_weight_ + weight > kEntryCacheWeight) {
            entries_.clear();
            entries_weight_ = 0;
        }
        entries_.emplace(key, entry);
        entries_weight_ += weight;
        return entry;
    }

    // The entry that the identifier at `position` of `folder` names; null
    // where it names none.
    std::shared_ptr<const FileEntry> entry_of(Folder& folder, std::size_t position)
    {
        std::shared_ptr<const FileEntry>& kept = folder.entries[position];
        const FileIdentifier& fid = folder.identifiers[position];
        if (!kept && fid.icb.length.bytes != 0) kept = std::make_shared<const FileEntry>(read_file_entry(volume_, fid.icb.where));
        return kept;
    }

    // Reads the entries of every child of `folder` not read yet, in runs of
    // blocks side by side; one that cannot be read that way is left to
    // entry_of, which names why.
    void read_child_entries(Folder& folder)
    {
        if (folder.entries_read) return;
        folder.entries_read = true;
        struct Wanted {
            std::uint64_t offset;
            std::size_t position;
        };
        std::vector<Wanted> wanted;
        wanted.reserve(folder.identifiers.size());
        for (std::size_t k = 0; k < folder.identifiers.size(); ++k) {
            const FileIdentifier& fid = folder.identifiers[k];
            if (fid.is_parent() || folder.entries[k] || fid.icb.length.bytes == 0) continue;
            try {
                wanted.push_back({volume_.block_offset(fid.icb.where), k});
            } catch (const ImageLibraryInvalidInput&) {
            }
        }
        std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.offset < b.offset; });
        const std::uint32_t block = volume_.block_size();
        std::size_t read = 0;
        for (std::size_t first = 0; first < wanted.size();) {
            // One run: the entries whose blocks lie close enough after the first.
            const std::uint64_t start = wanted[first].offset;
            std::uint64_t end = start + block;
            std::size_t last = first + 1;
            for (; last < wanted.size(); ++last) {
                const std::uint64_t next_end = std::max(end, wanted[last].offset + block);
                if (wanted[last].offset > end + kEntryRunGap || next_end - start > kEntryRunBytes) break;
                end = next_end;
            }
            try {
                run_.resize(std::size_t(end - start));
                volume_.image().read_at(start, run_.data(), run_.size());
            } catch (const ImageLibraryError&) {
                first = last;  // read one by one, by entry_of
                continue;
            }
            for (std::size_t w = first; w < last; ++w) {
                const std::size_t k = wanted[w].position;
                const BlockAddress where = folder.identifiers[k].icb.where;
                // Names of one entry (links) share it.
                if (w > first && wanted[w].offset == wanted[w - 1].offset) {
                    const std::size_t before = wanted[w - 1].position;
                    if (folder.identifiers[before].icb.where == where) {
                        folder.entries[k] = folder.entries[before];
                        continue;
                    }
                }
                const std::span<const std::uint8_t> bytes(run_.data() + (wanted[w].offset - start), block);
                try {
                    folder.entries[k] = std::make_shared<const FileEntry>(read_file_entry(volume_, where, bytes));
                    ++read;
                } catch (const ImageLibraryInvalidInput&) {
                }
            }
            first = last;
        }
        folder.weight += read;
    }

    std::shared_ptr<Folder> folder_of(const FileEntry& entry)
    {
        const auto key = key_of(entry.address);
        if (const auto cached = folders_.find(key); cached != folders_.end()) {
            cached->second->used = ++folder_uses_;
            return cached->second;
        }
        // The folders of a real volume never share their data, so together
        // they fit in the image; folders that do would be read over and over.
        if (counted_.insert(key).second) {
            folder_bytes_ += entry.information_length;
            if (folder_bytes_ > volume_.image().size()) damaged("its folders take more room than the whole image");
        }
        auto folder = std::make_shared<Folder>();
        folder->identifiers = parse_file_identifiers(read_entry_data(volume_, entry, kMaxFolderBytes));
        folder->entries.resize(folder->identifiers.size());
        std::vector<path_names::NameIndex::Named> children;
        std::vector<path_names::ReadName> recorded;
        children.reserve(folder->identifiers.size());
        recorded.reserve(folder->identifiers.size());
        for (std::size_t k = 0; k < folder->identifiers.size(); ++k) {
            const FileIdentifier& fid = folder->identifiers[k];
            if (fid.is_parent()) continue;
            children.push_back({{}, k});
            recorded.push_back(read_name(fid));
        }
        std::vector<path_names::PathName> names = path_names::unique_names(std::move(recorded));
        folder->names.resize(folder->identifiers.size());
        for (std::size_t c = 0; c < children.size(); ++c) {
            path_names::PathName& name = folder->names[children[c].position];
            name = std::move(names[c]);
            children[c].name = name.name;
        }
        folder->by_name = path_names::NameIndex(std::move(children));
        folder->weight = folder->identifiers.size();
        folder->used = ++folder_uses_;
        keep_folder(key, folder);
        return folder;
    }

    // Keeps `folder`, letting go of those looked at longest ago as far as
    // needed to stay within the cache's bounds.
    void keep_folder(AddressKey key, const std::shared_ptr<Folder>& folder)
    {
        std::size_t weight = folder->weight;
        for (const auto& [k, kept] : folders_) weight += kept->weight;
        while (!folders_.empty() && (folders_.size() >= kFolderCacheSize || weight > kFolderCacheEntries)) {
            const auto oldest = std::min_element(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
                return a.second->used < b.second->used;
            });
            weight -= oldest->second->weight;
            folders_.erase(oldest);
        }
        folders_.emplace(key, folder);
    }

    UdfRecord::Fields parent_fields(const std::vector<FileIdentifier>& identifiers, const Located& folder)
    {
        UdfRecord::Fields parent;
        parent.parent = true;
        parent.directory = true;
        const auto fid = std::find_if(identifiers.begin(), identifiers.end(),
                                      [](const FileIdentifier& f) { return f.is_parent(); });
        if (fid != identifiers.end() && fid->icb.length.bytes != 0) {
            try {
                parent.length = entry_at(fid->icb.where)->information_length;
            } catch (const ImageLibraryInvalidInput&) {
                // The parent is listed on its own; a damaged one shows there.
            }
        } else if (!folder.identifier) {
            parent.length = folder.entry->information_length;
        }
        return parent;
    }

    // A child as listed: an entry that cannot be read is still shown, and
    // reading it later reports why.
    UdfRecord::Fields child_fields(Folder& folder, std::size_t position)
    {
        std::shared_ptr<const FileEntry> entry;
        try {
            entry = entry_of(folder, position);
        } catch (const ImageLibraryInvalidInput&) {
            // listed from its identifier alone
        }
        UdfRecord::Fields fields = fields_of(folder.identifiers[position], folder.names[position], entry.get());
        if (entry) fields.data_offset = data_offset_of(*entry);
        fields.entry = std::move(entry);
        return fields;
    }

    // Where a regular file's recorded data begins in the image: its first
    // recorded run. None for data held in the entry itself, for a file with
    // no recorded run, and for one whose run lies outside the image.
    std::optional<std::uint64_t> data_offset_of(const FileEntry& entry) const
    {
        if (!entry.is_regular() || entry.embedded || entry.information_length == 0) return std::nullopt;
        const auto run = std::find_if(entry.extents.begin(), entry.extents.end(), [](const DataExtent& extent) {
            return extent.type == ExtentType::recorded && extent.bytes > 0;
        });
        if (run == entry.extents.end()) return std::nullopt;
        try {
            return volume_.block_offset(run->where);
        } catch (const ImageLibraryInvalidInput&) {
            return std::nullopt;
        }
    }

    // The recorded characters of a name; one in no known form (or none at
    // all) is taken byte by byte after its compression id.
    static std::optional<CompressedName> recorded_characters(const FileIdentifier& fid)
    {
        return split_compressed(reinterpret_cast<const std::uint8_t*>(fid.name.data()), fid.name.size());
    }
    static CompressedName characters_or_bytes(const FileIdentifier& fid)
    {
        return recorded_characters(fid).value_or(
            CompressedName{false, fid.name.empty() ? std::string() : fid.name.substr(1)});
    }

    static path_names::ReadName read_name(const FileIdentifier& fid)
    {
        const std::optional<CompressedName> recorded = recorded_characters(fid);
        if (!recorded) return {to_utf8(characters_or_bytes(fid)), false};
        if (recorded->wide) return path_names::read_utf16be(recorded->chars);
        // 8-bit names are Latin-1, every byte a character.
        return {to_utf8(*recorded), true};
    }

    static UdfRecord::Fields fields_of(const FileIdentifier& fid, const path_names::PathName& path_name,
                                       const FileEntry* entry)
    {
        CompressedName name = characters_or_bytes(fid);
        UdfRecord::Fields fields;
        fields.identifier = std::move(name.chars);
        fields.encoding = name.wide ? "utf-16_be" : "latin-1";
        fields.name = path_name.name;
        fields.renamed = path_name.renamed;
        fields.recorded = path_name.recorded;
        fields.directory = entry ? entry->is_directory() : fid.is_directory();
        fields.symlink = entry && entry->file_type == std::uint8_t(FileType::symlink);
        fields.special = entry && entry->is_special();
        fields.length = entry ? entry->information_length : 0;
        if (entry) fields.modified = entry->modified;
        return fields;
    }

    LogicalVolume volume_;
    BlockAddress root_;
    std::map<AddressKey, std::shared_ptr<Folder>> folders_;
    std::map<AddressKey, std::shared_ptr<const FileEntry>> entries_;
    std::size_t entries_weight_ = 0;  // of the entries kept, by their extents
    std::map<AddressKey, AddressKey> owners_;  // folder -> the folder that lists it
    std::set<AddressKey> counted_;             // folders whose data counts in folder_bytes_
    std::uint64_t folder_bytes_ = 0;
    std::uint64_t folder_uses_ = 0;
    std::vector<std::uint8_t> run_;   // the last run of entries read
};

}  // namespace

std::unique_ptr<UdfTree> UdfTree::open(const ImageFile& image)
{
    if (!LogicalVolume::recognised(image)) return nullptr;
    return std::make_unique<Tree>(image);
}

}  // namespace isolib::udf
