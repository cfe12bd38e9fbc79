#include "iso/PendingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "iso/FileReplacement.h"
#include "iso/PathText.h"
#include "iso/SystemFailure.h"

namespace safe_files {
namespace {

// Links the unnamed file `fd` into `parent` as `name`: directly where the
// process has the capability for it (the shorter way, learnt on first use),
// else through /proc, which serves every user.
int link_unnamed(int fd, int parent, const char* name)
{
    static std::atomic<bool> direct_refused{false};
    if (!direct_refused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", parent, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT) return -1;
        direct_refused.store(true, std::memory_order_relaxed);
    }
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc_path.c_str(), parent, name, AT_SYMLINK_FOLLOW);
}

// Whether an unnamed file can be given a name at all (through /proc, or with
// the capability) is learnt once, on a throw-away file in the first folder
// that has unnamed files, before the first file is filled there; without
// either, every file is written under a temporary name instead.
bool unnamed_files_can_be_linked(int parent)
{
#if defined(O_TMPFILE)
    static const bool works = [parent] {
        const UniqueFd probe(::openat(parent, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
        if (probe.get() < 0) return true;  // this folder has none; another may
        const std::string name = temporary_name();
        if (link_unnamed(probe.get(), parent, name.c_str()) != 0) return errno != ENOENT && errno != EPERM;
        ::unlinkat(parent, name.c_str(), 0);
        return true;
    }();
    return works;
#else
    (void)parent;
    return false;
#endif
}

// Whether a failure to open an unnamed file says that the file system has
// none (rather than, say, that it is full).
bool means_no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// An unnamed file in `parent`; none where the file system or the system
// offers no unnamed files, which `disk` learns.
UniqueFd open_unnamed(int parent, DiskFacts* disk)
{
#if defined(O_TMPFILE)
    if (disk && disk->no_unnamed_files.load(std::memory_order_relaxed)) return {};
    UniqueFd fd(::openat(parent, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        if (disk && means_no_unnamed_files(errno)) disk->no_unnamed_files.store(true, std::memory_order_relaxed);
        return {};
    }
    return unnamed_files_can_be_linked(parent) ? std::move(fd) : UniqueFd();
#else
    (void)parent;
    (void)disk;
    return {};
#endif
}

// A hidden temporary file in `parent`, told to the hook before it exists.
UniqueFd open_named(int parent, const QString& shown_path, const TemporaryFileHook& hook, std::string& temporary,
                    std::string& announced)
{
    int fd = -1;
    temporary = make_under_temporary_name(QStringLiteral("Cannot write file"), shown_path, hook, announced,
                                          [&](const char* name) {
                                              fd = ::openat(parent, name,
                                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                                              return fd >= 0;
                                          });
    return UniqueFd(fd);
}

// Gives the new file `fd` the owner (as far as the system lets us) and, when
// asked, the permissions of the file it replaces. Set-user and set-group
// bits are not handed on: they belonged to the old content.
void take_over(int fd, const struct stat& existing, bool keep_mode)
{
    struct stat now {};
    const bool known = ::fstat(fd, &now) == 0;
    if (known && (now.st_uid != existing.st_uid || now.st_gid != existing.st_gid)) {
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) (void)::fchown(fd, uid_t(-1), existing.st_gid);
    }
    if (keep_mode && (!known || (now.st_mode & 07777) != (existing.st_mode & 0777))) ::fchmod(fd, existing.st_mode & 0777);
}

// What stands at `name` in `parent` to be replaced (FileReplacement); a
// regular file there hands on to the new file `fd` what take_over() hands on.
std::optional<struct stat> prepare_replacement(int parent, const std::string& name, const QString& shown_path, int fd,
                                               bool keep_mode)
{
    std::optional<struct stat> standing = replaceable_at(parent, name, shown_path);
    if (standing && S_ISREG(standing->st_mode)) take_over(fd, *standing, keep_mode);
    return standing;
}

}  // namespace

PendingFile::~PendingFile() { drop(); }

PendingFile::PendingFile(PendingFile&& other) noexcept
    : parent_(std::exchange(other.parent_, -1)),
      file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, {})),
      announced_(std::exchange(other.announced_, {})),
      hook_(std::move(other.hook_)),
      written_(other.written_),
      device_(other.device_),
      inode_(other.inode_),
      disk_(other.disk_)
{
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        drop();
        parent_ = std::exchange(other.parent_, -1);
        file_ = std::move(other.file_);
        temporary_ = std::exchange(other.temporary_, {});
        announced_ = std::exchange(other.announced_, {});
        hook_ = std::move(other.hook_);
        written_ = other.written_;
        device_ = other.device_;
        inode_ = other.inode_;
        disk_ = other.disk_;
    }
    return *this;
}

void PendingFile::drop() noexcept
{
    file_ = UniqueFd();
    if (!temporary_.empty()) ::unlinkat(parent_, temporary_.c_str(), 0);
    temporary_.clear();
    tell_gone(hook_, announced_);
    parent_ = -1;
}

void LinkedFile::close()
{
    const int error = file_.close();
    if (error == 0) return;
    struct stat now {};
    if (::fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device_ &&
        now.st_ino == inode_)
        ::unlinkat(folder_, name_.c_str(), 0);
    fail(QStringLiteral("Cannot write file"), shown_path_, error);
}

WrittenFile PendingFile::place(const QString& name, const QString& shown_path, bool keep_existing_mode,
                               std::optional<LinkedFile>* left_open)
{
    if (parent_ < 0) fail(QStringLiteral("Cannot write file"), shown_path, EBADF);
    const std::string target = path_text::local_bytes(name);
    std::optional<struct stat> standing;  // what the file replaces
    try {
        if (temporary_.empty()) {
            // Unnamed: a free name takes the file at once; else it goes in
            // under a temporary name and replaces what stands there in one
            // step (a folder there makes the rename fail, EISDIR, and stays).
            if (link_unnamed(file_.get(), parent_, target.c_str()) == 0) {
                std::optional<LinkedFile> linked_here;
                std::optional<LinkedFile>& linked = left_open ? *left_open : linked_here;
                linked.emplace();
                linked->file_ = std::move(file_);
                linked->folder_ = parent_;
                linked->name_ = target;
                linked->shown_path_ = shown_path;
                linked->device_ = device_;
                linked->inode_ = inode_;
                drop();
                if (!left_open) linked->close();
                return written_;
            }
            if (errno != EEXIST) fail(QStringLiteral("Cannot write file"), shown_path, errno);
            standing = prepare_replacement(parent_, target, shown_path, file_.get(), keep_existing_mode);
            temporary_ = make_under_temporary_name(
                QStringLiteral("Cannot write file"), shown_path, hook_, announced_,
                [&](const char* temporary) { return link_unnamed(file_.get(), parent_, temporary) == 0; });
        } else {
            standing = prepare_replacement(parent_, target, shown_path, file_.get(), keep_existing_mode);
        }
        // A file system that reports a failed write only when the file is
        // closed does so here, before anything is replaced.
        if (const int error = file_.close()) fail(QStringLiteral("Cannot write file"), shown_path, error);
        put_at_name(parent_, temporary_, target, standing, disk_, shown_path);
        drop();
        return written_;
    } catch (...) {
        drop();
        throw;
    }
}

PendingFile prepare_file(int parent, const QString& shown_path, const Fill& fill,
                         const TemporaryFileHook& temporary_file, DiskFacts* disk)
{
    PendingFile pending;
    pending.parent_ = parent;
    pending.hook_ = temporary_file;
    pending.disk_ = disk;
    pending.file_ = open_unnamed(parent, disk);
    if (pending.file_.get() < 0) {
        pending.file_ = open_named(parent, shown_path, temporary_file, pending.temporary_, pending.announced_);
    } else {
        struct stat status {};
        if (::fstat(pending.file_.get(), &status) != 0) fail(QStringLiteral("Cannot write file"), shown_path, errno);
        pending.device_ = status.st_dev;
        pending.inode_ = status.st_ino;
    }
    pending.written_.size = fill(pending.file_.get());
    return pending;
}

WrittenFile write_file(int parent, const QString& name, const QString& shown_path, const Fill& fill,
                       bool keep_existing_mode, const TemporaryFileHook& temporary_file, DiskFacts* disk)
{
    return prepare_file(parent, shown_path, fill, temporary_file, disk).place(name, shown_path, keep_existing_mode);
}

}  // namespace safe_files
