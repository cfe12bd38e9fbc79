// Writing extracted entries to disk without ever leaving the target folder:
// below a folder that the caller named, every folder and file is made
// relative to its parent's descriptor, and a symbolic link that already
// stands at a name is never followed. Files appear only when complete.
#pragma once

#include <QString>

#include <functional>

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

// Writes the file `name` in the folder `parent`: `fill` writes the data into
// a new temporary file there, which then replaces `name`. A folder at `name`
// is an error and stays untouched; a link there is replaced, never followed.
// On any failure the temporary file is removed and nothing changes at `name`.
void write_file(int parent, const QString& name, const QString& shown_path, const std::function<void(int fd)>& fill);

// Copies everything from the current offset of `source` to `target`.
// Throws std::runtime_error.
void copy_file_data(int source, int target);

}  // namespace safe_files
