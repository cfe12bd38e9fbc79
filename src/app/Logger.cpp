// Stand-in until the real logging set-up lands: records go to standard output.
#include "app/Logger.h"

#include <QDateTime>
#include <QHash>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

namespace {
std::mutex g_mutex;

void emit_record(const QString& name, const char* level, const QString& message)
{
    const QString line = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss") + " - " + name + " - " +
                         level + " - " + message + "\n";
    std::lock_guard lock(g_mutex);
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString current_exception_text()
{
    try {
        if (auto e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return {};
}
}  // namespace

void Logger::debug(const QString&) const {}
void Logger::info(const QString& message) const { emit_record(name_, "INFO", message); }
void Logger::warning(const QString& message) const { emit_record(name_, "WARNING", message); }
void Logger::error(const QString& message, bool exc_info) const
{
    emit_record(name_, "ERROR", exc_info ? message + "\n" + current_exception_text() : message);
}
void Logger::exception(const QString& message) const { error(message, true); }

std::optional<QString> setup_logging() { return std::nullopt; }

Logger& get_logger(const QString& name)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<Logger>> loggers;
    std::lock_guard lock(mutex);
    auto& slot = loggers[name];
    if (!slot) slot = std::make_shared<Logger>(name);
    return *slot;
}

void log_exception(const Logger& logger, const QString& message, bool exc_info)
{
    logger.error(message, exc_info);
}
