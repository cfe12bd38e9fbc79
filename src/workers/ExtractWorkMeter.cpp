/*
 * Adds up work from several threads without a lock, and turns the sum into a percentage and a
 * position in the list. start() must finish before the other calls, since it replaces the plain
 * arrays; after that only the atomics change.
 */
#include "workers/ExtractWorkMeter.h"

#include <algorithm>
#include <cmath>

void ExtractWorkMeter::start(const std::vector<std::uint64_t>& entry_bytes)
{
    bytes_ = entry_bytes;
    work_until_.clear();
    std::uint64_t work = 0;
    // Running ends: files of 100 and 0 bytes give 16484 and 32868.
    for (const std::uint64_t bytes : entry_bytes) work_until_.push_back(work += bytes + kEntryWork);
    counted_ = std::make_unique<std::atomic<std::uint64_t>[]>(entry_bytes.size());
    done_.store(0, std::memory_order_relaxed);
    furthest_.store(-1, std::memory_order_relaxed);
}

void ExtractWorkMeter::count(std::uint64_t bytes, int index)
{
    std::atomic<std::uint64_t>& counted = counted_[std::size_t(index)];
    const std::uint64_t size = bytes_.at(std::size_t(index));
    std::uint64_t before = counted.load(std::memory_order_relaxed);
    std::uint64_t after = 0;
    // A failed exchange reloads `before`, so the cap is worked out afresh. With 80 of 100 bytes
    // counted, 50 more add 20.
    do {
        after = before + std::min(bytes, size - before);
    } while (!counted.compare_exchange_weak(before, after, std::memory_order_relaxed));
    done_.fetch_add(after - before, std::memory_order_relaxed);
}

void ExtractWorkMeter::reach(int index)
{
    // Only ever raises the value; it gives up once another thread has got as far.
    for (int furthest = furthest_.load(std::memory_order_relaxed);
         index > furthest && !furthest_.compare_exchange_weak(furthest, index, std::memory_order_relaxed);) {
    }
}

void ExtractWorkMeter::add_bytes(std::uint64_t bytes, int index)
{
    count(bytes, index);
    reach(index);
}

void ExtractWorkMeter::finish_entry(int index)
{
    count(bytes_.at(std::size_t(index)), index);
    // Added at each call, so an entry may be finished only once.
    done_.fetch_add(kEntryWork, std::memory_order_relaxed);
    reach(index);
}

int ExtractWorkMeter::percent() const
{
    if (work_until_.empty() || work_until_.back() == 0) return 100;
    const double share = double(done_.load(std::memory_order_relaxed)) / double(work_until_.back());
    return std::clamp(static_cast<int>(std::trunc(share * 100)), 0, 100);
}

int ExtractWorkMeter::entry_reached() const
{
    const std::uint64_t done = done_.load(std::memory_order_relaxed);
    // The first entry whose end lies beyond the work done; the result is -1 until an entry is
    // reached.
    const int reached = int(std::upper_bound(work_until_.begin(), work_until_.end(), done) - work_until_.begin());
    return std::min({reached, furthest_.load(std::memory_order_relaxed), int(work_until_.size()) - 1});
}
