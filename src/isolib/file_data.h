// The data of one file of an opened image, laid out once by the reader: runs
// of the image, runs the image never recorded (they read as zeros) and bytes
// an entry holds in itself. Copying it reads nothing but the image file,
// through the one copy routine, so it may run on any thread. Data stored
// compressed is copied as the content it holds, never as what is stored.
#pragma once

#include "file_copy.h"
#include "isolib/isolib.h"
#include "zisofs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace isolib {

class ImageFile;

struct DataRun {
    enum class Kind { image, hole, held };
    Kind kind = Kind::image;
    std::uint64_t offset = 0;  // image: where in the image; held: where in DataLayout::held
    std::uint64_t length = 0;
};

struct DataLayout {
    std::vector<DataRun> runs;        // in file order, their lengths adding up to size
    std::vector<std::uint8_t> held;   // the bytes of the held runs
    std::uint64_t size = 0;
    // Set for data stored compressed: the runs then hold what is stored, and
    // size is the length of the content.
    std::optional<zisofs::Marker> compression;
    std::string path;  // the file in the image, for the texts of damaged data
    std::optional<std::int64_t> modified;  // the record's modification time
};

class ImageFileData final : public FileData {
public:
    ImageFileData(std::shared_ptr<const ImageFile> image, DataLayout layout);

    std::uint64_t size() const override { return layout_.size; }
    void copy_to(int out_fd, const TransferControl& control) const override;
    std::optional<std::int64_t> modification_time() const override { return layout_.modified; }

    // Writes the data at `offset` of out_fd, a file that reads as zeros
    // where nothing is written: holes are left as they are.
    void write_at(int out_fd, std::uint64_t offset, const CopyPacer& pacer) const;
    // Reads the data into `buffer` (size() bytes), which holds zeros where
    // the holes are.
    void read_into(std::uint8_t* buffer) const;
    // For data stored compressed: throws where what is stored does not start
    // as its mark says (zisofs::check_start), before anything is copied.
    void check_compressed_start() const;

private:
    // At `offset`, or at (and moving) out_fd's file offset.
    void copy(int out_fd, std::optional<std::uint64_t> offset, const CopyPacer& pacer) const;
    // The content of compressed data, handed on block by block (null: zeros).
    void inflate(const zisofs::ContentSink& sink, const CopyPacer& pacer) const;
    // Bytes of the runs, as they are stored.
    void read_stored(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const;

    std::shared_ptr<const ImageFile> image_;
    DataLayout layout_;
    std::uint64_t stored_size_ = 0;  // the runs' lengths added up
};

}  // namespace isolib
