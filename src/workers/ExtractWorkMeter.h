// How much of an extraction's work is done, for its progress: the bytes of
// file data moved (also ahead of their entries) and the entries handled,
// each entry weighing as much as 16 KiB of data (making a file or a folder
// takes about as long). Each entry's work counts once, however often its
// data moves (a file filled again after the folder it was filled ahead in
// was dropped), and all of it once the entry is handled (extracted, failed,
// or not tried below a folder that failed): a run that ends stands at 100.
// Any thread may add work.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ExtractWorkMeter {
public:
    static constexpr std::uint64_t kEntryWork = 16U << 10;

    // The work of a whole run: the bytes of each entry's file (0 for a
    // folder), in list order.
    void start(const std::vector<std::uint64_t>& entry_bytes);
    // `bytes` of the file of the entry at `index` have moved; what goes
    // beyond the entry's size is not counted.
    void add_bytes(std::uint64_t bytes, int index);
    // The entry at `index` is handled: the rest of its work counts now.
    void finish_entry(int index);

    // The share done, in whole percent (100 for a run without work).
    int percent() const;
    // The entry that the work done reaches when the entries are counted one
    // after the other in list order, though no further than the furthest
    // entry whose data has moved: where a bar that shows the work stands.
    int entry_reached() const;

private:
    // Counts up to `bytes` more of the entry at `index`, no further than its size.
    void count(std::uint64_t bytes, int index);
    void reach(int index);

    std::vector<std::uint64_t> bytes_;       // by entry: its file's size
    std::vector<std::uint64_t> work_until_;  // by entry: the work up to its end
    std::unique_ptr<std::atomic<std::uint64_t>[]> counted_;  // by entry: its bytes counted
    std::atomic<std::uint64_t> done_{0};
    std::atomic<int> furthest_{-1};  // the furthest entry whose data moved
};
