// How much of a run's work one percentage stood for while the run reported
// its progress. The work is the data written: the slow storage library
// (VARDEX_SLOW_WRITES_TELL) prints "slow storage wrote N" on standard error
// after each write, in the stream the progress lines go to, so that each
// line can be set beside the bytes written before it, whatever the machine's
// load makes of the time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// One line of standard error, with the bytes the run had written before it.
struct WrittenLine {
    qint64 written = 0;
    QString text;
};

// The lines of `standard_error` other than the slow storage's marks.
inline QList<WrittenLine> lines_by_bytes_written(const QByteArray& standard_error)
{
    static const QByteArray mark("slow storage wrote ");
    QList<WrittenLine> lines;
    qint64 written = 0;
    for (const QByteArray& line : standard_error.split('\n')) {
        if (line.startsWith(mark))
            written += line.mid(mark.size()).toLongLong();
        else if (!line.isEmpty())
            lines.append({written, QString::fromUtf8(line)});
    }
    return lines;
}

struct ProgressHolding {
    qint64 longest = 0;  // the most bytes written while one percentage stood
    int value = -1;      // that percentage
    qint64 run = 0;      // the bytes written from the first report to the last
};

// `reports` are (bytes written by then, percent), in the order they came.
inline ProgressHolding longest_holding(const QList<QPair<qint64, int>>& reports)
{
    ProgressHolding holding;
    if (reports.isEmpty()) return holding;
    holding.run = reports.last().first - reports.first().first;
    qint64 since = reports.first().first;
    int value = reports.first().second;
    const auto hold_until = [&](qint64 until) {
        if (until - since > holding.longest) holding.longest = until - since, holding.value = value;
    };
    for (const auto& [at, percent] : reports) {
        if (percent == value) continue;
        hold_until(at);
        since = at;
        value = percent;
    }
    hold_until(reports.last().first);
    return holding;
}

}  // namespace testsupport
