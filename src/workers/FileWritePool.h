// A few threads that fill the files of an extraction while its worker
// reports the entries in order: a file is handed in when the worker looks
// ahead at its entry, filled by the first free thread (out of sight until
// the worker places it), and waited for when the worker gets to the entry.
// Failures travel with the file's future.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "iso/SafeFiles.h"

class FileWritePool {
public:
    using Job = std::function<safe_files::PendingFile()>;

    // At most `threads` threads, started as jobs come.
    explicit FileWritePool(unsigned threads);
    // Jobs not begun are dropped; those running are waited for.
    ~FileWritePool();
    FileWritePool(const FileWritePool&) = delete;
    FileWritePool& operator=(const FileWritePool&) = delete;

    std::future<safe_files::PendingFile> submit(Job job);
    // Drops the jobs not begun (their futures report a broken promise) and
    // waits for the running ones.
    void drop_waiting_and_finish();

    // The threads an extraction uses: a few, never more than the machine has.
    static unsigned default_threads();

private:
    void work();

    const unsigned max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::packaged_task<safe_files::PendingFile()>> waiting_;
    std::vector<std::thread> threads_;
    unsigned running_ = 0;
    bool ending_ = false;
};
