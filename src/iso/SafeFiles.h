// Writing extracted entries to disk without ever leaving the target folder:
// below a folder that the caller named, every folder and file is made
// relative to its parent's descriptor, and a symbolic link that already
// stands at a name is never followed. Files appear only when complete, and
// may be filled ahead and put in place later (PendingFile).
#pragma once

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// A few folders kept open between uses under the paths they were opened
// by, the one used last first. A folder is handed out again only while its
// path still leads to it (device and inode): a folder moved or replaced in
// between is opened anew. The least used goes when a new one comes.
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

// What write_file wrote: the file's size once filled.
struct WrittenFile {
    std::int64_t size = 0;
};

// Writes a file's data into the open descriptor `fd` and returns how many
// bytes it wrote.
using Fill = std::function<std::int64_t(int fd)>;

// Told the path of a temporary file beside a target before the file is made
// (exists true), and once it is gone or has become the target (exists
// false), so that a program that is interrupted can remove it.
using TemporaryFileHook = std::function<void(const std::string& path, bool exists)>;

// A file filled with its data but not yet at its name: an unnamed file in
// its folder, or, where the file system has none, a hidden temporary file
// ".vardex-*.part" beside its target. Nothing at the target's name changes
// until place(); a file never placed is dropped (the temporary removed) when
// the PendingFile goes. The folder must stay open for as long as it lives.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    std::int64_t size() const { return written_.size; }

    // Puts the file at `name` in its folder, replacing what stands there: a
    // folder there is an error and stays untouched; a link there is
    // replaced, never followed. A regular file it replaces hands on its
    // owner where the system lets us, and its permissions too when
    // `keep_existing_mode` (else the file keeps the ones it was given).
    // Places once; on failure the file is dropped. With `still_open`, an
    // unnamed file that takes a free name leaves its descriptor there, to be
    // closed later by whoever has the time.
    WrittenFile place(const QString& name, const QString& shown_path, bool keep_existing_mode,
                      std::vector<UniqueFd>* still_open = nullptr);

private:
    friend PendingFile prepare_file(int, const QString&, const Fill&, const TemporaryFileHook&);
    void drop() noexcept;
    void announce_gone() noexcept;

    int parent_ = -1;
    UniqueFd file_;
    std::string temporary_;  // empty for an unnamed file
    std::string announced_;  // the temporary's path as told to the hook
    TemporaryFileHook hook_;
    WrittenFile written_;
};

// A folder made ahead of its turn, under a hidden temporary name
// ".vardex-*.part" in its parent, holding nothing but files that have not
// taken their names, until place() gives it its own name. A folder never
// placed is removed when the PendingFolder goes: the files filled ahead in
// it must have gone first.
class PendingFolder {
public:
    PendingFolder() = default;
    ~PendingFolder();
    PendingFolder(PendingFolder&& other) noexcept;
    PendingFolder& operator=(PendingFolder&& other) noexcept;
    PendingFolder(const PendingFolder&) = delete;
    PendingFolder& operator=(const PendingFolder&) = delete;

    const std::shared_ptr<const UniqueFd>& folder() const { return folder_; }
    // The descriptor of the folder it was made in (-1 once dropped).
    int parent() const { return parent_ ? parent_->get() : -1; }
    // Gives the folder the name `name` in `parent`, the folder it was made
    // in as opened now, where nothing stands at that name; false leaves it
    // as it is.
    bool place(int parent, const QString& name);

private:
    friend PendingFolder prepare_folder(std::shared_ptr<const UniqueFd>, const QString&, const TemporaryFileHook&);
    void drop() noexcept;

    std::shared_ptr<const UniqueFd> parent_;
    std::shared_ptr<const UniqueFd> folder_;
    std::string temporary_;  // empty once placed
    std::string announced_;  // the temporary's path as told to the hook
    TemporaryFileHook hook_;
};

// Makes the folder for `shown_path` in the open folder `parent` ahead of its
// turn. `temporary_folder` is told its hidden name as the temporary file
// hook is. Throws std::runtime_error when it cannot be made.
PendingFolder prepare_folder(std::shared_ptr<const UniqueFd> parent, const QString& shown_path,
                             const TemporaryFileHook& temporary_folder);

// Fills a new file in the folder `parent` for the target `shown_path` (whose
// folder `parent` is; the path names it in errors): `fill` writes the data.
// On failure nothing is left behind.
PendingFile prepare_file(int parent, const QString& shown_path, const Fill& fill,
                         const TemporaryFileHook& temporary_file = {});

// Writes the file `name` in the folder `parent` at once: prepare_file()
// followed by place().
WrittenFile write_file(int parent, const QString& name, const QString& shown_path,
                       const Fill& fill, bool keep_existing_mode = true,
                       const TemporaryFileHook& temporary_file = {});

// Gives the open file `fd` the modification time `seconds` (since the
// epoch); its access time stays. A file system that keeps no such time is
// left as it is.
void set_modification_time(int fd, std::int64_t seconds);

// Copies everything from the current offset of `source` to `target` and
// returns the bytes copied; `advanced` (when given) learns the bytes of each
// chunk copied. A failure names the file that failed, by `source_name` or
// `target_name`. Throws std::runtime_error.
std::int64_t copy_file_data(int source, int target, const QString& source_name, const QString& target_name,
                    const std::function<void(std::uint64_t bytes)>& advanced = {});

}  // namespace safe_files
