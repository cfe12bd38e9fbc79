// A folder of the UDF tree as read: its file identifiers, the names its
// children stand under in the tree's paths, and the file entries they name
// as far as they have been read. A walk keeps many folders at once: what
// each child takes is held in a few blocks, not one allocation per child.
#pragma once

#include "path_names.h"
#include "udf/file_entry.h"
#include "udf/file_identifier.h"
#include "udf/osta_name.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isolib::udf {

class Folder {
public:
    explicit Folder(const std::vector<FileIdentifier>& identifiers);
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The identifiers, in recorded order (deleted ones left out).
    std::size_t size() const { return children_.size(); }
    bool is_parent(std::size_t position) const { return children_[position].characteristics & kParent; }
    bool is_directory(std::size_t position) const { return children_[position].characteristics & kDirectory; }
    // Where the entry it names lies; none where it names none.
    std::optional<BlockAddress> entry_address(std::size_t position) const
    {
        const Child& child = children_[position];
        if (child.names_none) return std::nullopt;
        return child.entry;
    }
    // The recorded characters of its name; one in no known form (or none at
    // all) is taken byte by byte after its compression id.
    CompressedName characters(std::size_t position) const;

    // The name a child (not a parent entry) stands under in paths.
    std::string_view name(std::size_t position) const { return names_.name(named_index(position)); }
    bool renamed(std::size_t position) const { return names_.renamed(named_index(position)); }
    std::string_view recorded_name(std::size_t position) const { return names_.recorded(named_index(position)); }
    // The position of the child that stands under `name`.
    std::optional<std::size_t> find(std::string_view name) const;

    // The entry the child names, where it has been read; null otherwise.
    const FileEntry* entry(std::size_t position) const
    {
        const std::uint32_t at = entry_at_[position];
        return at == 0 ? nullptr : &entries_[at - 1];
    }
    // Keeps the entry the child names; it stays where it is for as long as
    // the folder lives.
    const FileEntry& keep(std::size_t position, FileEntry entry);
    // The child names the entry that child `same_as` names, read already.
    void share(std::size_t position, std::size_t same_as) { entry_at_[position] = entry_at_[same_as]; }
    // Identifiers and entries held, by which the cache of folders is bounded.
    std::size_t weight() const { return children_.size() + entries_.size(); }

private:
    struct Child {
        BlockAddress entry;
        std::uint32_t raw_end = 0;  // the recorded name ends here in raw_names_
        std::uint8_t characteristics = 0;
        bool names_none = false;    // its entry's extent is empty
    };
    std::size_t named_index(std::size_t position) const;
    std::string_view raw_name(std::size_t position) const;

    std::vector<Child> children_;
    std::string raw_names_;              // every recorded name, one after another
    path_names::FolderNames names_;      // of the children that are not parent entries
    std::vector<std::uint32_t> named_;   // their positions, ascending
    std::vector<std::uint32_t> entry_at_;  // by position: 1 + its place in entries_, 0 where none is kept
    std::vector<FileEntry> entries_;     // made room for once, so they never move
};

// The recorded characters of a name in no known form (or none at all),
// taken byte by byte after its compression id.
CompressedName characters_or_bytes(std::string_view recorded);

}  // namespace isolib::udf
