// The rule by which entries of two trees are one entry: paired by the data
// they record, names only guiding (see TreeComparison.h). Shared by the
// comparisons of whole trees and of trees read folder by folder.
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

#include "iso/TreeComparison.h"

namespace tree_comparison {

// One entry of a folder, as it is compared.
struct Candidate {
    QStringView name;
    ComparedEntry::Kind kind = ComparedEntry::Kind::left_out;
    quint64 size = 0;      // a file's
    quint64 data_at = 0;   // a file's data in the image; 0 where not known
    quint64 contents = 0;  // a folder's: the data of the files it holds (see data_mark); 0 where it holds none
    bool substitute = false;
    qsizetype source = -1;  // where its side keeps it
    qsizetype pair = -1;    // its twin on the other side

    bool has_data() const { return kind == ComparedEntry::Kind::file && data_at != 0; }
};

using Candidates = std::vector<Candidate>;

// The data of a file, in one number that sums (so that a folder's is the
// same in any order); never 0.
quint64 data_mark(quint64 data_at, quint64 size);

// The form a writer gives `name` in a tree that cannot hold some of its
// characters: each of * / : ; ? \, each control character and each
// character beyond 16 bits recorded as "_".
QString written_form(QStringView name);

// The name the rules of ISO 9660 names make of `name`, as far as writers
// agree on them: upper case, "_" for every character but letters, digits and
// the last dot (a run of them as one).
QString name_by_rules(QStringView name);
// True when two names made by those rules are one name, or one is the other
// cut short.
bool names_by_rules_agree(QStringView a, QStringView b);

// Pairs the entries of one folder in two trees that are sure to be the same
// entry: files of the same data; then entries of the same name whose data is
// not known on both sides (what one tree leaves out is held under its name
// whatever it is).
void pair_surely(Candidates& wanted, Candidates& held, bool names_made_by_rules);
// Then the others: folders by the data of the files they hold (before any
// guess by name); entries alike by a name in another form; where names are
// made by rules, the empty record that stands for a folder moved elsewhere
// with that folder. A substitute is paired by what it is.
void pair_the_rest(Candidates& wanted, Candidates& held, bool names_made_by_rules);
// Both.
void pair_entries(Candidates& wanted, Candidates& held, bool names_made_by_rules);

}  // namespace tree_comparison
