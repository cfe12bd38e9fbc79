// The UDF side of the image library: reading the UDF tree of an opened image,
// and writing the UDF tree of a new bridge image beside its ISO 9660 trees.
#pragma once

#include "file_data.h"
#include "isolib/isolib.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace isolib {
class ImageFile;
}

namespace isolib::udf {

// ------------------------------------------------------------- reading --
class UdfTree {
public:
    // The UDF file system of the image, or null when the volume recognition
    // sequence names none (no NSR02/NSR03). A UDF volume that is damaged or
    // hostile throws ImageLibraryInvalidInput. The image must outlive the tree.
    static std::unique_ptr<UdfTree> open(const ImageFile& image);

    virtual ~UdfTree() = default;

    // The logical volume identifier (the volume's label), as UTF-8.
    virtual std::string volume_label() const = 0;

    // Children of a folder; the first record is the parent entry (is_dotdot()).
    virtual std::vector<RecordPtr> list_children(const std::string& path) = 0;
    // The record of a path; throws ImageLibraryInvalidInput when it is not there.
    virtual RecordPtr get_record(const std::string& path) = 0;
    // Throws the refusal that copy_file would give for path, if any.
    virtual void check_file(const std::string& path) = 0;
    // Where the file's whole information length lies.
    virtual DataLayout data_layout(const std::string& path) = 0;
    // The same for `listed`, a record list_children() handed out for `path`,
    // without looking the path up again.
    virtual DataLayout data_layout(const DirectoryRecord& listed, const std::string& path) = 0;
    // Where the data of `listed` (a record list_children() handed out for
    // `path`) begins in the image: the first run of its layout, where that is
    // a run of the image (not one never recorded, nor bytes its entry holds).
    // Refused as data_layout() would refuse it.
    virtual std::optional<std::uint64_t> data_start(const DirectoryRecord& listed, const std::string& path) = 0;
    // data_start() of every file of the folder at `path` that has any data
    // (not folders, links or special files) and begins in the image, in the
    // order list_children() lists them. Refused where listing the folder, or
    // laying out one of those files, would be.
    virtual std::vector<std::uint64_t> file_data_starts(const std::string& path) = 0;
    // A file's data as its layout gives it: where it begins in the image,
    // its size, and whether the image holds all of it in one run from there.
    struct FileData {
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        bool whole = false;
    };
    // The names of the folders in the folder at `path`, and the data of
    // each of its files whose data begins in the image (as data_start()
    // tells), those whose layout is refused left out. Refused where listing
    // the folder would be.
    struct FolderData {
        std::vector<std::string> folders;
        std::vector<FileData> files;
    };
    virtual FolderData folder_data(const std::string& path) = 0;
    // Appends the file's whole information length to out_fd.
    virtual void copy_file(const std::string& path, int out_fd, const TransferControl& control) = 0;
};

// ------------------------------------------------------------- writing --
// One entry of the UDF tree of a new image. The ISO layout owns the entries
// and fills in data_sector before emit().
struct WriteEntry {
    std::string name;                    // UTF-8, the last component of its udf_path; empty for the root
    bool is_dir = false;
    std::uint64_t length = 0;            // file length in bytes
    std::uint64_t data_sector = 0;       // absolute sector where the file's data starts; its data fills
                                         // consecutive sectors (all sections of a long file included)
    std::int64_t mtime = 0;              // seconds since the epoch, UTC
    std::vector<const WriteEntry*> children;  // folders, in recording order
};

// Placement of the UDF structures in a bridge image (sector = 2048 bytes):
//   16 .. T           ISO 9660 volume descriptors; T is the set terminator
//   T+1 .. T+3        volume recognition sequence: BEA01, NSR03, TEA01
//   kVdsFirstSector.. main and reserve volume descriptor sequences and the
//                     logical volume integrity sequence, all below 256
//   256               first anchor
//   partition_start.. the partition, which holds the ISO path tables and
//                     directories, the UDF metadata area and all file data
//   last_sector       second anchor, after the partition
class BridgeWriter {
public:
    static constexpr std::uint32_t kVrsSectors = 3;
    static constexpr std::uint32_t kVdsFirstSector = 32;
    static constexpr std::uint32_t kAnchorSector = 256;
    static constexpr std::uint32_t kFirstFreeSector = 257;  // the ISO layout starts here or later

    struct Options {
        std::string volume_identifier;   // as recorded in the primary volume descriptor, padding trimmed
        std::int64_t recording_time = 0; // seconds since the epoch, UTC
    };

    struct Placement {
        std::uint32_t vrs_sector = 0;       // T+1
        std::uint32_t partition_start = 0;  // >= kFirstFreeSector
        std::uint32_t metadata_sector = 0;  // absolute; metadata_sectors() sectors reserved from here,
                                            // inside the partition
        std::uint32_t last_sector = 0;      // the image's last sector (second anchor)
    };

    BridgeWriter(const WriteEntry& root, Options options);
    ~BridgeWriter();

    // Sectors to reserve inside the partition for the metadata area (file set
    // descriptor, file entries, directories, metadata file and its mirror).
    std::uint32_t metadata_sectors() const;

    // Writes every UDF sector through put(first_sector, bytes, length); length
    // is a multiple of 2048. Called once, after the layout is final.
    using SectorSink = std::function<void(std::uint32_t sector, const std::uint8_t* data, std::size_t length)>;
    void emit(const Placement& placement, const SectorSink& put) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace isolib::udf
