#include "iso/TreeListing.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"
#include "iso/PathText.h"

using handler_support::logger;

namespace {

using tree_comparison::ComparedEntry;
using tree_comparison::ComparedTree;

// What the tree tells of the name `name` it gives `child` where its recorded
// name is not valid UTF-8 (in another code page): that it is read as
// Latin-1, or (a Rock Ridge name) that it is another tree's name for it.
std::optional<ImageNote::Kind> other_code_page(const isolib::DirectoryRecord& child, isolib::Tree tree,
                                               const QString& name)
{
    std::string recorded;
    if (tree == isolib::Tree::rr && child.rock_ridge()) recorded = child.rock_ridge()->name();
    else if (tree == isolib::Tree::iso) recorded = child.file_identifier();
    else return std::nullopt;
    if (entry_names::is_valid_utf8(recorded)) return std::nullopt;
    if (tree == isolib::Tree::iso || child.renamed() || name == entry_names::decode_utf8_readable(recorded))
        return ImageNote::Kind::latin1_name;
    return ImageNote::Kind::other_code_page_name;
}

// The whole listing: records with their paths, and every note.
class WholeListing {
public:
    using Folder = QList<ListingRecord>;  // a folder's entries, as they are listed
    using Listed = QList<ListingRecord>;  // and when they are
    static constexpr bool kShown = true;  // the tree is listed to be shown

    WholeListing(isolib::Tree tree, QList<ImageNote>& notes) : tree_(tree), notes_(notes) {}

    qsizetype mark() const { return notes_.size(); }
    // Nothing of the folder is shown, so nothing in it is noted but the folder.
    Listed unreadable(qsizetype mark, const QString& dir_path, const QString& error)
    {
        notes_.resize(mark);
        notes_.append({ImageNote::Kind::unreadable, dir_path, error});
        return {};
    }
    Folder start(std::size_t records) const
    {
        Folder folder;
        folder.reserve(qsizetype(records));
        return folder;
    }
    void left_out(Folder&, ImageNote::Kind kind, const QString& dir_path, const QString& name)
    {
        notes_.append({kind, path_text::join_image_path(dir_path, name), {}});
    }
    template <class ListFolder>
    void add(Folder& folder, const isolib::DirectoryRecord& child, const QString& dir_path, const QString& name,
             const ListFolder& list_folder)
    {
        const QString path = path_text::join_image_path(dir_path, name);
        if (child.renamed()) notes_.append({ImageNote::Kind::renamed, path, entry_names::recorded_name(child)});
        if (const std::optional<ImageNote::Kind> code_page = other_code_page(child, tree_, name))
            notes_.append({*code_page, path, {}});
        ListingRecord record;
        record.name = name;
        record.is_dir = child.is_dir();
        record.path = path;
        if (record.is_dir) record.children = list_folder(record.path);
        else {
            record.size = child.data_length();
            record.data_offset = child.data_offset().value_or(0);
        }
        if (const std::string why = child.unreadable_reason(); !why.empty())
            notes_.append({ImageNote::Kind::unreadable_file, path, QString::fromStdString(why)});
        else if (const std::string how = child.read_note(); !how.empty())
            notes_.append({ImageNote::Kind::read_otherwise, path, QString::fromStdString(how)});
        folder.append(std::move(record));
    }
    Listed finish(Folder folder) const { return folder; }

private:
    isolib::Tree tree_;
    QList<ImageNote>& notes_;
};

// What the comparison of trees needs: no paths, and of the notes only what
// tells of the entries (those left out, the substitutes, the folders that
// could not be read), as marks on them. A folder is read with everything
// below it, or (`whole` false) on its own, the folders in it left unread.
class ComparedListing {
public:
    struct Folder {
        std::vector<ComparedEntry> listed;
        std::vector<ComparedEntry> left_out;
    };
    using Listed = ComparedEntry;  // the folder, its entries placed in the tree
    static constexpr bool kShown = false;  // only compared with the tree shown
    struct Mark {
        std::size_t blocks = 0;
        quint32 names = 0;
    };

    ComparedListing() = default;  // reads nothing until told where to

    // Where what is read goes from now on.
    void read_into(ComparedTree& tree, bool whole)
    {
        tree_ = &tree;
        whole_ = whole;
    }
    // Whether every folder read so far could be read; where not, the first
    // that could not and why.
    bool complete() const { return complete_; }
    const QString& unread_folder() const { return unread_folder_; }
    const QString& unread_reason() const { return unread_reason_; }

    Mark mark() const { return {tree_->blocks.size(), tree_->names.mark()}; }
    Listed unreadable(Mark mark, const QString& dir_path, const QString& error)
    {
        tree_->blocks.resize(mark.blocks);
        tree_->names.truncate(mark.names);
        if (complete_) {
            unread_folder_ = dir_path;
            unread_reason_ = error;
        }
        if (tree_->complete) {
            tree_->unread_folder = dir_path;
            tree_->unread_reason = error;
        }
        tree_->complete = false;
        complete_ = false;
        Listed folder;
        folder.kind = ComparedEntry::Kind::folder;
        folder.unreadable = true;
        return folder;
    }
    Folder start(std::size_t records) const
    {
        Folder folder;
        folder.listed.reserve(records);
        return folder;
    }
    void left_out(Folder& folder, ImageNote::Kind, const QString&, const QString& name)
    {
        ComparedEntry& entry = folder.left_out.emplace_back();
        entry.kind = ComparedEntry::Kind::left_out;
        tree_->name_entry(entry, name);
    }
    template <class ListFolder>
    void add(Folder& folder, const isolib::DirectoryRecord& child, const QString& dir_path, const QString& name,
             const ListFolder& list_folder)
    {
        ComparedEntry entry;
        tree_->name_entry(entry, name);
        entry.substitute = child.renamed();
        if (child.is_dir()) {
            entry.kind = ComparedEntry::Kind::folder;
            if (!whole_) {
                folder.listed.push_back(entry);
                return;
            }
            const ComparedEntry listed = list_folder(path_text::join_image_path(dir_path, name));
            entry.block = listed.block;
            entry.count = listed.count;
            entry.left_out = listed.left_out;
            entry.unreadable = listed.unreadable;
        } else {
            entry.size = child.data_length();
            entry.data_at = child.data_offset().value_or(0);
        }
        folder.listed.push_back(entry);
    }
    // The folder's entries take a block of their own, after those of the
    // folders below.
    Listed finish(Folder folder)
    {
        Listed listed;
        listed.kind = ComparedEntry::Kind::folder;
        listed.count = quint32(folder.listed.size());
        listed.left_out = quint32(folder.left_out.size());
        if (listed.count + listed.left_out == 0) return listed;
        listed.block = quint32(tree_->blocks.size());
        folder.listed.insert(folder.listed.end(), folder.left_out.begin(), folder.left_out.end());
        tree_->blocks.push_back(std::move(folder.listed));
        return listed;
    }

private:
    ComparedTree* tree_ = nullptr;
    bool whole_ = true;
    bool complete_ = true;
    QString unread_folder_;
    QString unread_reason_;
};

// One walk through a tree, depth first, into `Listing`: the entries taken so
// far against the budget, and the folders that cannot be read (each listed
// empty and noted, never thrown).
template <class Listing>
class ListingWalk {
public:
    ListingWalk(isolib::ImageLibrary& library, isolib::Tree tree, Listing& listing,
                std::function<void()> entry_listed = {})
        : library_(library), tree_(tree), listing_(listing), entry_listed_(std::move(entry_listed))
    {
    }

    // The folder at `dir_path`, as deep as its path tells.
    typename Listing::Listed list_folder(const QString& dir_path)
    {
        return list_folder(dir_path, int(dir_path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size()));
    }

    typename Listing::Listed list_folder(const QString& dir_path, int depth)
    {
        if (over_budget_) return {};
        const auto mark = listing_.mark();
        try {
            return read_folder(dir_path, depth);
        } catch (...) {
            const QString error = handler_support::current_error_text();
            if constexpr (Listing::kShown)
                logger().error(QStringLiteral("Error reading directory ") + entry_names::printable(dir_path) +
                               QStringLiteral(": ") + error);
            else
                logger().warning(QStringLiteral("Error reading directory %1 in the %2 tree, which is not shown: %3")
                                     .arg(entry_names::printable(dir_path), handler_support::tree_display_name(tree_), error));
            return listing_.unreadable(mark, dir_path, error);
        }
    }

private:
    // The folder's entries, or an error when the folder cannot be listed.
    typename Listing::Listed read_folder(const QString& dir_path, int depth)
    {
        if (depth > handler_support::kMaxFolderDepth)
            throw std::runtime_error("folders nest deeper than " + std::to_string(handler_support::kMaxFolderDepth) +
                                     " levels");
        const std::vector<isolib::RecordPtr> children = library_.list_children({tree_, dir_path.toStdString()});

        typename Listing::Folder folder = listing_.start(children.size());
        for (const isolib::RecordPtr& child : children) {
            if (over_budget_) break;
            if (!child || child->is_dot() || child->is_dotdot()) continue;
            const QString name = entry_names::record_name(*child);
            const QString unsafe = entry_names::unsafe_name_reason(name);
            if (!unsafe.isEmpty()) {
                logger().warning(QStringLiteral("Skipped entry \"%1\" in %2: %3")
                                     .arg(entry_names::printable(name), entry_names::printable(dir_path), unsafe));
                continue;
            }
            // The document leaves links and special files out.
            if (child->is_symlink()) {
                listing_.left_out(folder, ImageNote::Kind::symbolic_link, dir_path, name);
                continue;
            }
            if (child->is_special()) {
                listing_.left_out(folder, ImageNote::Kind::special_file, dir_path, name);
                continue;
            }
            if (++entries_ > handler_support::kMaxWalkEntries) {
                over_budget_ = true;
                throw std::runtime_error("the image holds more than " +
                                         std::to_string(handler_support::kMaxWalkEntries) + " entries");
            }
            if (entry_listed_) entry_listed_();
            listing_.add(folder, *child, dir_path, name,
                         [&](const QString& path) { return list_folder(path, depth + 1); });
        }
        return listing_.finish(std::move(folder));
    }

    isolib::ImageLibrary& library_;
    isolib::Tree tree_;
    Listing& listing_;
    const std::function<void()> entry_listed_;
    qint64 entries_ = 0;
    bool over_budget_ = false;
};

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
    WholeListing whole(tree, listing.notes);
    listing.entries = ListingWalk(library, tree, whole, entry_listed).list_folder(dir_path);
    return listing;
}

ComparedTree compared_tree(isolib::ImageLibrary& library, isolib::Tree tree)
{
    ComparedTree compared;
    compared.tree = tree;
    compared.root = LibraryFolderReader(library, tree).read_whole(QStringLiteral("/"), compared);
    return compared;
}

// ------------------------------------------------------------------------
// One walk for every read: the entries of a tree count once against the
// budget of a walk, however it is read.
struct LibraryFolderReader::Walk {
    Walk(isolib::ImageLibrary& library, isolib::Tree tree) : walk(library, tree, listing) {}
    ComparedListing listing;
    ListingWalk<ComparedListing> walk;
};

LibraryFolderReader::LibraryFolderReader(isolib::ImageLibrary& library, isolib::Tree tree)
    : tree_(tree), walk_(std::make_unique<Walk>(library, tree))
{
}

LibraryFolderReader::~LibraryFolderReader() = default;

ComparedEntry LibraryFolderReader::read(const QString& path, ComparedTree& into, bool whole)
{
    walk_->listing.read_into(into, whole);
    ComparedEntry folder = walk_->walk.list_folder(path);
    folder.kind = ComparedEntry::Kind::folder;
    return folder;
}

ComparedEntry LibraryFolderReader::read_folder(const QString& path, ComparedTree& into) { return read(path, into, false); }

ComparedEntry LibraryFolderReader::read_whole(const QString& path, ComparedTree& into) { return read(path, into, true); }

bool LibraryFolderReader::complete() const { return walk_->listing.complete(); }

const QString& LibraryFolderReader::unread_folder() const { return walk_->listing.unread_folder(); }

const QString& LibraryFolderReader::unread_reason() const { return walk_->listing.unread_reason(); }

// ------------------------------------------------------------------------
TreeListings::TreeListings(isolib::ImageLibrary& library) : library_(library) {}

ComparedTree TreeListings::take(isolib::Tree tree)
{
    if (std::optional<ComparedTree> kept = take_kept(tree)) return std::move(*kept);
    return compared_tree(library_, tree);
}

std::optional<ComparedTree> TreeListings::take_kept(isolib::Tree tree)
{
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [tree](const ComparedTree& t) { return t.tree == tree; });
    if (kept == kept_.end()) return std::nullopt;
    ComparedTree found = std::move(*kept);
    kept_.erase(kept);
    return found;
}

void TreeListings::keep(ComparedTree tree) { kept_.push_back(std::move(tree)); }
