// Decides which of a worker's progress reports the progress window shows, so
// that a worker reporting every entry of a large image cannot keep the GUI
// thread busy repainting, while no step of the run goes unseen:
// - the first report, and one that ends the run (100 %), show at once;
// - so does a report that comes when the interval since the last shown one
//   has passed;
// - so does a report whose text differs from the last shown one, unless that
//   one was itself shown early: at most one early report per interval;
// - any other report is kept, the latest kept replacing the one before, and
//   is shown when the interval has ended.
// Plain logic with the time given by the caller; not thread-safe.
#pragma once

#include <QString>

#include <chrono>
#include <optional>

struct ProgressReport {
    double percent = 0;
    QString text;
};

class ProgressPacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{40};

    // A report that came at `now`: itself when it is to be shown now
    // (counted as shown), nothing when it is kept.
    std::optional<ProgressReport> arrive(const ProgressReport& report, Clock::time_point now);

    // The kept report once its interval has ended (counted as shown).
    std::optional<ProgressReport> take_due(Clock::time_point now);

    // A report shown by other means at `now`: it counts as shown, and a
    // kept one, older than it, is dropped.
    void shown_elsewhere(const ProgressReport& report, Clock::time_point now);

    // How long until the kept report is due; nothing when none is kept.
    std::optional<std::chrono::milliseconds> wait(Clock::time_point now) const;

private:
    bool interval_passed(Clock::time_point now) const;
    ProgressReport mark_shown(const ProgressReport& report, Clock::time_point now, bool early);

    std::optional<Clock::time_point> last_shown_at_;
    QString last_text_;
    bool last_was_early_ = false;
    std::optional<ProgressReport> kept_;
};
