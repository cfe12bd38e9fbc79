// A few threads that fill the files of an extraction while its worker
// reports the entries in order: the worker hands in a batch of files when it
// looks ahead at their entries, the first free thread fills them one after
// the other (out of sight until the worker places them), and the worker
// takes each file when it gets to its entry. Failures travel with their file.
//
// Tiny files cost less to fill than one thread takes to wake another, so
// the hand-over is kept cheap: a batch carries many of them, a thread that
// runs out of work watches for the next batch a short while before it
// sleeps, the worker wakes a thread only when none is awake (a thread that
// takes a batch wakes the next), and a batch that no thread has begun when
// its first file is wanted is filled by the worker itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "iso/PendingFile.h"

class FileWritePool {
public:
    // Fills the file at a position of a batch.
    using Fill = std::function<safe_files::PendingFile(std::size_t position)>;

    // The files of one batch, filled in order.
    class Batch {
    public:
        // `files` files, each filled by `fill`. `first`: what the thread
        // that takes the batch does before (closing files placed already,
        // whose closing need not hold up the worker); done also when the
        // batch is dropped.
        Batch(std::size_t files, Fill fill, std::function<void()> first);

        // The file at `position` once it is filled, taken once: a batch no
        // thread has begun is filled here and now, rather than waited for.
        // While it waits, `waiting` is called about every 0.1 s. Rethrows the
        // failure of the file's filling, and std::future_error when the batch
        // was dropped.
        safe_files::PendingFile take(std::size_t position, const std::function<void()>& waiting = {});

    private:
        friend class FileWritePool;
        struct Filled {
            safe_files::PendingFile file;
            std::exception_ptr failure;
        };
        // Whether this caller is the one to fill or drop the batch.
        bool claim() { return !claimed_.exchange(true); }
        void do_first();
        void fill_all();
        void drop();

        Fill fill_;
        std::function<void()> first_;
        std::vector<Filled> filled_;
        std::atomic<bool> claimed_{false};
        std::atomic<std::size_t> filled_count_{0};  // the files filled so far, in order
        std::atomic<bool> ready_{false};
        std::promise<void> done_;
        std::shared_future<void> finished_;
    };

    // At most `threads` threads, started as batches come.
    explicit FileWritePool(unsigned threads);
    // Batches not begun are dropped; those running are waited for.
    ~FileWritePool();
    FileWritePool(const FileWritePool&) = delete;
    FileWritePool& operator=(const FileWritePool&) = delete;

    std::shared_ptr<Batch> submit(std::size_t files, Fill fill, std::function<void()> first = {});
    // Drops the batches not begun and waits for the running ones.
    void drop_waiting_and_finish();

    // The threads an extraction uses: a few, never more than the machine
    // has; more would mostly wait for the worker.
    static unsigned default_threads();

private:
    void work();
    void drop_waiting();
    // Wakes a sleeping thread, if one is left to wake; the lock is held.
    void wake_one();
    // Waits a short while, awake, for a batch to come.
    void watch_for_work() const;

    const unsigned max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::shared_ptr<Batch>> waiting_;
    std::vector<std::thread> threads_;
    unsigned running_ = 0;
    bool ending_ = false;
    std::atomic<std::size_t> queued_{0};  // waiting_.size(), read without the lock
    unsigned awake_ = 0;          // threads not asleep (or woken already)
    unsigned sleeping_ = 0;       // threads waiting to be woken
    unsigned wakes_pending_ = 0;  // threads woken and not yet up
};
