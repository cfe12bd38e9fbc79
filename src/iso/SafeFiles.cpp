#include "iso/SafeFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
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

void write_file(int parent, const QString& name, const QString& shown_path, const std::function<void(int fd)>& fill)
{
    const std::string bytes = path_text::local_bytes(name);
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
        if (::close(file.release()) != 0) fail(QStringLiteral("Cannot write file"), shown_path, errno);
        // A folder standing at the name makes the rename fail (EISDIR) and stays as it is.
        if (::renameat(parent, temporary.c_str(), parent, bytes.c_str()) != 0)
            fail(QStringLiteral("Cannot write file"), shown_path, errno);
    } catch (...) {
        ::unlinkat(parent, temporary.c_str(), 0);
        throw;
    }
}

}  // namespace safe_files
