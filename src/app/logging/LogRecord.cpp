#include "app/logging/LogRecord.h"

#include <ctime>

namespace {

// Local time as "%Y-%m-%d %H:%M:%S".
QString format_time(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return QString::fromLatin1(text);
}

QString with_traceback(const QString& text, const QString& traceback)
{
    if (traceback.isEmpty()) return text;
    return text + QLatin1Char('\n') + traceback;
}

}  // namespace

QByteArray format_record(const LogRecord& record)
{
    const QString line = format_time(record.time) + QStringLiteral(" - ") + record.name + QStringLiteral(" - ") +
                         QLatin1String(level_name(record.level)) + QStringLiteral(" - ") + record.message;
    return (with_traceback(line, record.traceback) + QLatin1Char('\n')).toUtf8();
}

QByteArray format_bare(const LogRecord& record)
{
    return (with_traceback(record.message, record.traceback) + QLatin1Char('\n')).toUtf8();
}
