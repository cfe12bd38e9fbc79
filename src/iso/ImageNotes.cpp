#include "iso/ImageNotes.h"

#include <QStringList>

namespace image_notes {
namespace {

constexpr qsizetype kPathsShown = 10;

QString folder_of(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A heading and the lines below it, the list cut short when long.
QString section(const QString& heading, const QStringList& lines)
{
    if (lines.isEmpty()) return {};
    QString text = QStringLiteral("\n\n") + heading + QStringLiteral(" (%1):").arg(lines.size());
    for (qsizetype i = 0; i < lines.size() && i < kPathsShown; ++i) text += QStringLiteral("\n  ") + lines[i];
    if (lines.size() > kPathsShown) text += QStringLiteral("\n  ... and %1 more").arg(lines.size() - kPathsShown);
    return text;
}

}  // namespace

QString open_warning(const QList<ImageNote>& notes)
{
    if (notes.isEmpty()) return {};
    QStringList links, specials, renamed, unreadable, other_trees, latin1;
    for (const ImageNote& note : notes) {
        switch (note.kind) {
        case ImageNote::Kind::symbolic_link: links << note.path; break;
        case ImageNote::Kind::special_file: specials << note.path; break;
        case ImageNote::Kind::renamed: renamed << note.path; break;
        case ImageNote::Kind::unreadable: unreadable << note.path + QStringLiteral(": ") + note.detail; break;
        case ImageNote::Kind::other_tree: other_trees << note.detail; break;
        case ImageNote::Kind::latin1_name: latin1 << note.path; break;
        }
    }
    QString text = QStringLiteral("Some entries of this image are not shown as they are recorded.");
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
    text += section(QStringLiteral("Names not recorded in UTF-8 (in another code page), read as Latin-1: no other "
                                   "tree of the image holds them, and a save records them in UTF-8 as shown"),
                    latin1);
    return text;
}

QString line_of(const ImageNote& note)
{
    switch (note.kind) {
    case ImageNote::Kind::symbolic_link:
    case ImageNote::Kind::special_file: return note.path + QStringLiteral(": left out: ") + left_out_kind(note);
    case ImageNote::Kind::renamed: return note.path + QStringLiteral(": shown under a substitute name");
    case ImageNote::Kind::unreadable:
        return note.path + QStringLiteral(": the folder's entries could not be read: ") + note.detail;
    case ImageNote::Kind::other_tree: return note.detail;
    case ImageNote::Kind::latin1_name: return note.path + QStringLiteral(": name not recorded in UTF-8, read as Latin-1");
    }
    return {};
}

QString left_out_kind(const ImageNote& note)
{
    return note.kind == ImageNote::Kind::symbolic_link ? QStringLiteral("symbolic link")
                                                       : QStringLiteral("special file");
}

bool loses_data(const ImageNote& note)
{
    return note.kind == ImageNote::Kind::symbolic_link || note.kind == ImageNote::Kind::special_file ||
           note.kind == ImageNote::Kind::unreadable;
}

QList<ImageNote> within(const QList<ImageNote>& notes, const QSet<QString>& folders)
{
    QList<ImageNote> result;
    for (const ImageNote& note : notes) {
        if (!loses_data(note)) continue;
        const QString& folder = note.kind == ImageNote::Kind::unreadable ? note.path : folder_of(note.path);
        if (folders.contains(folder)) result << note;
    }
    return result;
}

}  // namespace image_notes
