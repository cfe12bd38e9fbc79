// The one concrete directory record the library hands out, for opened images
// and for images being built alike. It carries its own copy of everything, so
// it stays valid after the image is closed.
#pragma once

#include "image_limits.h"
#include "isolib/isolib.h"
#include "zisofs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isolib {

// A value that few of the many objects holding it carry: kept apart, so that
// the others do not pay for its room; copied with the object.
template <class T>
class Rare {
public:
    Rare() = default;
    Rare(const Rare& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Rare(Rare&&) noexcept = default;
    Rare& operator=(const Rare& other)
    {
        value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Rare& operator=(Rare&&) noexcept = default;
    ~Rare() = default;

    // Null where it carries none.
    const T* get() const { return value_.get(); }
    // The value, made where there is none yet.
    T& make()
    {
        if (!value_) value_ = std::make_unique<T>();
        return *value_;
    }

private:
    std::unique_ptr<T> value_;
};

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

// One run of a file's data in the image: a section of a multi-extent file.
struct Extent {
    std::uint32_t sector = 0;
    std::uint32_t length = 0;
};

// An opened image holds one for every record of its folders: what few
// records carry is held apart (Rare).
class Record final : public DirectoryRecord {
public:
    enum class Kind : std::uint8_t { dot, dotdot, directory, file };

    bool is_dot() const override { return kind == Kind::dot; }
    bool is_dotdot() const override { return kind == Kind::dotdot; }
    bool is_dir() const override { return kind != Kind::file; }
    bool is_symlink() const override { return rr && rr->is_symlink(); }
    bool is_special() const override { return special; }
    std::string name() const override { return path_name(); }
    bool renamed() const override { return false; }
    std::string file_identifier() const override { return identifier; }
    const RockRidgeEntry* rock_ridge() const override { return rr ? &*rr : nullptr; }
    const UdfFileIdent* file_ident() const override { return udf_ident ? &kUtf8FileIdent : nullptr; }
    // A compressed file's length is that of its content, where its mark tells it.
    std::uint64_t data_length() const override
    {
        return compression() ? compression()->size.value_or(length) : length;
    }
    std::optional<std::int64_t> modification_time() const override { return mtime; }
    std::string unreadable_reason() const override
    {
        return compression() ? compression()->why_unreadable() : std::string();
    }
    // Sector 0 holds no file's data: a record of a new image, placed nowhere yet.
    std::optional<std::uint64_t> data_offset() const override
    {
        if (kind != Kind::file || special || is_symlink()) return std::nullopt;
        const Extent* first = extent.length > 0 ? &extent : nullptr;
        for (const Extent& later : later_extents())
            if (!first && later.length > 0) first = &later;
        if (!first || first->sector == 0) return std::nullopt;
        return std::uint64_t(first->sector) * limits::kSector;
    }

    Kind kind = Kind::file;
    bool rr_named = false;  // rr's name comes from an NM entry (not from the ISO 9660 name)
    // A Rock Ridge device, fifo or socket: a file without data.
    bool special = false;
    bool udf_ident = false;  // a record of a new image's UDF tree: file_ident() tells its names are UTF-8
    std::string identifier;
    std::optional<RockRidgeName> rr;
    std::uint64_t length = 0;
    std::optional<std::int64_t> mtime;
    // Opened images: where the data lies. A directory has one extent (its
    // records), a file one per section, in record order: the first here, the
    // others (of a multi-extent file) in later_extents().
    Extent extent;

    const std::vector<Extent>& later_extents() const { return extras_.get() ? extras_.get()->later_extents : kNoExtents; }
    void add_later_extent(const Extent& e) { extras_.make().later_extents.push_back(e); }
    void drop_later_extents()
    {
        if (extras_.get()) extras_.make().later_extents.clear();
    }
    // A file whose data is stored compressed (length is then what is stored).
    const std::optional<zisofs::Marker>& compression() const
    {
        return extras_.get() ? extras_.get()->compression : kNoCompression;
    }
    void set_compression(std::optional<zisofs::Marker> marker)
    {
        if (marker || extras_.get()) extras_.make().compression = std::move(marker);
    }
    // The name in its tree's paths, where the record stands alone (the
    // records of a new image).
    const std::string& path_name() const { return extras_.get() ? extras_.get()->path_name : kNoName; }
    void set_path_name(std::string name) { extras_.make().path_name = std::move(name); }

private:
    struct Extras {
        std::vector<Extent> later_extents;
        std::optional<zisofs::Marker> compression;
        std::string path_name;
    };
    static inline const std::vector<Extent> kNoExtents;
    static inline const std::optional<zisofs::Marker> kNoCompression;
    static inline const std::string kNoName;
    Rare<Extras> extras_;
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
    std::optional<std::uint64_t> data_offset() const override { return record_->data_offset(); }

private:
    Pointer record_;
    std::string name_;
};

// A record as one tree shows it in a folder: the record and the name it
// stands under there.
class NamedRecord final : public ShownUnderName<std::shared_ptr<const Record>> {
public:
    NamedRecord(std::shared_ptr<const Record> record, std::string name, bool renamed, std::string recorded = {})
        : ShownUnderName(std::move(record), std::move(name))
    {
        if (renamed) recorded_.make() = std::move(recorded);
    }
    bool renamed() const override { return recorded_.get() != nullptr; }
    std::string recorded_name() const override { return renamed() ? *recorded_.get() : name(); }

private:
    Rare<std::string> recorded_;  // what a substitute stands for
};

// A record of another tree shown under a fuller name than the one it is
// recorded under there.
class FullerNamedRecord final : public ShownUnderName<RecordPtr> {
public:
    using ShownUnderName::ShownUnderName;
    bool renamed() const override { return false; }
};

// A record of the UDF tree whose data is stored compressed (the mark comes
// from the ISO 9660 record of the same data, or from the data itself): its
// length is that of the content where the mark tells it.
class CompressedFileRecord final : public ShownUnderName<RecordPtr> {
public:
    CompressedFileRecord(const RecordPtr& record, zisofs::Marker marker)
        : ShownUnderName(record, record->name()), marker_(std::move(marker))
    {
    }
    bool renamed() const override { return record()->renamed(); }
    std::string recorded_name() const override { return record()->recorded_name(); }
    std::uint64_t data_length() const override { return marker_.size.value_or(record()->data_length()); }
    std::string unreadable_reason() const override { return marker_.why_unreadable(); }

private:
    zisofs::Marker marker_;
};

}  // namespace isolib
