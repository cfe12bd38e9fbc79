// Records what reaches the GUI thread from a worker run with run_and_wait,
// in the order of arrival.
#pragma once

#include <QObject>
#include <QStringList>

#include "workers/RunAndWait.h"

// Lines of what arrived, on the GUI thread (queued connections).
class EventLog : public QObject {
public:
    QStringList lines;

    // Connects `signal` of `sender` so that each emission adds describe(args...).
    template <class Sender, class Signal, class Describe>
    void record(Sender* sender, Signal signal, Describe describe)
    {
        QObject::connect(sender, signal, this, [this, describe](auto... args) { lines << describe(args...); },
                         Qt::QueuedConnection);
    }
};

// "progress <percent> <text>", the percent in Qt's shortest decimal form.
inline QString progress_line(double percent, const QString& text)
{
    return QStringLiteral("progress ") + QString::number(percent) + QLatin1Char(' ') + text;
}
