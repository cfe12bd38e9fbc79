// How much of an extraction's work is done, for its progress: the bytes of
// file data moved (also ahead of their entries) and the entries handled,
// each entry weighing as much as 16 KiB of data (making a file or a folder
// takes about as long). Any thread may add work.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class ExtractWorkMeter {
public:
    static constexpr std::uint64_t kEntryWork = 16U << 10;

    // The work of a whole run: the bytes of each entry's file (0 for a
    // folder), in list order.
    void start(const std::vector<std::uint64_t>& entry_bytes);
    // `bytes` of the file of the entry at `index` have moved.
    void add_bytes(std::uint64_t bytes, int index);
    void add_entry() { done_.fetch_add(kEntryWork, std::memory_order_relaxed); }

    // The share done, in whole percent (100 for a run without work).
    int percent() const;
    // The entry that the work done reaches when the entries are counted one
    // after the other in list order, though no further than the furthest
    // entry whose data has moved: where a bar that shows the work stands.
    int entry_reached() const;

private:
    std::vector<std::uint64_t> work_until_;  // by entry: the work up to its end
    std::atomic<std::uint64_t> done_{0};
    std::atomic<int> furthest_{-1};  // the furthest entry whose data moved
};
