/*
 * Turns the notes gathered while an image is opened into the sentences a user reads.
 * open_warning() sorts all notes into lists by kind and joins them into one text, while line_of()
 * and skipped_line() word a single note. damaged_tree_note() and only_in_trees_detail() work at
 * the other end: they make the detail text that the notes carry and that the wording functions
 * later print as it is. loses_data() and within() pick out the notes that matter to a save of
 * given folders. The functions keep no state between calls.
 */
#include "iso/ImageNotes.h"

#include "iso/CountText.h"
#include "iso/EntryNames.h"
#include "iso/HandlerSupport.h"

#include <QStringList>

namespace image_notes {
namespace {

// The most lines a section lists: of 15 paths, 12 are written, followed by "... and 3 more".
constexpr qsizetype kPathsShown = 12;

// The parent of a path: "/a/b" gives "/a". An entry of the root, such as "/a", has its last slash
// at 0, and a text without a slash gives -1; both yield "/" instead of an empty path.
QString folder_of(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Paths and names come from the image: a newline or an escape character in
// them must not break the text.
QString shown(const QString& text)
{
    return entry_names::printable(text);
}

// "/a/b_c (recorded as "b/c")", and `then`: made in one piece, as an image
// may show tens of thousands of names under substitutes.
QString substitute_line(const ImageNote& note, QStringView then = {})
{
    const QString path = shown(note.path);
    const QString recorded = note.detail.isEmpty() ? QString() : shown(note.detail);
    QString line;
    // The fixed text around the recorded name takes 17 characters, so the 20 reserved for it let
    // the line be built with a single allocation.
    line.reserve(path.size() + recorded.size() + 20 + then.size());
    line += path;
    if (!note.detail.isEmpty()) {
        line += u" (recorded as \"";
        line += recorded;
        line += u"\")";
    }
    line += then;
    return line;
}

// A heading and the lines below it, the list cut short when long.
QString section(const QString& heading, const QStringList& lines)
{
    // No lines means no heading either, so open_warning() can add every section without checking
    // its list first.
    if (lines.isEmpty()) return {};
    QString text = QStringLiteral("\n\n") + heading + QStringLiteral(" (%1):").arg(lines.size());
    for (qsizetype i = 0; i < lines.size() && i < kPathsShown; ++i) text += QStringLiteral("\n  ") + lines[i];
    if (lines.size() > kPathsShown) text += QStringLiteral("\n  ... and %1 more").arg(lines.size() - kPathsShown);
    return text;
}

}  // namespace

// Builds the whole warning shown at open, in a fixed order of sections whatever the order of the
// notes. No notes give an empty text.
QString open_warning(const QList<ImageNote>& notes)
{
    if (notes.isEmpty()) return {};
    QStringList links, specials, renamed, unreadable, other_trees, latin1, latin1_elsewhere, other_code_page,
        renamed_by_save, only_elsewhere, unreadable_files, boot, damages, read_otherwise;
    for (const ImageNote& note : notes) {
        switch (note.kind) {
        case ImageNote::Kind::symbolic_link: links << shown(note.path); break;
        case ImageNote::Kind::special_file: specials << shown(note.path); break;
        case ImageNote::Kind::renamed: renamed << substitute_line(note); break;
        case ImageNote::Kind::unreadable: unreadable << shown(note.path) + QStringLiteral(": ") + note.detail; break;
        case ImageNote::Kind::other_tree: other_trees << note.detail; break;
        case ImageNote::Kind::latin1_name:
            // The detail of such a note names the other trees that record the name the same way.
            // It is empty when there are none, and the two cases go to different sections because
            // the advice differs.
            if (note.detail.isEmpty()) latin1 << shown(note.path);
            else latin1_elsewhere << shown(note.path) + QStringLiteral(" (as in ") + note.detail + QLatin1Char(')');
            break;
        case ImageNote::Kind::other_code_page_name: other_code_page << shown(note.path); break;
        case ImageNote::Kind::renamed_by_save:
            renamed_by_save << shown(note.path) + QStringLiteral(": saved as ") + shown(note.detail);
            break;
        case ImageNote::Kind::unreadable_file:
            unreadable_files << shown(note.path) + QStringLiteral(": ") + shown(note.detail);
            break;
        case ImageNote::Kind::only_in_other_trees:
            only_elsewhere << shown(note.path) + QStringLiteral(" (") + note.detail + QLatin1Char(')');
            break;
        case ImageNote::Kind::boot_record: boot << line_of(note); break;
        case ImageNote::Kind::damaged_tree: damages << note.detail; break;
        case ImageNote::Kind::read_otherwise: read_otherwise << line_of(note); break;
        }
    }
    // Names that only a save would change, files that cannot be read and files read otherwise are shown as
    // they are recorded; a boot record and a damaged tree are no entries.
    QString text;
    // Each note lands in exactly one list, so the comparison asks whether a note of some other
    // kind exists. With one symbolic link, one boot record and one damaged tree, 3 > 2 and the
    // sentence is written; without the link, 2 > 2 fails. A new kind that leaves entries shown as
    // recorded has to be added to this sum.
    if (notes.size() >
        renamed_by_save.size() + unreadable_files.size() + boot.size() + damages.size() + read_otherwise.size())
        text = QStringLiteral("Some entries of this image are not shown as they are recorded.");
    // Damages and the choice of tree are full sentences already, so they stand as paragraphs of
    // their own, with no heading, count or limit of 12.
    for (const QString& detail : damages) text += QStringLiteral("\n\n") + detail;
    for (const QString& detail : other_trees) text += QStringLiteral("\n\n") + detail;
    text += section(QStringLiteral("Symbolic links, left out: links are never made from an image, and a save "
                                   "does not keep them"),
                    links);
    text += section(QStringLiteral("FIFOs, devices and sockets, left out: they hold no data, and a save does not "
                                   "keep them"),
                    specials);
    text += section(QStringLiteral("Shown under substitute names: their recorded names cannot stand in a path, "
                                   "or another entry of the folder has the same name"),
                    renamed);
    text += section(QStringLiteral("Folders whose entries could not be read, shown empty: a save does not keep "
                                   "their entries"),
                    unreadable);
    text += section(QStringLiteral("Entries not shown, as only other trees of the image hold them: a save does "
                                   "not keep them"),
                    only_elsewhere);
    text += section(QStringLiteral("Names not recorded in UTF-8 (in another code page), read as Latin-1: no other "
                                   "tree of the image holds them, and a save records them in UTF-8 as shown"),
                    latin1);
    text += section(QStringLiteral("Names not recorded in UTF-8 (in another code page), read as Latin-1, as another "
                                   "tree of the image records them too: a save records them in UTF-8 as shown"),
                    latin1_elsewhere);
    text += section(QStringLiteral("Rock Ridge names not recorded in UTF-8 (in another code page), shown as another "
                                   "tree of the image records them: a save records them in UTF-8 as shown"),
                    other_code_page);
    text += section(QStringLiteral("Names a save with this image's trees cannot keep, so it writes other names; "
                                   "turning on Rock Ridge in the volume properties keeps them"),
                    renamed_by_save);
    text += section(QStringLiteral("Files that cannot be read: extracting them fails, and so does a save while "
                                   "the image holds them"),
                    unreadable_files);
    text += section(QStringLiteral("Files whose own record cannot tell how to read them (it cannot be read, or "
                                   "runs past the end of the image), read as told here"),
                    read_otherwise);
    for (const QString& line : boot) text += QStringLiteral("\n\n") + line;
    // Every part begins with two line breaks. When the opening sentence was not written, the first
    // part starts the text and its two breaks are cut off.
    if (text.startsWith(QLatin1Char('\n'))) text.remove(0, 2);
    return text;
}

// Words one note as a line that stands alone, without a section heading to explain it, so each
// kind carries its own explanation. open_warning() also uses it for boot records and files read
// otherwise.
QString line_of(const ImageNote& note)
{
    switch (note.kind) {
    case ImageNote::Kind::symbolic_link:
    case ImageNote::Kind::special_file: return shown(note.path) + QStringLiteral(": left out: ") + left_out_kind(note);
    case ImageNote::Kind::renamed: return substitute_line(note, u": shown under a substitute name");
    case ImageNote::Kind::unreadable:
        return shown(note.path) + QStringLiteral(": the folder's entries could not be read: ") + note.detail;
    case ImageNote::Kind::other_tree: return note.detail;
    case ImageNote::Kind::latin1_name:
        return shown(note.path) + QStringLiteral(": name not recorded in UTF-8, read as Latin-1") +
               (note.detail.isEmpty() ? QString() : QStringLiteral(", as in ") + note.detail);
    case ImageNote::Kind::other_code_page_name:
        return shown(note.path) +
               QStringLiteral(": Rock Ridge name not recorded in UTF-8, shown as another tree of the image records it");
    case ImageNote::Kind::renamed_by_save:
        return shown(note.path) + QStringLiteral(": a save with this image's trees writes it as ") +
               shown(note.detail) + QStringLiteral("; turning on Rock Ridge keeps the name");
    case ImageNote::Kind::unreadable_file:
        return shown(note.path) + QStringLiteral(": cannot be read: ") + shown(note.detail);
    case ImageNote::Kind::only_in_other_trees: return shown(note.path) + QStringLiteral(": not shown: ") + note.detail;
    case ImageNote::Kind::boot_record:
        return QStringLiteral("This image boots (it holds an El Torito boot record): a save does not keep the boot "
                              "record, and the saved image does not boot.");
    case ImageNote::Kind::damaged_tree: return note.detail;
    case ImageNote::Kind::read_otherwise: return shown(note.path) + QStringLiteral(": ") + shown(note.detail);
    }
    // Reached only by a kind that the switch does not name, which then gives an empty line.
    return {};
}

// Words the damage of a tree's root for the user. `rock_ridge` tells whether Rock Ridge was found
// in the image, which changes both the names affected and the advice about saving.
ImageNote damaged_tree_note(const isolib::ImageDamage& damage, bool rock_ridge)
{
    const QString what = shown(QString::fromStdString(damage.what));
    QString text;
    // The UDF text does not look at `recovered`: the path table that the other texts speak of
    // belongs to the ISO 9660 and Joliet structures.
    if (damage.tree == isolib::Tree::udf) {
        text = QStringLiteral("The UDF tree of this image cannot be read (%1): the image is read through its other "
                              "trees, and a save writes no UDF tree unless UDF is turned on in the volume properties.")
                   .arg(what);
    } else {
        const QString tree = handler_support::tree_display_name(damage.tree);
        // The Rock Ridge names are read from the ISO 9660 records.
        const QString names = damage.tree == isolib::Tree::iso && rock_ridge ? QStringLiteral("ISO 9660 and Rock Ridge")
                                                                              : tree;
        text = QStringLiteral("The %1 root record of this image is damaged (%2)").arg(tree, what);
        if (damage.recovered)
            text += QStringLiteral(": its root folder was found through the path table, and the %1 names are read "
                                   "from there.")
                        .arg(names);
        else if (damage.tree == isolib::Tree::iso && !rock_ridge)
            text += QStringLiteral(", and the path table leads to no root folder either: its ISO 9660 names cannot "
                                   "be read, nor whether it holds Rock Ridge names, so a save writes none unless "
                                   "Rock Ridge is turned on in the volume properties.");
        else
            text += QStringLiteral(", and the path table leads to no root folder either: its %1 names cannot be "
                                   "read.")
                        .arg(names);
    }
    // The damage concerns a whole tree and no single entry, so the note is placed at the root.
    return {ImageNote::Kind::damaged_tree, QStringLiteral("/"), text};
}

QString left_out_kind(const ImageNote& note)
{
    switch (note.kind) {
    case ImageNote::Kind::symbolic_link: return QStringLiteral("symbolic link");
    // The detail made by only_in_trees_detail() already says what the entry is and where it is
    // held, so it serves as the kind.
    case ImageNote::Kind::only_in_other_trees: return note.detail;
    default: return QStringLiteral("special file");
    }
}

QString skipped_line(const ImageNote& note)
{
    return shown(note.path) + QStringLiteral(" (") + left_out_kind(note) + QLatin1Char(')');
}

// Joins the names as running text: one tree gives "the A tree", three give "the A, B and C trees".
// The list must hold at least one tree for the phrase to make sense.
QString named_trees(const QList<isolib::Tree>& trees)
{
    QStringList names;
    for (const isolib::Tree tree : trees) names << handler_support::tree_display_name(tree);
    if (names.size() < 2) return QStringLiteral("the ") + names.join(QString()) + QStringLiteral(" tree");
    // Taking the last name off first leaves the others to be joined by commas, with "and" placed
    // before the last.
    const QString last = names.takeLast();
    return QStringLiteral("the ") + names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last +
           QStringLiteral(" trees");
}

// Describes an entry the shown tree lacks, in a phrase that fits between brackets or after a
// colon. It has two forms: "only in" the trees when nothing is shown at that path, and "that the
// trees record under this name" when another entry stands there.
QString only_in_trees_detail(const HeldElsewhere& entry, const QList<isolib::Tree>& trees)
{
    QString what;
    // A file leaves `what` empty here; the first form then begins directly with "only in", and the
    // second fills it in below.
    if (entry.is_dir && entry.entries_in_folder == 0) what = QStringLiteral("an empty folder");
    else if (entry.is_dir) what = QStringLiteral("a folder of %1").arg(entry_count_text(entry.entries_in_folder));
    if (entry.shown == HeldElsewhere::Shown::nothing)
        return what.isEmpty() ? QStringLiteral("only in ") + named_trees(trees)
                              : what + QStringLiteral(", only in ") + named_trees(trees);
    // Another entry is shown under the name: this one is another version of it.
    if (!entry.is_dir) {
        const QString bytes = count_text(qint64(entry.size), QStringLiteral("byte"), QStringLiteral("bytes"));
        // Against a shown folder the entry differs by being a file at all, so its size is given
        // even at 0 bytes. Against a shown file only the content differs, which "an empty file" or
        // "other data of" tells.
        if (entry.shown == HeldElsewhere::Shown::folder) what = QStringLiteral("a file of ") + bytes;
        else if (entry.size == 0) what = QStringLiteral("an empty file");
        else what = QStringLiteral("other data of ") + bytes;
    }
    // The verb follows the number of trees: one tree "records", several trees "record".
    const QString records = trees.size() > 1 ? QStringLiteral(" record") : QStringLiteral(" records");
    return what + QStringLiteral(" that ") + named_trees(trees) + records + QStringLiteral(" under this name");
}

// The kinds whose entries a save does not carry over. Entries under a substitute or re-encoded
// name are still saved, so they do not count, and boot records and damaged trees are not entries.
bool loses_data(const ImageNote& note)
{
    return note.kind == ImageNote::Kind::symbolic_link || note.kind == ImageNote::Kind::special_file ||
           note.kind == ImageNote::Kind::unreadable || note.kind == ImageNote::Kind::only_in_other_trees;
}

// Picks the notes that tell of lost entries directly in one of `folders`, in their original order.
// Folders below are not implied: with only "/a" in the set, a link "/a/x" is taken and a link
// "/a/b/y" is not.
QList<ImageNote> within(const QList<ImageNote>& notes, const QSet<QString>& folders)
{
    QList<ImageNote> result;
    for (const ImageNote& note : notes) {
        if (!loses_data(note)) continue;
        // An unreadable note carries the path of the folder whose entries are lost, so it is
        // matched by that path itself; the other kinds carry the path of the lost entry and are
        // matched by its parent. The reference keeps the temporary string alive until the end of
        // the loop body.
        const QString& folder = note.kind == ImageNote::Kind::unreadable ? note.path : folder_of(note.path);
        if (folders.contains(folder)) result << note;
    }
    return result;
}

}  // namespace image_notes
