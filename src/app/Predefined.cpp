/*
 * Finds the version text and builds the website address that carries it. Both constants are filled
 * during static initialisation, so the file is looked up and read before main() starts.
 */
#include "app/Predefined.h"

#include "app/platform/ExecutableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {
// Has to stay above VERSION: the initialisers here run from top to bottom, and get_version() may
// return this value.
const QString kDefaultVersion = QStringLiteral("3.2.3");
}  // namespace

QString os_type_value(OSType os)
{
    switch (os) {
    case OSType::WIN32: return QStringLiteral("win32");
    case OSType::MACOS: return QStringLiteral("macos");
    case OSType::LINUX: return QStringLiteral("linux");
    case OSType::NONE: break;
    }
    return QStringLiteral("none");
}

namespace Predefined {

QString version_in_folder(const QString& folder)
{
    if (folder.isEmpty()) return kDefaultVersion;
    const QString path = QDir(folder).filePath(QStringLiteral("version.txt"));
    if (!QFileInfo::exists(path)) return kDefaultVersion;

    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return kDefaultVersion;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return kDefaultVersion;

    // Stateless makes a character cut off at the end of the file an error too, so such a file
    // gives the default version.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError()) return kDefaultVersion;
    // An empty or blank file gives an empty version, not the default.
    return text.trimmed();
}

QString get_version()
{
    return version_in_folder(platform::executable_folder());
}

const QString VERSION = get_version();
// Needs VERSION filled first; with the default the address ends in "?source=app&version=3.2.3".
const QString WEBSITE_WITH_PARAM = WEBSITE + QStringLiteral("?source=app&version=") + VERSION;

}  // namespace Predefined
