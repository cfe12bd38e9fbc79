#include "app/logging/LogRecord.h"

#include "app/logging/PrintableText.h"

#include <QStringList>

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

// A continuation line of a message starts with blanks: no record line does.
const QString kContinuation = QStringLiteral("\n    ");

// The message keeps its own lines, the ones after the first indented; a
// traceback keeps its lines as they are, and the exception texts in it are
// made printable where it is made.
QString with_traceback(const QString& message, const QString& traceback)
{
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString& line : lines) line = printable_text(line);
    const QString text = lines.join(kContinuation);
    if (traceback.isEmpty()) return text;
    return text + QLatin1Char('\n') + printable_lines(traceback);
}

}  // namespace

QByteArray format_record(const LogRecord& record)
{
    const QString head = format_time(record.time) + QStringLiteral(" - ") + printable_text(record.name) +
                         QStringLiteral(" - ") + QLatin1String(level_name(record.level)) + QStringLiteral(" - ");
    return (head + with_traceback(record.message, record.traceback) + QLatin1Char('\n')).toUtf8();
}

QByteArray format_bare(const LogRecord& record)
{
    return (with_traceback(record.message, record.traceback) + QLatin1Char('\n')).toUtf8();
}
