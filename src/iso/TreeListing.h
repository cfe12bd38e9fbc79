// Listing the trees of an opened image: each tree's entries from a folder
// down, with what the listing does not show as recorded (entries left out,
// names shown under substitutes or read as Latin-1, folders that could not
// be read).
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <future>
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
    tree_comparison::ListedTree listed() const { return {tree, entries, notes}; }
};

// Lists `tree` of the image `library` holds from `dir_path` down. Never
// throws: a folder that cannot be read is listed empty and noted.
// `entry_listed` is called for each entry as it is listed.
TreeListing list_tree(isolib::ImageLibrary& library, isolib::Tree tree, const QString& dir_path,
                      const std::function<void()>& entry_listed = {});

// The whole listing of each tree of an opened image, made once. The trees
// named `aside` are listed on a thread of their own, with a library object
// of their own, while the caller lists another with its own library object:
// so more trees cost an open little more time than one. Where the image
// cannot be opened a second time, a tree is listed when it is asked for,
// with the caller's library object.
class TreeListings {
public:
    TreeListings(isolib::ImageLibrary& library, const std::string& image_path, const QList<isolib::Tree>& aside);
    TreeListings(const TreeListings&) = delete;
    TreeListings& operator=(const TreeListings&) = delete;

    // The listing of `tree`; it is handed out once, unless kept again.
    TreeListing take(isolib::Tree tree);
    // Keeps a listing taken, to be taken again.
    void keep(TreeListing listing);

private:
    isolib::ImageLibrary& library_;
    std::future<std::vector<TreeListing>> aside_;
    std::vector<TreeListing> kept_;
};
