#include "transfer_pool.h"

#include "fuzz/fuzz_build.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace isolib {
namespace {

constexpr auto kReportInterval = std::chrono::milliseconds(50);

// Counted once: the count is read from a file each time it is asked for.
unsigned processors()
{
    static const unsigned count = std::max(1U, std::thread::hardware_concurrency());
    return count;
}

unsigned thread_count(std::size_t count)
{
    return unsigned(std::min<std::size_t>({count, std::size_t(processors()), std::size_t(kMaxTransferThreads)}));
}

// What the threads of one run share.
class Run {
public:
    Run(std::size_t count, const Transfer& transfer, const TransferControl& control)
        : count_(count), transfer_(transfer), control_(control)
    {
    }

    // One thread's part: the next transfer not yet begun, until none is left
    // or the run has failed.
    void work() noexcept
    {
        CopyPacer pacer;
        pacer.cancel = control_.cancel;
        pacer.through_buffer = true;  // the transfers of a run write into one file
        pacer.advanced = [this](std::uint64_t bytes) { moved_.fetch_add(bytes, std::memory_order_relaxed); };
        try {
            while (!failed_.load(std::memory_order_relaxed)) {
                poll(pacer);
                const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
                if (index >= count_) break;
                transfer_(index, pacer);
            }
        } catch (...) {
            const std::lock_guard lock(mutex_);
            if (!first_error_) first_error_ = std::current_exception();
            failed_.store(true, std::memory_order_relaxed);
        }
        const std::lock_guard lock(mutex_);
        ++finished_;
        ended_.notify_all();
    }

    // Waits for `threads` threads to finish, reporting now and then.
    void wait_and_report(unsigned threads, std::uint64_t already_done, std::uint64_t total)
    {
        std::unique_lock lock(mutex_);
        std::uint64_t reported = ~std::uint64_t(0);
        while (!ended_.wait_for(lock, kReportInterval, [&] { return finished_ == threads; })) {
            const std::uint64_t now = already_done + moved_.load(std::memory_order_relaxed);
            if (!control_.progress || now == reported) continue;
            lock.unlock();
            control_.progress(now, total);
            reported = now;
            lock.lock();
        }
    }

    std::uint64_t moved() const { return moved_.load(std::memory_order_relaxed); }
    std::exception_ptr first_error() const { return first_error_; }

private:
    const std::size_t count_;
    const Transfer& transfer_;
    const TransferControl& control_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::uint64_t> moved_{0};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    unsigned finished_ = 0;
    std::exception_ptr first_error_;
};

}  // namespace

void run_transfers(std::size_t count, const Transfer& transfer, const TransferControl& control,
                   std::uint64_t already_done, std::uint64_t total)
{
    if (count == 1) {
        // One transfer needs no other thread: it reports as it goes.
        std::uint64_t moved = 0;
        CopyPacer pacer;
        pacer.cancel = control.cancel;
        pacer.advanced = [&](std::uint64_t bytes) {
            moved += bytes;
            if (control.progress) control.progress(already_done + moved, total);
        };
        poll(pacer);
        transfer(0, pacer);
        if (control.progress && moved == 0) control.progress(already_done, total);
        return;
    }
    Run run(count, transfer, control);
    const unsigned threads = thread_count(count);
    if (threads > 0) {
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        try {
            for (unsigned t = 0; t < threads && fuzz::kTransferThreads; ++t) pool.emplace_back([&run] { run.work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: those that started do the work.
        }
        if (pool.empty()) run.work();
        run.wait_and_report(unsigned(std::max<std::size_t>(pool.size(), 1)), already_done, total);
    }
    if (const std::exception_ptr error = run.first_error()) std::rethrow_exception(error);
    if (control.progress) control.progress(already_done + run.moved(), total);
}

}  // namespace isolib
