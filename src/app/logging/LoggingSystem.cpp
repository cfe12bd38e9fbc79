/*
 * Sets logging up and passes records to the handlers. setup() chooses a folder, opens the rotating
 * file and the console, publishes both in handlers_ and then installs the hooks for uncaught
 * failures; a standard exception on the way ends in setup_failed(), which leaves initialized_
 * false. log() filters by level_, copies handlers_ under mutex_ and formats the record once for
 * all handlers. While handlers_ is empty, it writes warnings and above to the error stream
 * instead.
 */
#include "app/logging/LoggingSystem.h"

#include "app/Immortal.h"
#include "app/Predefined.h"
#include "app/logging/LogFolder.h"
#include "app/logging/LogRecord.h"
#include "app/logging/RotatingFileHandler.h"
#include "app/logging/StreamHandler.h"
#include "app/logging/UncaughtFailures.h"
#include "app/platform/ExecutableFolder.h"
#include "app/platform/UserLogFolder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

static_assert(!Predefined::LOG_USE_APP_DIR, "logs belong in the user's log folder, never beside the program");

namespace {

void write_text(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

// Replaces the file's content with `text` (no line break). Failures are
// ignored: this is the last word of a set-up that already failed.
void write_failure_file(const QString& path, const QString& text)
{
    // O_NOFOLLOW makes the open fail when critical_error.log is a symbolic link, so the truncation
    // cannot empty the file such a link points to.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return;
    const QByteArray bytes = text.toUtf8();
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ::close(fd);
}

}  // namespace

LoggingConfig LoggingConfig::from_settings()
{
    LoggingConfig config;
    config.app_name = Predefined::LOG_APP_NAME;
    config.log_file = Predefined::LOG_FILENAME;
    config.log_level = Predefined::LOG_LEVEL;
    return config;
}

LoggingSystem::LoggingSystem(LoggingConfig config) : config_(std::move(config)) {}

LoggingSystem& LoggingSystem::process()
{
    // A function-local static is constructed once, even when several threads make the first call
    // together.
    static Immortal<LoggingSystem> system(LoggingConfig::from_settings());
    return system.get();
}

std::optional<QString> LoggingSystem::setup()
{
    if (initialized_) return std::nullopt;
    try {
        const LogFolderChoice choice =
            choose_log_folder(config_.user_log_folder.value_or(platform::user_log_folder()), config_.fallback_root,
                              config_.app_name);
        // A fall-back folder does not stop the set-up: the reason is printed and logging continues
        // in choice.folder.
        if (choice.first_error) {
            write_text(config_.errors, QStringLiteral("Cannot create log directory in Library/Logs: ") +
                                           *choice.first_error + QLatin1Char('\n'));
        }
        const QString log_path = QDir(choice.folder).filePath(config_.log_file);
        const LogLevel level = level_from_name(config_.log_level).value_or(LogLevel::INFO);
        {
            std::lock_guard lock(mutex_);
            level_ = level;
            handlers_.clear();
        }
        // Both handlers are built before either is published. When the log file cannot be opened,
        // the constructor throws while handlers_ is still empty, so log() keeps using the error
        // stream.
        auto file = std::make_shared<RotatingFileHandler>(log_path, config_.max_bytes, config_.backup_count);
        auto console = std::make_shared<StreamHandler>(config_.console);
        {
            std::lock_guard lock(mutex_);
            handlers_.push_back(std::move(file));
            handlers_.push_back(std::move(console));
        }
        // Comes after the handlers are published, so that a failure caught by the hooks reaches
        // the log file.
        if (config_.install_uncaught_handlers) install_uncaught_failure_handlers(*this);
        initialized_ = true;
        // This record passes the same filter as others: with a configured level of WARNING or
        // higher it is dropped.
        log(QStringLiteral("root"), LogLevel::INFO, QStringLiteral("Log system initialized"));
        return choice.folder;
    } catch (const std::exception& e) {
        return setup_failed(QString::fromUtf8(e.what()));
    }
}

QString LoggingSystem::failure_folder() const
{
    if (config_.failure_folder) return *config_.failure_folder;
    if (const char* temp = std::getenv("TEMP")) return QFile::decodeName(temp);
    return QDir::currentPath();
}

QString LoggingSystem::setup_failed(const QString& error)
{
    const QString message = QStringLiteral("Initialize log failed: ") + error;
    write_failure_file(QDir(failure_folder()).filePath(QStringLiteral("critical_error.log")), message);
    write_text(config_.errors, message + QLatin1Char('\n'));
    return platform::executable_folder();
}

void LoggingSystem::log(const QString& name, LogLevel level, const QString& message, const QString& traceback)
{
    // The copied shared pointers keep the handlers alive and let the writing happen outside
    // mutex_, so a slow disk does not hold up enabled_for() or the level check of another thread.
    std::vector<std::shared_ptr<LogHandler>> handlers;
    {
        std::lock_guard lock(mutex_);
        // Levels compare by their enum numbers: with the initial level_ of WARNING (30), INFO (20)
        // is dropped and ERROR (40) goes on.
        if (level < level_) return;
        handlers = handlers_;
    }
    try {
        const LogRecord record{std::chrono::system_clock::now(), name, level, message, traceback};
        if (handlers.empty()) {
            if (level >= LogLevel::WARNING) {
                const QByteArray text = format_bare(record);
                std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), config_.errors);
                std::fflush(config_.errors);
            }
            return;
        }
        const QByteArray text = format_record(record);
        // Each handler reports its own write failures, so a full disk does not keep the record
        // from the console.
        for (const auto& handler : handlers) handler->handle(text);
    } catch (const std::exception& e) {
        report_logging_error(QString::fromUtf8(e.what()));
    }
}

bool LoggingSystem::enabled_for(LogLevel level) const
{
    std::lock_guard lock(mutex_);
    return level >= level_;
}

std::size_t LoggingSystem::handler_count() const
{
    std::lock_guard lock(mutex_);
    return handlers_.size();
}
