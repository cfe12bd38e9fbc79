// A record of a folder of an opened image as it is recorded: what the
// folder's records say of one entry, with the Rock Ridge facts that the Rock
// Ridge tree needs. An opened image keeps one for every record of every
// folder it has read, so each is small: its names lie in the text of the
// folder that holds it, and what few records carry is held apart (Rare).
#pragma once

#include "image_limits.h"
#include "rare.h"
#include "zisofs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isolib {

// One run of a file's data in the image: a section of a multi-extent file.
struct Extent {
    std::uint32_t sector = 0;
    std::uint32_t length = 0;
};

class Record {
public:
    enum class Kind : std::uint8_t { dot, dotdot, directory, file };

    bool is_dot() const { return kind == Kind::dot; }
    bool is_dotdot() const { return kind == Kind::dotdot; }
    bool is_dir() const { return kind != Kind::file; }
    bool is_symlink() const { return has_rr_ && symlink_; }

    // The identifier as recorded (a version suffix included, UTF-16
    // big-endian in the Joliet hierarchy).
    std::string_view identifier() const { return {text_, identifier_size_}; }
    // Whether it carries Rock Ridge entries, and the name they give it (the
    // ISO 9660 name where they give none).
    bool has_rr() const { return has_rr_; }
    std::string_view rr_name() const { return {text_ + identifier_size_, rr_size_}; }
    std::string symlink_target() const { return extras_.get() ? extras_.get()->symlink_target : std::string(); }
    // Where its names lie: `text` holds the identifier, then the Rock Ridge
    // name, and must outlive the record and every copy of it.
    void place_names(const char* text, std::size_t identifier_size)
    {
        text_ = text;
        identifier_size_ = std::uint8_t(identifier_size);
    }
    // The Rock Ridge facts: the name follows the identifier in the text.
    void set_rock_ridge(std::size_t name_size, bool symlink, std::string target)
    {
        has_rr_ = true;
        rr_size_ = std::uint16_t(name_size);
        symlink_ = symlink;
        if (!target.empty()) extras_.make().symlink_target = std::move(target);
    }
    // A folder a placeholder stands for: what made the placeholder a link goes.
    void drop_symlink()
    {
        symlink_ = false;
        if (extras_.get()) extras_.make().symlink_target.clear();
    }

    // The length of the whole data: every section of a multi-extent file.
    std::uint64_t length() const { return extent.length + (extras_.get() ? extras_.get()->later_length : 0); }
    // A compressed file's length is that of its content, where its mark tells it.
    std::uint64_t data_length() const { return compression() ? compression()->size.value_or(length()) : length(); }

    const std::vector<Extent>& later_extents() const { return extras_.get() ? extras_.get()->later_extents : kNoExtents; }
    void add_later_extent(const Extent& e)
    {
        Extras& extras = extras_.make();
        extras.later_extents.push_back(e);
        extras.later_length += e.length;
    }
    void drop_later_extents()
    {
        if (!extras_.get()) return;
        extras_.make().later_extents.clear();
        extras_.make().later_length = 0;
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

    std::optional<std::int64_t> mtime() const { return has_mtime_ ? std::optional<std::int64_t>(mtime_) : std::nullopt; }
    void set_mtime(std::optional<std::int64_t> mtime)
    {
        has_mtime_ = mtime.has_value();
        mtime_ = mtime.value_or(0);
    }
    // How its data is read where the record alone does not tell (a mark
    // read elsewhere, a size another tree gives): told to the user.
    std::string_view read_note() const { return told() ? std::string_view(told()->read_note) : std::string_view(); }
    void set_read_note(std::string note) { extras_.make().told.make().read_note = std::move(note); }
    // Why the data cannot be read, where the record tells it before it is
    // read (beside a compression form not read).
    std::string_view unreadable() const { return told() ? std::string_view(told()->unreadable) : std::string_view(); }
    void set_unreadable(std::string why) { extras_.make().told.make().unreadable = std::move(why); }
    // A relocation placeholder (CL): where the folder it stands for lies.
    std::optional<std::uint32_t> child_link() const { return extras_.get() ? extras_.get()->child_link : std::nullopt; }
    void set_child_link(std::optional<std::uint32_t> sector)
    {
        if (sector || extras_.get()) extras_.make().child_link = sector;
    }

    // Where the data lies. A directory has one extent (its records), a file
    // one per section, in record order: the first here, the others (of a
    // multi-extent file) in later_extents().
    Extent extent;

private:
    struct Extras {
        std::vector<Extent> later_extents;
        std::uint64_t later_length = 0;  // of the later extents
        std::optional<zisofs::Marker> compression;
        std::string symlink_target;
        std::optional<std::uint32_t> child_link;
        // What a record shown otherwise than recorded tells of its data:
        // apart again, so that the many records whose extras hold only a
        // mark of compression do not pay for it.
        struct Told {
            std::string read_note;
            std::string unreadable;
        };
        Rare<Told> told;
    };
    const Extras::Told* told() const { return extras_.get() ? extras_.get()->told.get() : nullptr; }
    static inline const std::vector<Extent> kNoExtents;
    static inline const std::optional<zisofs::Marker> kNoCompression;

    const char* text_ = "";
    Rare<Extras> extras_;
    std::int64_t mtime_ = 0;
    std::uint16_t rr_size_ = 0;
    static_assert(limits::kMaxRockRidgeNameBytes <= UINT16_MAX, "a Rock Ridge name's size must fit");
    std::uint8_t identifier_size_ = 0;  // a record holds at most 255 bytes of identifier

    // The small fields last, side by side, so that the record packs tight.
public:
    Kind kind = Kind::file;
    bool rr_named : 1 = false;  // the Rock Ridge name comes from an NM entry (not from the ISO 9660 name)
    // A Rock Ridge device, fifo or socket: a file without data.
    bool special : 1 = false;
    bool relocated : 1 = false;  // RE: shown at its placeholder instead
    // Its system use entries cannot be read: it has no Rock Ridge facts and
    // no mark of compression that can be trusted.
    bool entries_damaged : 1 = false;

private:
    bool has_mtime_ : 1 = false;
    bool has_rr_ : 1 = false;
    bool symlink_ : 1 = false;
};

}  // namespace isolib
