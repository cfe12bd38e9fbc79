/*
 * Keeps a folder's children in recorded order and translates between three numberings: a child's
 * position, its index among the children that are not parent entries, and its place among the kept
 * file entries. The constructor fixes positions and names in one pass; file entries arrive later
 * through keep(). Lookup by name goes from index to position through named_, and named_index()
 * goes the other way.
 */
#include "udf/udf_folder.h"

#include "text.h"

#include <algorithm>

namespace isolib::udf {
namespace {

std::optional<CompressedName> recorded_characters(std::string_view recorded)
{
    return split_compressed(reinterpret_cast<const std::uint8_t*>(recorded.data()), recorded.size());
}

// A recorded name read as UTF-8; 8-bit names are Latin-1, every byte a character.
path_names::ReadName read_name(std::string_view recorded)
{
    // Most names are 8-bit and ASCII: the characters as they are.
    const std::string_view ascii = recorded.empty() ? recorded : recorded.substr(1);
    // Only id 8 takes this shortcut; an ASCII name with id 254 gets the same result through the
    // general path below.
    if (!recorded.empty() && recorded.front() == 8 && text::is_ascii(ascii)) return {std::string(ascii), true};
    const std::optional<CompressedName> characters = recorded_characters(recorded);
    if (!characters) return {to_utf8(characters_or_bytes(recorded)), false};
    if (characters->wide) return path_names::read_utf16be(characters->chars);
    return {to_utf8(*characters), true};
}

}  // namespace

// For example, id 16 followed by three bytes cannot be split as UTF-16, so it yields three 8-bit
// characters. An empty record yields no characters.
CompressedName characters_or_bytes(std::string_view recorded)
{
    return recorded_characters(recorded).value_or(
        CompressedName{false, recorded.empty() ? std::string() : std::string(recorded.substr(1))});
}

Folder::Folder(const std::vector<FileIdentifier>& identifiers)
{
    children_.reserve(identifiers.size());
    std::size_t bytes = 0;
    for (const FileIdentifier& fid : identifiers) bytes += fid.name.size();
    raw_names_.reserve(bytes);
    std::vector<path_names::ReadName> recorded;
    recorded.reserve(identifiers.size());
    for (const FileIdentifier& fid : identifiers) {
        raw_names_ += fid.name;
        children_.push_back({fid.icb.where, std::uint32_t(raw_names_.size()), fid.characteristics,
                             fid.icb.length.bytes == 0});
        // A parent entry keeps its position but gets no name index. named_ and recorded grow
        // together, so index i in names_ belongs to the child at named_[i].
        if (fid.is_parent()) continue;
        named_.push_back(std::uint32_t(children_.size() - 1));
        recorded.push_back(read_name(fid.name));
    }
    names_ = path_names::FolderNames(std::move(recorded));
    entry_at_.resize(children_.size());
}

std::string_view Folder::raw_name(std::size_t position) const
{
    // A name starts where the previous one ended: with lengths 3 and 5 the ends are 3 and 8, and
    // position 1 covers bytes 3 to 7.
    const std::size_t begin = position == 0 ? 0 : children_[position - 1].raw_end;
    return std::string_view(raw_names_).substr(begin, children_[position].raw_end - begin);
}

CompressedName Folder::characters(std::size_t position) const { return characters_or_bytes(raw_name(position)); }

std::size_t Folder::named_index(std::size_t position) const
{
    // Where the parent entries come first (as in every real folder), the
    // children follow them in order.
    const std::size_t parents = children_.size() - named_.size();
    // With one parent first, named_ is {1, 2, 3} and position 3 gives index 2. If named_ is {0, 2,
    // 3}, the search finds index 1 for position 2. The position must not be a parent entry's.
    if (named_.empty() || named_.front() == parents) return position - parents;
    return std::size_t(std::lower_bound(named_.begin(), named_.end(), std::uint32_t(position)) - named_.begin());
}

std::optional<std::size_t> Folder::find(std::string_view name) const
{
    const std::optional<std::size_t> found = names_.find(name);
    if (!found) return std::nullopt;
    return named_[*found];
}

const FileEntry& Folder::keep(std::size_t position, FileEntry entry)
{
    // An entry already kept or shared for this child wins, and the one passed in is dropped.
    if (const FileEntry* kept = this->entry(position)) return *kept;
    // Each child keeps one entry at most, so this room is never outgrown.
    if (entries_.capacity() == 0) entries_.reserve(children_.size());
    entries_.push_back(std::move(entry));
    // The size after the push is the entry's place plus 1, which leaves 0 free to mean none.
    entry_at_[position] = std::uint32_t(entries_.size());
    return entries_.back();
}

}  // namespace isolib::udf
