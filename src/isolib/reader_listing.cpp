// A folder as each tree shows it: the Rock Ridge tree with its relocated
// folders in the places they are moved to, and the names the children stand
// under in that tree's paths (the Rock Ridge tree takes another tree's name
// where an entry has none of its own).
#include "reader.h"

#include "ecma119.h"
#include "path_names.h"
#include "reader_internal.h"

#include <algorithm>

namespace isolib {

std::shared_ptr<const Record> OpenedImage::relocated_directory(const Record& placeholder)
{
    const std::uint32_t target = *placeholder.child_link();
    const auto first = file_->read_sectors(target, 1);
    const auto dot = ecma119::decode_record(first.data(), first.size());
    if (!dot || dot->identifier != ecma119::kDotIdentifier || dot->extent != target)
        damaged("a relocated folder cannot be found where its placeholder points");
    // It keeps the placeholder's names, which lie in the same folder's text.
    auto record = std::make_shared<Record>(placeholder);
    record->kind = Record::Kind::directory;
    record->extent = Extent{target, dot->data_length};
    record->drop_later_extents();
    record->drop_symlink();
    return record;
}

bool OpenedImage::is_relocation_directory(const Entry& e)
{
    const Record& r = e.record;
    if (r.kind != Record::Kind::directory) return false;
    const std::string_view name = r.has_rr() ? r.rr_name() : r.identifier();
    if (name != "rr_moved" && name != ".rr_moved" && name != "RR_MOVED") return false;
    try {
        const Directory& moved = *directory(Hierarchy::iso, {r.extent.sector, r.extent.length});
        return std::all_of(moved.entries.begin(), moved.entries.end(), [](const Entry& c) {
            return c.record.kind == Record::Kind::dot || c.record.kind == Record::Kind::dotdot || c.record.relocated;
        });
    } catch (const ImageLibraryInvalidInput&) {
        return false;
    }
}

std::vector<std::shared_ptr<const Record>> OpenedImage::view(Tree tree, const DirectoryPtr& dir, Location at)
{
    if (tree == Tree::rr && !dir->damaged_entries.empty()) throw ImageLibraryInvalidInput(dir->damaged_entries);
    std::vector<std::shared_ptr<const Record>> files = files_shown(tree, dir, at);
    if (tree != Tree::rr) return files;
    std::vector<std::shared_ptr<const Record>> out;
    out.reserve(dir->entries.size());
    std::optional<std::vector<std::uint32_t>> holding;  // this folder and those that hold it
    for (std::size_t i = 0; i < dir->entries.size(); ++i) {
        const Entry& e = dir->entries[i];
        std::shared_ptr<const Record>& recorded = files[i];
        if (e.record.relocated) continue;
        // Every folder stands in one place of the Rock Ridge tree: where it
        // is recorded, or where a placeholder moves it; never in both. A
        // placeholder that leads back to this folder or one that holds it
        // moves nothing: looked up, it fails as a folder that cannot be read.
        if (const std::optional<std::uint32_t> child_link = e.record.child_link()) {
            if (!holding) holding = folders_holding(Hierarchy::iso, at);
            if (std::find(holding->begin(), holding->end(), *child_link) == holding->end()) {
                const auto [it, fresh] = relocation_owners_.emplace(*child_link, at.sector);
                if (!fresh && it->second != at.sector) damaged("a relocated folder is linked from two places");
                if (shown_in_place_.count(*child_link)) damaged("a relocated folder is also shown in its own place");
            }
            out.push_back(relocated_directory(e.record));
            continue;
        }
        if (at.sector == iso_root_.sector && is_relocation_directory(e)) continue;
        if (e.record.kind == Record::Kind::directory) {
            const std::uint32_t sector = e.record.extent.sector;
            if (relocation_owners_.count(sector)) damaged("a relocated folder is also shown in its own place");
            shown_in_place_.insert(sector);
        }
        out.push_back(std::move(recorded));
    }
    return out;
}

const OpenedImage::ListingPtr& OpenedImage::listing_of(Tree tree, Location at)
{
    const auto key = std::make_pair(int(tree), at.sector);
    if (auto it = listings_.find(key); it != listings_.end()) return it->second;
    if (tree == Tree::rr && susp_.damaged) damaged("the SP entry that announces its Rock Ridge entries is invalid");
    const Hierarchy h = tree == Tree::joliet ? Hierarchy::joliet : Hierarchy::iso;
    auto folder = std::make_shared<FolderListing>();
    folder->directory = directory(h, at);
    const std::vector<std::shared_ptr<const Record>> shown = view(tree, folder->directory, at);
    const auto is_named = [](const std::shared_ptr<const Record>& r) { return !r->is_dot() && !r->is_dotdot(); };
    std::vector<path_names::ReadName> recorded;
    recorded.reserve(shown.size());
    for (const auto& r : shown) {
        // A record made for this view alone (not one of the folder's) is kept with it.
        if (r.owner_before(folder->directory) || folder->directory.owner_before(r)) folder->made.push_back(r);
        if (!is_named(r)) continue;
        path_names::ReadName name = recorded_name(*r, tree);
        if (tree == Tree::rr && !(r->rr_named && name.valid))
            if (std::optional<path_names::ReadName> other = other_tree_name(*r, at)) name = std::move(*other);
        recorded.push_back(std::move(name));
    }
    folder->names = path_names::FolderNames(std::move(recorded));

    folder->records.reserve(shown.size());
    for (const auto& r : shown)
        if (!is_named(r)) folder->records.emplace_back(*r, nullptr, 0);
    folder->first_child = folder->records.size();
    for (const auto& r : shown)
        if (is_named(r)) folder->records.emplace_back(*r, &folder->names, folder->records.size() - folder->first_child);
    return listings_.emplace(key, std::move(folder)).first->second;
}

path_names::ReadName OpenedImage::recorded_name(const Record& record, Tree tree)
{
    const bool file = record.kind == Record::Kind::file;
    if (tree == Tree::rr && record.has_rr()) return path_names::read_utf8(record.rr_name());
    if (tree == Tree::joliet) {
        path_names::ReadName read = path_names::read_utf16be(record.identifier());
        if (file) read.text.resize(path_names::joliet_file_name(read.text).size());
        return read;
    }
    const std::string_view identifier = record.identifier();
    return path_names::read_utf8(file ? path_names::without_version(identifier) : identifier);
}

}  // namespace isolib
