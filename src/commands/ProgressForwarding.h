// Carries a worker's progress reports to its progress window. The worker's
// signal is connected directly, so each report is paced on the worker's own
// thread (ProgressPacing): the reports to show now go to the window's thread,
// and the latest kept one is handed there by a timer when its interval ends.
// Every report to show is posted under the relay's lock, the kept ones too,
// so the window shows them in the order they came: one that waited for its
// interval never overtakes an older one still queued. A long step after a
// quick one (a copy, the write) so shows the step that is really under way.
#pragma once

#include "commands/ProgressPacing.h"
#include "workers/ProgressWindow.h"

#include <QMutex>
#include <QObject>

#include <chrono>
#include <memory>

class ProgressRelay : public std::enable_shared_from_this<ProgressRelay> {
public:
    // `window` must outlive the worker's thread (ProgressWindow::hold_until_finished).
    static std::shared_ptr<ProgressRelay> create(ProgressWindow* window);

    // From any thread.
    void report(double percent, const QString& text);

private:
    explicit ProgressRelay(ProgressWindow* window) : window_(window) {}
    void post_show(const ProgressReport& report);
    void post_timer(std::chrono::milliseconds wait);
    void on_timer();  // the window's thread

    ProgressWindow* const window_;
    QMutex mutex_;
    ProgressPacing pacing_;
    bool timer_armed_ = false;
};

template <typename Worker>
void forward_progress(Worker* worker, void (Worker::*progress_updated)(double, const QString&), ProgressWindow* window)
{
    QObject::connect(
        worker, progress_updated, worker,
        [relay = ProgressRelay::create(window)](double percent, const QString& text) { relay->report(percent, text); },
        Qt::DirectConnection);
}
