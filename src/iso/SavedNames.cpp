/*
 * Works out which names the image's trees give to entries and words the differences for the user.
 * renamed_by_save() walks a listing, asks one NamingHandler for the names of each entry that needs
 * them and passes them to renamed_entry(), which compares them with the document name. The
 * resulting records become text through written_as(), renamed_line() and save_warning_section().
 * Names carried over from an opened image take a separate path, from written_as_shown() to
 * shown_names_section(); both sections share the same limit on lines.
 */
#include "iso/SavedNames.h"

#include <QStringList>

#include <algorithm>
#include <functional>

#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"

namespace saved_names {
namespace {

constexpr qsizetype kRenamesShown = 12;

// Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text; "/docs/a.txt" gives
// "a.txt".
QString last_component(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString last_component(const std::string& path) { return last_component(QString::fromStdString(path)); }

// The lines shown of a list of `all` entries, one per line, and the count of
// those left out.
QString listed(const QStringList& shown_lines, qsizetype all)
{
    QString text;
    for (const QString& line : shown_lines) text += QLatin1Char('\n') + line;
    // With 15 entries and 12 lines shown, the last line reads "- ... and 3 more".
    if (all > shown_lines.size()) text += QStringLiteral("\n- ... and %1 more").arg(all - shown_lines.size());
    return text;
}

// The name the entry has in `tree`, when it is written there.
std::optional<QString> written_name(const isolib::AddOptions& names, isolib::Tree tree)
{
    // An unset optional means the entry is not written in that tree. The ISO 9660 path is not
    // optional, so that case gives a name even when the path was left empty.
    switch (tree) {
    case isolib::Tree::rr:
        if (names.rr_name) return QString::fromStdString(*names.rr_name);
        break;
    case isolib::Tree::udf:
        if (names.udf_path) return last_component(*names.udf_path);
        break;
    case isolib::Tree::joliet:
        if (names.joliet_path) return last_component(*names.joliet_path);
        break;
    case isolib::Tree::iso: return last_component(names.iso_path);
    }
    return std::nullopt;
}

}  // namespace

isolib::AddOptions new_entry_names(NamingHandler& naming, const QString& image_path, bool is_dir, bool joliet,
                                   bool rock_ridge, bool udf)
{
    isolib::AddOptions names;
    names.iso_path = naming.get_iso_path(image_path, is_dir).toStdString();
    if (joliet) names.joliet_path = naming.get_joliet_path(image_path, is_dir).toStdString();
    if (udf) names.udf_path = naming.get_udf_path(image_path, is_dir).toStdString();
    // The Rock Ridge name bypasses the naming handler, as it needs no substitute.
    if (rock_ridge) names.rr_name = last_component(image_path).toStdString();
    return names;
}

std::optional<RenamedEntry> renamed_entry(const QString& image_path, const isolib::AddOptions& names)
{
    const QString document_name = last_component(image_path);
    // The trees in use are read back from which names are set, so leaving a name unset counts as
    // that tree being off.
    const isolib::Tree shown =
        handler_support::tree_from_flags(names.udf_path.has_value(), names.joliet_path.has_value(),
                                         names.rr_name.has_value());
    // The shown tree comes first, so its name is reported when both differ, and an entry gives at
    // most one record. Without a UDF name the second round finds nothing; when UDF is itself the
    // shown tree, it only repeats the comparison.
    for (const isolib::Tree tree : {shown, isolib::Tree::udf}) {
        const std::optional<QString> written = written_name(names, tree);
        if (written && *written != document_name) return RenamedEntry{image_path, *written, tree};
    }
    return std::nullopt;
}

QList<RenamedEntry> renamed_by_save(const QList<ListingRecord>& entries, int level, bool joliet, bool rock_ridge,
                                    bool udf)
{
    QList<RenamedEntry> renamed;
    if (rock_ridge) return renamed;
    // Named as the save names them: each folder before its entries, in
    // their names' order, by one naming handler. Each tree is named apart,
    // so only the trees a renamed entry is told of are named: the tree
    // shown, and UDF. The Joliet and UDF trees keep the names of a folder
    // whose names all fit them (a listing names the entries of a folder
    // apart): its entries need no naming.
    NamingHandler naming(level);
    // Rock Ridge has already returned above, so with neither Joliet nor UDF the ISO 9660 names are
    // what a reader sees.
    const bool iso_shown = !joliet && !udf;
    const auto names_kept = [&](const QList<ListingRecord>& folder) {
        // One name that does not fit sends the whole folder through the naming handler, since a
        // substitute may clash with the names beside it. ISO 9660 names get no such shortcut, and
        // an empty folder counts as kept in the other trees.
        return !iso_shown && std::all_of(folder.begin(), folder.end(), [&](const ListingRecord& entry) {
                   const QStringView name = QStringView(entry.path).sliced(entry.path.lastIndexOf(QLatin1Char('/')) + 1);
                   return (!joliet || NamingHandler::fits_joliet(name)) && (!udf || NamingHandler::fits_udf(name));
               });
    };
    // A std::function, because the lambda has to call itself; the recursion goes as deep as the
    // folders nest.
    const std::function<void(const QList<ListingRecord>&)> walk = [&](const QList<ListingRecord>& folder) {
        const bool kept = names_kept(folder);
        // The ordered list holds pointers into `folder`, which must not change during the loop.
        for (const ListingRecord* entry : in_naming_order(folder)) {
            if (!kept) {
                isolib::AddOptions names;
                if (iso_shown) names.iso_path = naming.get_iso_path(entry->path, entry->is_dir).toStdString();
                if (joliet) names.joliet_path = naming.get_joliet_path(entry->path, entry->is_dir).toStdString();
                if (udf) names.udf_path = naming.get_udf_path(entry->path, entry->is_dir).toStdString();
                if (std::optional<RenamedEntry> changed = renamed_entry(entry->path, names)) renamed << *changed;
            }
            // Done for kept folders too: names that fit here say nothing about those further down.
            if (entry->is_dir) walk(entry->children);
        }
    };
    walk(entries);
    return renamed;
}

QString written_as(const RenamedEntry& entry)
{
    return entry_names::printable(entry.written_name) + QStringLiteral(" (its ") +
           handler_support::tree_display_name(entry.tree) + QStringLiteral(" name)");
}

QString entry_line(const QString& path, const QString& what)
{
    // Only the path is escaped here. `what` goes in as it is, so names inside it must be made
    // printable first, as written_as() does.
    return QStringLiteral("- ") + entry_names::printable(path) + QStringLiteral(": ") + what;
}

QString renamed_line(const RenamedEntry& entry)
{
    return entry_line(entry.path, QStringLiteral("written as ") + written_as(entry));
}

QString save_warning_section(const QList<RenamedEntry>& renamed, bool rock_ridge)
{
    if (renamed.isEmpty()) return {};
    QStringList lines;
    // Stops at the limit, while listed() below gets the full count, so the number left out comes
    // out right.
    for (qsizetype i = 0; i < renamed.size() && i < kRenamesShown; ++i) lines << renamed_line(renamed[i]);
    // Rock Ridge is suggested only while it is off. listed() starts each line with a line feed, so
    // the one ending the heading leaves a blank line before the list.
    return QStringLiteral("Some entries were written under other names: the image's trees cannot hold their "
                          "names as they are") +
           (rock_ridge ? QStringLiteral(":\n")
                       : QStringLiteral(" (turning on Rock Ridge in the volume properties keeps them):\n")) +
           listed(lines, renamed.size());
}

std::optional<QString> written_as_shown(const ImageNote& note)
{
    switch (note.kind) {
    case ImageNote::Kind::renamed:
        // With no recorded name in the note, the text leaves that part out rather than quoting
        // nothing.
        if (note.detail.isEmpty()) return QStringLiteral("written under the name shown");
        return QStringLiteral("written under the name shown, recorded as \"") +
               entry_names::printable(note.detail) + QLatin1Char('"');
    case ImageNote::Kind::latin1_name:
    case ImageNote::Kind::other_code_page_name:
        return QStringLiteral("written in UTF-8 as shown, recorded in another code page");
    default: return std::nullopt;
    }
}

QString shown_names_section(const QStringList& lines)
{
    if (lines.isEmpty()) return {};
    // first() must not be asked for more lines than there are, hence the minimum: 5 lines give all
    // 5 and no count, 13 give 12 and "1 more".
    return QStringLiteral("Some names were written as shown, not as the opened image recorded them:\n") +
           listed(lines.first(std::min(lines.size(), kRenamesShown)), lines.size());
}

}  // namespace saved_names
