// The progress of a write before its file data (isolib/write_progress.h):
// each entry of each tree is laid out, its records encoded and written, and
// each of these steps is a pass through items of its own (entries, records,
// sectors, bytes) that stand for the pass's entries. A pass tells the
// write's progress after every kWriteReportEntries of its items and at its
// end, and looks at the stop flag as often.
#pragma once

#include "isolib/isolib.h"

#include <cstdint>

namespace isolib {

class LayoutProgress {
public:
    enum class Pass { lay_out, encode, write };

    // `entries`: of every tree; `after`: the work of the write that follows
    // the layout. Reports that nothing is done yet.
    LayoutProgress(const TransferControl& control, std::uint64_t entries, std::uint64_t after);

    // The layout's work: what is done once every pass has ended.
    std::uint64_t work() const { return work_; }
    // The work of the whole write.
    std::uint64_t total() const { return total_; }

    // Runs `work` as a pass of `items` items for the step `pass` of
    // `entries` entries; the pass ends with `work`, whatever items it went
    // through.
    template <class Work>
    void run(Pass pass, std::uint64_t entries, std::uint64_t items, Work&& work)
    {
        begin(pass, entries, items);
        work();
        end();
    }

    // `items` more items of the running pass are done.
    void step(std::uint64_t items = 1);

private:
    // Starts a pass of `items` items for the step `pass` of `entries` entries.
    void begin(Pass pass, std::uint64_t entries, std::uint64_t items);
    // The pass is done, whatever items it went through.
    void end();
    void report(std::uint64_t done);

    const TransferControl& control_;
    const std::uint64_t work_;
    const std::uint64_t total_;
    std::uint64_t pass_start_ = 0;  // the work done before the pass
    std::uint64_t pass_work_ = 0;
    std::uint64_t items_ = 0, items_done_ = 0, items_reported_ = 0;
};

}  // namespace isolib
