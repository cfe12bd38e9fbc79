// The choice of the folder that receives app.log.
#pragma once

#include <QString>

#include <optional>

struct LogFolderChoice {
    QString folder;
    // Why the user's log folder could not be made, when a fall-back is used.
    std::optional<QString> first_error;
};

// The user's log folder, made with its missing parents when nothing is there
// (an existing entry is taken as it is). When it cannot be made: the folder
// <fallback_root>/<app_name>, made when missing; when that cannot be made or
// is not a private folder of this user: fallback_root itself.
LogFolderChoice choose_log_folder(const QString& user_folder, const QString& fallback_root, const QString& app_name);
