// How long one percentage stood while a run reported its progress: the
// reports are (milliseconds since the start, percent), in the order they came.
#pragma once

#include <QList>
#include <QPair>
#include <QtGlobal>

namespace testsupport {

struct ProgressHolding {
    qint64 longest = 0;  // the longest time one percentage stood
    int value = -1;      // that percentage
    qint64 run = 0;      // from the first report to the last
};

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
