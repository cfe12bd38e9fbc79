/*
 * Moves progress from a worker's thread to the window's thread. Under the mutex the pacing either
 * releases a report, which is numbered and posted, or keeps it for a single-shot timer. Delivery
 * compares numbers, so a report older than the last one shown is dropped.
 */
#include "commands/ProgressForwarding.h"

#include <QMetaObject>
#include <QTimer>

std::shared_ptr<ProgressRelay> ProgressRelay::create(ProgressWindow* window)
{
    return std::shared_ptr<ProgressRelay>(new ProgressRelay(window));
}

void ProgressRelay::report(double percent, const QString& text)
{
    const QMutexLocker lock(&mutex_);
    const auto now = ProgressPacing::Clock::now();
    if (const auto shown = pacing_.arrive({percent, text}, now)) {
        post_show(*shown);
    } else if (!timer_armed_) {
        timer_armed_ = true;
        // The timer must start on the window's thread, hence the queued call. wait() has a value
        // here, because arrive() has just kept a report.
        QMetaObject::invokeMethod(
            window_, [self = shared_from_this(), wait = *pacing_.wait(now)] { self->post_timer(wait); },
            Qt::QueuedConnection);
    }
}

void ProgressRelay::show_now(double percent, const QString& text)
{
    std::uint64_t number = 0;
    {
        const QMutexLocker lock(&mutex_);
        pacing_.shown_elsewhere({percent, text}, ProgressPacing::Clock::now());
        number = ++numbered_;
    }
    // Called after the lock is released. With 4 and 5 still queued this report is number 6, and
    // both are dropped when their turn comes.
    deliver({percent, text}, number);
}

void ProgressRelay::post_show(const ProgressReport& report)
{
    QMetaObject::invokeMethod(
        window_, [self = shared_from_this(), report, number = ++numbered_] { self->deliver(report, number); },
        Qt::QueuedConnection);
}

void ProgressRelay::deliver(const ProgressReport& report, std::uint64_t number)
{
    if (number <= delivered_) return;
    delivered_ = number;
    emit window_->progress_updated(report.percent, report.text);
}

void ProgressRelay::post_timer(std::chrono::milliseconds wait)
{
    QTimer::singleShot(wait, window_, [self = shared_from_this()] { self->on_timer(); });
}

void ProgressRelay::on_timer()
{
    std::optional<std::chrono::milliseconds> again;
    {
        const QMutexLocker lock(&mutex_);
        const auto now = ProgressPacing::Clock::now();
        if (const auto due = pacing_.take_due(now)) post_show(*due);
        // A report shown in between started a new interval: wait for its end.
        again = pacing_.wait(now);
        // Stays true while another wait follows, so report() never starts a second timer.
        timer_armed_ = again.has_value();
    }
    if (again) post_timer(*again);
}
