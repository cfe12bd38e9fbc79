// Listing the trees of an opened image: each tree's entries from a folder
// down, with what the listing does not show as recorded (entries left out,
// names shown under substitutes or read as Latin-1, folders that could not
// be read); or, for a tree that is only compared with the one shown, what
// the comparison of trees needs of it.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iso/Records.h"
#include "iso/TreeComparison.h"
#include "isolib/isolib.h"

// The listing of one tree from a folder down, and its notes.
struct TreeListing {
    isolib::Tree tree = isolib::Tree::iso;
    QList<ListingRecord> entries;
    QList<ImageNote> notes;

    // The note on the first folder that could not be read; null when none.
    const ImageNote* first_unreadable() const;
    tree_comparison::ComparedTree compared() const { return tree_comparison::compared_tree(tree, entries, notes); }
};

// Lists `tree` of the image `library` holds from `dir_path` down. Never
// throws: a folder that cannot be read is listed empty and noted.
// `entry_listed` is called for each entry as it is listed.
TreeListing list_tree(isolib::ImageLibrary& library, isolib::Tree tree, const QString& dir_path,
                      const std::function<void()>& entry_listed = {});
// The whole of `tree` as list_tree lists it from "/", in the form the
// comparison of trees reads.
tree_comparison::ComparedTree compared_tree(isolib::ImageLibrary& library, isolib::Tree tree);

// One tree of an opened image read folder by folder, for a comparison that
// never holds it whole (the entries a folder lists, the folders in them
// unread, or a folder with all below it). Folders that cannot be read are
// read empty and logged.
class LibraryFolderReader final : public tree_comparison::FolderReader {
public:
    LibraryFolderReader(isolib::ImageLibrary& library, isolib::Tree tree);
    ~LibraryFolderReader() override;
    LibraryFolderReader(const LibraryFolderReader&) = delete;
    LibraryFolderReader& operator=(const LibraryFolderReader&) = delete;

    isolib::Tree tree() const override { return tree_; }
    tree_comparison::ComparedEntry read_folder(const QString& path, tree_comparison::ComparedTree& into) override;
    tree_comparison::ComparedEntry read_whole(const QString& path, tree_comparison::ComparedTree& into) override;
    // Whether every folder read so far could be read; where not, the first
    // that could not and why.
    bool complete() const;
    const QString& unread_folder() const;
    const QString& unread_reason() const;

private:
    struct Walk;
    tree_comparison::ComparedEntry read(const QString& path, tree_comparison::ComparedTree& into, bool whole);

    isolib::Tree tree_;
    std::unique_ptr<Walk> walk_;
};

// The trees of an opened image listed whole for a comparison (to find a
// stand-in for a damaged tree), kept to be compared again.
class TreeListings {
public:
    explicit TreeListings(isolib::ImageLibrary& library);
    TreeListings(const TreeListings&) = delete;
    TreeListings& operator=(const TreeListings&) = delete;

    isolib::ImageLibrary& library() { return library_; }
    // The tree `tree`, kept or listed now; it is handed out once, unless
    // kept again.
    tree_comparison::ComparedTree take(isolib::Tree tree);
    // The tree `tree` where it is kept.
    std::optional<tree_comparison::ComparedTree> take_kept(isolib::Tree tree);
    // Keeps a tree taken (or the shown one, when another is shown in its
    // place), to be taken again.
    void keep(tree_comparison::ComparedTree tree);

private:
    isolib::ImageLibrary& library_;
    std::vector<tree_comparison::ComparedTree> kept_;
};
