/*
 * Limits how often progress is shown, using the time and text of the last shown report. A report
 * marked as shown starts a new interval and clears the kept one.
 */
#include "commands/ProgressPacing.h"

#include <algorithm>

std::optional<ProgressReport> ProgressPacing::arrive(const ProgressReport& report, Clock::time_point now)
{
    if (!last_shown_at_ || report.percent >= 100.0 || interval_passed(now)) return mark_shown(report, now, false);
    // With texts A at 0 ms, B at 10 ms and C at 20 ms, B shows early and C is kept until 50 ms.
    if (report.text != last_text_ && !last_was_early_) return mark_shown(report, now, true);
    kept_ = report;
    return std::nullopt;
}

std::optional<ProgressReport> ProgressPacing::take_due(Clock::time_point now)
{
    if (!kept_ || !interval_passed(now)) return std::nullopt;
    return mark_shown(*kept_, now, false);
}

void ProgressPacing::shown_elsewhere(const ProgressReport& report, Clock::time_point now)
{
    mark_shown(report, now, false);
}

std::optional<std::chrono::milliseconds> ProgressPacing::wait(Clock::time_point now) const
{
    if (!kept_) return std::nullopt;
    // last_shown_at_ is set whenever a report is kept, since the first report is shown at once.
    // Kept 10 ms after the last one shown, a report waits 30 ms.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_shown_at_);
    return std::max(kInterval - since, std::chrono::milliseconds(0));
}

bool ProgressPacing::interval_passed(Clock::time_point now) const
{
    return last_shown_at_ && now - *last_shown_at_ >= kInterval;
}

ProgressReport ProgressPacing::mark_shown(const ProgressReport& report, Clock::time_point now, bool early)
{
    last_shown_at_ = now;
    last_text_ = report.text;
    last_was_early_ = early;
    kept_.reset();
    return report;
}
