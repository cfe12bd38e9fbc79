// Carries a worker's progress reports to its progress window. The worker's
// signal is connected directly, so each report is paced on the worker's own
// thread (ProgressPacing): the reports to show now go to the window's thread,
// and the latest kept one is handed there by a timer when its interval ends.
// Every report to show is posted under the relay's lock, the kept ones too,
// so the window shows them in the order they came: one that waited for its
// interval never overtakes an older one still queued. A long step after a
// quick one (a copy, the write) so shows the step that is really under way.
// Work that the window's own thread does while the worker waits for it (the
// reading back of a saved image) shows its reports at once (show_now): they
// outdate every report that came before them, kept or still queued.
#pragma once

#include "commands/ProgressPacing.h"
#include "workers/ProgressWindow.h"

#include <QMutex>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>

class ProgressRelay : public std::enable_shared_from_this<ProgressRelay> {
public:
    // `window` must outlive the worker's thread (ProgressWindow::hold_until_finished).
    static std::shared_ptr<ProgressRelay> create(ProgressWindow* window);

    // From any thread.
    void report(double percent, const QString& text);
    // On the window's thread, which is busy and delivers nothing queued:
    // shows the report now.
    void show_now(double percent, const QString& text);

private:
    explicit ProgressRelay(ProgressWindow* window) : window_(window) {}
    void post_show(const ProgressReport& report);
    // The window's thread: shows the report unless a later one was shown.
    void deliver(const ProgressReport& report, std::uint64_t number);
    void post_timer(std::chrono::milliseconds wait);
    void on_timer();  // the window's thread

    ProgressWindow* const window_;
    QMutex mutex_;
    ProgressPacing pacing_;
    bool timer_armed_ = false;
    std::uint64_t numbered_ = 0;   // reports to show, numbered in their order
    std::uint64_t delivered_ = 0;  // the window's thread: the number of the last one shown
};

// The relay, for work of the window's own thread to report through.
template <typename Worker>
std::shared_ptr<ProgressRelay> forward_progress(Worker* worker, void (Worker::*progress_updated)(double, const QString&),
                                                ProgressWindow* window)
{
    const std::shared_ptr<ProgressRelay> relay = ProgressRelay::create(window);
    QObject::connect(
        worker, progress_updated, worker,
        [relay](double percent, const QString& text) { relay->report(percent, text); }, Qt::DirectConnection);
    return relay;
}
