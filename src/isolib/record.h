// The directory records the library hands out: those of an image being
// built, which carry their own copy of everything, and those of an opened
// image's folders, which live in the listing of their folder. Either stays
// valid after the image is closed, for as long as it is held.
#pragma once

#include "folder_record.h"
#include "image_limits.h"
#include "isolib/isolib.h"
#include "path_names.h"
#include "rare.h"
#include "zisofs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isolib {

class RockRidgeName final : public RockRidgeEntry {
public:
    RockRidgeName(std::string name, bool symlink, std::string target) : name_(std::move(name)), symlink_(symlink)
    {
        if (!target.empty()) target_.make() = std::move(target);
    }
    std::string name() const override { return name_; }
    bool is_symlink() const override { return symlink_; }
    std::string symlink_target() const override { return target_.get() ? *target_.get() : std::string(); }
    // The NM name without a copy.
    std::string_view name_view() const { return name_; }

private:
    std::string name_;
    Rare<std::string> target_;
    bool symlink_;
};

class Utf8FileIdent final : public UdfFileIdent {
public:
    std::string encoding() const override { return "utf-8"; }
};
inline const Utf8FileIdent kUtf8FileIdent;

// A record of an image being built.
class BuiltRecord final : public DirectoryRecord {
public:
    using Kind = Record::Kind;

    bool is_dot() const override { return kind == Kind::dot; }
    bool is_dotdot() const override { return kind == Kind::dotdot; }
    bool is_dir() const override { return kind != Kind::file; }
    bool is_symlink() const override { return rr && rr->is_symlink(); }
    bool is_special() const override { return false; }
    std::string name() const override { return path_name; }
    bool renamed() const override { return false; }
    std::string file_identifier() const override { return identifier; }
    const RockRidgeEntry* rock_ridge() const override { return rr ? &*rr : nullptr; }
    const UdfFileIdent* file_ident() const override { return udf_ident ? &kUtf8FileIdent : nullptr; }
    std::uint64_t data_length() const override { return length; }
    std::optional<std::int64_t> modification_time() const override { return std::nullopt; }

    Kind kind = Kind::file;
    bool udf_ident = false;  // a record of the UDF tree: file_ident() tells its names are UTF-8
    std::string identifier;
    std::string path_name;  // the name in its tree's paths
    std::optional<RockRidgeName> rr;
    std::uint64_t length = 0;
};

// The Rock Ridge entry of a folder record: its facts as the record holds them.
class RockRidgeView final : public RockRidgeEntry {
public:
    explicit RockRidgeView(const Record& record) : record_(&record) {}
    std::string name() const override { return std::string(record_->rr_name()); }
    bool is_symlink() const override { return record_->is_symlink(); }
    std::string symlink_target() const override { return record_->symlink_target(); }

private:
    const Record* record_;
};

// A record of an opened image's folder as one tree lists it: the record as
// recorded, and the name it stands under there (none for "." and ".."). It
// lives in its folder's listing, which keeps the record and the names.
class ListedRecord final : public DirectoryRecord {
public:
    ListedRecord(const Record& record, const path_names::FolderNames* names, std::size_t position)
        : record_(&record), names_(names), position_(std::uint32_t(position)), rock_ridge_(record)
    {
    }
    const Record& record() const { return *record_; }
    std::string_view name_view() const { return names_ ? names_->name(position_) : std::string_view(); }

    bool is_dot() const override { return record_->is_dot(); }
    bool is_dotdot() const override { return record_->is_dotdot(); }
    bool is_dir() const override { return record_->is_dir(); }
    bool is_symlink() const override { return record_->is_symlink(); }
    bool is_special() const override { return record_->special; }
    std::string name() const override { return std::string(name_view()); }
    bool renamed() const override { return names_ && names_->renamed(position_); }
    std::string recorded_name() const override
    {
        return names_ ? std::string(names_->recorded(position_)) : std::string();
    }
    std::string file_identifier() const override { return std::string(record_->identifier()); }
    const RockRidgeEntry* rock_ridge() const override { return record_->has_rr() ? &rock_ridge_ : nullptr; }
    const UdfFileIdent* file_ident() const override { return nullptr; }
    std::uint64_t data_length() const override { return record_->data_length(); }
    std::optional<std::int64_t> modification_time() const override { return record_->mtime(); }
    std::string unreadable_reason() const override
    {
        const std::optional<zisofs::Marker>& compression = record_->compression();
        if (compression && !compression->readable()) return compression->why_unreadable();
        return std::string(record_->unreadable());
    }
    std::string read_note() const override { return std::string(record_->read_note()); }
    // The first section that holds data; sector 0 holds no file's data, and
    // a record that places its data past the end of the image tells no place.
    std::optional<std::uint64_t> data_offset() const override
    {
        if (record_->kind != Record::Kind::file || record_->special || record_->is_symlink() ||
            !record_->unreadable().empty())
            return std::nullopt;
        const Extent* first = record_->extent.length > 0 ? &record_->extent : nullptr;
        for (const Extent& later : record_->later_extents())
            if (!first && later.length > 0) first = &later;
        if (!first || first->sector == 0) return std::nullopt;
        return std::uint64_t(first->sector) * limits::kSector;
    }

private:
    const Record* record_;
    const path_names::FolderNames* names_;
    std::uint32_t position_;
    RockRidgeView rock_ridge_;
};

// A record shown under a name of its own: everything else is the record's.
template <class Pointer>
class ShownUnderName : public DirectoryRecord {
public:
    ShownUnderName(Pointer record, std::string name) : record_(std::move(record)), name_(std::move(name)) {}
    const Pointer& record() const { return record_; }
    std::string_view name_view() const { return name_; }

    bool is_dot() const override { return record_->is_dot(); }
    bool is_dotdot() const override { return record_->is_dotdot(); }
    bool is_dir() const override { return record_->is_dir(); }
    bool is_symlink() const override { return record_->is_symlink(); }
    bool is_special() const override { return record_->is_special(); }
    std::string name() const override { return name_; }
    std::string file_identifier() const override { return record_->file_identifier(); }
    const RockRidgeEntry* rock_ridge() const override { return record_->rock_ridge(); }
    const UdfFileIdent* file_ident() const override { return record_->file_ident(); }
    std::uint64_t data_length() const override { return record_->data_length(); }
    std::optional<std::int64_t> modification_time() const override { return record_->modification_time(); }
    std::string unreadable_reason() const override { return record_->unreadable_reason(); }
    std::string read_note() const override { return record_->read_note(); }
    std::optional<std::uint64_t> data_offset() const override { return record_->data_offset(); }

private:
    Pointer record_;
    std::string name_;
};

// A record of another tree shown under a fuller name than the one it is
// recorded under there.
class FullerNamedRecord final : public ShownUnderName<RecordPtr> {
public:
    using ShownUnderName::ShownUnderName;
    bool renamed() const override { return false; }
};

// A record of the UDF tree whose data is stored compressed (the mark comes
// from the ISO 9660 record of the same data, or from the data itself), is
// read at another size than its entry gives (`stored_size`, as another tree
// records it), or whose data the record alone does not tell how to read
// (`note`): its length is that of the content where the mark tells it.
class UdfFileShown final : public ShownUnderName<RecordPtr> {
public:
    UdfFileShown(const RecordPtr& record, std::optional<zisofs::Marker> marker, std::string note,
                 std::string unreadable, std::uint64_t stored_size)
        : ShownUnderName(record, record->name()),
          marker_(std::move(marker)),
          note_(std::move(note)),
          unreadable_(std::move(unreadable)),
          stored_size_(stored_size)
    {
    }
    bool renamed() const override { return record()->renamed(); }
    std::string recorded_name() const override { return record()->recorded_name(); }
    std::uint64_t data_length() const override { return marker_ ? marker_->size.value_or(stored_size_) : stored_size_; }
    std::string unreadable_reason() const override
    {
        if (!unreadable_.empty()) return unreadable_;
        return marker_ ? marker_->why_unreadable() : std::string();
    }
    std::string read_note() const override { return note_; }

private:
    std::optional<zisofs::Marker> marker_;
    std::string note_;
    std::string unreadable_;  // why its data cannot be read, told before it is read
    std::uint64_t stored_size_;
};

}  // namespace isolib
