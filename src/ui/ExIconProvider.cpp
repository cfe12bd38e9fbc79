#include "ui/ExIconProvider.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>

namespace {

// Outside a desktop session Qt knows no icon theme, or only "hicolor", which
// holds no file-type icons, and may not look on disk at all. Then look where
// the desktop keeps its themes and let the default desktop theme answer
// what the current one lacks.
void use_desktop_icon_themes()
{
#if defined(Q_OS_LINUX)
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList found = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                            QStandardPaths::LocateDirectory);
        for (const QString& dir : found)
            if (!paths.contains(dir)) paths << dir;
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
        const QString fallback = QIcon::fallbackThemeName();
        if (fallback.isEmpty() || fallback == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)done;
#endif
}

QIcon generic_file_icon()
{
    return QFileIconProvider().icon(QAbstractFileIconProvider::File);
}

// The icon theme's icon for a MIME type: its own icon, else its generic one.
QIcon theme_icon_of(const QMimeType& type)
{
    if (!type.isValid() || type.isDefault()) return {};
    use_desktop_icon_themes();
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    return icon;
}

// An entry of the image is named without a folder; a file added from disk
// comes with its absolute path.
bool names_local_file(const QFileInfo& info)
{
    return info.isAbsolute() && info.exists();
}

}  // namespace

QIcon get_icon_for_extension(const QString& ext)
{
    if (ext.isEmpty()) return generic_file_icon();
    // Matching by name only: the probe name never reaches the file system.
    const QMimeType type = QMimeDatabase().mimeTypeForFile("file." + ext, QMimeDatabase::MatchExtension);
    const QIcon icon = theme_icon_of(type);
    return icon.isNull() ? generic_file_icon() : icon;
}

QString ExIconProvider::extension_key(const QFileInfo& info)
{
    return info.suffix().section(';', 0, 0).toLower();
}

QIcon ExIconProvider::icon(const QFileInfo& info) const
{
    if (names_local_file(info)) return QFileIconProvider::icon(info);

    const QString key = extension_key(info);
    if (const auto cached = ext_icon_cache.constFind(key); cached != ext_icon_cache.constEnd()) return *cached;
    const QIcon made = get_icon_for_extension(key);
    ext_icon_cache.insert(key, made);
    return made;
}
