/*
 * Turns the items of a pass into work done, reported against a fixed total. begin() sets the
 * pass's share, step() moves through it and end() adds the whole share to where the next pass
 * starts.
 */
#include "layout_progress.h"

#include "isolib/write_progress.h"

#include <algorithm>

namespace isolib {

LayoutProgress::LayoutProgress(const TransferControl& control, std::uint64_t entries, std::uint64_t after)
    : control_(control), work_(entries * kWriteEntryWork), total_(work_ + after)
{
    report(0);
}

void LayoutProgress::begin(Pass pass, std::uint64_t entries, std::uint64_t items)
{
    // For 1000 entries this is 2048000 for the write pass and 1024000 for either other one.
    pass_work_ = entries * kWriteEntryWork / (pass == Pass::write ? 2 : 4);
    items_ = items;
    items_done_ = items_reported_ = 0;
}

void LayoutProgress::step(std::uint64_t items)
{
    items_done_ = std::min(items_, items_done_ + items);
    // A pass of 0 items keeps this difference at 0 and returns before the division by items_.
    if (items_done_ - items_reported_ < kWriteReportEntries) return;
    items_reported_ = items_done_;
    const double part = double(items_done_) / double(items_);
    report(pass_start_ + std::min(pass_work_, std::uint64_t(double(pass_work_) * part)));
}

void LayoutProgress::end()
{
    pass_start_ += pass_work_;
    pass_work_ = items_ = items_done_ = items_reported_ = 0;
    report(pass_start_);
}

void LayoutProgress::report(std::uint64_t done)
{
    if (control_.cancel && control_.cancel->load(std::memory_order_relaxed)) throw OperationCancelled();
    if (control_.progress) control_.progress(done, total_);
}

}  // namespace isolib
