// Opening an image and listing its whole tree.
//
// The listing holds every entry the editor can carry. What it leaves out
// (symbolic links, special files), what it shows under another name, which
// folders it could not read and which entries only the image's other trees
// hold are noted, so that the user is told at open and the save's result can
// name them. When the image's first tree cannot be read whole, the first of
// its other trees that holds every entry the first showed is shown.
#include "iso/ISOHandler.h"

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"
#include "iso/ImageNotes.h"
#include "iso/OpenFailureText.h"
#include "iso/PathText.h"
#include "iso/TreeComparison.h"
#include "iso/TreeListing.h"

#include <algorithm>
#include <deque>
#include <functional>

using handler_support::logger;
using handler_support::tree_display_name;

namespace {

// The trees whose entries the shown tree may lack: every other tree. The
// ISO 9660 records are those of the Rock Ridge tree, which speaks for them
// where it reads whole; where it does not (a folder it cannot read, an SP
// entry that is damaged), they are compared too.
QList<isolib::Tree> other_trees(const QList<isolib::Tree>& trees, isolib::Tree shown)
{
    QList<isolib::Tree> others = trees;
    others.removeAll(shown);
    return others;
}

bool iso_names_spoken_for(const QList<isolib::Tree>& trees, isolib::Tree tree)
{
    return tree == isolib::Tree::iso && trees.contains(isolib::Tree::rr);
}

// Whether the folder `folder` of `tree` cannot be read as the tree's root
// could not be found: the library names that damage, which the open tells
// in its own words, once.
bool root_damage_told(const isolib::ImageLibrary& library, isolib::Tree tree, const QString& folder)
{
    if (folder != QLatin1String("/")) return false;
    // The Rock Ridge names are read from the ISO 9660 records.
    const isolib::Tree recorded = tree == isolib::Tree::rr ? isolib::Tree::iso : tree;
    const std::vector<isolib::ImageDamage> damages = library.damages();
    return std::any_of(damages.cbegin(), damages.cend(), [recorded](const isolib::ImageDamage& damage) {
        return damage.tree == recorded && !damage.recovered;
    });
}

// What the notes tell of an entry the shown tree lacks.
image_notes::HeldElsewhere held_elsewhere(const tree_comparison::LackedEntry& lacked)
{
    using Shown = image_notes::HeldElsewhere::Shown;
    image_notes::HeldElsewhere entry{lacked.is_dir(), lacked.count - 1, lacked.entry->size, Shown::nothing};
    if (lacked.instead)
        entry.shown = *lacked.instead == tree_comparison::ComparedEntry::Kind::folder ? Shown::folder : Shown::file;
    return entry;
}

// Notes each entry that other trees of the image hold and the shown tree
// lacks, where it would stand in the shown tree (under the name of the first
// tree that holds it), with the trees that hold it; and tells each name read
// as Latin-1 which other trees record it so too.
void note_what_other_trees_hold(TreeListings& listings, const TreeListing& shown, const QList<isolib::Tree>& trees,
                                QList<ImageNote>& notes)
{
    QHash<QString, QList<isolib::Tree>> latin1_names;  // by path: the trees that record the name so too
    for (const ImageNote& note : notes)
        if (note.kind == ImageNote::Kind::latin1_name) latin1_names.insert(note.path, {});
    const tree_comparison::ListedTree shown_tree{shown.tree, shown.entries, shown.notes};
    bool rock_ridge_whole = shown.tree == isolib::Tree::rr && !shown.first_unreadable();
    const bool first_damage_told = std::any_of(notes.cbegin(), notes.cend(), [](const ImageNote& note) {
        return note.kind == ImageNote::Kind::other_tree;
    });
    QList<tree_comparison::LackedEntry> lacked;  // each entry once
    QList<QList<isolib::Tree>> held_by;          // for each of them
    std::deque<tree_comparison::ComparedTree> holding;  // the entries they are, and what is below them
    for (const isolib::Tree tree : other_trees(trees, shown.tree)) {
        if (iso_names_spoken_for(trees, tree) && rock_ridge_whole) continue;
        std::function<void(const QString&)> same_name;
        if (!latin1_names.isEmpty())
            same_name = [&](const QString& held_path) {
                if (const auto at = latin1_names.find(held_path); at != latin1_names.end()) at->append(tree);
            };
        // A tree listed whole already is compared as it is; any other is
        // read folder by folder, never held whole.
        tree_comparison::ComparedTree& found_in = holding.emplace_back();
        QList<tree_comparison::LackedEntry> found;
        bool whole = true;
        QString unread_folder, unread_reason;  // the first folder that could not be read, and why
        if (std::optional<tree_comparison::ComparedTree> kept = listings.take_kept(tree)) {
            found_in = std::move(*kept);
            whole = found_in.complete;
            unread_folder = found_in.unread_folder;
            unread_reason = found_in.unread_reason;
            found = tree_comparison::lacked_entries(shown_tree, found_in, same_name);
        } else {
            LibraryFolderReader reader(listings.library(), tree);
            found = tree_comparison::lacked_entries(shown_tree, reader, found_in, same_name);
            whole = reader.complete();
            unread_folder = reader.unread_folder();
            unread_reason = reader.unread_reason();
        }
        if (tree == isolib::Tree::rr) rock_ridge_whole = whole;
        // What a tree not shown holds in a folder it cannot read is not
        // known: the damage is told, unless it is the first tree's, told
        // already, or the ISO 9660 tree's where Rock Ridge names read the
        // same folders (the Rock Ridge listing tells their damage).
        const bool told = (first_damage_told && tree == trees.front()) || iso_names_spoken_for(trees, tree) ||
                          root_damage_told(listings.library(), tree, unread_folder);
        if (!whole && !told && !unread_folder.isEmpty())
            notes.append({ImageNote::Kind::damaged_tree, QStringLiteral("/"),
                          QStringLiteral("The %1 names of this image cannot all be read (%2: %3): what only they "
                                         "hold there cannot be told.")
                              .arg(handler_support::tree_display_name(tree),
                                   entry_names::printable(unread_folder), unread_reason)});
        if (found.isEmpty()) {
            holding.pop_back();
            continue;
        }
        const QList<qsizetype> same = tree_comparison::same_entries(lacked, found, tree == isolib::Tree::iso);
        for (qsizetype i = 0; i < found.size(); ++i) {
            if (same[i] >= 0) {
                held_by[same[i]].append(tree);
                continue;
            }
            lacked.append(found[i]);
            held_by.append({tree});
        }
    }
    for (qsizetype i = 0; i < lacked.size(); ++i)
        notes.append({ImageNote::Kind::only_in_other_trees, lacked[i].path,
                      image_notes::only_in_trees_detail(held_elsewhere(lacked[i]), held_by[i])});
    for (ImageNote& note : notes)
        if (note.kind == ImageNote::Kind::latin1_name && !latin1_names.value(note.path).isEmpty())
            note.detail = image_notes::named_trees(latin1_names.value(note.path));
}

}  // namespace

void ISOHandler::adopt_opened_image()
{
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
}

std::optional<ISOHandler::KeptOpen> ISOHandler::take_kept_open(const QString& file_path,
                                                                const std::optional<FileStamp>& file)
{
    std::optional<KeptOpen> kept;
    std::swap(kept, kept_open_);
    // A handler that has started a new image since holds no opened tree.
    if (!kept || !file || kept->path != file_path || kept->file != *file || !opened_tree_ || !is_opened())
        return std::nullopt;
    const isolib::PrimaryVolumeDescriptor& held = iso->pvd();
    if (held.space_size != kept->space_size || held.volume_identifier != kept->volume_identifier) return std::nullopt;
    return kept;
}

OpenIsoResult ISOHandler::open_iso(const QString& file_path, const std::function<void()>& entry_listed)
{
    try {
        if (!iso) throw std::runtime_error("The image handler has been closed");
        // Looked at before the library opens it: a file put in its place
        // meanwhile is never taken for the one opened.
        const std::optional<FileStamp> file = file_stamp(path_text::local_bytes(file_path));
        if (std::optional<KeptOpen> kept = take_kept_open(file_path, file)) {
            adopt_opened_image();
            opened_tree_ = kept->tree;
            listing_notes_ = kept->result.notes;
            return std::move(kept->result);
        }
        if (is_opened()) iso->close();
        opened_tree_.reset();
        listing_notes_.clear();
        iso->open(path_text::local_bytes(file_path));
        adopt_opened_image();

        // The first tree that reads whole is shown; when none does, the first.
        // Another tree stands in only when it holds every entry the first
        // could read: some writers leave the deepest folders out of Joliet.
        const QList<isolib::Tree> trees =
            handler_support::trees_from_flags(has_udf, has_joliet, has_rr, has_iso9660);
        TreeListings listings(*iso);
        TreeListing shown = list_tree(*iso, trees.front(), QStringLiteral("/"), entry_listed);
        if (const ImageNote* damage = shown.first_unreadable()) {
            const ImageNote first_damage = *damage;
            // Where the first tree's root cannot be read, it shows nothing:
            // any tree whose root can be read holds more, if not all of it.
            const bool nothing_shown = first_damage.path == QLatin1String("/");
            tree_comparison::ComparedTree damaged = shown.compared();
            QStringList lacking;
            for (const isolib::Tree other : trees.mid(1)) {
                tree_comparison::ComparedTree compared = listings.take(other);
                const qint64 missing =
                    !compared.complete
                        ? (nothing_shown && !compared.root.unreadable ? 0 : -1)
                        : tree_comparison::count_of(tree_comparison::lacked_entries(compared, damaged));
                if (missing > 0)
                    lacking << QStringLiteral("the %1 names lack %2 of the entries that the %3 names show")
                                   .arg(tree_display_name(other))
                                   .arg(missing)
                                   .arg(tree_display_name(trees.front()));
                if (missing != 0) {
                    listings.keep(std::move(compared));
                    continue;
                }
                logger().warning(QStringLiteral("The %1 tree cannot be read whole; the %2 tree is shown")
                                     .arg(tree_display_name(trees.front()), tree_display_name(other)));
                TreeListing listing = list_tree(*iso, other, QStringLiteral("/"));
                listing.notes.prepend(
                    {ImageNote::Kind::other_tree,
                     {},
                     root_damage_told(*iso, trees.front(), first_damage.path)
                         ? QStringLiteral("The image is shown through its %1 names.").arg(tree_display_name(other))
                         : QStringLiteral("The %1 names of this image cannot all be read (%2: %3); it is shown "
                                          "through its %4 names.")
                               .arg(tree_display_name(trees.front()), entry_names::printable(first_damage.path),
                                    first_damage.detail, tree_display_name(other))});
                std::swap(shown, listing);
                listings.keep(std::move(damaged));
                lacking.clear();
                break;
            }
            if (!lacking.isEmpty())
                shown.notes.prepend({ImageNote::Kind::other_tree,
                                     {},
                                     QStringLiteral("The %1 names of this image cannot all be read (%2: %3). It is "
                                                    "shown through them all the same, as its other trees hold less: "
                                                    "%4.")
                                         .arg(tree_display_name(trees.front()),
                                              entry_names::printable(first_damage.path), first_damage.detail,
                                              lacking.join(QStringLiteral("; ")))});
        }
        // With no tree whose root folder can be read, there is no image to show.
        if (const ImageNote* damage = shown.first_unreadable(); damage && damage->path == QLatin1String("/"))
            throw std::runtime_error(QStringLiteral("No tree of the image can be read: %1")
                                         .arg(damage->detail)
                                         .toStdString());
        opened_tree_ = shown.tree;
        // Damages of the image's own structures come first: they tell what the rest is read from.
        for (const isolib::ImageDamage& damage : iso->damages())
            listing_notes_.append(image_notes::damaged_tree_note(damage, has_rr));
        listing_notes_.append(shown.notes);
        note_what_other_trees_hold(listings, shown, trees, listing_notes_);
        // Names that the image's own trees cannot carry through a save.
        for (const RenamedEntry& renamed :
             saved_names::renamed_by_save(shown.entries, iso_level, has_joliet, has_rr, has_udf))
            listing_notes_.append({ImageNote::Kind::renamed_by_save, renamed.path, saved_names::written_as(renamed)});
        if (iso->has_el_torito()) listing_notes_.append({ImageNote::Kind::boot_record, QStringLiteral("/"), {}});

        OpenIsoResult result;
        result.entries = std::move(shown.entries);
        result.notes = listing_notes_;
        const ItemCounts counts = _count_items(result.entries);
        result.file_count = counts.files;
        result.dir_count = counts.dirs;
        if (file) {
            const isolib::PrimaryVolumeDescriptor& held = iso->pvd();
            kept_open_ = KeptOpen{file_path, *file, held.space_size, held.volume_identifier, shown.tree, result};
        }
        return result;
    } catch (...) {
        throw std::runtime_error(
            open_failure_text::handler_text(file_path, handler_support::current_error_text()).toStdString());
    }
}

QList<ListingRecord> ISOHandler::_get_directory_contents(const QString& dir_path)
{
    if (!iso) {
        logger().error(QStringLiteral("Error reading directory ") + entry_names::printable(dir_path) +
                       QStringLiteral(": The image handler has been closed"));
        return {};
    }
    TreeListing listing = list_tree(*iso, active_tree(), dir_path);
    listing_notes_ = std::move(listing.notes);
    return std::move(listing.entries);
}
