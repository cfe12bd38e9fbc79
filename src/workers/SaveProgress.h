// Where a save's percentages lie. The steps before the entries keep 0, 2
// and 5; from 5 to 95 the bar is shared between adding the entries and
// writing the image, each by its part of the work: an entry counts as
// kEntryWork bytes, the write as the file data it copies (with the share
// the library's write counts for each file). A save of a few large files so
// spends nearly all of the bar in the write, by bytes. The write's work
// includes the layout of every entry of every tree, so that the bar moves
// while a save of many entries without data lays out its image.
#pragma once

#include <cstdint>
#include <optional>

class SaveProgress {
public:
    // What adding one entry weighs against copying bytes of file data.
    static constexpr std::uint64_t kEntryWork = 16 * 1024;

    // `entries`: the entries the walk adds; `write_work`: the work of the
    // write, as far as it is known before the walk.
    SaveProgress(int entries, std::uint64_t write_work);

    // After `done` of the entries.
    double entry(int done) const;
    // When every entry is in ("Finalizing structure").
    double entries_end() const;
    // When the write begins ("Writing to disk").
    double write_start() const;
    // The write at `done` of its `total` work; 95 when it has done all.
    double writing(std::uint64_t done, std::uint64_t total) const;

    // The write's report for `done` of `total` when it moves the bar
    // on from write_start() or from the last report, else nothing: the write
    // sends one report per step of the bar, whatever the size of the image.
    std::optional<double> write_report(std::uint64_t done, std::uint64_t total);

private:
    int entries_;
    double entry_share_;  // of the work from 5 to 95
    int write_step_;      // the bar's value at the last report of the write
};
