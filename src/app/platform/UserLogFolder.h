// The user's folder for this program's logs.
#pragma once

#include <QString>

namespace platform {

// The user's home folder: HOME, else the account's home directory.
QString home_folder();

// macOS: ~/Library/Logs/com.sandrel.vardex.
// Linux and others: $XDG_STATE_HOME (when set to an absolute path, else
// ~/.local/state) + /com.sandrel.vardex.
QString user_log_folder();

}  // namespace platform
