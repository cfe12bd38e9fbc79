// Opening an image and listing its whole tree.
//
// The listing holds every entry the editor can carry. What it leaves out
// (symbolic links, special files), what it shows under another name and
// which folders it could not read are noted, so that the user is told at
// open and the save's result can name them. When the image's first tree
// cannot be read whole, the first of its other trees that can is shown.
#include "iso/ISOHandler.h"

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"
#include "iso/OpenFailureText.h"
#include "iso/PathText.h"

using handler_support::logger;
using handler_support::tree_display_name;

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
        else record.size = child->data_length();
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

// The listing of one tree from `dir_path` down, and its notes.
struct TreeListing {
    QList<ListingRecord> entries;
    QList<ImageNote> notes;

    const ImageNote* first_unreadable() const
    {
        for (const ImageNote& note : notes)
            if (note.kind == ImageNote::Kind::unreadable) return &note;
        return nullptr;
    }
};

TreeListing list_tree(isolib::ImageLibrary& library, isolib::Tree tree, const QString& dir_path,
                      const std::function<void()>& entry_listed = {})
{
    TreeListing listing;
    ListingWalk walk{library, tree, listing.notes};
    walk.entry_listed = entry_listed;
    const int depth = int(dir_path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
    listing.entries = list_folder(walk, dir_path, depth);
    return listing;
}

// How many entries a listing holds at each depth (the root's own first).
QList<qint64> entries_by_depth(const QList<ListingRecord>& entries, QList<qint64> counts = {}, int depth = 0)
{
    if (entries.isEmpty()) return counts;
    if (counts.size() <= depth) counts.resize(depth + 1, 0);
    counts[depth] += entries.size();
    for (const ListingRecord& entry : entries)
        if (entry.is_dir) counts = entries_by_depth(entry.children, std::move(counts), depth + 1);
    return counts;
}

// How many of the entries counted in `wanted` a listing counted in `held`
// cannot hold, depth by depth.
qint64 entries_missing(const QList<qint64>& held, const QList<qint64>& wanted)
{
    qint64 missing = 0;
    for (qsizetype depth = 0; depth < wanted.size(); ++depth)
        missing += std::max<qint64>(0, wanted[depth] - (depth < held.size() ? held[depth] : 0));
    return missing;
}

}  // namespace

OpenIsoResult ISOHandler::open_iso(const QString& file_path, const std::function<void()>& entry_listed)
{
    try {
        if (!iso) throw std::runtime_error("The image handler has been closed");
        if (is_opened()) iso->close();
        opened_tree_.reset();
        listing_notes_.clear();
        iso->open(path_text::local_bytes(file_path));

        has_iso9660 = iso->has_iso9660();
        has_joliet = iso->has_joliet();
        has_rr = iso->has_rock_ridge();
        has_udf = iso->has_udf();
        naming_handler.reset();
        rr_parent_in_place_.clear();

        const std::optional<QVariantMap> info = load_iso_info();
        if (info && info->isEmpty()) {
            // Nothing of the previous image's volume information may stay.
            IsoInfoRecord defaults;
            defaults.has_iso9660 = has_iso9660;
            defaults.has_joliet = has_joliet;
            defaults.has_udf = has_udf;
            defaults.has_rock_ridge = has_rr;
            defaults.extra = iso_info.extra;
            iso_info = defaults;
        }

        // The first tree that reads whole is shown; when none does, the first.
        // Another tree stands in only when it holds as much as the first
        // could read: some writers leave the deepest folders out of Joliet.
        const QList<isolib::Tree> trees =
            handler_support::trees_from_flags(has_udf, has_joliet, has_rr, has_iso9660);
        TreeListing shown = list_tree(*iso, trees.front(), QStringLiteral("/"), entry_listed);
        opened_tree_ = trees.front();
        if (const ImageNote* damage = shown.first_unreadable()) {
            const ImageNote first_damage = *damage;
            const QList<qint64> readable = entries_by_depth(shown.entries);
            QStringList lacking;
            for (const isolib::Tree other : trees.mid(1)) {
                TreeListing listing = list_tree(*iso, other, QStringLiteral("/"));
                if (listing.first_unreadable()) continue;
                const qint64 missing = entries_missing(entries_by_depth(listing.entries), readable);
                if (missing > 0) {
                    lacking << QStringLiteral("the %1 names lack %2 of the entries that the %3 names show")
                                   .arg(tree_display_name(other))
                                   .arg(missing)
                                   .arg(tree_display_name(trees.front()));
                    continue;
                }
                logger().warning(QStringLiteral("The %1 tree cannot be read whole; the %2 tree is shown")
                                     .arg(tree_display_name(trees.front()), tree_display_name(other)));
                listing.notes.prepend({ImageNote::Kind::other_tree,
                                       {},
                                       QStringLiteral("The %1 names of this image cannot all be read (%2: %3); it is "
                                                      "shown through its %4 names.")
                                           .arg(tree_display_name(trees.front()), first_damage.path,
                                                first_damage.detail, tree_display_name(other))});
                shown = std::move(listing);
                opened_tree_ = other;
                lacking.clear();
                break;
            }
            if (!lacking.isEmpty())
                shown.notes.prepend({ImageNote::Kind::other_tree,
                                     {},
                                     QStringLiteral("The %1 names of this image cannot all be read (%2: %3). It is "
                                                    "shown through them all the same, as its other trees hold less: "
                                                    "%4.")
                                         .arg(tree_display_name(trees.front()), first_damage.path,
                                              first_damage.detail, lacking.join(QStringLiteral("; ")))});
        }
        listing_notes_ = shown.notes;
        // Names that the image's own trees cannot carry through a save.
        for (const RenamedEntry& renamed :
             saved_names::renamed_by_save(shown.entries, iso_level, has_joliet, has_rr, has_udf))
            listing_notes_.append({ImageNote::Kind::renamed_by_save, renamed.path, saved_names::written_as(renamed)});

        OpenIsoResult result;
        result.entries = std::move(shown.entries);
        result.notes = listing_notes_;
        const ItemCounts counts = _count_items(result.entries);
        result.file_count = counts.files;
        result.dir_count = counts.dirs;
        return result;
    } catch (...) {
        throw std::runtime_error(
            open_failure_text::handler_text(file_path, handler_support::current_error_text()).toStdString());
    }
}

QList<ListingRecord> ISOHandler::_get_directory_contents(const QString& dir_path)
{
    if (!iso) {
        logger().error(QStringLiteral("Error reading directory ") + dir_path +
                       QStringLiteral(": The image handler has been closed"));
        return {};
    }
    TreeListing listing = list_tree(*iso, active_tree(), dir_path);
    listing_notes_ = std::move(listing.notes);
    return std::move(listing.entries);
}
