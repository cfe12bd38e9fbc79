/*
 * Passes each record, with the logger's name and its level, to the one process-wide logging
 * system; no level is tested here. Named loggers come from a registry guarded by a mutex, and
 * get_logger() tries to set logging up before it hands one out.
 */
#include "app/Logger.h"

#include "app/Immortal.h"
#include "app/logging/LoggingSystem.h"
#include "app/logging/Traceback.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace {

LoggingSystem& logging()
{
    return LoggingSystem::process();
}

// Loggers by name; each is made on first request and lives as long as the
// process.
class LoggerRegistry {
public:
    Logger& get(const QString& name)
    {
        // The lock covers both lookup and creation, so two threads asking for the same new name
        // get the same Logger.
        std::lock_guard lock(mutex_);
        // For a new name operator[] inserts a null pointer, which the next line fills. Callers get
        // the Logger itself, not the slot, so a later rehash of the table doesn't move what they
        // hold.
        auto& slot = loggers_[name];
        if (!slot) slot = std::make_shared<Logger>(name);
        return *slot;
    }

private:
    std::mutex mutex_;
    QHash<QString, std::shared_ptr<Logger>> loggers_;
};

}  // namespace

void Logger::debug(const QString& message) const
{
    logging().log(name_, LogLevel::DEBUG, message);
}

bool Logger::debug_enabled() const
{
    return logging().enabled_for(LogLevel::DEBUG);
}

void Logger::info(const QString& message) const
{
    logging().log(name_, LogLevel::INFO, message);
}

void Logger::warning(const QString& message) const
{
    logging().log(name_, LogLevel::WARNING, message);
}

void Logger::error(const QString& message, bool exc_info, std::source_location where) const
{
    logging().log(name_, LogLevel::ERROR, message, exc_info ? current_exception_traceback(where) : QString());
}

void Logger::exception(const QString& message, std::source_location where) const
{
    // Hands `where` on, so the traceback names the caller's place and not this line.
    error(message, true, where);
}

std::optional<QString> setup_logging()
{
    return logging().setup();
}

bool logging_initialized()
{
    return logging().initialized();
}

Logger& get_logger(const QString& name)
{
    static Immortal<LoggerRegistry> registry;
    // The result is ignored: a caller gets its logger even when set-up failed.
    if (!logging().initialized()) setup_logging();
    return registry->get(name);
}

void log_exception(const Logger& logger, const QString& message, bool exc_info, std::source_location where)
{
    logger.error(message, exc_info, where);
}
