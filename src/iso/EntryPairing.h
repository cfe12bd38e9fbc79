// The rule by which the entries of one folder in two trees are one entry
// (see TreeComparison.h): one complete matching, shared by the comparisons
// of whole trees and of trees read folder by folder.
//
// Data decides where there is data: files that record one data (where it
// begins), and folders that hold the same data below them, where their
// names agree or derive from one another (NameForms.h); names that do not
// are two entries of one data (links to one file), and entries of other data
// are never one entry. Entries of one name that do not record other data
// are one (a folder is known by its name before what is below it is read).
// Among the entries with no data of their own (empty files, folders with no
// data below them) the pairing is complete: names only guide which goes with
// which, folders of one shape below them first, and what names do not tell
// pairs in order. So an entry is called held by one tree only where that
// tree holds more of its kind than the other.
#pragma once

#include <QStringView>

#include <functional>
#include <vector>

#include "iso/TreeComparison.h"

namespace tree_comparison {

// What is below a folder, in numbers that sum (so that they are the same
// whatever the order of its entries): the data of its files, and the shape
// of its entries (their kinds and sizes). 0 where there is none.
struct Below {
    quint64 data = 0;
    quint64 shape = 0;

    Below& operator+=(const Below& other)
    {
        data += other.data;
        shape += other.shape;
        return *this;
    }
};

// One entry of a folder, as it is compared.
struct Candidate {
    QStringView name;
    ComparedEntry::Kind kind = ComparedEntry::Kind::left_out;
    quint64 size = 0;     // a file's
    quint64 data_at = 0;  // a file's data in the image; 0 where not known
    Below below;          // a folder's, where `described`
    bool described = false;
    bool substitute = false;
    qsizetype source = -1;  // where its side keeps it
    qsizetype pair = -1;    // its twin on the other side

    bool has_data() const { return kind == ComparedEntry::Kind::file && data_at != 0; }
};

using Candidates = std::vector<Candidate>;

// What an entry adds to the folder that holds it: a file its data and its
// size; a folder (what is below it being `inside`) what is below it, and
// that it is a folder of that shape.
Below file_below(quint64 data_at, quint64 size);
Below folder_below(const Below& inside);

// Fills in what is below a folder whose entries were not read with it.
using DescribeFolder = std::function<void(Candidate& folder)>;

// Pairs the entries of one folder in two trees (`held` may hold entries left
// out of its listing: each is held under its name, whatever it is). Where
// `names_made_by_rules`, an empty file of `wanted` is also paired with the
// folder of `held` its name is made from, the record a folder moved for
// depth leaves in its place. `describe_wanted` is asked of the folders of
// `wanted` that are not described, where names alone do not pair them.
void pair_entries(Candidates& wanted, Candidates& held, bool names_made_by_rules,
                  const DescribeFolder& describe_wanted = {});

}  // namespace tree_comparison
