// Forwards a worker's progress reports to its progress window straight from
// the worker's thread, at most one every few milliseconds (and always the
// last, 100 %). A worker that reports every entry of a large image would
// otherwise flood the GUI thread with queued events and repaints.
#pragma once

#include "commands/CommandSupport.h"
#include "workers/ProgressWindow.h"

#include <QMetaObject>
#include <QObject>

// `window` must outlive the worker's thread (ProgressWindow::hold_until_finished).
template <typename Worker>
void forward_progress(Worker* worker, void (Worker::*progress_updated)(double, const QString&), ProgressWindow* window)
{
    QObject::connect(
        worker, progress_updated, worker,
        [window, throttle = ProgressThrottle()](double percent, const QString& text) mutable {
            if (!throttle.due(percent)) return;
            QMetaObject::invokeMethod(
                window, [window, percent, text] { emit window->progress_updated(percent, text); },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}
