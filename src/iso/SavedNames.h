// The names a save writes for the entries of the document, and the entries
// whose written name is not their name in the document.
//
// A reopened image shows each entry under the name of its first tree (see
// handler_support::trees_from_flags). Rock Ridge holds the document's names
// as they are; UDF holds them but for names too long for it; Joliet only
// names of up to 64 characters; ISO 9660 only strict upper-case names. A
// name the shown tree changes, and a UDF name the writer shortened, is a
// renamed entry the user is told of, at the save and, when the image's own
// trees cannot keep its names, already when it opens.
#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

#include "iso/Records.h"
#include "iso/Utils.h"
#include "isolib/isolib.h"

// One entry written under a name other than its name in the document.
struct RenamedEntry {
    QString path;          // image path, of document names
    QString written_name;  // the name the entry has in `tree`
    isolib::Tree tree = isolib::Tree::iso;
    friend bool operator==(const RenamedEntry&, const RenamedEntry&) = default;
};

namespace saved_names {

// The entries of one folder in the order a save names them: by their names,
// whatever order they are shown in. Names that clash in a tree are numbered
// in that order, so a saved image saved again is named as it was, though it
// lists its entries in the order of the names it was given.
template <class Entry>
QList<const Entry*> in_naming_order(const QList<Entry>& entries)
{
    QList<const Entry*> ordered;
    ordered.reserve(entries.size());
    for (const Entry& entry : entries) ordered.append(&entry);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Entry* a, const Entry* b) { return a->name < b->name; });
    return ordered;
}

// The names of the entry at `image_path` (document names, "/" first) in
// each tree the flags enable: ISO 9660, Joliet and UDF names from the naming
// handler, the Rock Ridge name as the document has it.
isolib::AddOptions new_entry_names(NamingHandler& naming, const QString& image_path, bool is_dir, bool joliet,
                                   bool rock_ridge, bool udf);

// What an entry written under `names` shows in place of its document name:
// the name of the tree it is shown in, else its shortened UDF name; nothing
// when neither differs.
std::optional<RenamedEntry> renamed_entry(const QString& image_path, const isolib::AddOptions& names);

// Every entry of a listing that a save with the given trees would write
// under another name, in the order the save names them; none when Rock Ridge is on, which
// keeps every name.
QList<RenamedEntry> renamed_by_save(const QList<ListingRecord>& entries, int level, bool joliet, bool rock_ridge,
                                    bool udf);

// "NOTES.TXT (its ISO 9660 name)".
QString written_as(const RenamedEntry& entry);

// One entry of a save's result, "- <path>: <what>", the path shown as the
// open's note shows names: a line feed in it cannot split the list, and no
// control character reaches a terminal.
QString entry_line(const QString& path, const QString& what);

// "- /notes.txt: written as NOTES.TXT (its ISO 9660 name)".
QString renamed_line(const RenamedEntry& entry);

// The part of a save's warning that names the renamed entries (the first
// dozen, then a count); empty when there are none.
QString save_warning_section(const QList<RenamedEntry>& renamed, bool rock_ridge);

// What a save does to the name of an entry of the opened image that the
// open's note `note` is about, when that name is not carried as recorded:
// the entry is written under the name the document shows, a substitute or
// a name of another code page read as Latin-1. Nothing for other notes.
std::optional<QString> written_as_shown(const ImageNote& note);

// The part of a save's warning that names the entries written under the
// names shown in place of their recorded ones (`lines` from entry_line; the
// first dozen, then a count); empty when there are none.
QString shown_names_section(const QStringList& lines);

}  // namespace saved_names
