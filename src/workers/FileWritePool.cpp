#include "workers/FileWritePool.h"

#include <algorithm>
#include <system_error>

namespace {
constexpr unsigned kMostThreads = 8;
}

FileWritePool::FileWritePool(unsigned threads) : max_threads_(std::max(1U, threads)) {}

FileWritePool::~FileWritePool()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

unsigned FileWritePool::default_threads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads);
}

std::future<safe_files::PendingFile> FileWritePool::submit(Job job)
{
    std::packaged_task<safe_files::PendingFile()> task(std::move(job));
    std::future<safe_files::PendingFile> result = task.get_future();
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(task));
        if (threads_.size() < max_threads_ && waiting_.size() > threads_.size() - running_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // No thread to be had: the threads there are take the job, and
                // without any the caller must do it itself.
                if (threads_.empty()) {
                    waiting_.pop_back();
                    throw;
                }
            }
        }
    }
    wake_.notify_one();
    return result;
}

void FileWritePool::drop_waiting_and_finish()
{
    std::unique_lock lock(mutex_);
    waiting_.clear();
    idle_.wait(lock, [this] { return running_ == 0; });
}

void FileWritePool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (ending_) return;
        std::packaged_task<safe_files::PendingFile()> task = std::move(waiting_.front());
        waiting_.pop_front();
        ++running_;
        lock.unlock();
        task();  // a failure is kept in the task's future
        lock.lock();
        --running_;
        if (running_ == 0 && waiting_.empty()) idle_.notify_all();
    }
}
