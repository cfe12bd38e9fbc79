/*
 * Builds and splits paths as plain text, without looking at the disk.
 */
#include "commands/PathRules.h"

namespace path_rules {

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
QString last_component(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString child_key(const QString& parent_key, const QString& name)
{
    // The root marker ends in a slash itself: joined below, "docs" would become "///docs" instead
    // of "/docs".
    if (parent_key == QLatin1String("///")) return QLatin1Char('/') + name;
    QString key = parent_key.endsWith(QLatin1Char('/')) ? parent_key + name : parent_key + QLatin1Char('/') + name;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!key.startsWith(QLatin1Char('/'))) key.prepend(QLatin1Char('/'));
    return key;
}

QString with_iso_suffix(const QString& path)
{
    if (path.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive)) return path;
    return path + QLatin1String(".iso");
}

}  // namespace path_rules
