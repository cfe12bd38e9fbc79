// The folders an extraction writes into: its target, opened by the path the
// user chose, and the folders below it, each opened (and made where
// missing) in its parent, so that no link below the target is ever
// followed. Every file is written through such a descriptor, never by its
// path. A few are kept open, each handed out again only while its path
// still leads to it.
#pragma once

#include <QString>

#include <memory>

#include "iso/CachedFolder.h"
#include "iso/UniqueFd.h"

class TargetFolders {
public:
    explicit TargetFolders(QString target_dir);

    // The open folder `folder` (the target or a folder below it), made when
    // missing. Throws std::runtime_error.
    int open(const QString& folder);
    // Keeps `fd` as the folder at `path`, as open() would have opened it.
    void keep(const QString& path, std::shared_ptr<const safe_files::UniqueFd> fd);
    // The folder kept under `path`, not asking whether the path still leads
    // to it (CachedFolder::share); null when none is kept.
    std::shared_ptr<const safe_files::UniqueFd> share(const QString& path) const;
    // Lets go of every folder.
    void clear();
    // The target folder's path.
    const QString& target() const { return target_; }

private:
    const QString target_;
    safe_files::CachedFolder kept_;
};
