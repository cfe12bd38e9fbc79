// Opening the folders of extracted entries without ever leaving the target
// folder: below a folder that the caller named, every folder is opened (and
// made) relative to its parent's descriptor, and a symbolic link that
// already stands at a name is never followed.
//
// The rest of the safe writing: CachedFolder (folders kept open between
// uses), PendingFile and PendingFolder (files and folders that appear only
// when complete), FileDataCopy (the data itself).
#pragma once

#include <QString>

#include "iso/UniqueFd.h"

namespace safe_files {

// The folder at `path`, made with every missing folder above it; an
// existing folder is used as it is. The path is the caller's own choice, so
// links on it are followed, each only where the kernel's guard for shared
// folders would follow it (isolib/path_walk.h). Throws std::runtime_error.
UniqueFd open_folder(const QString& path);

// The sub-folder `name` of the folder `parent`, made when missing. A link or
// a file standing at that name is an error. `shown_path` names it in errors.
UniqueFd open_subfolder(int parent, const QString& name, const QString& shown_path);

// The folder `folder`, which is `base` or lies below it: `base` is opened as
// open_folder() does, every piece below it with open_subfolder(), so no link
// below `base` is ever followed. Missing folders are made.
UniqueFd open_folder_below(const QString& base, const QString& folder);

// The folder `name` in the folder `at`, never through a link; -1 (errno
// set) when no folder stands there.
int open_directory(int at, const char* name);

}  // namespace safe_files
