#include "workers/ExtractWorkMeter.h"

#include <algorithm>
#include <cmath>

void ExtractWorkMeter::start(const std::vector<std::uint64_t>& entry_bytes)
{
    work_until_.clear();
    std::uint64_t work = 0;
    for (const std::uint64_t bytes : entry_bytes) work_until_.push_back(work += bytes + kEntryWork);
    done_.store(0, std::memory_order_relaxed);
    furthest_.store(-1, std::memory_order_relaxed);
}

void ExtractWorkMeter::add_bytes(std::uint64_t bytes, int index)
{
    done_.fetch_add(bytes, std::memory_order_relaxed);
    for (int furthest = furthest_.load(std::memory_order_relaxed);
         index > furthest && !furthest_.compare_exchange_weak(furthest, index, std::memory_order_relaxed);) {
    }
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
    const int reached = int(std::upper_bound(work_until_.begin(), work_until_.end(), done) - work_until_.begin());
    return std::min({reached, furthest_.load(std::memory_order_relaxed), int(work_until_.size()) - 1});
}
