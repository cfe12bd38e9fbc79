// File icons for the document's items.
//
// A local file (an entry added from disk, given by its absolute path) gets
// Qt's own icon for that file. A bare name (an entry of the opened image) is
// never looked up on the local disk: it gets the desktop's icon for its
// extension, from the MIME database and the icon theme, falling back to Qt's
// generic file icon, and that icon is cached per extension.
//
// Folders are not asked for here; callers use the style's folder icon.
#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>

class ExIconProvider : public QFileIconProvider {
public:
    ExIconProvider() = default;

    QIcon icon(const QFileInfo& info) const override;
    using QFileIconProvider::icon;

    // How many extensions have an icon in the cache.
    qsizetype cached_extensions() const { return ext_icon_cache.size(); }

    // The cache key of a name: its suffix up to any ";" (the ISO 9660 file
    // version), lower-cased. README.TXT;1 gives "txt", a name without a dot "".
    static QString extension_key(const QFileInfo& info);

private:
    mutable QHash<QString, QIcon> ext_icon_cache;
};

// The desktop's icon for files with this extension (without the dot), or
// Qt's generic file icon when there is none; never a null icon for an empty
// extension.
QIcon get_icon_for_extension(const QString& ext);
