#include "app/logging/LogFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the folder and its missing parents when nothing exists at the path.
// Returns the error text when that fails.
std::optional<QString> make_when_missing(const QString& folder)
{
    if (QFileInfo::exists(folder)) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error) return QString::fromLocal8Bit(error.message().c_str()) + QStringLiteral(": '") + folder + "'";
    return std::nullopt;
}

// The fall-back lies in the shared /tmp: use it only when it is a real
// folder (not a link) of this user that nobody else may write into.
bool is_private_folder(const QString& folder)
{
    struct stat info {};
    if (lstat(QFile::encodeName(folder).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool make_private_folder(const QString& folder)
{
    if (mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) return false;
    return is_private_folder(folder);
}

}  // namespace

LogFolderChoice choose_log_folder(const QString& user_folder, const QString& fallback_root, const QString& app_name)
{
    const std::optional<QString> error = make_when_missing(user_folder);
    if (!error) return {user_folder, std::nullopt};

    const QString named_fallback = QDir(fallback_root).filePath(app_name);
    if (make_private_folder(named_fallback)) return {named_fallback, error};
    return {fallback_root, error};
}
