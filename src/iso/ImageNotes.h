// What the user is told about the entries of an opened image that the
// document does not hold as they are recorded (see ImageNote): one warning
// when the image opens, one line each for the headless driver, and which of
// them an extraction or a save of part of the document concerns.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "iso/Records.h"
#include "isolib/isolib.h"

namespace image_notes {

// The one warning an open gives, every kind of note in a list of its own
// (a long list shows its first paths and a count of the rest); empty when
// there is nothing to tell.
QString open_warning(const QList<ImageNote>& notes);

// One note on one line: "/a/link: left out: symbolic link".
QString line_of(const ImageNote& note);

// What an entry left out of the document is: "symbolic link", "special file"
// or, for one only other trees hold, what it is and where it is.
QString left_out_kind(const ImageNote& note);

// A left-out entry in the lists of entries not written: "/a/link (symbolic link)".
QString skipped_line(const ImageNote& note);

// "the Joliet tree", "the UDF and Joliet trees".
QString named_trees(const QList<isolib::Tree>& trees);

// An entry that only trees not shown hold, as their notes tell it.
struct HeldElsewhere {
    bool is_dir = false;
    qint64 entries_in_folder = 0;  // a folder's
    quint64 size = 0;              // a file's
    // What the tree shown holds under its name in its place, where it holds
    // anything there.
    enum class Shown { nothing, file, folder } shown = Shown::nothing;
};

// The detail of a note on an entry only `trees` hold: "only in the UDF and
// Joliet trees", "a folder of 3 entries, only in the Joliet tree"; where the
// tree shown holds another entry under its name, what the trees record
// there: "other data of 12 bytes that the Joliet tree records under this
// name".
QString only_in_trees_detail(const HeldElsewhere& entry, const QList<isolib::Tree>& trees);

// The note an open gives of a damage of the image's own structures
// (isolib::ImageDamage): what is damaged and what it costs. `rock_ridge`:
// the image is known to hold Rock Ridge names.
ImageNote damaged_tree_note(const isolib::ImageDamage& damage, bool rock_ridge);

// True for the notes of entries whose data no extraction or save can carry:
// links, special files, folders that could not be read and entries only the
// trees not shown hold.
bool loses_data(const ImageNote& note);

// The notes that lose data within the folders `folders` (image paths, "/"
// for the root): left-out entries that lie directly in one of them, and
// unreadable folders that are one of them.
QList<ImageNote> within(const QList<ImageNote>& notes, const QSet<QString>& folders);

}  // namespace image_notes
