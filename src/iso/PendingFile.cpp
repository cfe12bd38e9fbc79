#include "iso/PendingFile.h"

#include <QScopeGuard>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "iso/EntryNames.h"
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
    const auto ask = [&] {
        UniqueFd fd(::openat(parent, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
        if (fd.get() < 0) {
            if (disk && means_no_unnamed_files(errno)) disk->no_unnamed_files.store(true, std::memory_order_relaxed);
            return UniqueFd();
        }
        return unnamed_files_can_be_linked(parent) ? std::move(fd) : UniqueFd();
    };
    if (!disk) return ask();
    if (!disk->unnamed_files_asked.load(std::memory_order_acquire)) {
        const std::lock_guard lock(disk->asking_for_unnamed_files);
        if (!disk->unnamed_files_asked.load(std::memory_order_relaxed)) {
            UniqueFd fd = ask();
            disk->unnamed_files_asked.store(true, std::memory_order_release);
            return fd;
        }
    }
    if (disk->no_unnamed_files.load(std::memory_order_relaxed)) return {};
    return ask();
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

// Gives the new file `fd` (`made` as it was made: its owner, group and
// permissions) the owner (as far as the system lets us) and, when asked, the
// permissions of the file it replaces. Set-user and set-group bits are not
// handed on: they belonged to the old content.
void take_over(int fd, const struct stat& made, const struct stat& existing, bool keep_mode)
{
    if (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) {
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) (void)::fchown(fd, uid_t(-1), existing.st_gid);
    }
    if (keep_mode && (made.st_mode & 07777) != (existing.st_mode & 0777)) ::fchmod(fd, existing.st_mode & 0777);
}

// What stands at `name` in `parent` to be replaced (FileReplacement); a
// regular file there hands on to the new file `fd` what take_over() hands on.
std::optional<struct stat> prepare_replacement(int parent, const std::string& name, const QString& shown_path, int fd,
                                               const struct stat& made, bool keep_mode)
{
    std::optional<struct stat> standing = replaceable_at(parent, name, shown_path);
    if (standing && S_ISREG(standing->st_mode)) take_over(fd, made, *standing, keep_mode);
    return standing;
}

// Whether `name` in `folder` is a symbolic link (one put at a hidden name
// in place of our file goes with the name).
bool is_link_at(int folder, const std::string& name)
{
    struct stat there {};
    return ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(there.st_mode);
}

// Why a file is not put at its name when something else stands at its
// hidden name.
const QString kReplacedMeanwhile = QStringLiteral("the file being written was moved away or replaced");

}  // namespace

PendingFile::~PendingFile() { drop(); }

PendingFile::PendingFile(PendingFile&& other) noexcept
    : parent_(std::exchange(other.parent_, -1)),
      hidden_in_(other.hidden_in_),
      file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, {})),
      announced_(std::exchange(other.announced_, {})),
      hook_(std::move(other.hook_)),
      written_(other.written_),
      made_(other.made_),
      disk_(other.disk_),
      ready_for_(std::exchange(other.ready_for_, {})),
      standing_(other.standing_)
{
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        drop();
        parent_ = std::exchange(other.parent_, -1);
        hidden_in_ = other.hidden_in_;
        file_ = std::move(other.file_);
        temporary_ = std::exchange(other.temporary_, {});
        announced_ = std::exchange(other.announced_, {});
        hook_ = std::move(other.hook_);
        written_ = other.written_;
        made_ = other.made_;
        disk_ = other.disk_;
        ready_for_ = std::exchange(other.ready_for_, {});
        standing_ = other.standing_;
    }
    return *this;
}

void PendingFile::drop() noexcept
{
    file_ = UniqueFd();
    if (!temporary_.empty()) {
        // Only this file is removed at its hidden name: a link put there in
        // its place goes too, anything else stays.
        if (holds_this_file(hidden_in_, temporary_) || is_link_at(hidden_in_, temporary_))
            ::unlinkat(hidden_in_, temporary_.c_str(), 0);
    }
    temporary_.clear();
    tell_gone(hook_, announced_);
    parent_ = -1;
}

LinkedFile::~LinkedFile()
{
    try {
        if (file_.get() >= 0) close();
    } catch (...) {
    }
}

LinkedFile::LinkedFile(LinkedFile&& other) noexcept
    : file_(std::move(other.file_)),
      folder_(other.folder_),
      name_(std::move(other.name_)),
      shown_path_(std::move(other.shown_path_)),
      device_(other.device_),
      inode_(other.inode_),
      replaced_in_(other.replaced_in_),
      replaced_(std::exchange(other.replaced_, {})),
      announced_(std::exchange(other.announced_, {})),
      hook_(std::move(other.hook_))
{
}

void LinkedFile::close()
{
    const int error = file_.close();
    if (!replaced_.empty()) {
        const auto told = qScopeGuard([this] { tell_gone(hook_, announced_); });
        return finish_exchange({replaced_in_, replaced_}, folder_, name_, device_, inode_, error, shown_path_);
    }
    if (error == 0) return;
    if (holds_file(folder_, name_, device_, inode_)) ::unlinkat(folder_, name_.c_str(), 0);
    fail(QStringLiteral("Cannot write file"), shown_path_, error);
}

void PendingFile::ready_to_replace(const QString& name, const QString& shown_path, bool keep_existing_mode,
                                   const std::function<int()>& staging_folder) noexcept
{
    if (parent_ < 0 || !temporary_.empty()) return;
    try {
        std::string target = path_text::local_bytes(name);
        const std::optional<struct stat> standing =
            prepare_replacement(parent_, target, shown_path, file_.get(), made_, keep_existing_mode);
        if (!standing) return;
        if (const int staging = staging_folder ? staging_folder() : -1; staging >= 0) {
            // Kept out of the target's folder, whose other names the worker
            // changes meanwhile; the hidden folder is the one told to the
            // interrupt clean-up, not the names in it.
            std::string untold;
            temporary_ = make_under_temporary_name(
                QStringLiteral("Cannot write file"), shown_path, {}, untold,
                [&](const char* temporary) { return link_unnamed(file_.get(), staging, temporary) == 0; });
            hidden_in_ = staging;
        } else {
            temporary_ = make_under_temporary_name(
                QStringLiteral("Cannot write file"), shown_path, hook_, announced_,
                [&](const char* temporary) { return link_unnamed(file_.get(), parent_, temporary) == 0; });
        }
        ready_for_ = std::move(target);
        standing_ = *standing;
    } catch (...) {
        // place() meets whatever it is
    }
}

WrittenFile PendingFile::place(const QString& name, const QString& shown_path, bool keep_existing_mode,
                               std::optional<LinkedFile>* left_open)
{
    if (parent_ < 0) fail(QStringLiteral("Cannot write file"), shown_path, EBADF);
    const std::string target = path_text::local_bytes(name);
    std::optional<struct stat> standing;  // what the file replaces
    // An unnamed file, still open, at the name: closed by whoever has the
    // time (left_open), else now.
    const auto leave_linked = [&] {
        std::optional<LinkedFile> linked_here;
        std::optional<LinkedFile>& linked = left_open ? *left_open : linked_here;
        linked.emplace();
        linked->file_ = std::move(file_);
        linked->folder_ = parent_;
        linked->name_ = target;
        linked->shown_path_ = shown_path;
        linked->device_ = made_.st_dev;
        linked->inode_ = made_.st_ino;
        linked->replaced_in_ = hidden_in_;
        linked->replaced_ = std::exchange(temporary_, {});
        linked->announced_ = std::exchange(announced_, {});
        linked->hook_ = hook_;
        drop();
        if (!left_open) linked->close();
        return written_;
    };
    // An open file under a hidden name exchanged with what stands at the
    // name: the replaced file goes once the new one is closed.
    const auto exchanged_open = [&] {
        return left_open && file_.get() >= 0 && standing &&
               exchange_at_name({hidden_in_, temporary_}, parent_, target, disk_, shown_path);
    };
    try {
        if (!ready_for_.empty()) {
            // Its hidden name was taken from it (the file removed, or
            // anything put in its place): it cannot take its name any more.
            // The hidden name is let go of as the file is dropped.
            if (!holds_this_file(hidden_in_, temporary_))
                fail(QStringLiteral("Cannot write file"), shown_path,
                     QStringLiteral("its hidden file '%1' was removed or replaced before its turn")
                         .arg(entry_names::printable(path_text::local_text(temporary_))));
            if (ready_for_ != target) ready_for_.clear();  // placed as a hidden file, below
        }
        if (!ready_for_.empty()) {
            // Readied ahead (ready_to_replace()).
            standing = standing_;
            if (exchanged_open()) return leave_linked();
        } else if (temporary_.empty()) {
            // Unnamed: a free name takes the file at once; else it goes in
            // under a temporary name and replaces what stands there in one
            // step.
            if (link_unnamed(file_.get(), parent_, target.c_str()) == 0) return leave_linked();
            if (errno != EEXIST) fail(QStringLiteral("Cannot write file"), shown_path, errno);
            standing = prepare_replacement(parent_, target, shown_path, file_.get(), made_, keep_existing_mode);
            temporary_ = make_under_temporary_name(
                QStringLiteral("Cannot write file"), shown_path, hook_, announced_,
                [&](const char* temporary) { return link_unnamed(file_.get(), parent_, temporary) == 0; });
            if (exchanged_open()) return leave_linked();
        } else {
            standing = prepare_replacement(parent_, target, shown_path, file_.get(), made_, keep_existing_mode);
        }
        // A file system that reports a failed write only when the file is
        // closed does so here, before anything is replaced.
        if (const int error = file_.close()) fail(QStringLiteral("Cannot write file"), shown_path, error);
        // Only the file filled here takes the name: a link or anything else
        // put at its hidden name meanwhile stays where it is.
        if (!holds_this_file(hidden_in_, temporary_))
            fail(QStringLiteral("Cannot write file"), shown_path, kReplacedMeanwhile);
        const std::string hidden_name = temporary_;
        put_at_name({hidden_in_, temporary_}, parent_, target, standing, made_.st_dev, made_.st_ino, disk_, shown_path);
        if (!holds_this_file(parent_, target)) {
            // What was swapped in at the hidden name in that instant got the
            // name: it goes back.
            ::renameat(parent_, target.c_str(), hidden_in_, hidden_name.c_str());
            temporary_ = hidden_name;
            fail(QStringLiteral("Cannot write file"), shown_path, kReplacedMeanwhile);
        }
        drop();
        return written_;
    } catch (...) {
        drop();
        throw;
    }
}

bool PendingFile::holds_this_file(int folder, const std::string& name) const
{
    return holds_file(folder, name, made_.st_dev, made_.st_ino);
}

PendingFile prepare_file(int parent, const QString& shown_path, const Fill& fill,
                         const TemporaryFileHook& temporary_file, DiskFacts* disk)
{
    PendingFile pending;
    pending.parent_ = parent;
    pending.hidden_in_ = parent;
    pending.hook_ = temporary_file;
    pending.disk_ = disk;
    pending.file_ = open_unnamed(parent, disk);
    if (pending.file_.get() < 0)
        pending.file_ = open_named(parent, shown_path, temporary_file, pending.temporary_, pending.announced_);
    if (::fstat(pending.file_.get(), &pending.made_) != 0) fail(QStringLiteral("Cannot write file"), shown_path, errno);
    pending.written_.size = fill(pending.file_.get());
    return pending;
}

WrittenFile write_file(int parent, const QString& name, const QString& shown_path, const Fill& fill,
                       bool keep_existing_mode, const TemporaryFileHook& temporary_file, DiskFacts* disk)
{
    return prepare_file(parent, shown_path, fill, temporary_file, disk).place(name, shown_path, keep_existing_mode);
}

}  // namespace safe_files
