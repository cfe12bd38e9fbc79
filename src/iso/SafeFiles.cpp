#include "iso/SafeFiles.h"

#include <QStringList>

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "iso/PathText.h"
#include "isolib/path_walk.h"

namespace safe_files {
namespace {

constexpr int kTemporaryNameAttempts = 100;

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    throw std::runtime_error(QStringLiteral("%1 '%2': %3")
                                 .arg(what, path, QString::fromLocal8Bit(std::strerror(error)))
                                 .toStdString());
}

// A file stands at `at`, on the way to the folder `path` or at it.
[[noreturn]] void fail_as_a_file_stands(const QString& path, const std::string& at)
{
    throw std::runtime_error(
        QStringLiteral("Cannot create folder '%1': '%2' is a file").arg(path, path_text::local_text(at)).toStdString());
}

std::string temporary_name()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string name = ".vardex-";
    std::uint64_t bits = random();
    for (int i = 0; i < 16; ++i, bits >>= 4) name += digits[bits & 0xF];
    return name + ".part";
}

int open_directory(int at, const char* name)
{
    int fd;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

UniqueFd open_folder(const QString& path)
{
    const isolib::PathEnd end = isolib::walk_path(path_text::local_bytes(path), isolib::MissingFolders::make);
    if (!end.refusal.empty())
        throw std::runtime_error(
            QStringLiteral("Cannot open folder '%1': %2").arg(path, path_text::local_text(end.refusal)).toStdString());
    if (end.error == ENOTDIR) fail_as_a_file_stands(path, end.error_path);
    if (end.error_making) fail(QStringLiteral("Cannot create folder"), path_text::local_text(end.error_path), end.error);
    if (end.error != 0) fail(QStringLiteral("Cannot open folder"), path, end.error);
    if (end.exists && !S_ISDIR(end.status.st_mode)) fail_as_a_file_stands(path, end.path);
    if (!end.exists && ::mkdirat(end.folder.get(), end.name.c_str(), 0777) != 0 && errno != EEXIST)
        fail(QStringLiteral("Cannot create folder"), path, errno);
    const int fd = open_directory(end.folder.get(), end.name.c_str());
    if (fd < 0) fail(QStringLiteral("Cannot open folder"), path, errno);
    return UniqueFd(fd);
}

UniqueFd open_subfolder(int parent, const QString& name, const QString& shown_path)
{
    const std::string bytes = path_text::local_bytes(name);
    int fd = open_directory(parent, bytes.c_str());
    if (fd >= 0) return UniqueFd(fd);
    if (errno == ENOENT) {
        if (::mkdirat(parent, bytes.c_str(), 0777) != 0 && errno != EEXIST)
            fail(QStringLiteral("Cannot create folder"), shown_path, errno);
        fd = open_directory(parent, bytes.c_str());
        if (fd >= 0) return UniqueFd(fd);
    }
    if (errno == ELOOP || errno == ENOTDIR)
        throw std::runtime_error(
            QStringLiteral("Cannot create folder '%1': a file or a link stands there").arg(shown_path).toStdString());
    fail(QStringLiteral("Cannot create folder"), shown_path, errno);
}

UniqueFd open_folder_below(const QString& base, const QString& folder)
{
    UniqueFd current = open_folder(base);
    QString path = base;
    for (const QString& part : folder.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        current = open_subfolder(current.get(), part, path);
    }
    return current;
}

int CachedFolder::reuse(const QString& path)
{
    for (auto held = held_.begin(); held != held_.end(); ++held) {
        if (held->path != path) continue;
        struct stat now {};
        if (::stat(held->path_bytes.c_str(), &now) != 0 || now.st_dev != held->device || now.st_ino != held->inode) {
            held_.erase(held);
            return -1;
        }
        std::rotate(held_.begin(), held, held + 1);
        return held_.front().fd->get();
    }
    return -1;
}

int CachedFolder::keep(const QString& path, UniqueFd fd)
{
    return keep(path, std::make_shared<const UniqueFd>(std::move(fd)));
}

int CachedFolder::keep(const QString& path, std::shared_ptr<const UniqueFd> fd)
{
    struct stat held {};
    if (!fd || ::fstat(fd->get(), &held) != 0) fail(QStringLiteral("Cannot open folder"), path, errno);
    std::erase_if(held_, [&](const Held& h) { return h.path == path; });
    if (held_.size() >= kFolders) held_.pop_back();
    held_.insert(held_.begin(), Held{path, path_text::local_bytes(path), std::move(fd), held.st_dev, held.st_ino});
    return held_.front().fd->get();
}

std::shared_ptr<const UniqueFd> CachedFolder::share(const QString& path) const
{
    for (const Held& held : held_)
        if (held.path == path) return held.fd;
    return nullptr;
}

void set_modification_time(int fd, std::int64_t seconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ::futimens(fd, times);
}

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

// The path the hook is told for the temporary `name` beside `shown_path`.
std::string announced_path(const QString& shown_path, const std::string& name)
{
    const std::string folder = path_text::local_bytes(path_text::local_parent(shown_path));
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Tells the hook that the temporary it was told of is gone (or is the
// target now), once.
void tell_gone(const TemporaryFileHook& hook, std::string& announced) noexcept
{
    if (hook && !announced.empty()) {
        try {
            hook(announced, false);
        } catch (...) {
        }
    }
    announced.clear();
}

// Makes something under a fresh hidden temporary name beside `shown_path`
// with `make(name)` (false, with errno, when it could not), the hook told
// of it before it exists and again when it was not made. Returns the name;
// `announced` holds its path as the hook was told. A failure other than a
// name already taken throws `what` with its reason.
template <class Make>
std::string make_under_temporary_name(const QString& what, const QString& shown_path, const TemporaryFileHook& hook,
                                      std::string& announced, const Make& make)
{
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string temporary = temporary_name();
        announced = announced_path(shown_path, temporary);
        if (hook) hook(announced, true);
        if (make(temporary.c_str())) return temporary;
        const int error = errno;
        tell_gone(hook, announced);
        if (error != EEXIST) fail(what, shown_path, error);
    }
    fail(what, shown_path, EEXIST);
}

// Whether an unnamed file can be given a name at all (through /proc, or with
// the capability) is learnt once, on a throw-away file, before the first
// file is filled; without either, every file is written under a temporary
// name instead.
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

// An unnamed file in `parent`; none where the file system or the system
// offers no unnamed files.
UniqueFd open_unnamed(int parent)
{
#if defined(O_TMPFILE)
    if (!unnamed_files_can_be_linked(parent)) return {};
    return UniqueFd(::openat(parent, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
#else
    (void)parent;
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

// The regular file that stands at `name` in `parent`, if one does.
std::optional<struct stat> existing_file(int parent, const char* name)
{
    struct stat existing {};
    if (::fstatat(parent, name, &existing, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(existing.st_mode))
        return std::nullopt;
    return existing;
}

// Gives the new file `fd` the owner (as far as the system lets us) and, when
// asked, the permissions of the file it replaces. Set-user and set-group
// bits are not handed on: they belonged to the old content.
void take_over(int fd, const struct stat& existing, bool keep_mode)
{
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != existing.st_uid || now.st_gid != existing.st_gid)) {
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) (void)::fchown(fd, uid_t(-1), existing.st_gid);
    }
    if (keep_mode) ::fchmod(fd, existing.st_mode & 0777);
}

}  // namespace

PendingFile::~PendingFile() { drop(); }

PendingFile::PendingFile(PendingFile&& other) noexcept
    : parent_(other.parent_),
      file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      announced_(std::move(other.announced_)),
      hook_(std::move(other.hook_)),
      written_(other.written_)
{
    other.parent_ = -1;
    other.temporary_.clear();
    other.announced_.clear();
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        drop();
        parent_ = other.parent_;
        file_ = std::move(other.file_);
        temporary_ = std::move(other.temporary_);
        announced_ = std::move(other.announced_);
        hook_ = std::move(other.hook_);
        written_ = other.written_;
        other.parent_ = -1;
        other.temporary_.clear();
        other.announced_.clear();
    }
    return *this;
}

void PendingFile::announce_gone() noexcept { tell_gone(hook_, announced_); }

void PendingFile::drop() noexcept
{
    file_ = UniqueFd();
    if (!temporary_.empty()) ::unlinkat(parent_, temporary_.c_str(), 0);
    temporary_.clear();
    announce_gone();
    parent_ = -1;
}

WrittenFile PendingFile::place(const QString& name, const QString& shown_path, bool keep_existing_mode,
                               std::vector<UniqueFd>* still_open)
{
    if (parent_ < 0) fail(QStringLiteral("Cannot write file"), shown_path, EBADF);
    const std::string target = path_text::local_bytes(name);
    try {
        if (temporary_.empty()) {
            // Unnamed: a free name takes the file at once; else it goes in
            // under a temporary name and replaces what stands there in one
            // step (a folder there makes the rename fail, EISDIR, and stays).
            if (link_unnamed(file_.get(), parent_, target.c_str()) == 0) {
                if (still_open) still_open->push_back(std::move(file_));
                drop();
                return written_;
            }
            if (errno != EEXIST) fail(QStringLiteral("Cannot write file"), shown_path, errno);
            if (const std::optional<struct stat> existing = existing_file(parent_, target.c_str()))
                take_over(file_.get(), *existing, keep_existing_mode);
            temporary_ = make_under_temporary_name(
                QStringLiteral("Cannot write file"), shown_path, hook_, announced_,
                [&](const char* temporary) { return link_unnamed(file_.get(), parent_, temporary) == 0; });
        } else if (const std::optional<struct stat> existing = existing_file(parent_, target.c_str())) {
            take_over(file_.get(), *existing, keep_existing_mode);
        }
        // A file system that reports a failed write only when the file is
        // closed does so here, before anything is replaced.
        if (::close(file_.release()) != 0) fail(QStringLiteral("Cannot write file"), shown_path, errno);
        if (::renameat(parent_, temporary_.c_str(), parent_, target.c_str()) != 0)
            fail(QStringLiteral("Cannot write file"), shown_path, errno);
        temporary_.clear();
        drop();
        return written_;
    } catch (...) {
        drop();
        throw;
    }
}

PendingFolder::~PendingFolder() { drop(); }

PendingFolder::PendingFolder(PendingFolder&& other) noexcept
    : parent_(std::move(other.parent_)),
      folder_(std::move(other.folder_)),
      temporary_(std::exchange(other.temporary_, {})),
      announced_(std::exchange(other.announced_, {})),
      hook_(std::move(other.hook_))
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
    }
    return *this;
}

bool PendingFolder::place(int parent, const QString& name)
{
    if (temporary_.empty() || !parent_) return false;
    const std::string target = path_text::local_bytes(name);
    if (::renameat2(parent_->get(), temporary_.c_str(), parent, target.c_str(), RENAME_NOREPLACE) != 0) return false;
    temporary_.clear();
    tell_gone(hook_, announced_);
    return true;
}

void PendingFolder::drop() noexcept
{
    if (!temporary_.empty() && parent_) ::unlinkat(parent_->get(), temporary_.c_str(), AT_REMOVEDIR);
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
    if (fd < 0) fail(QStringLiteral("Cannot create folder"), shown_path, errno);  // removed as it goes
    pending.folder_ = std::make_shared<const UniqueFd>(fd);
    return pending;
}

PendingFile prepare_file(int parent, const QString& shown_path, const Fill& fill,
                         const TemporaryFileHook& temporary_file)
{
    PendingFile pending;
    pending.parent_ = parent;
    pending.hook_ = temporary_file;
    pending.file_ = open_unnamed(parent);
    if (pending.file_.get() < 0)
        pending.file_ = open_named(parent, shown_path, temporary_file, pending.temporary_, pending.announced_);
    pending.written_.size = fill(pending.file_.get());
    return pending;
}

WrittenFile write_file(int parent, const QString& name, const QString& shown_path,
                       const Fill& fill, bool keep_existing_mode,
                       const TemporaryFileHook& temporary_file)
{
    return prepare_file(parent, shown_path, fill, temporary_file).place(name, shown_path, keep_existing_mode);
}

std::int64_t copy_file_data(int source, int target, const QString& source_name, const QString& target_name,
                            const std::function<void(std::uint64_t bytes)>& advanced)
{
    std::int64_t copied = 0;
    constexpr std::size_t kChunk = 8U << 20;
    for (;;) {
        const ssize_t n = ::copy_file_range(source, nullptr, target, nullptr, kChunk, 0);
        if (n > 0) {
            copied += n;
            if (advanced) advanced(std::uint64_t(n));
            continue;
        }
        if (n == 0) return copied;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            // The kernel's copy does not say which end failed: a full disk
            // or a quota is the target's, anything else is told of both.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) fail(QStringLiteral("Cannot write"), target_name, errno);
            fail(QStringLiteral("Cannot copy %1 into").arg(source_name), target_name, errno);
        }
        break;  // this pair of files needs plain reads and writes
    }
    std::string buffer(1U << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n == 0) return copied;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(QStringLiteral("Cannot read"), source_name, errno);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(target, buffer.data() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                fail(QStringLiteral("Cannot write"), target_name, errno);
            }
            done += w;
        }
        copied += n;
        if (advanced) advanced(std::uint64_t(n));
    }
}

}  // namespace safe_files
