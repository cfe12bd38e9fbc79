#include "commands/ProgressForwarding.h"

#include <QMetaObject>
#include <QTimer>

std::shared_ptr<ProgressRelay> ProgressRelay::create(ProgressWindow* window)
{
    return std::shared_ptr<ProgressRelay>(new ProgressRelay(window));
}

void ProgressRelay::report(double percent, const QString& text)
{
    std::optional<ProgressReport> shown;
    std::optional<std::chrono::milliseconds> timer;
    {
        const QMutexLocker lock(&mutex_);
        const auto now = ProgressPacing::Clock::now();
        shown = pacing_.arrive({percent, text}, now);
        if (!shown && !timer_armed_) {
            timer_armed_ = true;
            timer = pacing_.wait(now);
        }
    }
    if (shown) post_show(*shown);
    if (timer) {
        QMetaObject::invokeMethod(
            window_, [self = shared_from_this(), wait = *timer] { self->post_timer(wait); }, Qt::QueuedConnection);
    }
}

void ProgressRelay::post_show(const ProgressReport& report)
{
    QMetaObject::invokeMethod(
        window_, [window = window_, report] { emit window->progress_updated(report.percent, report.text); },
        Qt::QueuedConnection);
}

void ProgressRelay::post_timer(std::chrono::milliseconds wait)
{
    QTimer::singleShot(wait, window_, [self = shared_from_this()] { self->on_timer(); });
}

void ProgressRelay::on_timer()
{
    std::optional<ProgressReport> due;
    std::optional<std::chrono::milliseconds> again;
    {
        const QMutexLocker lock(&mutex_);
        const auto now = ProgressPacing::Clock::now();
        due = pacing_.take_due(now);
        // A report shown in between started a new interval: wait for its end.
        again = pacing_.wait(now);
        timer_armed_ = again.has_value();
    }
    if (due) emit window_->progress_updated(due->percent, due->text);
    if (again) post_timer(*again);
}
