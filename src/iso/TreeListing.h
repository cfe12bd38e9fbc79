// Listing the trees of an opened image: each tree's entries from a folder
// down, with what the listing does not show as recorded (entries left out,
// names shown under substitutes or read as Latin-1, folders that could not
// be read); or, for a tree that is only compared with the one shown, what
// the comparison of trees needs of it.
#pragma once

#include <QList>
#include <QString>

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

// The trees of an opened image that are compared with the one shown, each
// listed once. The trees named `aside` are listed on a thread of their own,
// with a library object of their own, while the caller lists another with
// its own library object: so more trees cost an open little more time than
// one. Where the image cannot be opened a second time, a tree is listed when
// it is asked for, with the caller's library object.
class TreeListings {
public:
    TreeListings(isolib::ImageLibrary& library, const std::string& image_path, const QList<isolib::Tree>& aside);
    TreeListings(const TreeListings&) = delete;
    TreeListings& operator=(const TreeListings&) = delete;

    // The tree `tree`; it is handed out once, unless kept again.
    tree_comparison::ComparedTree take(isolib::Tree tree);
    // Keeps a tree taken (or the shown one, when another is shown in its
    // place), to be taken again.
    void keep(tree_comparison::ComparedTree tree);

private:
    isolib::ImageLibrary& library_;
    std::future<std::vector<tree_comparison::ComparedTree>> aside_;
    std::vector<tree_comparison::ComparedTree> kept_;
};
