/*
 * Writes each record to a C stream and flushes it under the handler's lock; failures go to
 * standard error through report_logging_error(), which the other log code shares.
 */
#include "app/logging/StreamHandler.h"

#include <cerrno>
#include <cstring>

void report_logging_error(const QString& what)
{
    std::fputs(("Logging error: " + what + "\n").toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void StreamHandler::handle(const QByteArray& record)
{
    std::lock_guard lock(mutex_);
    const std::size_t written = std::fwrite(record.constData(), 1, static_cast<std::size_t>(record.size()), stream_);
    const bool flushed = std::fflush(stream_) == 0;
    if (written != static_cast<std::size_t>(record.size()) || !flushed) {
        // Saved first, because later calls may change errno.
        const int error = errno;
        // The stream's error flag stays set until it is cleared.
        std::clearerr(stream_);
        report_logging_error(QStringLiteral("cannot write a record to the console: ") +
                             QString::fromLocal8Bit(std::strerror(error)));
    }
}
