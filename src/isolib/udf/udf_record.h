// A directory record of the UDF tree: a name as recorded (with the encoding
// it is in), what the file entry behind it is, and its length. It keeps the
// entry it was listed from, so that the data of the file it names is found
// without looking its path up again.
#pragma once

#include "isolib/isolib.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace isolib::udf {

struct FileEntry;

class UdfRecord final : public DirectoryRecord, public UdfFileIdent {
public:
    struct Fields {
        bool parent = false;
        bool directory = false;
        bool symlink = false;
        bool special = false;    // a FIFO, a device or a socket
        std::string name;        // the name in the tree's paths
        bool renamed = false;
        std::string recorded;    // renamed: the recorded name as read
        std::string identifier;  // recorded characters
        std::string encoding = "utf-8";
        std::uint64_t length = 0;
        std::optional<std::int64_t> modified;
        std::shared_ptr<const FileEntry> entry;  // none where it names none or it cannot be read
        std::optional<std::uint64_t> data_offset;  // a regular file's first recorded run, in the image
    };
    explicit UdfRecord(Fields fields) : fields_(std::move(fields)) {}

    bool is_dot() const override { return false; }
    bool is_dotdot() const override { return fields_.parent; }
    bool is_dir() const override { return fields_.directory; }
    bool is_symlink() const override { return fields_.symlink; }
    bool is_special() const override { return fields_.special; }
    std::string name() const override { return fields_.name; }
    bool renamed() const override { return fields_.renamed; }
    std::string recorded_name() const override { return fields_.renamed ? fields_.recorded : fields_.name; }
    std::string file_identifier() const override { return fields_.identifier; }
    const RockRidgeEntry* rock_ridge() const override { return nullptr; }
    const UdfFileIdent* file_ident() const override { return this; }
    std::uint64_t data_length() const override { return fields_.length; }
    std::optional<std::int64_t> modification_time() const override { return fields_.modified; }
    std::string encoding() const override { return fields_.encoding; }
    std::optional<std::uint64_t> data_offset() const override { return fields_.data_offset; }
    const FileEntry* entry() const { return fields_.entry.get(); }

private:
    Fields fields_;
};

}  // namespace isolib::udf
