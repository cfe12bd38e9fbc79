// How much of a run's work one percentage stood for while the run reported
// its progress. The work is the data written, as the slow storage tells it
// (SlowStorage.h).
#pragma once

#include <QList>
#include <QPair>
#include <QtGlobal>

namespace testsupport {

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
