#include "workers/FileWritePool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace {
constexpr unsigned kMostThreads = 4;
// How long a thread out of work watches for the next batch before it
// sleeps, and how long a worker waits awake for a batch being filled.
constexpr auto kIdleWatch = std::chrono::microseconds(200);
constexpr auto kTakeWatch = std::chrono::microseconds(500);
// How often one who waits for a file longer is called back.
constexpr auto kWaitingCall = std::chrono::milliseconds(100);

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until `done` or for `most`, whichever comes first.
template <class Done>
void spin_until(const Done& done, std::chrono::microseconds most)
{
    const auto until = std::chrono::steady_clock::now() + most;
    while (!done() && std::chrono::steady_clock::now() < until) relax();
}
}  // namespace

FileWritePool::Batch::Batch(std::size_t files, Fill fill, std::function<void()> first)
    : fill_(std::move(fill)), first_(std::move(first)), filled_(files), finished_(done_.get_future().share())
{
}

void FileWritePool::Batch::do_first()
{
    if (first_) std::exchange(first_, nullptr)();
}

safe_files::PendingFile FileWritePool::Batch::take(std::size_t position, const std::function<void()>& waiting)
{
    if (claim()) fill_all();
    // The file may be there before the rest of its batch.
    const auto there = [&] { return filled_count_.load(std::memory_order_acquire) > position; };
    spin_until([&] { return there() || ready_.load(std::memory_order_acquire); }, kTakeWatch);
    while (!there() && finished_.wait_for(kWaitingCall) == std::future_status::timeout)
        if (waiting) waiting();
    if (!there()) finished_.get();
    Filled& filled = filled_.at(position);
    if (filled.failure) std::rethrow_exception(std::exchange(filled.failure, nullptr));
    return std::move(filled.file);
}

void FileWritePool::Batch::fill_all()
{
    do_first();
    for (std::size_t i = 0; i < filled_.size(); ++i) {
        try {
            filled_[i].file = fill_(i);
        } catch (...) {
            filled_[i].failure = std::current_exception();
        }
        filled_count_.store(i + 1, std::memory_order_release);
    }
    fill_ = nullptr;
    done_.set_value();
    ready_.store(true, std::memory_order_release);
}

void FileWritePool::Batch::drop()
{
    do_first();
    fill_ = nullptr;
    done_.set_exception(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
    ready_.store(true, std::memory_order_release);
}

FileWritePool::FileWritePool(unsigned threads) : max_threads_(std::max(1U, threads)) {}

FileWritePool::~FileWritePool()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        drop_waiting();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

unsigned FileWritePool::default_threads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads);
}

std::shared_ptr<FileWritePool::Batch> FileWritePool::submit(std::size_t files, Fill fill, std::function<void()> first)
{
    auto batch = std::make_shared<Batch>(files, std::move(fill), std::move(first));
    std::unique_lock lock(mutex_);
    waiting_.push_back(batch);
    queued_.fetch_add(1, std::memory_order_release);
    if (threads_.size() < max_threads_ && waiting_.size() > threads_.size() - running_) {
        try {
            threads_.emplace_back([this] { work(); });
            ++awake_;
        } catch (const std::system_error&) {
            // No thread to be had: the threads there are take the batch, and
            // without any the worker fills it when it takes it.
        }
    }
    // A thread watching for work finds the batch by itself.
    if (awake_ == running_) wake_one();
    if (threads_.empty() && files == 0) {
        // Nobody takes a batch without files: what it holds is done here.
        lock.unlock();
        if (batch->claim()) batch->fill_all();
    }
    return batch;
}

void FileWritePool::wake_one()
{
    if (sleeping_ <= wakes_pending_) return;
    ++wakes_pending_;
    ++awake_;  // from now on: a second batch need not wake another
    wake_.notify_one();
}

void FileWritePool::drop_waiting()
{
    for (const std::shared_ptr<Batch>& batch : waiting_)
        if (batch->claim()) batch->drop();
    waiting_.clear();
    queued_.store(0);
}

void FileWritePool::drop_waiting_and_finish()
{
    std::unique_lock lock(mutex_);
    drop_waiting();
    idle_.wait(lock, [this] { return running_ == 0; });
}

void FileWritePool::watch_for_work() const
{
    spin_until([this] { return queued_.load(std::memory_order_acquire) > 0; }, kIdleWatch);
}

void FileWritePool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (waiting_.empty() && !ending_) {
            lock.unlock();
            watch_for_work();
            lock.lock();
        }
        while (!ending_ && waiting_.empty()) {
            --awake_;
            ++sleeping_;
            wake_.wait(lock);
            --sleeping_;
            // Whoever woke this thread counted it awake already.
            if (wakes_pending_ > 0) --wakes_pending_;
            else ++awake_;
        }
        if (ending_) return;
        const std::shared_ptr<Batch> batch = std::move(waiting_.front());
        waiting_.pop_front();
        queued_.fetch_sub(1, std::memory_order_relaxed);
        if (!batch->claim()) continue;  // its taker fills it
        ++running_;
        // More work and no other thread watching: the next one is woken by
        // this thread, not by the worker.
        if (!waiting_.empty() && awake_ == running_) wake_one();
        lock.unlock();
        batch->fill_all();  // failures are kept with their files
        lock.lock();
        --running_;
        if (running_ == 0 && waiting_.empty()) idle_.notify_all();
    }
}
