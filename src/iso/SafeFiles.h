// Writing extracted entries to disk without ever leaving the target folder:
// below a folder that the caller named, every folder and file is made
// relative to its parent's descriptor, and a symbolic link that already
// stands at a name is never followed. Files appear only when complete.
#pragma once

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace safe_files {

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

// The folder at `path`, made with every missing folder above it; an
// existing folder is used as it is. The path is the caller's own choice, so
// links on it are followed. Throws std::runtime_error.
UniqueFd open_folder(const QString& path);

// The sub-folder `name` of the folder `parent`, made when missing. A link or
// a file standing at that name is an error. `shown_path` names it in errors.
UniqueFd open_subfolder(int parent, const QString& name, const QString& shown_path);

// The folder `folder`, which is `base` or lies below it: `base` is opened as
// open_folder() does, every piece below it with open_subfolder(), so no link
// below `base` is ever followed. Missing folders are made.
UniqueFd open_folder_below(const QString& base, const QString& folder);

// A folder kept open between uses under the path it was opened by. It is
// handed out again only while that path still leads to the same folder
// (device and inode): a folder moved or replaced in between is opened anew.
class CachedFolder {
public:
    // The descriptor when the cache holds `path` and the path still leads to
    // it; -1 otherwise.
    int reuse(const QString& path) const;
    // Keeps `fd` as the folder at `path` and returns it.
    int keep(const QString& path, UniqueFd fd);
    // The folder held under `path`, without asking whether the path still
    // leads to it, for a user that may outlive the cache's hold on it and
    // checks with reuse() before it relies on what it wrote there; null when
    // the cache holds another path.
    std::shared_ptr<const UniqueFd> share(const QString& path) const { return path == path_ ? fd_ : nullptr; }
    void clear();

private:
    QString path_;
    std::shared_ptr<const UniqueFd> fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Writes the file `name` in the folder `parent`: `fill` writes the data into
// a new temporary file there, which then replaces `name`. A folder at `name`
// is an error and stays untouched; a link there is replaced, never followed.
// On any failure the temporary file is removed and nothing changes at `name`.
// What write_file wrote: the file (its size once filled), and whether its
// name was free before, so that a caller may take back a file it wrote
// ahead and no longer wants.
struct WrittenFile {
    bool made_name = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
};
WrittenFile write_file(int parent, const QString& name, const QString& shown_path,
                       const std::function<void(int fd)>& fill);

// Removes `name` from `parent` when write_file made that name and it still
// names the file written; anything else stays. Never fails.
void take_back(int parent, const QString& name, const WrittenFile& written);

// Gives the open file `fd` the modification time `seconds` (since the
// epoch); its access time stays. A file system that keeps no such time is
// left as it is.
void set_modification_time(int fd, std::int64_t seconds);

// Copies everything from the current offset of `source` to `target`.
// Throws std::runtime_error.
void copy_file_data(int source, int target);

}  // namespace safe_files
