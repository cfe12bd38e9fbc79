/*
 * Writes records straight to a file descriptor and shifts the files when the size limit is near.
 * handle() holds mutex_ over the size check, the rotation and the write, so records from several
 * threads neither mix nor rotate twice. The private methods take no lock and rely on handle() for
 * it. fd_ is -1 while no file is open, which is how handle() notices that a rotation did not
 * finish.
 */
#include "app/logging/RotatingFileHandler.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString system_error_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool exists(const QString& path)
{
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    struct stat info {};
    return lstat(native(path).constData(), &info) == 0;
}

void rename_over(const QString& from, const QString& to)
{
    // rename replaces an existing target, which is how the oldest backup disappears.
    if (std::rename(native(from).constData(), native(to).constData()) != 0) {
        throw std::runtime_error(QStringLiteral("cannot rename %1 to %2: %3")
                                     .arg(from, to, system_error_text(errno))
                                     .toStdString());
    }
}

}  // namespace

RotatingFileHandler::RotatingFileHandler(QString path, std::int64_t max_bytes, int backup_count)
    : path_(std::move(path)), max_bytes_(max_bytes), backup_count_(backup_count)
{
    open_file();
}

RotatingFileHandler::~RotatingFileHandler()
{
    close_file();
}

void RotatingFileHandler::open_file()
{
    // A log file is never reached through a symbolic link: the fall-back
    // folders lie in the shared /tmp.
    fd_ = ::open(native(path_).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        throw std::runtime_error(
            QStringLiteral("cannot open log file %1: %2").arg(path_, system_error_text(errno)).toStdString());
    }
}

void RotatingFileHandler::close_file()
{
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so that a second call does not close a number the system has
    // since given to another file.
    fd_ = -1;
}

bool RotatingFileHandler::needs_rotation(std::int64_t record_size) const
{
    // A limit of zero or less turns rotation off.
    if (max_bytes_ <= 0 || fd_ < 0) return false;
    struct stat info {};
    // The size comes from the open file, so earlier content counts too. With a limit of 1000, a
    // file of 900 bytes rotates before a record of 100, but not before one of 99. Pipes and
    // devices are never rotated.
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // An empty file is never rotated: that would only make an empty backup.
    return info.st_size > 0 && info.st_size + record_size >= max_bytes_;
}

void RotatingFileHandler::rotate()
{
    close_file();
    if (backup_count_ > 0) {
        // Runs from the highest number down so that no backup is overwritten before it has moved.
        // With backup_count_ 3, .2 replaces .3, then .1 becomes .2, and the current file becomes
        // .1 last.
        for (int number = backup_count_ - 1; number >= 1; --number) {
            const QString older = path_ + QLatin1Char('.') + QString::number(number);
            if (exists(older)) rename_over(older, path_ + QLatin1Char('.') + QString::number(number + 1));
        }
        if (exists(path_)) rename_over(path_, path_ + QStringLiteral(".1"));
    } else if (::truncate(native(path_).constData(), 0) != 0) {
        throw std::runtime_error(
            QStringLiteral("cannot empty %1: %2").arg(path_, system_error_text(errno)).toStdString());
    }
    open_file();
}

void RotatingFileHandler::handle(const QByteArray& record)
{
    std::lock_guard lock(mutex_);
    try {
        // A failed rotation is reported but does not lose the record: it is appended to whatever
        // file path_ then opens, and the next record tries to rotate again.
        if (needs_rotation(record.size())) rotate();
    } catch (const std::exception& e) {
        report_logging_error(QString::fromUtf8(e.what()));
    }
    try {
        if (fd_ < 0) open_file();  // after a rotation that failed half-way
    } catch (const std::exception& e) {
        report_logging_error(QString::fromUtf8(e.what()));
        return;
    }

    const char* data = record.constData();
    std::size_t left = static_cast<std::size_t>(record.size());
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        // A signal interrupted the call before any byte was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            report_logging_error(QStringLiteral("cannot write to %1: %2")
                                     .arg(path_, system_error_text(written < 0 ? errno : ENOSPC)));
            return;
        }
        // write may take only part of the record; the loop goes on with the rest.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}
