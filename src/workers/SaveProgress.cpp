/*
 * Turns work done into percentages of one bar, first for adding and writing entries, then for
 * reading the image back. Both classes remember the last whole bar value and stay silent until a
 * new percentage changes it.
 */
#include "workers/SaveProgress.h"

#include "workers/ProgressValue.h"

namespace {
constexpr double kBuilding = 5;  // the entries start here
constexpr double kWritten = 95;  // the write ends here
constexpr double kFinalizingGap = 5;  // between the last entry and the write when there is no data
constexpr double kReadBackListed = 97;  // the written image is open again, its entries listed
constexpr double kReadBackEnd = 99.9;   // all items made: 99 until the save has ended
}  // namespace

SaveProgress::SaveProgress(int entries, std::uint64_t write_work) : entries_(entries)
{
    const double entry_work = double(entries > 0 ? entries : 0) * double(kEntryWork);
    const double all_work = entry_work + double(write_work);
    // With no work at all the share is 1, which avoids dividing zero by zero. Example: 10 entries
    // weigh 163840; with a write work of 1474560 the share is 0.1, so the entries end at 13.5 and
    // the write starts at 14.
    entry_share_ = all_work > 0 ? entry_work / all_work : 1.0;
    write_step_ = progress_bar_value(write_start()).value_or(0);
}

double SaveProgress::entry(int done) const
{
    if (entries_ <= 0) return kBuilding;
    return kBuilding + double(done) / double(entries_) * (entries_end() - kBuilding);
}

double SaveProgress::entries_end() const
{
    return kBuilding + (kWritten - kFinalizingGap - kBuilding) * entry_share_;
}

double SaveProgress::write_start() const { return kBuilding + (kWritten - kBuilding) * entry_share_; }

double SaveProgress::writing(std::uint64_t done, std::uint64_t total) const
{
    // An empty total counts as finished, and a done beyond the total is cut to it, so the result
    // stays within write_start() and 95.
    const double part = total > 0 ? double(done < total ? done : total) / double(total) : 1.0;
    return write_start() + (kWritten - write_start()) * part;
}

std::optional<double> SaveProgress::write_report(std::uint64_t done, std::uint64_t total)
{
    const double percent = writing(done, total);
    const int step = progress_bar_value(percent).value_or(write_step_);
    if (step == write_step_) return std::nullopt;
    write_step_ = step;
    return percent;
}

void ReadBackProgress::listed()
{
    // Extra entries are ignored. With 3 expected, the third shows 95 + 2 * 3 / 4 = 96.5.
    if (listed_ >= expected_) return;
    ++listed_;
    // Short of 97, which the open's end shows.
    show_if_moved(kWritten + (kReadBackListed - kWritten) * double(listed_) / double(expected_ + 1));
}

void ReadBackProgress::opened(qint64 entries)
{
    entries_ = entries;
    made_ = 0;
    show_if_moved(kReadBackListed);
}

void ReadBackProgress::made()
{
    // Before opened() the count is zero, so this also prevents a division by zero.
    if (made_ >= entries_) return;
    ++made_;
    show_if_moved(kReadBackListed + (kReadBackEnd - kReadBackListed) * double(made_) / double(entries_));
}

void ReadBackProgress::show_if_moved(double percent)
{
    const int step = progress_bar_value(percent).value_or(shown_);
    // Unlike write_report(), a step backwards is dropped as well.
    if (step <= shown_) return;
    shown_ = step;
    if (show_) show_(percent, text());
}
