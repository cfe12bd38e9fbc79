/*
 * Keeps the message of a failed module load readable: it goes to the logger, and if logging never
 * started or throws, to a file and standard error. The exit code is the same whichever way was
 * taken.
 */
#include "app/startup/ImportFailure.h"

#include "app/Logger.h"
#include "app/logging/Traceback.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace {

constexpr int kExitFailure = 1;

void write_import_error_log(const QString& message)
{
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, so O_TRUNC cannot empty the
    // link's target.
    const int fd = ::open("import_error.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open import_error.log");
    const QByteArray bytes = message.toUtf8();
    const ssize_t written = ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Saved before close(), which may change errno.
    const int write_error = errno;
    ::close(fd);
    if (written != bytes.size()) {
        // A short write sets no errno, so it is reported as EIO.
        throw std::system_error(written < 0 ? write_error : EIO, std::generic_category(),
                                "cannot write import_error.log");
    }
}

void print_error(const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace

int report_import_failure(const QString& message, std::source_location where)
{
    try {
        const Logger& logger = get_logger(QStringLiteral("__main__"));
        // Thrown only to reach the fall-back below.
        if (!logging_initialized()) throw std::runtime_error("logging is not available");
        logger.exception(message, where);
        return kExitFailure;
    } catch (...) {
        // Fall through to the file: the message must be kept somewhere.
    }
    try {
        write_import_error_log(message);
        print_error(message);
    } catch (const std::exception&) {
        print_error(current_exception_traceback(std::source_location::current()));
    }
    return kExitFailure;
}
