// Which entries of one tree of an image another of its trees lacks.
//
// The entries of one folder in two trees are paired as EntryPairing.h tells:
// by the data they record, names guiding. ISO 9660 names are made from the
// others by a writer's rules (upper case, 8.3 or 31 characters): there the
// empty record that stands where a folder was moved for depth is that
// folder, and the folder moved (which Rock Ridge shows in its place) is
// found by the data below it, or by its name.
//
// This is the one rule both for a tree that stands in for a damaged one
// (it must hold every entry the damaged tree showed) and for the entries
// that only the trees not shown hold.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "iso/Records.h"
#include "isolib/isolib.h"

namespace tree_comparison {

// One entry of a tree as it is compared (a tree of 100,000 entries is held
// in a few megabytes).
struct ComparedEntry {
    enum class Kind : quint8 {
        file,
        folder,
        left_out,  // left out of the listing (a link, a special file): held under its name whatever it is
    };
    quint64 size = 0;     // a file's
    quint64 data_at = 0;  // a file's: where its data begins in the image; 0 where it has none or that is not known
    quint32 name_at = 0;  // in ComparedTree::names
    // A folder's entries: those listed, then those left out, side by side in
    // the block ComparedTree::blocks[block] (none where there are none).
    quint32 block = 0;
    quint32 count = 0;
    quint32 left_out = 0;
    quint16 name_size = 0;
    Kind kind = Kind::file;
    bool substitute : 1 = false;  // shown under a substitute name
    bool unreadable : 1 = false;  // a folder that could not be read: listed empty
};

// The names of a compared tree, one after another in pages that are made
// once at their size and never moved: a tree grows without copying them.
class ComparedNames {
public:
    // Where `name` now stands (a name is cut at kLongest characters: no
    // tree records one that long).
    quint32 add(QStringView name);
    QStringView at(quint32 at, quint16 size) const
    {
        return QStringView(pages_[at / kPage]).mid(at % kPage, size);
    }
    // How far the names reach, and back to that.
    quint32 mark() const { return pages_.empty() ? 0 : quint32((pages_.size() - 1) * kPage + pages_.back().size()); }
    void truncate(quint32 mark);

    static constexpr qsizetype kLongest = 4096;

private:
    static constexpr qsizetype kPage = 1 << 16;
    std::vector<QString> pages_;
};

// A tree listed for the comparison alone: every entry's name, kind, size and
// data, folder by folder, and what its notes tell of them (the entries left
// out, the substitutes, the folders that could not be read).
struct ComparedTree {
    isolib::Tree tree = isolib::Tree::iso;
    ComparedEntry root;  // the folder "/"
    std::vector<std::vector<ComparedEntry>> blocks;  // each folder's entries
    ComparedNames names;
    bool complete = true;  // every folder could be read
    // The first folder that could not be read, and why (empty where none).
    QString unread_folder;
    QString unread_reason;

    QStringView name(const ComparedEntry& entry) const { return names.at(entry.name_at, entry.name_size); }
    // The entries a folder lists, and those its listing left out.
    std::span<const ComparedEntry> listed_in(const ComparedEntry& folder) const
    {
        return folder.count == 0 ? std::span<const ComparedEntry>() : std::span(blocks[folder.block]).first(folder.count);
    }
    std::span<const ComparedEntry> left_out_of(const ComparedEntry& folder) const
    {
        return folder.left_out == 0 ? std::span<const ComparedEntry>()
                                    : std::span(blocks[folder.block]).subspan(folder.count, folder.left_out);
    }
    // Gives `entry` the name `name`.
    void name_entry(ComparedEntry& entry, QStringView name)
    {
        entry.name_at = names.add(name);
        entry.name_size = quint16(std::min(name.size(), ComparedNames::kLongest));
    }
};

// The tree of a whole listing ("/" down) and the notes it was listed with.
ComparedTree compared_tree(isolib::Tree tree, const QList<ListingRecord>& entries, const QList<ImageNote>& notes);

// A whole listing ("/" down) with its notes, read where it lies: the tree
// shown, which is held anyway, is compared without a copy.
struct ListedTree {
    isolib::Tree tree = isolib::Tree::iso;
    const QList<ListingRecord>& entries;
    const QList<ImageNote>& notes;
};

// An entry of one tree that another tree lacks.
struct LackedEntry {
    // Where it would stand in the tree that lacks it: that tree's path of
    // the folder, and the entry's own name.
    QString path;
    const ComparedTree* tree = nullptr;  // the tree that holds it
    const ComparedEntry* entry = nullptr;
    qint64 count = 1;  // it and every entry below it
    // What the tree that lacks it holds under its name in its place, where
    // it holds anything there: another file, or a folder.
    std::optional<ComparedEntry::Kind> instead;

    bool is_dir() const { return entry->kind == ComparedEntry::Kind::folder; }
};

// The entries of `wanted` that `held` lacks, in `wanted`'s listing order;
// an entry below a lacked folder is not named apart (it is counted). An
// entry `held` leaves out (a link, a special file) is held all the same,
// and folders `held` could not read are not looked into. `same_name` is
// told the path of each entry of `held` that `wanted` holds under the same
// name. The entries found point into `wanted`, which must stay where it is.
QList<LackedEntry> lacked_entries(const ComparedTree& held, const ComparedTree& wanted,
                                  const std::function<void(const QString& held_path)>& same_name = {});
QList<LackedEntry> lacked_entries(const ListedTree& held, const ComparedTree& wanted,
                                  const std::function<void(const QString& held_path)>& same_name = {});

// A tree read folder by folder as it is compared, never held whole; paths
// are spelled in its own names.
class FolderReader {
public:
    virtual ~FolderReader() = default;
    virtual isolib::Tree tree() const = 0;
    // Places in `into` the entries the folder at `path` lists, the folders
    // among them unread, and gives the folder's entry: those entries in a
    // block of `into`, or none where it could not be read.
    virtual ComparedEntry read_folder(const QString& path, ComparedTree& into) = 0;
    // The same, with everything below the folder read too.
    virtual ComparedEntry read_whole(const QString& path, ComparedTree& into) = 0;
};

// The same for the tree `wanted` reads: compared folder by folder as it is
// read (a tree of names made by rules is read whole first). The entries it
// lacks are placed in `found_in`, and point there: it must stay where it is.
QList<LackedEntry> lacked_entries(const ListedTree& held, FolderReader& wanted, ComparedTree& found_in,
                                  const std::function<void(const QString& held_path)>& same_name = {});

// For each entry of `later`, the position in `earlier` of the same entry,
// -1 where there is none: of the entries one tree lacks, those two other
// trees hold (each found by lacked_entries against the one tree, `later`'s
// in a tree whose names are made by rules when `names_made_by_rules`). The
// trees they point into must still be there.
QList<qsizetype> same_entries(const QList<LackedEntry>& earlier, const QList<LackedEntry>& later,
                              bool names_made_by_rules);

// How many entries they are, those below the lacked folders included.
qint64 count_of(const QList<LackedEntry>& lacked);

}  // namespace tree_comparison
