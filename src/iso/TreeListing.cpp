#include "iso/TreeListing.h"

#include <algorithm>
#include <stdexcept>

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"
#include "iso/ImageLibraryLoader.h"
#include "iso/PathText.h"

using handler_support::logger;

namespace {

// One walk through the tree: the entries taken so far against the budget,
// and what the listing does not show as recorded.
struct ListingWalk {
    isolib::ImageLibrary& library;
    isolib::Tree tree;
    QList<ImageNote>& notes;
    qint64 entries = 0;
    bool over_budget = false;
    std::function<void()> entry_listed{};
};

QList<ListingRecord> list_folder(ListingWalk& walk, const QString& dir_path, int depth);

// Notes an entry the document leaves out; true when it is one.
bool left_out(ListingWalk& walk, const isolib::DirectoryRecord& child, const QString& path)
{
    if (child.is_symlink()) walk.notes.append({ImageNote::Kind::symbolic_link, path, {}});
    else if (child.is_special()) walk.notes.append({ImageNote::Kind::special_file, path, {}});
    else return false;
    return true;
}

// True when the name `name` the tree gives `child` is its recorded name read
// as Latin-1: bytes that are not valid UTF-8, which no other tree named anew.
bool read_as_latin1(const isolib::DirectoryRecord& child, isolib::Tree tree, const QString& name)
{
    std::string recorded;
    if (tree == isolib::Tree::rr && child.rock_ridge()) recorded = child.rock_ridge()->name();
    else if (tree == isolib::Tree::iso) recorded = child.file_identifier();
    else return false;
    if (entry_names::is_valid_utf8(recorded)) return false;
    if (tree == isolib::Tree::iso) return true;
    return child.renamed() || name == entry_names::decode_utf8_readable(recorded);
}

// The folder's records, or an error when the folder cannot be listed.
QList<ListingRecord> read_folder(ListingWalk& walk, const QString& dir_path, int depth)
{
    if (depth > handler_support::kMaxFolderDepth)
        throw std::runtime_error("folders nest deeper than " + std::to_string(handler_support::kMaxFolderDepth) +
                                 " levels");
    const std::vector<isolib::RecordPtr> children =
        walk.library.list_children({walk.tree, dir_path.toStdString()});

    QList<ListingRecord> result;
    result.reserve(qsizetype(children.size()));
    for (const isolib::RecordPtr& child : children) {
        if (walk.over_budget) break;
        if (!child || child->is_dot() || child->is_dotdot()) continue;
        const QString name = entry_names::record_name(*child);
        const QString unsafe = entry_names::unsafe_name_reason(name);
        if (!unsafe.isEmpty()) {
            logger().warning(QStringLiteral("Skipped entry \"%1\" in %2: %3")
                                 .arg(entry_names::printable(name), dir_path, unsafe));
            continue;
        }
        const QString path = path_text::join_image_path(dir_path, name);
        if (left_out(walk, *child, path)) continue;
        if (++walk.entries > handler_support::kMaxWalkEntries) {
            walk.over_budget = true;
            throw std::runtime_error("the image holds more than " +
                                     std::to_string(handler_support::kMaxWalkEntries) + " entries");
        }
        if (walk.entry_listed) walk.entry_listed();
        if (child->renamed()) walk.notes.append({ImageNote::Kind::renamed, path, entry_names::recorded_name(*child)});
        if (read_as_latin1(*child, walk.tree, name)) walk.notes.append({ImageNote::Kind::latin1_name, path, {}});
        ListingRecord record;
        record.name = name;
        record.is_dir = child->is_dir();
        record.path = path;
        if (record.is_dir) record.children = list_folder(walk, record.path, depth + 1);
        else {
            record.size = child->data_length();
            record.mtime = child->modification_time();
        }
        if (const std::string why = child->unreadable_reason(); !why.empty())
            walk.notes.append({ImageNote::Kind::unreadable_file, path, QString::fromStdString(why)});
        result.append(std::move(record));
    }
    return result;
}

QList<ListingRecord> list_folder(ListingWalk& walk, const QString& dir_path, int depth)
{
    if (walk.over_budget) return {};
    const qsizetype notes_before = walk.notes.size();
    try {
        return read_folder(walk, dir_path, depth);
    } catch (...) {
        const QString error = handler_support::current_error_text();
        logger().error(QStringLiteral("Error reading directory ") + dir_path + QStringLiteral(": ") + error);
        // Nothing of this folder is shown, so nothing in it is noted but the folder.
        walk.notes.resize(notes_before);
        walk.notes.append({ImageNote::Kind::unreadable, dir_path, error});
        return {};
    }
}

}  // namespace

const ImageNote* TreeListing::first_unreadable() const
{
    for (const ImageNote& note : notes)
        if (note.kind == ImageNote::Kind::unreadable) return &note;
    return nullptr;
}

TreeListing list_tree(isolib::ImageLibrary& library, isolib::Tree tree, const QString& dir_path,
                      const std::function<void()>& entry_listed)
{
    TreeListing listing;
    listing.tree = tree;
    ListingWalk walk{library, tree, listing.notes};
    walk.entry_listed = entry_listed;
    const int depth = int(dir_path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
    listing.entries = list_folder(walk, dir_path, depth);
    return listing;
}

TreeListings::TreeListings(isolib::ImageLibrary& library, const std::string& image_path,
                           const QList<isolib::Tree>& aside)
    : library_(library)
{
    if (aside.isEmpty()) return;
    try {
        // The file at the path must still be the image opened: its volume
        // descriptor tells a file put in its place.
        const isolib::PrimaryVolumeDescriptor opened = library.pvd();
        std::shared_ptr<isolib::ImageLibrary> own = ImageLibraryLoader::create();
        aside_ = std::async(std::launch::async, [own, image_path, aside, opened] {
            own->open(image_path);
            const isolib::PrimaryVolumeDescriptor& found = own->pvd();
            if (found.space_size != opened.space_size || found.volume_identifier != opened.volume_identifier)
                throw std::runtime_error("another file stands at the image's path");
            std::vector<TreeListing> listings;
            for (const isolib::Tree tree : aside) listings.push_back(list_tree(*own, tree, QStringLiteral("/")));
            own->close();
            return listings;
        });
    } catch (...) {
        // Listed as they are asked for.
    }
}

TreeListing TreeListings::take(isolib::Tree tree)
{
    if (aside_.valid()) {
        try {
            for (TreeListing& listing : aside_.get()) kept_.push_back(std::move(listing));
        } catch (...) {
            // The image could not be opened again, as it was: listed as they
            // are asked for.
        }
    }
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [tree](const TreeListing& l) { return l.tree == tree; });
    if (kept == kept_.end()) return list_tree(library_, tree, QStringLiteral("/"));
    TreeListing listing = std::move(*kept);
    kept_.erase(kept);
    return listing;
}

void TreeListings::keep(TreeListing listing) { kept_.push_back(std::move(listing)); }
