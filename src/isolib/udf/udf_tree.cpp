// The UDF tree of an opened image: folders listed from their file
// identifiers, paths looked up name by name, file data copied along the
// allocation descriptors of its file entry.
#include "udf/udf.h"

#include "image_file.h"
#include "udf/file_entry.h"
#include "udf/file_identifier.h"
#include "udf/udf_folder.h"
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
// Folders kept read, and the identifiers and entries kept with them: enough
// for a walk of a tree of a hundred thousand entries to read each folder once.
constexpr std::size_t kFolderCacheSize = 4096;
constexpr std::size_t kFolderCacheEntries = std::size_t(1) << 18;
constexpr std::size_t kEntryCacheWeight = std::size_t(1) << 14;    // other file entries kept read, by their extents
// The entries of a folder's files mostly lie side by side: they are read a
// run of blocks at a time, across gaps of a few blocks, up to this much.
constexpr std::uint64_t kEntryRunBytes = std::uint64_t(256) << 10;
constexpr std::uint64_t kEntryRunGap = std::uint64_t(16) << 10;

using AddressKey = std::pair<std::uint16_t, std::uint32_t>;
AddressKey key_of(BlockAddress where) { return {where.partition, where.block}; }

// A folder in the cache of folders: what was read of it, and when it was
// last looked at.
struct CachedFolder {
    std::shared_ptr<Folder> folder;
    bool entries_read = false;  // every child's entry that can be read is kept
    std::uint64_t used = 0;
    std::size_t weight = 0;     // its weight as the cache last counted it
};

// What a path leads to: the folder that holds it and its position there
// (none for the root), its entry when it has one, and the folders above it,
// root first.
struct Located {
    std::shared_ptr<const Folder> folder;
    std::size_t position = 0;
    std::shared_ptr<const FileEntry> entry;
    std::vector<AddressKey> ancestors;
};

// Records handed out together, with the folder they are children of.
struct ListedRecords {
    std::shared_ptr<const Folder> folder;
    std::vector<UdfRecord> records;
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
        const std::shared_ptr<const ListedRecords> listed = listed_folder(path);
        std::vector<RecordPtr> shown;
        shown.reserve(listed->records.size());
        for (const UdfRecord& record : listed->records) shown.emplace_back(listed, &record);
        return shown;
    }

    std::optional<std::uint64_t> data_start(const DirectoryRecord& listed, const std::string& path) override
    {
        const auto* record = dynamic_cast<const UdfRecord*>(&listed);
        const FileEntry* entry = record ? record->entry() : nullptr;
        // A folder's path is looked up whole: it may lead back into itself.
        if (!entry || entry->is_directory()) return start_of(*entry_to_copy(path));
        check_copyable(*entry, [&] { return path; });
        return listed_start(*record, *entry);
    }

    std::vector<std::uint64_t> file_data_starts(const std::string& path) override
    {
        const std::shared_ptr<const ListedRecords> listed = listed_folder(path);
        std::vector<std::uint64_t> starts;
        for (const UdfRecord& file : listed->records) {
            if (file.is_dotdot() || file.is_dir() || file.is_symlink() || file.is_special() || file.data_length() == 0)
                continue;
            // A file with data has its entry, which is no folder's.
            check_copyable(*file.entry(), [&] { return text::joined_path(path, file.name()); });
            if (const std::optional<std::uint64_t> start = listed_start(file, *file.entry())) starts.push_back(*start);
        }
        return starts;
    }

    RecordPtr get_record(const std::string& path) override
    {
        const Located found = locate(path);
        if (!found.folder) return std::make_shared<UdfRecord>(false, found.entry->information_length);
        auto listed = std::make_shared<ListedRecords>();
        listed->folder = found.folder;
        UdfRecord& record = listed->records.emplace_back(*found.folder, found.position, found.entry.get());
        record.set_data_offset(listed_data_offset(record));
        return RecordPtr(listed, &listed->records.front());
    }

    void check_file(const std::string& path) override { entry_to_copy(path); }

    DataLayout data_layout(const std::string& path) override { return layout_of(*entry_to_copy(path)); }

    DataLayout data_layout(const DirectoryRecord& listed, const std::string& path) override
    {
        const auto* record = dynamic_cast<const UdfRecord*>(&listed);
        const FileEntry* entry = record ? record->entry() : nullptr;
        // A folder's path is looked up whole: it may lead back into itself.
        if (!entry || entry->is_directory()) return data_layout(path);
        check_copyable(*entry, [&] { return path; });
        return layout_of(*entry);
    }

    void copy_file(const std::string& path, int out_fd, const TransferControl& control) override
    {
        // The image outlives the tree, so the data need not share it.
        const std::shared_ptr<const ImageFile> image(std::shared_ptr<const ImageFile>(), &volume_.image());
        ImageFileData(image, data_layout(path)).copy_to(out_fd, control);
    }

    FolderData folder_data(const std::string& path) override
    {
        const ReadFolder read = read_folder(path);
        Folder& contents = *read.contents;
        FolderData data;
        for (std::size_t k = 0; k < contents.size(); ++k) {
            if (contents.is_parent(k)) continue;
            // As list_children() lists the child, and data_layout() lays it out.
            const FileEntry* entry = child_entry(contents, k);
            if (entry && (entry->file_type == std::uint8_t(FileType::symlink) || entry->is_special())) continue;
            if (entry ? entry->is_directory() : contents.is_directory(k)) {
                data.folders.emplace_back(contents.name(k));
                continue;
            }
            if (!entry || !entry->is_regular() || entry->information_length == 0 || entry->embedded) continue;
            try {
                check_copyable(*entry, [&] { return text::joined_path(path, std::string(contents.name(k))); });
                std::optional<DataRun> first;
                std::uint64_t end = 0;
                bool one_run = true;
                for_each_run(*entry, [&](const DataRun& run) {
                    if (!first) {
                        first = run;
                        end = run.offset;
                    }
                    one_run = one_run && run.kind == DataRun::Kind::image && run.offset == end;
                    end += run.length;
                });
                if (!first || first->kind != DataRun::Kind::image) continue;
                const std::uint64_t size = entry->information_length;
                data.files.push_back({first->offset, size, one_run && volume_.image().contains(first->offset, size)});
            } catch (const ImageLibraryInvalidInput&) {
                // Reading the file names what is wrong with it.
            }
        }
        return data;
    }

private:
    // A folder read with the entry of every child, and where it stands.
    struct ReadFolder {
        Located at;
        std::shared_ptr<Folder> contents;
    };

    // The folder at `path`, every folder in it checked to be no folder that
    // holds it, and to be listed from no other folder.
    ReadFolder read_folder(const std::string& path)
    {
        ReadFolder read{locate(path), nullptr};
        const Located& folder = read.at;
        if (!folder.entry || !folder.entry->is_directory())
            throw ImageLibraryInvalidInput("Not a folder in the UDF tree: " + path);
        const AddressKey own = key_of(folder.entry->address);
        read.contents = folder_of(*folder.entry, true);
        Folder& contents = *read.contents;
        for (std::size_t k = 0; k < contents.size(); ++k) {
            if (contents.is_parent(k)) continue;
            const FileEntry* entry = child_entry(contents, k);
            const std::optional<BlockAddress> names = contents.entry_address(k);
            if (!names || !(entry ? entry->is_directory() : contents.is_directory(k))) continue;
            const AddressKey child = key_of(*names);
            if (child == own || std::find(folder.ancestors.begin(), folder.ancestors.end(), child) != folder.ancestors.end())
                damaged("the folder " + path + " contains itself or a folder above it");
            // A folder has one parent: one listed from several folders
            // would make a walk of the tree grow without end.
            const auto [owner, fresh] = owners_.emplace(child, own);
            if (!fresh && owner->second != own) damaged("a folder is linked from two places");
        }
        return read;
    }

    // The records of the folder at `path`, sharing one array that keeps
    // their folder.
    std::shared_ptr<const ListedRecords> listed_folder(const std::string& path)
    {
        const ReadFolder read = read_folder(path);
        // The records handed out share one array, which keeps their folder.
        auto listed = std::make_shared<ListedRecords>();
        Folder& contents = *read.contents;
        listed->folder = read.contents;
        std::vector<UdfRecord>& records = listed->records;
        records.reserve(contents.size() + 1);
        records.push_back(parent_record(contents, read.at));
        for (std::size_t k = 0; k < contents.size(); ++k) {
            if (contents.is_parent(k)) continue;
            UdfRecord& record = records.emplace_back(contents, k, child_entry(contents, k));
            record.set_data_offset(listed_data_offset(record));
        }
        return listed;
    }

    DataLayout layout_of(const FileEntry& entry)
    {
        DataLayout layout;
        layout.size = entry.information_length;
        layout.modified = entry.modified();
        if (entry.embedded) {
            const std::span<const std::uint8_t> data = entry.embedded_data();
            layout.held.assign(data.begin(), data.begin() + std::ptrdiff_t(layout.size));
            layout.runs.push_back({DataRun::Kind::held, 0, layout.size});
            return layout;
        }
        for_each_run(entry, [&](const DataRun& run) { layout.runs.push_back(run); });
        return layout;
    }

    // Hands each run of the data that `entry` records outside itself to
    // `visit`, in file order, as far as its information length: the runs of
    // the image its recorded extents lead to, and a hole for each extent
    // never recorded.
    template <class Visit>
    void for_each_run(const FileEntry& entry, const Visit& visit) const
    {
        std::uint64_t left = entry.information_length;
        for (const DataExtent& extent : entry.extents()) {
            if (left == 0) break;
            const std::uint64_t take = std::min<std::uint64_t>(left, extent.bytes);
            if (extent.type == ExtentType::recorded) {
                for (const ByteRun& run : volume_.resolve(extent.where, take))
                    visit(DataRun{DataRun::Kind::image, run.offset, run.length});
            } else {
                visit(DataRun{DataRun::Kind::hole, 0, take});
            }
            left -= take;
        }
    }

    // Where a listed regular file's recorded data begins; none for a file
    // without data, data held in the entry itself, or runs that cannot be
    // followed (reading the file names that).
    std::optional<std::uint64_t> listed_data_offset(const UdfRecord& record)
    {
        const FileEntry* entry = record.entry();
        if (!entry || !entry->is_regular() || entry->information_length == 0) return std::nullopt;
        try {
            return start_of(*entry);
        } catch (const ImageLibraryInvalidInput&) {
            return std::nullopt;
        }
    }

    // start_of() the entry of a listed record, `entry`: as the listing found
    // it, where it could; else asked again, so that runs that cannot be
    // followed are refused here as they are in a layout.
    std::optional<std::uint64_t> listed_start(const UdfRecord& record, const FileEntry& entry) const
    {
        if (const std::optional<std::uint64_t> found = record.data_offset()) return found;
        return start_of(entry);
    }

    // Where layout_of(entry) begins in the image, where it begins with a run
    // of the image. Every extent is resolved as layout_of resolves them, so
    // that the same ones are refused.
    std::optional<std::uint64_t> start_of(const FileEntry& entry) const
    {
        if (entry.embedded) return std::nullopt;
        std::optional<DataRun> first;
        for_each_run(entry, [&](const DataRun& run) {
            if (!first) first = run;
        });
        if (!first || first->kind != DataRun::Kind::image) return std::nullopt;
        return first->offset;
    }

    // The entry of a file whose data can be copied, or the refusal.
    std::shared_ptr<const FileEntry> entry_to_copy(const std::string& path)
    {
        const Located found = locate(path);
        if (!found.entry) throw ImageLibraryInvalidInput("Cannot get the contents of an empty UDF File Entry");
        check_copyable(*found.entry, [&] { return path; });
        return found.entry;
    }

    // `path_of()` gives the path the refusal names.
    template <class PathOf>
    static void check_copyable(const FileEntry& entry, const PathOf& path_of)
    {
        if (!entry.is_regular()) throw ImageLibraryInvalidInput("Can only write out a file");
        const std::uint64_t total = entry.information_length;
        if (total > 0 && !entry.embedded && entry.extents().empty())
            throw ImageLibraryInvalidInput("Cannot write out an entry without data");
        if (entry.recorded_bytes() < total)
            damaged("the file " + path_of() + " records " + std::to_string(total) +
                    " bytes but its allocation descriptors hold only " + std::to_string(entry.recorded_bytes()));
    }

    Located locate(const std::string& path)
    {
        Located here;
        here.entry = entry_at(root_);
        for (text::PathComponents parts(path); const auto name = parts.next();) {
            if (!here.entry || !here.entry->is_directory()) not_found(path);
            here.ancestors.push_back(key_of(here.entry->address));
            const std::shared_ptr<Folder> contents = folder_of(*here.entry, false);
            const std::optional<std::size_t> match = contents->find(*name);
            if (!match) not_found(path);
            here.folder = contents;
            here.position = *match;
            const FileEntry* entry = entry_of(*contents, *match);
            here.entry = entry ? std::shared_ptr<const FileEntry>(contents, entry) : nullptr;
            if (entry) {
                const auto key = key_of(entry->address);
                if (entry->is_directory() &&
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
        const std::size_t weight = 1 + entry->extents().size() + entry->embedded_data().size() / sizeof(DataExtent);
        if (entries_weight_ + weight > kEntryCacheWeight) {
            entries_.clear();
            entries_weight_ = 0;
        }
        entries_.emplace(key, entry);
        entries_weight_ += weight;
        return entry;
    }

    // The entry that the child at `position` of `folder` names; null where
    // it names none.
    const FileEntry* entry_of(Folder& folder, std::size_t position)
    {
        if (const FileEntry* kept = folder.entry(position)) return kept;
        const std::optional<BlockAddress> where = folder.entry_address(position);
        if (!where) return nullptr;
        return &folder.keep(position, read_file_entry(volume_, *where));
    }

    // A child as listed: an entry that cannot be read is still shown, and
    // reading it later reports why.
    const FileEntry* child_entry(Folder& folder, std::size_t position)
    {
        try {
            return entry_of(folder, position);
        } catch (const ImageLibraryInvalidInput&) {
            return nullptr;  // listed from its identifier alone
        }
    }

    // Reads the entries of every child of `folder` not read yet, in runs of
    // blocks side by side; one that cannot be read that way is left to
    // entry_of, which names why.
    void read_child_entries(Folder& folder)
    {
        struct Wanted {
            std::uint64_t offset;
            std::size_t position;
        };
        std::vector<Wanted> wanted;
        wanted.reserve(folder.size());
        for (std::size_t k = 0; k < folder.size(); ++k) {
            const std::optional<BlockAddress> where = folder.entry_address(k);
            if (folder.is_parent(k) || folder.entry(k) || !where) continue;
            try {
                wanted.push_back({volume_.block_offset(*where), k});
            } catch (const ImageLibraryInvalidInput&) {
            }
        }
        // Mostly in order already, as a writer lays them out.
        const auto by_offset = [](const Wanted& a, const Wanted& b) { return a.offset < b.offset; };
        if (!std::is_sorted(wanted.begin(), wanted.end(), by_offset))
            std::stable_sort(wanted.begin(), wanted.end(), by_offset);
        const std::uint32_t block = volume_.block_size();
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
                const BlockAddress where = *folder.entry_address(k);
                // Names of one entry (links) share it.
                if (w > first && wanted[w].offset == wanted[w - 1].offset) {
                    const std::size_t before = wanted[w - 1].position;
                    if (folder.entry_address(before) == where) {
                        if (folder.entry(before)) folder.share(k, before);
                        continue;
                    }
                }
                const std::span<const std::uint8_t> bytes(run_.data() + (wanted[w].offset - start), block);
                try {
                    folder.keep(k, read_file_entry(volume_, where, bytes));
                } catch (const ImageLibraryInvalidInput&) {
                }
            }
            first = last;
        }
    }

    // The folder that `entry` records, from the cache where it is there;
    // `with_entries`: with every child's entry that can be read.
    std::shared_ptr<Folder> folder_of(const FileEntry& entry, bool with_entries)
    {
        const auto key = key_of(entry.address);
        auto cached = folders_.find(key);
        if (cached == folders_.end()) {
            // The folders of a real volume never share their data, so
            // together they fit in the image; folders that do would be read
            // over and over.
            if (counted_.insert(key).second) {
                folder_bytes_ += entry.information_length;
                if (folder_bytes_ > volume_.image().size()) damaged("its folders take more room than the whole image");
            }
            auto folder =
                std::make_shared<Folder>(parse_file_identifiers(read_entry_data(volume_, entry, kMaxFolderBytes)));
            cached = folders_.emplace(key, CachedFolder{std::move(folder)}).first;
        } else {
            by_use_.erase(cached->second.used);
        }
        CachedFolder& kept = cached->second;
        kept.used = ++folder_uses_;
        by_use_.emplace(kept.used, key);
        if (with_entries && !kept.entries_read) {
            kept.entries_read = true;
            read_child_entries(*kept.folder);
        }
        // Entries kept since it was last counted count from now on.
        folders_weight_ += kept.folder->weight() - kept.weight;
        kept.weight = kept.folder->weight();
        trim_folders(key);
        return kept.folder;
    }

    // Lets go of the folders looked at longest ago, but for `keep`, until
    // the cache is within its bounds.
    void trim_folders(AddressKey keep)
    {
        while (folders_.size() > 1 && (folders_.size() > kFolderCacheSize || folders_weight_ > kFolderCacheEntries)) {
            auto oldest = by_use_.begin();
            if (oldest->second == keep) ++oldest;
            const auto folder = folders_.find(oldest->second);
            folders_weight_ -= folder->second.weight;
            folders_.erase(folder);
            by_use_.erase(oldest);
        }
    }

    // The parent entry as listed: a folder of the length its entry records.
    UdfRecord parent_record(const Folder& contents, const Located& folder)
    {
        std::uint64_t length = 0;
        std::optional<std::size_t> parent;
        for (std::size_t k = 0; k < contents.size() && !parent; ++k)
            if (contents.is_parent(k)) parent = k;
        const std::optional<BlockAddress> where = parent ? contents.entry_address(*parent) : std::nullopt;
        if (where) {
            try {
                length = entry_at(*where)->information_length;
            } catch (const ImageLibraryInvalidInput&) {
                // The parent is listed on its own; a damaged one shows there.
            }
        } else if (!folder.folder) {
            length = folder.entry->information_length;
        }
        return UdfRecord(true, length);
    }

    LogicalVolume volume_;
    BlockAddress root_;
    std::map<AddressKey, CachedFolder> folders_;
    std::map<std::uint64_t, AddressKey> by_use_;  // the folders kept, by when they were last looked at
    std::size_t folders_weight_ = 0;              // of the folders kept, as last counted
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
