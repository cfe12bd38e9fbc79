/*
 * Composes the log folder's path from environment variables, falling back on the account database
 * and then on "/" when no home is known. Nothing is created on disk.
 */
#include "app/platform/UserLogFolder.h"

#include "app/Predefined.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {
const QString kBundleIdentifier = QStringLiteral("com.sandrel.vardex");

QString environment_path(const char* name)
{
    // Unset and empty variables both give an empty string, so isEmpty() covers both.
    const char* value = std::getenv(name);
    return value ? QFile::decodeName(value) : QString();
}
}  // namespace

QString home_folder()
{
    const QString home = environment_path("HOME");
    if (!home.isEmpty()) return home;
    if (const passwd* account = getpwuid(getuid()); account && account->pw_dir) {
        return QFile::decodeName(account->pw_dir);
    }
    return QDir::rootPath();
}

QString user_log_folder()
{
    if constexpr (Predefined::OS == OSType::MACOS) {
        return QDir(home_folder()).filePath(QStringLiteral("Library/Logs/") + kBundleIdentifier);
    }
    QString state_home = environment_path("XDG_STATE_HOME");
    // An empty string is not absolute, so an unset variable falls back like a relative one.
    if (!QDir::isAbsolutePath(state_home)) state_home = QDir(home_folder()).filePath(QStringLiteral(".local/state"));
    return QDir(state_home).filePath(kBundleIdentifier);
}

}  // namespace platform
