// Look-ups: a path of a tree resolved folder by folder, the children of a
// folder, a record, and the data of a file as it is read.
#include "reader.h"

#include "file_data.h"
#include "image_limits.h"
#include "reader_internal.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace isolib {

namespace {

[[noreturn]] void not_found(const std::string& path) { throw ImageLibraryInvalidInput("Could not find path " + path); }

// Data stored compressed in a form this library does not read is refused:
// its stored bytes are never handed out as the file's content.
void check_compression(const zisofs::Marker& marker, const std::string& path)
{
    if (!marker.readable()) throw ImageLibraryInvalidInput("Cannot read " + path + ": " + marker.why_unreadable());
}

// Refuses a record that has no data to read in `tree`.
void check_data(const Record& record, Tree tree)
{
    if (record.is_dir()) throw ImageLibraryInvalidInput("Cannot write out a directory");
    if (tree != Tree::joliet && record.is_symlink())
        throw ImageLibraryInvalidInput("Symlinks have no data associated with them");
    if (record.special) throw ImageLibraryInvalidInput("Cannot write out a file without data");
}

// The folders a look-up has gone through, from the root down, to tell a
// record that leads back to one of them. Most paths are short: their
// folders stay on the stack.
class FolderTrail {
public:
    explicit FolderTrail(std::uint32_t root) { enter(root); }

    // Where the folder at `sector` stands on the trail (0 for the root),
    // when the look-up has been in it already; else it is entered.
    std::optional<std::size_t> enter(std::uint32_t sector)
    {
        const auto near_end = near_.begin() + std::ptrdiff_t(std::min(depth_, near_.size()));
        if (const auto it = std::find(near_.begin(), near_end, sector); it != near_end)
            return std::size_t(it - near_.begin());
        if (const auto it = far_.find(sector); it != far_.end()) return it->second;
        if (depth_ < near_.size()) near_[depth_] = sector;
        else far_.emplace(sector, depth_);
        ++depth_;
        return std::nullopt;
    }

private:
    std::array<std::uint32_t, 16> near_{};
    std::size_t depth_ = 0;
    std::unordered_map<std::uint32_t, std::size_t> far_;
};

// The path of the folder `depth` names down `path` ("/" for none).
std::string leading_folders(std::string_view path, std::size_t depth)
{
    std::string folders;
    text::PathComponents parts(path);
    for (std::size_t i = 0; i < depth; ++i)
        if (const std::optional<std::string_view> part = parts.next()) folders.append("/").append(*part);
    return folders.empty() ? "/" : folders;
}

}  // namespace

void OpenedImage::check_tree(Tree tree) const
{
    if (tree == Tree::iso && !has_iso_) throw ImageLibraryInvalidInput("This image has no ISO 9660 names; use its UDF names");
    if (tree == Tree::joliet && !has_joliet()) throw ImageLibraryInvalidInput("Cannot fetch a joliet_path from a non-Joliet ISO");
    if (tree == Tree::rr && !has_rock_ridge()) throw ImageLibraryInvalidInput("Cannot fetch a rr_path from a non-Rock Ridge ISO");
    if (tree == Tree::udf && !has_udf()) throw ImageLibraryInvalidInput("Cannot fetch a udf_path from a non-UDF ISO");
}

OpenedImage::Resolved OpenedImage::resolve(const TreePath& path)
{
    check_tree(path.tree);
    if (text::PathComponents::count(path.path) > limits::kMaxPathDepth) not_found(path.path);

    const bool joliet = path.tree == Tree::joliet;
    const Location root_at = joliet ? *joliet_root_ : iso_root_;
    const std::shared_ptr<const Root>& root = joliet ? joliet_root_record_ : iso_root_record_;
    if (!root->unfound.empty()) damaged(root->unfound);
    // A record of a listing, as recorded and as shown: both keep the listing.
    const auto listed = [](const ListingPtr& listing, const ListedRecord& shown) -> Resolved {
        return {std::shared_ptr<const Record>(listing, &shown.record()), RecordPtr(listing, &shown)};
    };
    text::PathComponents parts(path.path);
    std::optional<std::string_view> part = parts.next();
    if (!part) {
        // The root's own "." record carries its Rock Ridge facts.
        const ListingPtr& root_listing = listing_of(path.tree, root_at);
        if (!root_listing->records.empty() && root_listing->records.front().is_dot())
            return listed(root_listing, root_listing->records.front());
        return {std::shared_ptr<const Record>(root, &root->record), RecordPtr(root, &root->shown)};
    }

    // Paths mostly come folder by folder: a file in the folder of the last
    // path found is looked up there at once.
    const std::string_view whole(path.path);
    const std::size_t last_slash = whole.rfind('/');
    const std::string_view last_name = last_slash == std::string_view::npos ? std::string_view() : whole.substr(last_slash + 1);
    if (last_folder_ && last_folder_->tree == path.tree && !last_name.empty() &&
        whole.substr(0, last_slash) == last_folder_->path) {
        const ListingPtr& folder = last_folder_->listing;
        if (const std::optional<std::size_t> position = folder->names.find(last_name)) {
            const ListedRecord& child = folder->child(*position);
            if (child.record().kind == Record::Kind::file) return listed(folder, child);
        }
    }

    // A folder record that leads back to its own folder or one above it is
    // a folder that cannot be read: its folder's other entries stand.
    FolderTrail trail(root_at.sector);
    const Record* folder_record = &root->record;
    const ListingPtr* found_in = nullptr;
    const ListedRecord* found = nullptr;
    for (std::size_t depth = 1; part; part = parts.next(), ++depth) {
        if (folder_record->kind == Record::Kind::file) not_found(path.path);
        const ListingPtr& folder = listing_of(path.tree, {folder_record->extent.sector, folder_record->extent.length});
        const std::optional<std::size_t> position = folder->names.find(*part);
        if (!position) not_found(path.path);
        found_in = &folder;
        found = &folder->child(*position);
        folder_record = &found->record();
        if (folder_record->kind != Record::Kind::directory) continue;
        if (const std::optional<std::size_t> back = trail.enter(folder_record->extent.sector))
            damaged("the record of " + leading_folders(path.path, depth) + " leads back to " +
                    leading_folders(path.path, *back) + ", a folder that holds it");
    }
    if (!last_name.empty()) last_folder_ = LastFolder{path.tree, std::string(whole.substr(0, last_slash)), *found_in};
    return listed(*found_in, *found);
}

std::vector<RecordPtr> OpenedImage::list_children(const TreePath& folder)
{
    if (folder.tree == Tree::udf) {
        check_tree(Tree::udf);
        const UdfPath at = udf_path(folder.path);
        std::vector<RecordPtr> children = udf_->list_children(at.recorded);
        if (!joliet_root_ && !has_iso_) return children;
        const UdfFolderNames& names = udf_folder_names(at, &children);
        for (RecordPtr& child : children) {
            if (child->is_dotdot()) continue;
            const std::string name = child->name();
            child = udf_file_shown(std::move(child), text::joined_path(at.recorded, name));
            if (const auto fuller = names.shown.find(name); fuller != names.shown.end() && !child->renamed())
                child = std::make_shared<const FullerNamedRecord>(std::move(child), fuller->second);
        }
        return children;
    }
    const auto record = resolve(folder).record;
    if (record->kind == Record::Kind::file) throw ImageLibraryInvalidInput("Path " + folder.path + " is not a directory");
    const ListingPtr& listed = listing_of(folder.tree, {record->extent.sector, record->extent.length});
    std::vector<RecordPtr> records;
    records.reserve(listed->records.size());
    for (const ListedRecord& r : listed->records) records.emplace_back(listed, &r);
    return records;
}

RecordPtr OpenedImage::get_record(const TreePath& path)
{
    if (path.tree == Tree::udf) {
        check_tree(Tree::udf);
        const UdfPath at = udf_path(path.path);
        RecordPtr record = udf_->get_record(at.recorded);
        record = udf_file_shown(std::move(record), at.recorded);
        if (at.fuller) record = std::make_shared<const FullerNamedRecord>(std::move(record), at.shown_name);
        return record;
    }
    return resolve(path).shown;
}

bool OpenedImage::data_in_image(const Record& record) const
{
    const auto in_image = [this](const Extent& e) {
        return e.length == 0 || file_->contains(std::uint64_t(e.sector) * limits::kSector, e.length);
    };
    const std::vector<Extent>& later = record.later_extents();
    return in_image(record.extent) && std::all_of(later.begin(), later.end(), in_image);
}

void OpenedImage::check_file(const TreePath& path)
{
    if (path.tree == Tree::udf) {
        check_tree(Tree::udf);
        udf_->check_file(udf_path(path.path).recorded);
        file_data(path);  // what it lays out may still be refused
        return;
    }
    // Data that runs past the end of the image, and stored data that
    // contradicts its mark, are refused where the data is laid out.
    file_data(path);
}

std::shared_ptr<const FileData> OpenedImage::file_data(const TreePath& path)
{
    DataLayout layout;
    if (path.tree == Tree::udf) {
        check_tree(Tree::udf);
        const std::string recorded = udf_path(path.path).recorded;
        layout = udf_->data_layout(recorded);
        read_as_shown(layout, recorded);
    } else {
        const auto record = resolve(path).record;
        check_data(*record, path.tree);
        if (!data_in_image(*record)) damaged("the data of " + path.path + " lies beyond the end of the file");
        const auto add_run = [&](const Extent& e) {
            if (e.length == 0) return;
            layout.runs.push_back({DataRun::Kind::image, std::uint64_t(e.sector) * limits::kSector, e.length});
        };
        add_run(record->extent);
        for (const Extent& e : record->later_extents()) add_run(e);
        layout.size = record->length();
        layout.compression = record->compression();
        layout.modified = record->mtime();
    }
    if (layout.compression) {
        check_compression(*layout.compression, path.path);
        layout.size = *layout.compression->size;
        layout.path = path.path;
    }
    auto data = std::make_shared<const ImageFileData>(file_, std::move(layout));
    // A mark that the stored data contradicts (a size of 0 on data that holds
    // some, among others) fails here, where a file of no content would not
    // be copied at all.
    data->check_compressed_start();
    return data;
}

}  // namespace isolib