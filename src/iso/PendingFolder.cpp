#include "iso/PendingFolder.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "iso/PathText.h"
#include "iso/SafeFiles.h"
#include "iso/SystemFailure.h"

namespace safe_files {
namespace {

// Renames `from` in `from_folder` to `to` in `to_folder` where nothing stands
// at `to`, with the flag that says so where the disk takes it; false, with
// errno, when it did not.
bool rename_to_free_name(int from_folder, const char* from, int to_folder, const char* to, DiskFacts* disk)
{
    if (!disk || !disk->no_rename_flags.load(std::memory_order_relaxed)) {
        if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return true;
        if (!means_no_rename_flags(errno)) return false;
        if (disk) disk->no_rename_flags.store(true, std::memory_order_relaxed);
    }
    struct stat standing {};
    if (::fstatat(to_folder, to, &standing, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    // A folder renamed onto an existing one replaces it only when that one
    // is empty; onto anything else it fails.
    return errno == ENOENT && ::renameat(from_folder, from, to_folder, to) == 0;
}

}  // namespace

PendingFolder::~PendingFolder() { drop(); }

PendingFolder::PendingFolder(PendingFolder&& other) noexcept
    : parent_(std::move(other.parent_)),
      folder_(std::move(other.folder_)),
      temporary_(std::exchange(other.temporary_, {})),
      announced_(std::exchange(other.announced_, {})),
      hook_(std::move(other.hook_)),
      device_(other.device_),
      inode_(other.inode_)
{
}

PendingFolder& PendingFolder::operator=(PendingFolder&& other) noexcept
{
    if (this != &other) {
        drop();
        parent_ = std::move(other.parent_);
        folder_ = std::move(other.folder_);
        temporary_ = std::exchange(other.temporary_, {});
        announced_ = std::exchange(other.announced_, {});
        hook_ = std::move(other.hook_);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

bool PendingFolder::stands_at(int at, const char* name) const
{
    struct stat there {};
    return folder_ && ::fstatat(at, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode) &&
           there.st_dev == device_ && there.st_ino == inode_;
}

bool PendingFolder::place(int parent, const QString& name, DiskFacts* disk)
{
    if (temporary_.empty() || !parent_ || !stands_at(parent_->get(), temporary_.c_str())) return false;
    const std::string target = path_text::local_bytes(name);
    if (!rename_to_free_name(parent_->get(), temporary_.c_str(), parent, target.c_str(), disk)) return false;
    if (!stands_at(parent, target.c_str())) {
        // What was swapped in at the hidden name in that instant got the
        // name: it goes back, and the name is free again.
        ::renameat(parent, target.c_str(), parent_->get(), temporary_.c_str());
        return false;
    }
    temporary_.clear();
    tell_gone(hook_, announced_);
    return true;
}

void PendingFolder::drop() noexcept
{
    if (!temporary_.empty() && parent_) {
        // Only this folder is removed at its hidden name: a link put there
        // in its place goes too, anything else stays.
        struct stat there {};
        if (stands_at(parent_->get(), temporary_.c_str()))
            ::unlinkat(parent_->get(), temporary_.c_str(), AT_REMOVEDIR);
        else if (::fstatat(parent_->get(), temporary_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(there.st_mode))
            ::unlinkat(parent_->get(), temporary_.c_str(), 0);
    }
    temporary_.clear();
    tell_gone(hook_, announced_);
}

PendingFolder prepare_folder(std::shared_ptr<const UniqueFd> parent, const QString& shown_path,
                             const TemporaryFileHook& temporary_folder)
{
    PendingFolder pending;
    pending.hook_ = temporary_folder;
    pending.temporary_ = make_under_temporary_name(
        QStringLiteral("Cannot create folder"), shown_path, temporary_folder, pending.announced_,
        [&](const char* name) { return ::mkdirat(parent->get(), name, 0777) == 0; });
    pending.parent_ = std::move(parent);
    const int fd = open_directory(pending.parent_->get(), pending.temporary_.c_str());
    if (fd < 0) {
        // Removed as it goes, by its hidden name alone.
        const int error = errno;
        ::unlinkat(pending.parent_->get(), pending.temporary_.c_str(), AT_REMOVEDIR);
        pending.temporary_.clear();
        fail(QStringLiteral("Cannot create folder"), shown_path, error);
    }
    pending.folder_ = std::make_shared<const UniqueFd>(fd);
    struct stat made {};
    if (::fstat(fd, &made) != 0) fail(QStringLiteral("Cannot create folder"), shown_path, errno);
    pending.device_ = made.st_dev;
    pending.inode_ = made.st_ino;
    return pending;
}

}  // namespace safe_files
