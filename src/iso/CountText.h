// A number of things as the texts name it: "1 entry", "3 entries".
#pragma once

#include <QString>

inline QString count_text(qint64 count, const QString& one, const QString& many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

inline QString entry_count_text(qint64 count)
{
    return count_text(count, QStringLiteral("entry"), QStringLiteral("entries"));
}
