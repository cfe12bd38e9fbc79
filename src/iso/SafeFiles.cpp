#include "iso/SafeFiles.h"

#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "iso/PathText.h"

namespace safe_files {
namespace {

constexpr int kTemporaryNameAttempts = 100;

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    throw std::runtime_error(QStringLiteral("%1 '%2': %3")
                                 .arg(what, path, QString::fromLocal8Bit(std::strerror(error)))
                                 .toStdString());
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
    const std::string bytes = path_text::local_bytes(path);
    int fd = ::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != ENOENT) fail(QStringLiteral("Cannot open folder"), path, errno);

    // Make every missing folder from the top down.
    std::string prefix;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t slash = bytes.find('/', start);
        if (slash == std::string::npos) slash = bytes.size();
        prefix = bytes.substr(0, slash);
        start = slash + 1;
        if (prefix.empty()) continue;
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            fail(QStringLiteral("Cannot create folder"), QString::fromLocal8Bit(prefix.c_str()), errno);
    }
    fd = ::open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(QStringLiteral("Cannot create folder"), path, errno);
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

int CachedFolder::reuse(const QString& path) const
{
    if (!fd_ || path != path_) return -1;
    struct stat now {};
    if (::stat(path_text::local_bytes(path).c_str(), &now) != 0) return -1;
    return (now.st_dev == device_ && now.st_ino == inode_) ? fd_->get() : -1;
}

int CachedFolder::keep(const QString& path, UniqueFd fd)
{
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) fail(QStringLiteral("Cannot open folder"), path, errno);
    path_ = path;
    fd_ = std::make_shared<const UniqueFd>(std::move(fd));
    device_ = held.st_dev;
    inode_ = held.st_ino;
    return fd_->get();
}

void CachedFolder::clear()
{
    fd_.reset();
    path_.clear();
}

void set_modification_time(int fd, std::int64_t seconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ::futimens(fd, times);
}

namespace {

// Links the unnamed file `fd` into `parent` as `name`: through /proc, which
// serves every user, else directly (which needs a capability).
int link_unnamed(int fd, int parent, const char* name)
{
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc_path.c_str(), parent, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    return ::linkat(fd, "", parent, name, AT_EMPTY_PATH);
}

// The file just filled, as write_file reports it.
WrittenFile filled(int fd, const QString& shown_path)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) fail(QStringLiteral("Cannot write file"), shown_path, errno);
    return {false, status.st_dev, status.st_ino, std::int64_t(status.st_size)};
}

// The usual case, fast: the data goes into an unnamed file in the folder,
// which gets its name only when complete (and then replaces what stood there
// through a temporary name). Returns nothing when the file system or the
// system offers no unnamed files; the caller then writes a named one.
std::optional<WrittenFile> write_unnamed(int parent, const std::string& name, const QString& shown_path,
                                         const std::function<void(int fd)>& fill)
{
#if defined(O_TMPFILE)
    // Once an unnamed file could not be linked (no /proc and no capability),
    // no later file tries, so that no file's data is read twice again.
    static std::atomic<bool> linking_works{true};
    if (!linking_works.load(std::memory_order_relaxed)) return std::nullopt;
    UniqueFd file(::openat(parent, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (file.get() < 0) return std::nullopt;
    fill(file.get());
    WrittenFile written = filled(file.get(), shown_path);
    if (link_unnamed(file.get(), parent, name.c_str()) == 0) {
        written.made_name = true;
        return written;
    }
    if (errno != EEXIST) {
        linking_works.store(false, std::memory_order_relaxed);
        return std::nullopt;
    }

    // Something stands at the name: link under a temporary name, then
    // replace it in one step. A folder there makes the rename fail (EISDIR)
    // and stays as it is.
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::string temporary = temporary_name();
        if (link_unnamed(file.get(), parent, temporary.c_str()) != 0) {
            if (errno == EEXIST) continue;
            fail(QStringLiteral("Cannot write file"), shown_path, errno);
        }
        if (::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(parent, temporary.c_str(), 0);
            fail(QStringLiteral("Cannot write file"), shown_path, error);
        }
        return written;
    }
    fail(QStringLiteral("Cannot write file"), shown_path, EEXIST);
#else
    (void)parent, (void)name, (void)shown_path, (void)fill;
    return std::nullopt;
#endif
}

// The portable way: a named temporary file beside the target, renamed over
// it when complete.
WrittenFile write_named(int parent, const std::string& name, const QString& shown_path,
                        const std::function<void(int fd)>& fill)
{
    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && file.get() < 0; ++attempt) {
        temporary = temporary_name();
        const int fd = ::openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) file = UniqueFd(fd);
        else if (errno != EEXIST) fail(QStringLiteral("Cannot write file"), shown_path, errno);
    }
    if (file.get() < 0) fail(QStringLiteral("Cannot write file"), shown_path, EEXIST);

    try {
        fill(file.get());
        const WrittenFile written = filled(file.get(), shown_path);
        if (::close(file.release()) != 0) fail(QStringLiteral("Cannot write file"), shown_path, errno);
        // A folder standing at the name makes the rename fail (EISDIR) and stays as it is.
        if (::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0)
            fail(QStringLiteral("Cannot write file"), shown_path, errno);
        return written;
    } catch (...) {
        ::unlinkat(parent, temporary.c_str(), 0);
        throw;
    }
}

}  // namespace

WrittenFile write_file(int parent, const QString& name, const QString& shown_path,
                       const std::function<void(int fd)>& fill)
{
    const std::string bytes = path_text::local_bytes(name);
    if (const std::optional<WrittenFile> written = write_unnamed(parent, bytes, shown_path, fill)) return *written;
    return write_named(parent, bytes, shown_path, fill);
}

void take_back(int parent, const QString& name, const WrittenFile& written)
{
    if (!written.made_name) return;
    const std::string bytes = path_text::local_bytes(name);
    struct stat now {};
    if (::fstatat(parent, bytes.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (now.st_dev == written.device && now.st_ino == written.inode) ::unlinkat(parent, bytes.c_str(), 0);
}

void copy_file_data(int source, int target)
{
    constexpr std::size_t kChunk = 8U << 20;
    for (;;) {
        const ssize_t n = ::copy_file_range(source, nullptr, target, nullptr, kChunk, 0);
        if (n > 0) continue;
        if (n == 0) return;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            throw std::runtime_error(std::strerror(errno));
        break;  // this pair of files needs plain reads and writes
    }
    std::string buffer(1U << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::strerror(errno));
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(target, buffer.data() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error(std::strerror(errno));
            }
            done += w;
        }
    }
}

}  // namespace safe_files
