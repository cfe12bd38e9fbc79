// An image opened for reading: its volume descriptors and its ISO 9660,
// Rock Ridge and Joliet trees (the UDF tree is the UDF module's). Directories
// are read when first asked for, each in one read, and kept.
#pragma once

#include "image_file.h"
#include "path_names.h"
#include "isolib/isolib.h"
#include "record.h"
#include "susp.h"
#include "udf/udf.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace isolib {

class OpenedImage {
public:
    explicit OpenedImage(const std::string& path);
    ~OpenedImage();
    OpenedImage(const OpenedImage&) = delete;
    OpenedImage& operator=(const OpenedImage&) = delete;

    bool has_iso9660() const { return has_iso_; }
    bool has_joliet() const { return joliet_root_.has_value(); }
    bool has_rock_ridge() const { return rock_ridge_; }
    bool has_udf() const { return udf_ != nullptr; }
    PrimaryVolumeDescriptor& pvd() { return pvd_; }

    std::vector<RecordPtr> list_children(const TreePath& folder);
    RecordPtr get_record(const TreePath& path);
    // Throws the refusal that file_data would give for path, if any.
    void check_file(const TreePath& path);
    std::shared_ptr<const FileData> file_data(const TreePath& path);

private:
    // One record of a directory as recorded, with the Rock Ridge facts that
    // the Rock Ridge view needs.
    struct Entry {
        Record record;
        std::optional<std::uint32_t> child_link;  // CL placeholder
        bool relocated = false;                   // RE: shown at its CL placeholder instead
    };
    // A folder's records as recorded. The records handed out share it, so it
    // is made once per folder rather than once per record.
    struct Directory {
        std::vector<Entry> entries;
    };
    using DirectoryPtr = std::shared_ptr<const Directory>;
    enum class Hierarchy { iso, joliet };
    struct Location {
        std::uint32_t sector = 0;
        std::uint32_t length = 0;
    };

    // A folder as one tree shows it: its records as list_children hands them
    // out (".", ".." and the named children, in record order), and the
    // children by the names they stand under in that tree's paths. The
    // children handed out share one array.
    struct FolderListing {
        std::vector<RecordPtr> records;
        std::shared_ptr<const std::vector<NamedRecord>> children;
        path_names::NameIndex by_name;  // positions in children
    };
    // What a path leads to: the record as recorded, and as the tree shows it.
    struct Resolved {
        std::shared_ptr<const Record> record;
        RecordPtr shown;
    };

    const DirectoryPtr& directory(Hierarchy h, Location at);
    const FolderListing& listing(Tree tree, Location at);
    static path_names::ReadName recorded_name(const Record& record, Tree tree);
    // The valid name the Joliet tree gives the entry `record` of the ISO 9660
    // folder at `folder`, when that tree holds the same entry (same data for
    // a file, same contents for a folder); nullopt when it holds none.
    std::optional<path_names::ReadName> joliet_name(const Record& record, Location folder);
    // The Joliet folder that holds the same entries as the ISO 9660 folder at
    // `folder`; nullopt when there is none or it cannot be told.
    std::optional<Location> joliet_twin(Location folder, int depth);
    // Pairs the entries of an ISO 9660 folder and its Joliet twin.
    void pair_folders(Location iso_folder, Location joliet_folder);
    DirectoryPtr parse_directory(Hierarchy h, Location at);
    std::vector<std::shared_ptr<const Record>> view(Tree tree, const DirectoryPtr& dir, Location at);
    std::shared_ptr<const Record> relocated_directory(const Entry& placeholder);
    bool is_relocation_directory(const Entry& e);
    Resolved resolve(const TreePath& path);
    static std::shared_ptr<const Record> root_record(Location at);
    void check_tree(Tree tree) const;
    static void check_data(const Record& record, Tree tree);

    std::shared_ptr<const ImageFile> file_;  // shared with the file data handed out
    PrimaryVolumeDescriptor pvd_;
    bool has_iso_ = false;  // false for a UDF volume without ISO 9660 names
    Location iso_root_;
    std::optional<Location> joliet_root_;
    // The roots as look-ups start from them (the ISO 9660 and the Joliet hierarchy).
    std::shared_ptr<const Record> iso_root_record_;
    std::shared_ptr<const Record> joliet_root_record_;
    susp::VolumeSusp susp_;
    bool rock_ridge_ = false;
    std::map<std::pair<int, std::uint32_t>, DirectoryPtr> directories_;
    std::map<std::pair<int, std::uint32_t>, FolderListing> listings_;
    std::map<std::pair<int, std::uint32_t>, std::uint32_t> owners_;  // directory extent -> parent's extent
    std::map<std::uint32_t, std::uint32_t> relocation_owners_;       // CL target -> placeholder's folder
    std::set<std::uint32_t> shown_in_place_;                         // folders the Rock Ridge tree shows where recorded
    std::map<std::uint32_t, Location> iso_parents_;                  // ISO 9660 folder -> the folder recording it
    // Entries of the ISO 9660 hierarchy paired with the Joliet record of the
    // same entry, for the folders paired so far.
    std::set<std::uint32_t> paired_folders_;
    std::map<const Record*, const Record*> joliet_records_;
    std::uint64_t records_parsed_ = 0;
    std::uint64_t directory_bytes_ = 0;  // of every folder read
    std::unique_ptr<udf::UdfTree> udf_;  // after file_: it reads through it
};

}  // namespace isolib
