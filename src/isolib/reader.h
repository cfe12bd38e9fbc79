// An image opened for reading: its volume descriptors and its ISO 9660,
// Rock Ridge and Joliet trees (the UDF tree is the UDF module's). Directories
// are read when first asked for, each in one read, and kept. The class is
// defined in a file for each thing it reads (reader_*.cpp, the look-ups in
// reader.cpp); its private members are grouped by those files, the
// functions first and then, in the same groups, the state each keeps.
#pragma once

#include "image_file.h"
#include "path_names.h"
#include "isolib/isolib.h"
#include "record.h"
#include "susp.h"
#include "udf/udf.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace isolib {

// One entry of a folder as it is paired with the same entry of another tree:
// a file by where its data lies in the image and its length, a folder by
// where the data of its files lies (the first number 0 for a file, 1 for a
// folder). An empty key tells nothing.
struct EntryCandidate {
    std::vector<std::uint64_t> key;
    bool dir = false;
    // A folder's name in plain_name_form: folders whose keys differ (a
    // record of one of their files is damaged) are the same where it is.
    std::string name;
};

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
    bool has_el_torito() const { return el_torito_; }
    const std::vector<ImageDamage>& damages() const { return damages_; }
    PrimaryVolumeDescriptor& pvd() { return pvd_; }

    std::vector<RecordPtr> list_children(const TreePath& folder);
    RecordPtr get_record(const TreePath& path);
    // Throws the refusal that file_data would give for path, if any.
    void check_file(const TreePath& path);
    std::shared_ptr<const FileData> file_data(const TreePath& path);

private:
    // ---- folders as recorded (reader_directory.cpp)
    // One record of a directory as recorded, with the Rock Ridge facts that
    // the Rock Ridge view needs.
    struct Entry {
        Record record;
    };
    // A folder's records as recorded, and the text that holds their names
    // (so it is never copied). The records handed out share it, so it is
    // made once per folder rather than once per record.
    struct Directory {
        Directory() = default;
        Directory(const Directory&) = delete;
        Directory& operator=(const Directory&) = delete;

        std::string text;
        std::vector<Entry> entries;
        // What is wrong with the system use entries of the first record whose
        // entries cannot be read: the Rock Ridge view of the folder fails with it.
        std::string damaged_entries;
    };
    using DirectoryPtr = std::shared_ptr<const Directory>;
    enum class Hierarchy { iso, joliet };
    struct Location {
        std::uint32_t sector = 0;
        std::uint32_t length = 0;
    };
    const DirectoryPtr& directory(Hierarchy h, Location at);
    DirectoryPtr parse_directory(Hierarchy h, Location at);
    // The folder at `at` and the folders that hold it, up to the root, as
    // far as the folders read so far tell.
    std::vector<std::uint32_t> folders_holding(Hierarchy h, Location at) const;

    // ---- the roots and what the open finds (reader_roots.cpp)
    // The root as look-ups start from it, where its "." record cannot be
    // read (so it is never copied: `shown` shows `record`).
    struct Root {
        Root() = default;
        Root(const Root&) = delete;
        Root& operator=(const Root&) = delete;

        Record record;
        ListedRecord shown{record, nullptr, 0};
        // Why the root folder cannot be read, where neither the root record
        // nor the path table leads to it: every look-up fails with it.
        std::string unfound;
    };
    static std::shared_ptr<const Root> root_record(Location at, std::string unfound);

    // ---- folders as each tree shows them (reader_listing.cpp)
    // A folder as one tree shows it: its records as list_children hands them
    // out (".", ".." and the named children, in record order), and the
    // children by the names they stand under in that tree's paths. The
    // records handed out share it, and it keeps what they refer to.
    struct FolderListing {
        DirectoryPtr directory;                           // the records it shows
        std::vector<std::shared_ptr<const Record>> made;  // and those made for it alone
        path_names::FolderNames names;                    // of the children
        std::vector<ListedRecord> records;
        std::size_t first_child = 0;                      // the children follow "." and ".."

        std::span<const ListedRecord> children() const { return std::span(records).subspan(first_child); }
        const ListedRecord& child(std::size_t position) const { return records[first_child + position]; }
    };
    using ListingPtr = std::shared_ptr<const FolderListing>;
    const FolderListing& listing(Tree tree, Location at) { return *listing_of(tree, at); }
    const ListingPtr& listing_of(Tree tree, Location at);
    static path_names::ReadName recorded_name(const Record& record, Tree tree);
    std::vector<std::shared_ptr<const Record>> view(Tree tree, const DirectoryPtr& dir, Location at);
    std::shared_ptr<const Record> relocated_directory(const Record& placeholder);
    bool is_relocation_directory(const Entry& e);

    // ---- names from the other trees (reader_twins.cpp)
    // The valid name another tree gives the entry `record` of the ISO 9660
    // folder at `folder`, when it holds the same entry (the same data for a
    // file, the same files for a folder): the UDF name, else the Joliet name;
    // nullopt when neither tree holds one.
    std::optional<path_names::ReadName> other_tree_name(const Record& record, Location folder);
    std::optional<path_names::ReadName> joliet_name(const Record& record, Location folder);
    std::optional<path_names::ReadName> udf_name(const Record& record, Location folder);
    // The folder of the Joliet hierarchy, or the path of the UDF tree, that
    // holds the entries of the ISO 9660 folder at `folder`; nullopt when there
    // is none or it cannot be told.
    std::optional<Location> joliet_twin(Location folder);
    std::optional<std::string> udf_twin(Location folder);
    template <class Twin, class Pair>
    std::optional<Twin> twin_through_parents(Hierarchy h, Location folder, const Twin& root_twin,
                                             const std::map<std::uint32_t, Twin>& twins, Pair pair);
    // Pairs the entries of an ISO 9660 folder with those of its twin.
    void pair_joliet_folders(Location iso_folder, Location joliet_folder);
    void pair_udf_folders(Location iso_folder, const std::string& udf_folder);
    std::vector<const Entry*> named_entries(Location folder);
    EntryCandidate recorded_candidate(Hierarchy h, const Record& record);
    EntryCandidate udf_candidate(const DirectoryRecord& record, const std::string& path);

    // ---- fuller UDF names (reader_udf_names.cpp)
    // The names of a UDF folder as the UDF tree shows them: where a UDF name
    // is a cut-short form of the Joliet or ISO 9660 name of the same entry
    // (the same data, or a folder of the same files), and that name is no
    // sibling's, the fuller name stands for it.
    struct UdfFolderNames {
        std::optional<Location> joliet;  // the Joliet folder of the same entries
        std::optional<Location> iso;     // the ISO 9660 folder of the same entries
        std::map<std::string, std::string> shown;                  // recorded name -> name shown
        std::map<std::string, std::string, std::less<>> recorded;  // name shown -> recorded name
        // The names of the folders in it looked up so far, by recorded name.
        std::map<std::string, std::unique_ptr<UdfFolderNames>, std::less<>> folders;
    };
    // What a path of shown UDF names leads to: the path of recorded names,
    // the names of the folder holding it (none for the root) and its last
    // name as shown and as recorded.
    struct UdfPath {
        std::string recorded = "/";
        UdfFolderNames* parent = nullptr;
        std::string shown_name;
        std::string recorded_name;
        bool fuller = false;  // shown_name stands for another recorded name
    };
    UdfPath udf_path(const std::string& shown_path);
    // `listed`: the folder's children, where the caller has listed them already.
    UdfFolderNames& udf_folder_names(const UdfPath& folder, const std::vector<RecordPtr>* listed = nullptr);
    // `folder` is a path of recorded UDF names.
    void find_fuller_udf_names(const std::string& folder, const std::vector<RecordPtr>* listed, UdfFolderNames& names);
    // The only name in `sorted` (names of one folder of hierarchy `h`) that
    // `udf` is a cut-short form of and that names the same entry.
    const ListedRecord* fuller_form(const std::vector<const ListedRecord*>& sorted, Hierarchy h,
                                   const DirectoryRecord& udf, const std::string& path,
                                   std::optional<EntryCandidate>& udf_entry);
    // The folder of `tree` in `parent` that is the UDF folder `folder`.
    std::optional<Location> twin_folder_named(Tree tree, const std::optional<Location>& parent, const UdfPath& folder);

    // ---- look-ups (reader.cpp)
    // What a path leads to: the record as recorded, and as the tree shows it.
    struct Resolved {
        std::shared_ptr<const Record> record;
        RecordPtr shown;
    };
    Resolved resolve(const TreePath& path);
    void check_tree(Tree tree) const;
    // Whether every section of the record's data lies in the image (a
    // section of no bytes holds none, wherever its record places it).
    bool data_in_image(const Record& record) const;

    // ---- the records of every tree by where their data starts (reader_data_starts.cpp)
    // The trees whose records lead to a file's data, as bits: the ISO 9660
    // records (whose Rock Ridge names are a view of them), the Joliet records
    // and the UDF files.
    enum DataTree : std::uint8_t { iso_data = 1, joliet_data = 2, udf_data = 4 };
    // What the ISO 9660 records of some data say of its form: nothing (none
    // holds it), that it is stored, marked stored compressed, that their
    // marks cannot be read, or that they disagree.
    enum class Marks : std::uint8_t { none, stored, marked, unreadable, disagree };
    // A size that records give the data that starts at one place: the trees
    // whose records give it, and whether the image holds that much of it
    // whole, in one run from its start.
    struct StartSize {
        std::uint64_t size = 0;
        std::uint8_t trees = 0;
        bool whole = false;
    };
    // What the ISO 9660 records that bear one name say of the form of data
    // whose records disagree.
    struct NamedMarks {
        std::string name;  // in plain_name_form
        Marks marks = Marks::stored;
        std::uint32_t marker = 0;  // marked: in DataStarts::markers
    };
    // What the records of every tree say of the data that starts at one
    // place (an offset in the image).
    struct DataStart {
        std::uint64_t offset = 0;
        std::uint32_t first_size = 0;  // its sizes, ascending, in DataStarts::sizes
        std::uint32_t size_count = 0;
        std::uint64_t only_size = 0;   // the first of them: where it is the only one, every tree gives it
        std::uint8_t trees = 0;  // DataTree bits of the trees with records of it
        Marks marks = Marks::none;
        // marked: the marker in DataStarts::markers; disagree: the first of
        // its names in DataStarts::named, which follow one another by name.
        std::uint32_t marker = 0;
        std::uint32_t named_count = 0;
    };
    struct DataStarts {
        std::vector<DataStart> starts;  // by offset
        std::vector<StartSize> sizes;
        std::vector<zisofs::Marker> markers;
        std::vector<NamedMarks> named;
        // Why some ISO 9660 records could not be read; empty when every
        // folder was read, so that data no record holds is stored.
        std::string unread;
    };
    const DataStarts& data_starts();
    // What one record says of the data it leads to, as the index is made
    // (defined where it is made); each tree's records are gathered apart.
    struct RecordedData;
    void gather_records(Hierarchy h, std::vector<RecordedData>& found, DataStarts& starts);
    void gather_udf_files(std::vector<RecordedData>& found);
    // What the records say of the data that starts at `offset`; null where
    // no record leads to it.
    const DataStart* data_start_at(std::uint64_t offset);
    // Whether data that starts at `offset` is read as it is stored, without
    // a look at it: ISO 9660 records hold it, and every one is unmarked and
    // readable (where none does, its own header may tell, see other_tree_form).
    bool plainly_stored(std::uint64_t offset);
    // The marks of the ISO 9660 records of data that starts at `at`, as they
    // bear on the file of another tree that `name()` names: where the records
    // disagree, those that bear its name decide (only then is it asked).
    using NameOf = std::function<std::string()>;
    std::pair<Marks, std::uint32_t> marks_for(const DataStart& at, const NameOf& name);
    // The size a record of `tree` that gives `own` bytes to data at `offset`
    // is read at, where the trees disagree on it: the largest size any record
    // gives it of which the image holds the whole (`own_whole`: its own),
    // with a note that names the disagreement. `size` is empty where the
    // record is read at its own size; the note too where every tree that
    // records the data gives that size.
    struct SizeRead {
        std::optional<std::uint64_t> size;
        std::string note;
    };
    SizeRead size_read(DataTree tree, std::uint64_t offset, std::uint64_t own, bool own_whole);
    // Whether more than one tree records data: only then can they disagree.
    bool several_trees() const { return int(has_iso_) + int(joliet_root_.has_value()) + int(udf_ != nullptr) > 1; }
    // Whether every other tree that records the data at `at` gives it `own` bytes too.
    bool sizes_agree(const DataStart& at, DataTree tree, std::uint64_t own);

    // ---- data stored compressed (reader_compression.cpp)
    // Data stored compressed is marked in the ISO 9660 records alone ("ZF").
    // Marks are possible where those records may carry system use entries:
    // an SP entry announces them (intact or damaged), or the ISO 9660 root
    // cannot be read to tell.
    bool marks_possible() const { return has_iso_ && (susp_.present || susp_.damaged || !iso_root_sound_); }
    // How a file's data is read: stored compressed in the form `compression`
    // gives, or as stored; `note` tells the user where no record says so.
    struct DataForm {
        std::optional<zisofs::Marker> compression;
        std::string note;
    };
    // The form of data that a Joliet or UDF record leads to (`name()`, as
    // that tree names the file): the mark of the ISO 9660 record of the same
    // data, or its lack of one, decides; where those records disagree, the
    // one of the same name; where that record cannot be read, or none bears
    // the name, the data's own header.
    DataForm other_tree_form(std::uint64_t offset, std::uint64_t stored_size, const NameOf& name);
    // Data no ISO 9660 record holds, read as it is stored: a note where it
    // begins as data stored compressed does.
    DataForm stored_though_it_begins_compressed(std::uint64_t offset, std::uint64_t stored_size);
    // The form the data's own header tells, where no mark can (`why`).
    DataForm form_told_by_data(std::uint64_t offset, std::uint64_t stored_size, const std::string& why);
    // The folder's records as `tree` shows them where one of them needs
    // more than its recorded form: the form of its data (a Joliet record, an
    // ISO 9660 record whose marks cannot be read), the size another tree
    // gives its data, or where another tree places the data of an ISO 9660
    // file whose record places it past the end of the image.
    std::vector<std::shared_ptr<const Record>> files_shown(Tree tree, const DirectoryPtr& dir, Location at);
    // One file record of the folder at `folder` as `tree` shows it; null
    // where that is as recorded.
    std::shared_ptr<Record> file_shown(Tree tree, const Record& record, Location folder);
    // Whether `mark` gives data stored compressed (`stored_size` bytes at
    // `offset`) no content where the data holds some: a mark contradicted.
    bool gives_no_content_to_its_data(const std::optional<zisofs::Marker>& mark, std::uint64_t stored_size,
                                      std::uint64_t offset);
    // A UDF file's record, with the form and the size of its data where
    // those are not the record's own; `path` is its path of recorded names.
    RecordPtr udf_file_shown(RecordPtr record, const std::string& path);
    // The data of a UDF file (`path`, of recorded names) laid out as it is
    // read: at the size size_read gives, in the form other_tree_form gives.
    // Returns the note that tells how, where the file's entry alone does not.
    std::string read_as_shown(DataLayout& layout, const std::string& path);

    // ---- ISO 9660 data placed past the end of the image (reader_past_end.cpp)
    // Where the Joliet or UDF record of the same entry places the data of an
    // ISO 9660 file of `folder` whose record places it past the end of the
    // image: the one file of the twin folder whose data no record of the
    // folder leads to, that fits, of the same length and of the same name
    // (else of a name that agrees, as writers cut names). `where` names
    // that tree.
    std::optional<Extent> placed_elsewhere(const Record& record, Location folder, std::string& where);
    // The files of the twin folders of an ISO 9660 folder that may hold the
    // data of its records placed past the end, found by length and name.
    struct PlacedCandidates;
    PlacedCandidates& placed_candidates(Location folder);

    // ---- the roots and what the open finds (reader_roots.cpp)
    std::shared_ptr<const ImageFile> file_;  // shared with the file data handed out
    PrimaryVolumeDescriptor pvd_;
    bool has_iso_ = false;  // false for a UDF volume without ISO 9660 names
    Location iso_root_;
    bool iso_root_sound_ = true;  // the ISO 9660 root folder was found
    std::optional<Location> joliet_root_;
    // The roots as look-ups start from them (the ISO 9660 and the Joliet hierarchy).
    std::shared_ptr<const Root> iso_root_record_;
    std::shared_ptr<const Root> joliet_root_record_;
    susp::VolumeSusp susp_;
    bool rock_ridge_ = false;
    bool el_torito_ = false;  // a boot record of the El Torito system
    std::vector<ImageDamage> damages_;

    // ---- folders as recorded (reader_directory.cpp)
    std::map<std::pair<int, std::uint32_t>, DirectoryPtr> directories_;
    // Folders that cannot be read -> why.
    std::map<std::pair<int, std::uint32_t>, std::string> unreadable_directories_;
    // Folders by hierarchy and extent -> the folder recording them.
    std::map<std::pair<int, std::uint32_t>, Location> parents_;
    std::vector<std::uint8_t> folder_data_;  // the records of a folder being read
    std::uint64_t records_parsed_ = 0;
    std::uint64_t directory_bytes_ = 0;  // of every folder read

    // ---- folders as each tree shows them (reader_listing.cpp)
    std::map<std::pair<int, std::uint32_t>, ListingPtr> listings_;
    std::map<std::uint32_t, std::uint32_t> relocation_owners_;  // CL target -> placeholder's folder
    std::set<std::uint32_t> shown_in_place_;                    // folders the Rock Ridge tree shows where recorded

    // ---- names from the other trees (reader_twins.cpp)
    // Entries of the ISO 9660 hierarchy paired with the same entry of the
    // Joliet hierarchy and of the UDF tree, for the folders paired so far
    // (folders by the sector of their records).
    std::set<std::uint32_t> joliet_paired_;
    std::map<const Record*, const Record*> joliet_records_;
    std::map<std::uint32_t, Location> joliet_folders_;
    std::set<std::uint32_t> udf_paired_;
    std::map<const Record*, std::string> udf_names_;
    std::map<std::uint32_t, std::string> udf_folders_;

    // ---- fuller UDF names (reader_udf_names.cpp)
    std::unique_ptr<UdfFolderNames> udf_root_names_;

    // ---- look-ups (reader.cpp)
    // The folder of the last path resolve() found, by the path's text up
    // to its last name (listings stay where they are once made).
    struct LastFolder {
        Tree tree;
        std::string path;
        ListingPtr listing;
    };
    std::optional<LastFolder> last_folder_;

    // ---- the records of every tree by where their data starts (reader_data_starts.cpp)
    std::optional<DataStarts> data_starts_;
    std::size_t last_data_start_ = 0;  // where data_start_at() last found one

    // ---- ISO 9660 data placed past the end of the image (reader_past_end.cpp)
    // By folder sector (shared: the type is whole only where they are made).
    std::map<std::uint32_t, std::shared_ptr<PlacedCandidates>> placed_candidates_;

    // ---- the UDF tree (udf/)
    std::unique_ptr<udf::UdfTree> udf_;  // after file_: it reads through it
};

}  // namespace isolib
