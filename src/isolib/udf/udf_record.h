// A directory record of the UDF tree: a child of a folder as read (its name,
// what the file entry behind it is, its length), or the parent entry or the
// root, which are folders of a given length. A child keeps the entry it was
// listed from, so that the data of the file it names is found without
// looking its path up again. Whoever hands a child out keeps its folder.
#pragma once

#include "isolib/isolib.h"
#include "udf/udf_folder.h"

#include <cstdint>
#include <optional>
#include <string>

namespace isolib::udf {

class UdfRecord final : public DirectoryRecord, public UdfFileIdent {
public:
    // The child at `position` of `folder`, with the entry it names (null
    // where it names none or that cannot be read).
    UdfRecord(const Folder& folder, std::size_t position, const FileEntry* entry)
        : folder_(&folder), entry_(entry), position_(std::uint32_t(position))
    {
    }
    // The parent entry (`parent`), or the root: a folder of `length` bytes.
    UdfRecord(bool parent, std::uint64_t length) : length_(length), parent_(parent) {}

    bool is_dot() const override { return false; }
    bool is_dotdot() const override { return parent_; }
    bool is_dir() const override
    {
        if (!folder_) return true;
        return entry_ ? entry_->is_directory() : folder_->is_directory(position_);
    }
    bool is_symlink() const override { return entry_ && entry_->file_type == std::uint8_t(FileType::symlink); }
    bool is_special() const override { return entry_ && entry_->is_special(); }
    std::string name() const override { return folder_ ? std::string(folder_->name(position_)) : std::string(); }
    bool renamed() const override { return folder_ && folder_->renamed(position_); }
    std::string recorded_name() const override
    {
        return folder_ ? std::string(folder_->recorded_name(position_)) : std::string();
    }
    std::string file_identifier() const override { return folder_ ? folder_->characters(position_).chars : std::string(); }
    const RockRidgeEntry* rock_ridge() const override { return nullptr; }
    const UdfFileIdent* file_ident() const override { return this; }
    std::uint64_t data_length() const override
    {
        if (!folder_) return length_;
        return entry_ ? entry_->information_length : 0;
    }
    std::optional<std::int64_t> modification_time() const override
    {
        return entry_ ? entry_->modified() : std::nullopt;
    }
    std::string encoding() const override
    {
        if (!folder_) return "utf-8";
        return folder_->characters(position_).wide ? "utf-16_be" : "latin-1";
    }
    const FileEntry* entry() const { return entry_; }
    // Where a regular file's recorded data begins in the image, as the
    // listing found it.
    std::optional<std::uint64_t> data_offset() const override { return data_offset_; }
    void set_data_offset(std::optional<std::uint64_t> offset) { data_offset_ = offset; }

private:
    const Folder* folder_ = nullptr;
    const FileEntry* entry_ = nullptr;
    std::uint64_t length_ = 0;
    std::optional<std::uint64_t> data_offset_;
    std::uint32_t position_ = 0;
    bool parent_ = false;
};

}  // namespace isolib::udf
