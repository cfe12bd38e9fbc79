/*
 * Sorts links into web addresses and files inside a given folder.
 */
#include "ui/LinkPolicy.h"

#include <QDir>
#include <QFileInfo>

bool is_web_link(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool is_file_inside_folder(const QUrl& url, const QString& folder)
{
    if (!url.isValid() || !url.isLocalFile()) return false;
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (file.isEmpty() || root.isEmpty()) return false;
    // The added slash keeps out a sibling folder: with root /app/help, /app/help/a.html passes and
    // /app/help2/a.html does not.
    return file.startsWith(QDir(root).absolutePath() + '/');
}
