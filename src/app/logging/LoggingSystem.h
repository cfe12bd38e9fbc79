// The process-wide logging: the root level, the root handlers (the rotating
// log file first, then the console) and the set-up that makes them.
#pragma once

#include "app/logging/LogHandler.h"
#include "app/logging/LogLevel.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct LoggingConfig {
    QString app_name;         // names the first fall-back folder
    QString log_file;         // "app.log"
    QString log_level;        // a level name; an unknown name means INFO
    std::int64_t max_bytes = 10485760;
    int backup_count = 5;

    // Where things go. Unset folders are the platform's: the user's log
    // folder, and TEMP (else the working directory) for critical_error.log.
    std::optional<QString> user_log_folder;
    QString fallback_root = QStringLiteral("/tmp");
    std::optional<QString> failure_folder;
    std::FILE* console = stdout;
    std::FILE* errors = stderr;
    bool install_uncaught_handlers = true;

    // The program's configuration, from the settings.
    static LoggingConfig from_settings();
};

class LoggingSystem {
public:
    explicit LoggingSystem(LoggingConfig config);

    // The program's one logging system.
    static LoggingSystem& process();

    // Sets logging up once: the log folder in use; nullopt when already set
    // up; the executable's folder when set-up failed (then the next call
    // tries again).
    std::optional<QString> setup();
    bool initialized() const { return initialized_; }

    // Hands a record to every root handler when its level passes the root
    // level. Without handlers (a failed set-up), WARNING and above go to the
    // error stream as the bare message. Never throws.
    void log(const QString& name, LogLevel level, const QString& message, const QString& traceback = {});
    // Whether a record of this level would pass the root level; lets a
    // caller skip building a costly message that would be dropped.
    bool enabled_for(LogLevel level) const;

    std::size_t handler_count() const;
    std::FILE* error_stream() const { return config_.errors; }

private:
    QString setup_failed(const QString& error);
    QString failure_folder() const;

    const LoggingConfig config_;
    mutable std::mutex mutex_;  // guards level_ and handlers_
    LogLevel level_ = LogLevel::WARNING;
    std::vector<std::shared_ptr<LogHandler>> handlers_;
    std::atomic<bool> initialized_ = false;
};
