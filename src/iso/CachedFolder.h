// A few folders kept open between uses, by the paths they were opened by.
#pragma once

#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "iso/UniqueFd.h"

namespace safe_files {

// A folder is handed out again only while its path still leads to it
// (device and inode): a folder moved or replaced in between is opened anew.
// The least used goes when a new one comes.
class CachedFolder {
public:
    // The descriptor when the cache holds `path` and the path still leads to
    // it; -1 otherwise.
    int reuse(const QString& path);
    // Keeps `fd` as the folder at `path` and returns it.
    int keep(const QString& path, UniqueFd fd);
    int keep(const QString& path, std::shared_ptr<const UniqueFd> fd);
    // The folder held under `path`, without asking whether the path still
    // leads to it, for a user that may outlive the cache's hold on it and
    // checks with reuse() before it relies on what it wrote there; null when
    // the cache holds no such path.
    std::shared_ptr<const UniqueFd> share(const QString& path) const;
    void clear() { held_.clear(); }

private:
    static constexpr std::size_t kFolders = 8;
    struct Held {
        QString path;
        std::string path_bytes;  // path as the system takes it
        std::shared_ptr<const UniqueFd> fd;
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::vector<Held> held_;  // the one used last first
};

}  // namespace safe_files
